// A program's own entry (kez::run, tavrinctl::run) run in this process, answering as a run of
// the built program does:
// what it printed on each stream and the code its process would end with. A start of the built
// program is dear (under wine above all), so a table of the words kez reads and how it answers
// them runs most of its rows here, and a few as the program, for what only a process shows.
//
// A run here shares the process with the test: its working folder and environment are set for
// the call and set back after (so runs here never go side by side: see sideBySide), and what
// the platform reads once per process is read once for all of them. Every test hook's setting
// (TAVRIN_TEST_..., in any letter case: failing, tracing or ending at a change, a small file
// system's room, coarse times, a rebase's stop, the pause points) is refused here: a run with
// one is a run of the program.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

#include "internal/testsupport/testsupport.h"

namespace testsupport {

// A program's entry: its words and its two streams; the code it ends with.
using Entry = int (*)(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Runs the entry with the words args, in the working folder workDir ("" leaves it as it is), with
// the entries ("NAME=value") of extraEnv set for the call: as runProgram of its program.
ProgramResult runEntry(Entry entry, const std::vector<std::string>& args, const std::string& workDir = "",
                       const std::vector<std::string>& extraEnv = {});

// kez's entry so: as runProgram(kezBin(), ...).
ProgramResult runKezEntry(const std::vector<std::string>& args, const std::string& workDir = "",
                          const std::vector<std::string>& extraEnv = {});
// tavrinctl's entry so: as runProgram(tavrinctlBin(), ...).
ProgramResult runTavrinctlEntry(const std::vector<std::string>& args, const std::string& workDir = "",
                                const std::vector<std::string>& extraEnv = {});

// How a run of kez goes: as the built program, or through its entry in this process.
enum class RunAs { Program, Entry };

// A run of the program exe, or of its entry, as how says.
ProgramResult runAs(RunAs how, Entry entry, const std::string& exe, const std::vector<std::string>& args,
                    const std::string& workDir, const std::vector<std::string>& extraEnv);

ProgramResult runKez(RunAs how, const std::vector<std::string>& args, const std::string& workDir = "",
                     const std::vector<std::string>& extraEnv = {});
ProgramResult runTavrinctl(RunAs how, const std::vector<std::string>& args, const std::string& workDir = "",
                           const std::vector<std::string>& extraEnv = {});

// How the next run of program ("kez", "tavrinctl") in the running test goes: the test's first as
// the program, every later one through the entry. For tables whose runs are made one after
// another by helpers that do not know their row.
RunAs firstOfTestAsProgram(const std::string& program);

// How the row at index of a table runs: the first `programs` rows as the program (exit codes,
// streams and the disk as a process leaves them), every later one through the entry.
inline RunAs rowRun(std::size_t index, std::size_t programs = 1) {
  return index < programs ? RunAs::Program : RunAs::Entry;
}

}  // namespace testsupport
