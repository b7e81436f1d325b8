// What the era writers and audits say of the root they were given: a writer whose output lies
// where no later audit looks warns of it, from whichever folder it was run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/era20closeout/era20_fixture.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/testsupport.h"
#include "tests/entry_runs.h"

namespace {

using testsupport::EraEvidence;

std::string realOf(const std::string& path) {
  std::string real;
  EXPECT_FALSE(platform::realPath(path, real)) << path;
  return real;
}

const char* const kLater = ": later audits will not find it; run from the root, or give a full path";

// Each writer of the eras' evidence, run from the root or from the folder above it, with outputs
// below deploy-logs, deploy-logs itself and a way out through a link: the answer (text and JSON)
// ends with one warning naming where the output went and the root's deploy-logs, only when the
// output does not lie below it.
TEST(EraAnswers, AWriterWhoseOutputNoAuditReadsWarnsOfIt) {
  const std::string binary = std::string("\x7f" "ELF runtime\n", 13);
  struct Case {
    const char* what;
    std::vector<std::string> args;  // "{root}" the root's folder name
    bool fromAbove;                 // run from the folder above the root
    std::string wentTo;             // where the output went, below the root's parent; "" no warning
    bool link = false;              // deploy-logs/out: a link to <root>/elsewhere/deeper
  };
  const std::vector<std::string> era20 = {"era20", "closeout-freeze", "--root", "{root}", "--output"};
  const std::vector<std::string> package = {"runtime-package", "evidence", "--node-id", "node-d", "--runtime-sha",
                                            platform::sha256Hex(binary), "--binary", "{binary}", "--output"};
  const std::vector<std::string> era22 = {"era22", "closeout-audit-freeze", "--root", "{root}", "--output"};
  auto with = [](std::vector<std::string> a, const std::string& output) {
    a.push_back(output);
    return a;
  };
  std::vector<Case> cases = {
      {"era20 from the root", with(era20, "deploy-logs/era20-server-closeout-1"), false, ""},
      {"era20 from above, the output given from the root", with(era20, "deploy-logs/era20-server-closeout-1"), true,
       "deploy-logs/era20-server-closeout-1"},
      {"era20 from above, a full path", with(era20, "{root}/deploy-logs/era20-server-closeout-1"), true, ""},
      {"era20 into deploy-logs itself", with(era20, "deploy-logs"), false, "{root}/deploy-logs"},
      {"runtime package from the root", with(package, "deploy-logs/era20-node-d-runtime-package-1"), false, ""},
      {"runtime package beside deploy-logs", with(package, "era20-node-d-runtime-package-1"), false,
       "{root}/era20-node-d-runtime-package-1"},
      {"era22 closeout audit from above", with(era22, "deploy-logs/era22-closeout-audit-1"), true,
       "deploy-logs/era22-closeout-audit-1"},
  };
  if (platform::separator() == '/') {
    // A step back after a link is one step up from where the link leads.
    cases.push_back({"era20 through a link and back", with(era20, "deploy-logs/out/../era20-server-closeout-1"), false,
                     "{root}/elsewhere/era20-server-closeout-1", true});
    cases.push_back({"era22 through a link and back", with(era22, "deploy-logs/out/../era22-closeout-audit-1"), false,
                     "{root}/elsewhere/era22-closeout-audit-1", true});
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    testsupport::TempDir above;
    const std::string root = above.mkdir("r20");
    EraEvidence t;  // the prerequisites, moved into the root
    era20fixture::omittedPrerequisites(t);
    ASSERT_FALSE(platform::renameNoReplace(t.at("deploy-logs"), platform::join(root, "deploy-logs")));
    const std::string bin = above.write("r20/build/tavrin-hub", binary);
    if (c.link) {
      above.mkdir("r20/elsewhere/deeper");
      if (platform::makeSymlink(above.at("r20/elsewhere/deeper"), above.at("r20/deploy-logs/out")))
        GTEST_SKIP() << "no symbolic links here";
    }
    auto fill = [&](std::string s) {
      for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
               {"{root}", c.fromAbove ? "r20" : "."}, {"{binary}", bin}})
        for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
          s.replace(at, from.size(), to);
      return s;
    };
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(fill(a));
    const std::string cwd = c.fromAbove ? above.path() : root;
    const auto r = testsupport::runTavrinctl(testsupport::rowRun(i), args, cwd);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    std::string warning;
    if (!c.wentTo.empty()) {
      std::string went = c.wentTo;
      went.replace(0, went.rfind("{root}", 0) == 0 ? 6 : 0, went.rfind("{root}", 0) == 0 ? "r20" : "");
      warning = "warning: output_dir " + platform::join(realOf(above.path()), platform::fromSlash(went)) +
                " does not lie below " + platform::join(realOf(root), "deploy-logs") + kLater + "\n";
    }
    if (warning.empty()) {
      EXPECT_EQ(r.out.find("warning:"), std::string::npos) << r.out;
    } else {
      ASSERT_GE(r.out.size(), warning.size()) << r.out;
      EXPECT_EQ(r.out.substr(r.out.size() - warning.size()), warning) << r.out;
      EXPECT_EQ(r.out.find("warning:"), r.out.size() - warning.size()) << r.out;
    }
  }
}

}  // namespace
