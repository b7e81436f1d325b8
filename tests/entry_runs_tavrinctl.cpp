// tavrinctl's entry run in this process (entry_runs.h). A unit of its own, so that a test that
// runs only kez here links no tavrinctl.
#include "cmd/tavrinctl/shell.h"
#include "tests/entry_runs.h"

namespace testsupport {

ProgramResult runTavrinctlEntry(const std::vector<std::string>& args, const std::string& workDir,
                                const std::vector<std::string>& extraEnv) {
  return runEntry(&tavrinctl::run, args, workDir, extraEnv);
}

ProgramResult runTavrinctl(RunAs how, const std::vector<std::string>& args, const std::string& workDir,
                           const std::vector<std::string>& extraEnv) {
  return runAs(how, &tavrinctl::run, tavrinctlBin(), args, workDir, extraEnv);
}

}  // namespace testsupport
