// The default folders of the writers of both programs, through the built programs: a run
// without an output makes its folder new. Where a folder has the default name of the run's
// second (here an operator's own, with its notes and its own SHA256SUMS.txt, at that name for
// every second the run may fall in), the run takes the next name of that second with the
// thousandths counted up, and the operator's folder keeps every byte.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "internal/evidencekit/sums.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/sequenceux/sequence_fixture.h"
#include "internal/testsupport/era_evidence.h"
#include "internal/testsupport/testsupport.h"
#include "internal/timeutil/timeutil.h"

namespace {

using testsupport::EraEvidence;

struct Writer {
  const char* what;
  bool kez;                        // kez, else tavrinctl
  std::vector<std::string> words;  // the family, the verb and the verb's own options
  void (*tree)(const EraEvidence&);
  const char* folder;  // where its defaults lie, below the root
  const char* prefix;  // of the default name, before the stamp
  bool plain;          // the default names the second alone ("...hhmmssZ"), else "...hhmmss000Z"
};

void candidate(const EraEvidence& t) {
  t.file(sequenceux::testutil::kCandidateRel, sequenceux::testutil::readyCandidate());
}

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<Writer>& writers() {
  static const std::vector<Writer> all = {
      {"a stage of the kit: the scope approval", false,
       with({"sequence", "era69-operator-scope-approve"}, sequenceux::testutil::approvalOptions()), candidate,
       "deploy-logs", "era69-operator-scope-approval-", false},
      {"a bundle of the sequence", false, {"sequence", "era69-operator-approval-bundle-freeze"}, candidate,
       "deploy-logs", "era69-operator-approval-bundle-", false},
      {"a stage gate", false, {"bridge", "plan-freeze"}, nullptr, "deploy-logs", "era81-readonly-bridge-plan-", false},
      {"the node factory's chain", false, {"node-factory", "certify-freeze"}, nullptr, "deploy-logs",
       "era139-tavrinctl-factory-ux-", true},
      {"kez: a bridge evidence freeze", true, {"bridge", "evidence-freeze", "cisco-bridge", "--json"}, nullptr,
       "workshop/beta-expansion/bridges/evidence-freeze", "cisco-bridge-", true},
  };
  return all;
}

TEST(DefaultFolders, ARunNeverWritesIntoAFolderAtItsDefaultName) {
  const char* const notes = "the operator's own notes\n";
  for (const Writer& w : writers()) {
    SCOPED_TRACE(w.what);
    // The operator's folder at the default name of each second from just before the run to well
    // after its start, so that the run's own second is among them. Which second the run fell in is
    // known only once it has ended: a run that ended past the seconds laid out (a slow machine)
    // runs again in a new tree, with more of them.
    for (std::int64_t seconds = 8;; seconds *= 8) {
      ASSERT_LE(seconds, 512) << "no run ends within the seconds laid out";
      EraEvidence t;
      if (w.tree) w.tree(t);
      const std::int64_t start = timeutil::now().unixSeconds;
      std::map<std::string, std::string> taken;  // the operator's folders' names, by the next name of their second
      for (std::int64_t s = start - 1; s <= start + seconds; s++) {
        std::string stamp = timeutil::compactStamp(timeutil::Time::fromUnix(s));
        stamp.pop_back();
        const std::string name = std::string(w.prefix) + stamp + (w.plain ? "Z" : "000Z");
        const std::string rel = std::string(w.folder) + "/" + name;
        t.file(rel + "/notes.txt", notes);
        t.file(rel + "/SHA256SUMS.txt", platform::sha256Hex(notes) + "  notes.txt\n");
        taken[std::string(w.prefix) + stamp + "001Z"] = name;
      }
      const std::map<std::string, std::string> before = testsupport::treeBytes(t.at(w.folder));

      const testsupport::ProgramResult r = testsupport::runProgram(
          w.kez ? testsupport::kezBin() : testsupport::tavrinctlBin(), with(w.words, {"--root", t.root()}));
      if (timeutil::now().unixSeconds > start + seconds) continue;
      EXPECT_EQ(r.err, "") << r.out;

      const std::map<std::string, std::string> after = testsupport::treeBytes(t.at(w.folder));
      std::vector<std::string> made;
      for (const auto& [key, bytes] : after) {
        auto was = before.find(key);
        if (was == before.end()) {
          if (key.back() == '/' && key.find('/') == key.size() - 1) made.push_back(key.substr(0, key.size() - 1));
          continue;
        }
        EXPECT_EQ(bytes, was->second) << key;
      }
      for (const auto& [key, bytes] : before) EXPECT_EQ(after.count(key), 1u) << key << " is gone";
      ASSERT_EQ(made.size(), 1u) << r.out;
      EXPECT_EQ(taken.count(made[0]), 1u) << made[0] << " is not the next name of a second taken";
      EXPECT_TRUE(evidencekit::sumsBooleanCheck(t.at(std::string(w.folder) + "/" + made[0])));
      EXPECT_NE(r.out.find(made[0]), std::string::npos) << r.out;  // the answer names the folder made
      break;
    }
  }
}

}  // namespace
