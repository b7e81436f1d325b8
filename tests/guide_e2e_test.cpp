// The Era22 guide, walked as it is written: on a fresh root, the README's Era20 walk, then
// every shell block of ERA22_GUIDE.md in order (read as tests/shell_walk.h says), to the
// objective audit's PASS and the final sequence's "Era22 closeout complete".
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "internal/jsonx/reader.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/testsupport.h"
#include "internal/timeutil/timeutil.h"
#include "tests/shell_walk.h"

namespace {

using testsupport::runProgram;
using testsupport::TempDir;

std::string document(const char* name) {
  return testsupport::readAll(testsupport::testDataPath(std::string("../../") + name));
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

std::string trimmed(const std::string& s) {
  const std::size_t a = s.find_first_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a);
}

using shellwalk::section;

// The fenced blocks of a language ("sh", "text"), in order; a block's lines keep their text
// with the fence's indentation taken off.
std::vector<std::string> fenced(const std::string& text, const std::string& language) {
  std::vector<std::string> out;
  const std::vector<std::string> ls = lines(text);
  for (std::size_t i = 0; i < ls.size(); ++i) {
    if (trimmed(ls[i]) != "```" + language) continue;
    const std::size_t indent = ls[i].find('`');
    std::string block;
    for (++i; i < ls.size() && trimmed(ls[i]) != "```"; ++i)
      block += (ls[i].size() >= indent ? ls[i].substr(indent) : trimmed(ls[i])) + "\n";
    out.push_back(block);
  }
  return out;
}

std::string replaced(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// The README's Era20 walk: each example report placed where its first line says (a stamp made
// now for <timestamp>), then its closeout freeze, as the walk reads it.
void walkEra20(shellwalk::Walk& walk, const std::string& root) {
  const std::string text = section(document("README.md"), "From PENDING to PASS");
  const std::string stamp = timeutil::compactStamp(timeutil::now());
  std::size_t placed = 0;
  for (const std::string& block : fenced(text, "text")) {
    const std::vector<std::string> ls = lines(block);
    if (ls.empty() || ls[0].rfind("deploy-logs/", 0) != 0) continue;
    std::string content = "# Report\n\n";
    for (std::size_t i = 1; i < ls.size(); ++i) content += ls[i] + "\n";
    const std::string path = replaced(ls[0], "<timestamp>", stamp);
    ASSERT_FALSE(platform::mkdirAll(platform::dirName(platform::join(root, platform::fromSlash(path)))));
    ASSERT_FALSE(platform::writeFileAtomic(platform::join(root, platform::fromSlash(path)), content));
    ++placed;
  }
  ASSERT_EQ(placed, 5u);
  std::string freeze;
  for (const std::string& l : lines(text))
    if (trimmed(l).rfind("tavrinctl era20 closeout-freeze ", 0) == 0) freeze = trimmed(l);
  ASSERT_FALSE(freeze.empty());
  ASSERT_TRUE(walk.run(freeze));
  const auto r = runProgram(testsupport::tavrinctlBin(), {"status", "--root", "."}, root);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
}

TEST(Guide, TheReadmeLinksTheGuideInItsFirstScreen) {
  const std::vector<std::string> ls = lines(document("README.md"));
  std::string first;
  for (std::size_t i = 0; i < ls.size() && i < 24; ++i) first += ls[i] + "\n";
  EXPECT_NE(first.find("](ERA22_GUIDE.md)"), std::string::npos) << first;
}

TEST(Guide, WalkingItFromTheEra20PassEndsEra22) {
  TempDir t;
  // The walk's clock starts 25 hours early and reaches the present where the guide waits for
  // the soak's 24 hours, so that the soak's start lies that far back.
  shellwalk::Walk walk(t.path(), -25 * 3600);
  ASSERT_NO_FATAL_FAILURE(walkEra20(walk, t.path()));

  const std::vector<std::string> blocks = fenced(document("ERA22_GUIDE.md"), "sh");
  ASSERT_GE(blocks.size(), 17u);
  for (const std::string& block : blocks) ASSERT_TRUE(walk.run(block)) << block;

  auto r = runProgram(testsupport::tavrinctlBin(), {"era22", "objective-audit", "--root", "."}, t.path());
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\nstatus: PASS\nopen_requirements: 0\n"), std::string::npos) << r.out;
  r = runProgram(testsupport::tavrinctlBin(), {"era22", "final-sequence", "--root", "."}, t.path());
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\nnext_action: Era22 closeout complete; preserve final SHA256SUMS and closeout bundle\n"),
            std::string::npos)
      << r.out;
  r = runProgram(testsupport::tavrinctlBin(), {"era22", "closeout-audit", "--root", "."}, t.path());
  EXPECT_EQ(r.code, 0) << r.out << r.err;

  // Every step of the flow passes but the two it holds pending always.
  r = runProgram(testsupport::tavrinctlBin(), {"era22", "flow", "--root", ".", "--json"}, t.path());
  jsonx::Value flow;
  ASSERT_FALSE(jsonx::parse(r.out, flow)) << r.out << r.err;
  std::size_t steps = 0;
  for (const jsonx::Value& s : flow.find("steps")->items()) {
    ++steps;
    const std::string id = s.getString("id");
    const bool fixed = id == "partial_failure_recovery" || id == "closeout_audit";
    EXPECT_EQ(s.getString("status"), fixed ? "pending" : "pass") << id;
  }
  EXPECT_EQ(steps, 17u);

  // Every Era22 folder has a manifest, by a freeze or by the guide's sha256sum (an install's in
  // its evidence/ folder), but the expansion plan's, which no audit checks; each checks.
  const std::set<std::string> folders = walk.manifestFolders();
  for (const std::string& name : testsupport::names(t.at("deploy-logs"))) {
    if (name.rfind("era22-", 0) != 0 || name.rfind("era22-v2-expansion-plan-", 0) == 0) continue;
    const std::string dir = "deploy-logs/" + name;
    EXPECT_TRUE(folders.count(dir) || folders.count(dir + "/evidence")) << dir;
  }
  for (const std::string& dir : folders) {
    SCOPED_TRACE(dir);
    EXPECT_TRUE(walk.run("(cd " + dir + " && sha256sum --strict -c SHA256SUMS.txt)"));
  }
}

// The rehearsal box of the guide: its lines starting with ">".
std::string rehearsalBox(const std::string& guide) {
  std::string box;
  for (const std::string& l : lines(guide))
    if (l.rfind(">", 0) == 0) box += l.substr(1) + "\n";
  return box;
}

// The box's lines for a new shell that set the due time again: the value read back from the
// soak's answer, then checked (a soak the status does not count gives none); "" when the box
// lacks either.
std::string dueTimeLines(const std::string& box) {
  std::string readBack, checked;
  for (const std::string& q : shellwalk::backquoted(box)) {
    if (q.rfind("SOAK_DUE_UTC=$(tavrinctl era22 soak-status ", 0) == 0) readBack = q;
    if (q.rfind(": \"${SOAK_DUE_UTC:?", 0) == 0) checked = q;
  }
  return readBack.empty() || checked.empty() ? "" : readBack + "\n" + checked;
}

// The guide's rehearsal box, followed as it says, on a root walked in real time (no clock set
// early): the verbs it names, from the "# 24 hours later" line on, given --now "$SOAK_DUE_UTC",
// the walk ends in the objective audit's PASS at that time (by the clock, not yet). Before the
// soak's start block, the check the guide gives answers as it says, and the block starts the
// soak.
TEST(Guide, TheRehearsalBoxEndsEra22WithoutWaiting) {
  const std::string guide = document("ERA22_GUIDE.md");
  const std::string box = rehearsalBox(guide);
  ASSERT_NE(box.find("Rehearsal only"), std::string::npos) << box;
  ASSERT_NE(box.find("`--now \"$SOAK_DUE_UTC\"`"), std::string::npos) << box;
  // One due time: a new shell reads it back from the soak's own answer, never counts 24 hours anew.
  EXPECT_EQ(guide.find("+24 hours"), std::string::npos);
  const std::string readBack = dueTimeLines(box);
  ASSERT_FALSE(readBack.empty()) << box;
  std::set<std::string> verbs;
  for (const std::string& q : shellwalk::backquoted(box))
    if (q.rfind("era22 ", 0) == 0 || q.rfind("recovery ", 0) == 0) verbs.insert(q);
  EXPECT_EQ(verbs.size(), 16u) << box;
  for (const char* reader : {"era22 objective-audit", "era22 closeout-freeze", "recovery partial-failure-freeze"})
    EXPECT_TRUE(verbs.count(reader)) << reader << "\n" << box;
  EXPECT_TRUE(verbs.count("era22 soak-final-freeze") && verbs.count("era22 final-sequence")) << box;

  TempDir t;
  shellwalk::Walk walk(t.path());
  ASSERT_NO_FATAL_FAILURE(walkEra20(walk, t.path()));
  auto soakStatus = [&t] { return runProgram(testsupport::tavrinctlBin(), {"era22", "soak-status", "--root", "."}, t.path()); };
  bool later = false, started = false;
  for (const std::string& block : fenced(guide, "sh")) {
    std::string rehearsed;
    for (const std::string& l : lines(block)) {
      later = later || l.rfind("# 24 hours later", 0) == 0;
      std::string line = l;
      for (const std::string& v : verbs)
        if (later && l.rfind("tavrinctl " + v + " ", 0) == 0) line += " --now \"$SOAK_DUE_UTC\"";
      rehearsed += line + "\n";
    }
    const bool start = block.find("/ERA22_SOAK_AJ_START_REPORT.md\"") != std::string::npos;
    if (start) {
      const auto r = soakStatus();
      EXPECT_EQ(r.code, 1);
      EXPECT_NE(r.out.find("\nstatus: MISSING_START_EVIDENCE\n"), std::string::npos) << r.out;
    }
    ASSERT_TRUE(walk.run(rehearsed)) << rehearsed;
    if (start) {
      started = true;
      const auto r = soakStatus();
      EXPECT_NE(r.out.find("\nstatus: RUNNING\n"), std::string::npos) << r.out;
      EXPECT_FALSE(walk.var("SOAK_DUE_UTC").empty());
      EXPECT_NE(r.out.find("\nearliest_completion_utc: " + walk.var("SOAK_DUE_UTC") + "\n"), std::string::npos)
          << r.out;
      // A new shell, as the box says, gets the same time.
      shellwalk::Walk fresh(t.path());
      ASSERT_TRUE(fresh.run(readBack)) << readBack;
      EXPECT_EQ(fresh.var("SOAK_DUE_UTC"), walk.var("SOAK_DUE_UTC"));
    }
  }
  EXPECT_TRUE(started && later);
  auto r = runProgram(testsupport::tavrinctlBin(),
                      {"era22", "objective-audit", "--root", ".", "--now", walk.var("SOAK_DUE_UTC")}, t.path());
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\nstatus: PASS\nopen_requirements: 0\n"), std::string::npos) << r.out;
  // By the clock the rehearsal's final soak report was frozen ahead of time, and the audit says so.
  r = runProgram(testsupport::tavrinctlBin(), {"era22", "objective-audit", "--root", "."}, t.path());
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("\nrequirement: 08_soak_24h_aj status=frozen_ahead\n"), std::string::npos) << r.out;
  r = runProgram(testsupport::tavrinctlBin(),
                 {"era22", "final-sequence", "--root", ".", "--now", walk.var("SOAK_DUE_UTC")}, t.path());
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\nnext_action: Era22 closeout complete; preserve final SHA256SUMS and closeout bundle\n"),
            std::string::npos)
      << r.out;
}

