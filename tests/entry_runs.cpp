#include "tests/entry_runs.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <sstream>
#include <string_view>
#include <utility>

#include "cmd/kez/entry.h"
#include "internal/platform/process.h"

namespace testsupport {

namespace {

// The settings of the test builds' hooks, all named under this head: the platform and the kit
// read them once per process (failing, tracing or ending at a change, a small file system's
// room, coarse times, a rebase's stop) or hold the caller's own thread at a pause point, so set
// for one call here they would not do what they do to a program's run. Every setting so named is
// refused, in any letter case (Windows reads names so), not only the ones known today.
constexpr std::string_view kTestHookHead = "TAVRIN_TEST_";

bool isTestHook(std::string_view name) {
  if (name.size() < kTestHookHead.size()) return false;
  for (std::size_t i = 0; i < kTestHookHead.size(); i++) {
    char c = name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kTestHookHead[i]) return false;
  }
  return true;
}

// One run at a time: the working folder and the environment are the whole process's.
std::mutex runMu;

// The working folder and the environment entries of one call, set back as they were when it
// ends (by a throw too).
class CallSettings {
 public:
  ~CallSettings() {
    for (auto it = env_.rbegin(); it != env_.rend(); ++it) setEnv(it->first, it->second);
    if (!dir_.empty()) {
      EXPECT_TRUE(setWorkingDir(dir_)) << "the working folder could not be set back to " << dir_;
    }
  }

  bool enter(const std::string& workDir) {
    if (workDir.empty()) return true;
    std::string was;
    if (platform::Error e = platform::workingDir(was)) {
      ADD_FAILURE() << e.text();
      return false;
    }
    if (!setWorkingDir(workDir)) {
      ADD_FAILURE() << "cannot make " << workDir << " the working folder";
      return false;
    }
    dir_ = std::move(was);
    return true;
  }

  bool set(const std::string& entry) {
    const std::size_t eq = entry.find('=');
    const std::string name = entry.substr(0, eq);
    if (eq == std::string::npos || eq == 0 || eq + 1 == entry.size()) {
      ADD_FAILURE() << "an entry runs here only as NAME=value with a value: " << entry;
      return false;
    }
    if (isTestHook(name)) {
      ADD_FAILURE() << name << " is read once per process: run the program for it";
      return false;
    }
    env_.emplace_back(name, platform::getEnv(name));
    setEnv(name, entry.substr(eq + 1));
    return true;
  }

 private:
  std::string dir_;
  std::vector<std::pair<std::string, std::string>> env_;  // each name with the value it had
};

// The code a process ending with code leaves its parent.
int endedWith(int code) {
#ifdef _WIN32
  return code;
#else
  return code & 0xff;
#endif
}

}  // namespace

ProgramResult runEntry(Entry entry, const std::vector<std::string>& args, const std::string& workDir,
                       const std::vector<std::string>& extraEnv) {
  // What the program does at its start, once: on Linux a write to a closed pipe or socket is an
  // error to report rather than the end of the process.
  static std::once_flag started;
  std::call_once(started, [] { (void)platform::initProcess(0, nullptr); });

  std::lock_guard<std::mutex> one(runMu);
  ProgramResult r;
  CallSettings call;
  if (!call.enter(workDir)) return r;
  for (const std::string& e : extraEnv)
    if (!call.set(e)) return r;
  std::ostringstream out, err;
  r.code = endedWith(entry(args, out, err));
  r.out = std::move(out).str();
  r.err = std::move(err).str();
  return r;
}

RunAs firstOfTestAsProgram(const std::string& program) {
  static std::mutex mu;
  static std::set<std::string> started;  // "<suite>.<test>/<program>" of each run as the program
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string key =
      (test ? std::string(test->test_suite_name()) + "." + test->name() : std::string()) + "/" + program;
  std::lock_guard<std::mutex> one(mu);
  return started.insert(key).second ? RunAs::Program : RunAs::Entry;
}

ProgramResult runKezEntry(const std::vector<std::string>& args, const std::string& workDir,
                          const std::vector<std::string>& extraEnv) {
  return runEntry(&kez::run, args, workDir, extraEnv);
}

ProgramResult runAs(RunAs how, Entry entry, const std::string& exe, const std::vector<std::string>& args,
                    const std::string& workDir, const std::vector<std::string>& extraEnv) {
  return how == RunAs::Entry ? runEntry(entry, args, workDir, extraEnv) : runProgram(exe, args, workDir, extraEnv);
}

ProgramResult runKez(RunAs how, const std::vector<std::string>& args, const std::string& workDir,
                     const std::vector<std::string>& extraEnv) {
  return runAs(how, &kez::run, kezBin(), args, workDir, extraEnv);
}

}  // namespace testsupport
