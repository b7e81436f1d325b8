// What the era writers and audits say of the root they were given: a writer whose output lies
// where no later audit looks warns of it, from whichever folder it was run; and what every verb
// that reads under a root says of one that is no folder.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/tavrinctl/shell.h"
#include "internal/era20closeout/era20_fixture.h"
#include "internal/jsonx/reader.h"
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

// Each writer of the eras' evidence (the Era20 and Era22 freezes, the recovery's, the runtime
// package), run from the root or from the folder above it, with outputs below deploy-logs,
// deploy-logs itself and a way out through a link: the answer ends with one warning naming where
// the output went and the root's deploy-logs, only when the output does not lie below it (for the
// runtime package, which is given no root, below no deploy-logs folder at all).
TEST(EraAnswers, AWriterWhoseOutputNoAuditReadsWarnsOfIt) {
  const std::string binary = std::string("\x7f" "ELF runtime\n", 13);
  struct Case {
    const char* what;
    std::vector<std::string> args;  // "{root}" the root's folder name
    bool fromAbove;                 // run from the folder above the root
    std::string wentTo;             // where the output went, below the root's parent; "" no warning
    bool link = false;              // deploy-logs/out: a link to <root>/elsewhere/deeper
    bool namesHere = false;         // the warning names the current folder's deploy-logs
  };
  const std::vector<std::string> era20 = {"era20", "closeout-freeze", "--root", "{root}", "--output"};
  const std::vector<std::string> package = {"runtime-package", "evidence", "--node-id", "node-d", "--runtime-sha",
                                            platform::sha256Hex(binary), "--binary", "{binary}", "--output"};
  const std::vector<std::string> era22 = {"era22", "closeout-audit-freeze", "--root", "{root}", "--output"};
  const std::vector<std::string> recovery = {"recovery", "partial-failure-evidence-freeze", "--root", "{root}",
                                             "--output"};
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
      // (it has no root: below any deploy-logs folder an audit of that root finds it)
      {"runtime package from above, below the root's deploy-logs",
       with(package, "r20/deploy-logs/era20-node-d-runtime-package-1"), true, ""},
      {"runtime package from above, beside deploy-logs", with(package, "r20/era20-node-d-runtime-package-1"), true,
       "{root}/era20-node-d-runtime-package-1", false, true},
      {"era22 closeout audit from above", with(era22, "deploy-logs/era22-closeout-audit-1"), true,
       "deploy-logs/era22-closeout-audit-1"},
      {"recovery evidence from above", with(recovery, "deploy-logs/era22-partial-failure-evidence-1"), true,
       "deploy-logs/era22-partial-failure-evidence-1"},
      {"recovery evidence from the root", with(recovery, "deploy-logs/era22-partial-failure-evidence-1"), false, ""},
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
                " does not lie below " + platform::join(realOf(c.namesHere ? cwd : root), "deploy-logs") + kLater +
                "\n";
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

// A root that is not there, or is no folder, is named by every era audit and freeze before
// anything is read (not answered as an empty root); one that holds no deploy-logs folder is
// answered, with a warning that names it, in text and JSON.
TEST(EraAnswers, ARootWithoutEvidenceIsNamed) {
  testsupport::TempDir t;
  t.write("a-file", "x\n");
  t.mkdir("bare");
  const std::string output = t.at("frozen/out");  // (none made in the bare root)
  struct Verb {
    std::vector<std::string> words;
    std::string failedAs;
    bool answers = true;  // answers a bare root (the Era20 freeze refuses it: its prerequisites are open)
  };
  const std::vector<Verb> verbs = {
      {{"status"}, "status"},
      {{"era20", "closeout-audit"}, "era20 closeout-audit"},
      {{"era20", "closeout-freeze", "--output", output}, "era20 closeout freeze", false},
      {{"era22", "closeout-audit"}, "era22 closeout-audit"},
      {{"era22", "closeout-audit-freeze", "--output", output}, "era22 closeout audit freeze"},
      {{"era22", "objective-audit"}, "era22 objective-audit"},
      {{"era22", "soak-status"}, "era22 soak-status"},
      {{"era22", "soak-final-audit"}, "era22 soak-final-audit"},
      {{"era22", "final-sequence"}, "era22 final-sequence"},
      {{"era22", "post-soak-manifest"}, "era22 post-soak-manifest"},
      {{"era22", "flow"}, "era22 flow"},
  };
  std::string base;
  ASSERT_FALSE(platform::absPath(t.path(), base));
  struct Root {
    std::string given;
    std::string error;  // "" answered
  };
  std::vector<Root> roots = {
      {t.at("no-such-root"), "root " + platform::join(base, "no-such-root") + " does not exist"},
      {t.at("a-file"), "root " + platform::join(base, "a-file") + " is not a folder"},
      {t.at("bare"), ""},
  };
  const std::string bare = "root " + platform::join(base, "bare") +
                           " holds no deploy-logs folder: no evidence was found there; run from the evidence root, "
                           "or name it as the root";
  std::size_t row = 0;
  for (const Verb& v : verbs)
    for (const Root& root : roots) {
      SCOPED_TRACE(v.failedAs + " " + root.given);
      std::vector<std::string> args = v.words;
      args.insert(args.end(), {"--root", root.given});
      const auto r = testsupport::runTavrinctl(testsupport::rowRun(row++), args, t.path());
      if (!root.error.empty()) {
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, v.failedAs + " failed: " + root.error + "\n");
        continue;
      }
      if (!v.answers) {
        EXPECT_EQ(r.err, "era20 closeout freeze failed: era20 prerequisites are not complete: 5 open requirements\n");
        continue;
      }
      EXPECT_EQ(r.err, "");
      EXPECT_NE(r.out.find("\nwarning: " + bare + "\n"), std::string::npos) << r.out;
      if (v.words.size() > 2) continue;  // (the freezes: their JSON below once)
      args.push_back("--json");
      const auto j = testsupport::runTavrinctl(testsupport::RunAs::Entry, args, t.path());
      jsonx::Value parsed;
      ASSERT_FALSE(jsonx::parse(j.out, parsed)) << j.out;
      const jsonx::Value* warnings = parsed.find("warnings");
      ASSERT_TRUE(warnings && warnings->isArray()) << j.out;
      bool listed = false;
      for (const jsonx::Value& w : warnings->items()) listed = listed || (w.isString() && w.asString() == bare);
      EXPECT_TRUE(listed) << j.out;
    }
}