// The due time read back in a new shell, as the box gives it, on a soak its status does not
// count (two runs' start reports saying one start_utc: BLOCKED_BY_START_EVIDENCE): the answer
// gives no due time and the check stops the shell; beside one start it gives that start's.
TEST(Guide, ANewShellTakesNoDueTimeFromABlockedSoak) {
  const std::string lines = dueTimeLines(rehearsalBox(document("ERA22_GUIDE.md")));
  ASSERT_FALSE(lines.empty());
  TempDir t;
  auto start = [&t](const std::string& stamp, const std::string& runID) {
    const std::string dir = "deploy-logs/era22-soak-aj-start-" + stamp;
    shellwalk::Walk walk(t.path());
    ASSERT_TRUE(walk.run("mkdir -p " + dir + "\ncat > " + dir + "/ERA22_SOAK_AJ_START_REPORT.md <<'EOF'\n"
                         "status: STARTED\nrun_id: " + runID + "\nstart_utc: 2026-06-01T00:00:00Z\nEOF\n"
                         "(cd " + dir + " && sha256sum ERA22_SOAK_AJ_START_REPORT.md > SHA256SUMS.txt)\n"));
  };
  ASSERT_NO_FATAL_FAILURE(start("20260601T000000Z", "soak-1"));
  shellwalk::Walk one(t.path());
  EXPECT_TRUE(one.run(lines));
  EXPECT_EQ(one.var("SOAK_DUE_UTC"), "2026-06-02T00:00:00Z");

  ASSERT_NO_FATAL_FAILURE(start("20260601T000001Z", "soak-2"));
  auto r = runProgram(testsupport::tavrinctlBin(), {"era22", "soak-status", "--root", "."}, t.path());
  EXPECT_NE(r.out.find("\nstatus: BLOCKED_BY_START_EVIDENCE\n"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.out.find("\nearliest_completion_utc: \n"), std::string::npos) << r.out;
  shellwalk::Walk blocked(t.path());
  bool ran = true;
  EXPECT_NONFATAL_FAILURE(ran = blocked.run(lines), "SOAK_DUE_UTC is empty");
  EXPECT_FALSE(ran);
}

// The walk reads only what it knows: a block that leaves its part of the shell, or a command
// that fails, stops it.
TEST(Guide, TheWalkStopsAtWhatItCannotRunAsWritten) {
  TempDir t;
  const struct {
    const char* block;
  } cases[] = {
      {"tavrinctl era22 objective-audit --root ."},  // PENDING: exit 1
      {"tavrinctl era22 recovery --nosuch"},
      {"d=deploy-logs/x-$(date +%s)"},
      {"mkdir -p \"$UNSET\""},
      {"echo hello > x"},
      {"(cd . && sha256sum X > SHA256SUMS.txt)"},
      {"cat > x <<'END'\nEND"},
      {"tavrinctl era22 flow --root . | head"},
      {": \"${UNSET:?no value}\""},
      {": \"${UNSET}\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    shellwalk::Walk walk(t.path());
    bool ran = true;
    EXPECT_NONFATAL_FAILURE(ran = walk.run(c.block), "the walk stops at");
    EXPECT_FALSE(ran);
  }
}

}  // namespace
