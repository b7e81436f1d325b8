// The clock, the environment and the process: standard output and start-up.
#pragma once

#include "internal/platform/error.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

std::int64_t nowUnixNanos();
// Tests only: moves the clock nowUnixNanos reads by nanos (0: the system's clock as it is), as on
// a machine whose clock runs ahead of (or, negative, behind) a file server's. Test builds only;
// in others it does nothing.
void setClockAheadForTests(std::int64_t nanos);
std::string getEnv(std::string_view name);  // empty when unset
bool hasEnv(std::string_view name);
std::string hostName();
Error workingDir(std::string& out);

// Writes text to a program's standard output stream and flushes it; a failed write gives
// "write /dev/stdout: <reason>" with the system's reason (broken pipe, bad file descriptor,
// no space left on device, ...) and leaves the stream usable for later calls.
Error writeStdout(std::ostream& out, std::string_view text);

// A point where a test can hold the process, to run something else in a window between two
// steps. Nothing happens unless the environment names this point in TAVRIN_TEST_PAUSE_AT and
// a directory in TAVRIN_TEST_PAUSE_DIR (only tests set them): then the first process that
// gets here creates "<point>.paused" in that directory and waits until "<point>.resume"
// appears there (a minute at most); any later process passes on at once. Only test builds
// (TAVRIN_TESTS) have these points; in other builds the call does nothing.
void testPause(std::string_view point);

// Prepares the process: UTF-8 console and arguments, broken pipes reported as write
// errors instead of ending the process. Returns the arguments after the program name.
std::vector<std::string> initProcess(int argc, char** argv);

}  // namespace platform