// The words of every verb of the program that takes a --root, found by walking the program's
// fronts and asking each verb for its options.
std::vector<std::vector<std::string>> verbsTakingARoot() {
  std::vector<std::vector<std::string>> found;
  std::function<void(const tavrinctl::Front&, const std::vector<std::string>&)> walk =
      [&](const tavrinctl::Front& front, const std::vector<std::string>& above) {
        for (const tavrinctl::Entry& e : front.entries) {
          std::vector<std::string> words = above;
          words.push_back(e.word);
          if (e.front) {
            walk(*e.front, words);
            continue;
          }
          std::vector<std::string> asked = words;
          asked.push_back("-h");
          const auto r = testsupport::runTavrinctl(testsupport::RunAs::Entry, asked);
          if (r.err.find("\n  -root string\n") != std::string::npos) found.push_back(words);
        }
      };
  walk(tavrinctl::programFront(), {});
  return found;
}

// Every verb that reads under its --root judges the root before it reads anything there, with
// one answer on every system: a pasted clone URL is refused as one, its user and password shown
// nowhere; a root that is not there fails as "does not exist", whatever its form, a name Windows
// reads as a drive or a stream of a file (a ':' not after a drive letter) or cannot hold (a dot at
// its end, a device's name) too, where it was once taken for an empty root; a file fails as no
// folder; one that is there but cannot be looked into fails as one that cannot be read. The node
// factory's candidate root, which may be absent (a blank candidate), is judged only as no URL and
// as one it can read; governance's --root is a hash, not a folder.
TEST(EraAnswers, EveryVerbThatReadsUnderARootJudgesItFirst) {
  testsupport::TempDir t;
  t.write("a-file", "x\n");
  t.mkdir("bare");
  const std::string output = t.at("frozen/out");
  std::string base;
  ASSERT_FALSE(platform::absPath(t.path(), base));
  const std::string password = "s3cret-Pw";
  const std::string url = "root is a URL, not a folder: give the folder of a working copy";
  struct Root {
    std::string given;
    std::string error;  // after "<verb> failed: "
    bool candidateToo;  // the node factory's candidate root says so too
  };
  std::vector<Root> roots = {
      {"https://ops:" + password + "@git.example/root", url, true},
      {"  ssh://ops:" + password + "@git.example:2222/root ", url, true},
      {"file:///srv/evidence", url, true},
      {"no-such-root", "root " + platform::join(base, "no-such-root") + " does not exist", false},
      {"foo:bar", "root " + platform::join(base, "foo:bar") + " does not exist", false},
      {t.at("bare:x"), "root " + platform::join(base, "bare:x") + " does not exist", false},
      {t.at("bare") + ".", "root " + platform::join(base, "bare.") + " does not exist", false},
      {"NUL", "root " + platform::join(base, "NUL") + " does not exist", false},
      {t.at("a-file"), "root " + platform::join(base, "a-file") + " is not a folder", false},
  };
  // A root that is there but cannot be looked into (a link that loops, a name too long) is refused
  // as one that cannot be read, never answered as an empty root; so is the candidate root.
  const std::string unread = ": give a folder this account can open and look into";
  if (platform::separator() == '/' && !platform::makeSymlink("loop", t.at("loop")))
    roots.push_back({t.at("loop"),
                     "root " + platform::join(base, "loop") + " cannot be read (too many levels of symbolic links)" +
                         unread,
                     true});
  if (platform::separator() == '/')
    roots.push_back({std::string(300, 'x'),
                     "root " + platform::join(base, std::string(300, 'x')) + " cannot be read (file name too long)" +
                         unread,
                     true});
  // The verbs whose failures go by a name of their own.
  const std::map<std::string, std::string> failsAs = {
      {"era20 closeout-freeze", "era20 closeout freeze"},
      {"era22 closeout-audit-freeze", "era22 closeout audit freeze"},
      {"era22 closeout-freeze", "era22 closeout freeze"},
      {"era22 objective-freeze", "era22 objective freeze"},
      {"recovery partial-failure-freeze", "partial failure freeze"},
      {"recovery partial-failure-evidence-freeze", "partial failure evidence freeze"},
      {"node-factory validate", "validate"},
      {"node-factory certify-plan", "certify-plan"},
      {"node-factory certify-freeze", "certify-freeze"},
      {"node-factory api-surface", "api-surface"},
      {"node-factory api-freeze", "api-freeze"},
  };
  const std::vector<std::vector<std::string>> verbs = verbsTakingARoot();
  std::map<std::string, bool> seen;
  std::size_t row = 0;
  for (const std::vector<std::string>& words : verbs) {
    std::string name;
    for (const std::string& w : words) name += (name.empty() ? "" : " ") + w;
    seen[name] = true;
    if (name == "governance evidence graph") continue;
    const bool candidate = name == "node-factory validate";
    const auto own = failsAs.find(name);
    const std::string failed = (own == failsAs.end() ? name : own->second) + " failed: ";
    // A writer is given an --output (which the refusal leaves unmade).
    std::vector<std::string> asked = words;
    asked.push_back("-h");
    const bool writes = testsupport::runTavrinctl(testsupport::RunAs::Entry, asked).err.find("\n  -output string\n") !=
                        std::string::npos;
    for (const Root& root : roots) {
      if (candidate && !root.candidateToo) continue;
      SCOPED_TRACE(name + " --root " + root.given);
      std::vector<std::string> args = words;
      args.insert(args.end(), {"--root", root.given});
      if (writes) args.insert(args.end(), {"--output", output});
      const auto r = testsupport::runTavrinctl(testsupport::rowRun(row++), args, t.path());
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, failed + root.error + "\n");
      EXPECT_EQ((r.out + r.err).find(password), std::string::npos);
    }
  }
  EXPECT_FALSE(platform::exists(t.at("frozen")));
  // The walk found the verbs of every family that reads under a root (a sample of each).
  for (const char* name :
       {"status", "era20 closeout-audit", "era20 closeout-freeze", "era22 objective-audit", "era22 ui-bundle",
        "sequence era69-88-audit", "canary plan", "bridge plan-freeze", "recommendation conductor-freeze",
        "console snapshot", "knowledge skill list", "security review", "scale freeze", "marketplace review",
        "recovery partial-failure-evidence", "rollup audit", "precontrol certify-freeze", "topology console-freeze",
        "node-factory validate", "node-factory api-freeze", "verify fleet", "governance evidence graph"})
    EXPECT_TRUE(seen.count(name)) << name;
}

}  // namespace
