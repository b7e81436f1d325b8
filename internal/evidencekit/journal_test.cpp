#include "internal/evidencekit/journal.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "internal/evidencekit/output_dir.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"

namespace evidencekit {
namespace {

using testsupport::TempDir;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

platform::FileInfo infoOf(const std::string& path) {
  platform::FileInfo fi;
  EXPECT_FALSE(platform::lstat(path, fi)) << path;
  return fi;
}

// The same bytes as the file at path, in a file of its own put at that name: a copy, not the file.
void replaceWithCopy(const TempDir& t, const std::string& rel) {
  const std::string bytes = testsupport::readAll(t.at(rel));
  t.write(rel + ".copy", bytes);
  ASSERT_FALSE(platform::removeFile(t.at(rel)));
  ASSERT_FALSE(platform::renameNoReplace(t.at(rel + ".copy"), t.at(rel)));
}

bool asRootWithChown() {
  static const bool yes = platform::separator() == '/' && testsupport::haveTool("chown") &&
                          testsupport::runShell("test $(id -u) = 0").code == 0;
  return yes;
}

// A placing of two files in ev, as a run leaves it killed: a.txt had an earlier file (moved aside
// to its copy's name), b.txt had none. The journal names each file written ahead and the copy by
// their identities; steps then take the placing as far as a case asks.
struct Placing {
  const TempDir& t;
  ActJournal journal;
  static constexpr const char* kAheadA = ".a.txt.tmp-9-9-1";
  static constexpr const char* kCopyA = ".a.txt.tmp-9-9-2";
  static constexpr const char* kAheadB = ".b.txt.tmp-9-9-3";

  explicit Placing(const TempDir& tree) : t(tree) {
    t.write("ev/a.txt", "the earlier a\n");
    const FileId earlier = FileId::of(infoOf(t.at("ev/a.txt")));
    t.write(std::string("ev/") + kAheadA, "the run's a\n");
    t.write(std::string("ev/") + kAheadB, "the run's b\n");
    journal.placing = true;
    journal.files.push_back({"a.txt", kAheadA, kCopyA, platform::sha256Hex("the run's a\n"),
                             FileId::of(infoOf(t.at(std::string("ev/") + kAheadA))), earlier});
    journal.files.push_back({"b.txt", kAheadB, "", platform::sha256Hex("the run's b\n"),
                             FileId::of(infoOf(t.at(std::string("ev/") + kAheadB))), {}});
  }
  void write() const { ASSERT_FALSE(writeActJournal(testsupport::heldDir(t.at("ev")), journal)); }
  void move(const std::string& from, const std::string& to) const {
    ASSERT_FALSE(platform::renameNoReplace(t.at("ev/" + from), t.at("ev/" + to)));
  }
  void placeA() const {
    move("a.txt", kCopyA);
    move(kAheadA, "a.txt");
  }
  void placeB() const { move(kAheadB, "b.txt"); }
};

// The mend touches a name only while the file there is the very file the journal names: the run's
// file placed (its identity and its bytes), or the copy it moved aside (its identity). A file of
// the same bytes put at a name since (a copy, of another identity) stays, and the answer names it
// for each name ("kept: not the run's file"), beside what it did at the others.
TEST(Mend, TouchesOnlyTheFilesTheJournalNamesByTheirIdentity) {
  struct Case {
    const char* what;
    std::function<void(const Placing&)> killedAt;
    // What the run's hold answers: "" for a mend, else a part of the error.
    const char* refused;
    const char* note;  // the note's text after "<folder>: "
    const char* a;     // what ev/a.txt holds afterwards
    const char* b;     // ev/b.txt, "" for none
  };
  const Case cases[] = {
      {"killed before the first move", [](const Placing&) {}, "",
       "put back: a.txt (unchanged), b.txt (unchanged); removed: .a.txt.tmp-9-9-1, .b.txt.tmp-9-9-3",
       "the earlier a\n", ""},
      {"killed with every file placed", [](const Placing& p) { p.placeA(), p.placeB(); }, "",
       "finished: a.txt (placed), b.txt (placed); removed: .a.txt.tmp-9-9-2", "the run's a\n", "the run's b\n"},
      {"killed half-way", [](const Placing& p) { p.placeA(); }, "",
       "put back: a.txt (restored), b.txt (unchanged); removed: .b.txt.tmp-9-9-3", "the earlier a\n", ""},
      {"a name with no earlier file holding a copy of the run's bytes",
       [](const Placing& p) {
         p.placeA();
         p.placeB();
         replaceWithCopy(p.t, "ev/b.txt");
       },
       "", "put back: a.txt (restored), b.txt (kept: not the run's file)", "the earlier a\n", "the run's b\n"},
      {"every name placed, the copy moved aside replaced by its own bytes",
       [](const Placing& p) {
         p.placeA();
         p.placeB();
         replaceWithCopy(p.t, std::string("ev/") + Placing::kCopyA);
       },
       "", "finished: a.txt (placed), b.txt (placed); kept: not the run's file: .a.txt.tmp-9-9-2", "the run's a\n",
       "the run's b\n"},
      {"a name whose earlier file waits aside holding a copy of the run's bytes",
       [](const Placing& p) {
         p.placeA();
         replaceWithCopy(p.t, "ev/a.txt");
       },
       "a.txt: it holds a file that is not the run's, and the copy moved aside stays at ", nullptr, "the run's a\n",
       ""},
      {"the file written ahead replaced by its own bytes",
       [](const Placing& p) { replaceWithCopy(p.t, std::string("ev/") + Placing::kAheadB); }, "",
       "put back: a.txt (unchanged), b.txt (unchanged); removed: .a.txt.tmp-9-9-1; kept: not the run's file: "
       ".b.txt.tmp-9-9-3",
       "the earlier a\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    Placing p(t);
    p.write();
    c.killedAt(p);
    const std::map<std::string, std::string> before = testsupport::treeBytes(t.at("ev"));
    (void)recoveredNotes();
    OutputDir out;
    const Error e = out.hold(t.at("ev"));
    if (*c.refused != '\0') {
      EXPECT_TRUE(contains(e.text(), c.refused)) << e.text();
      EXPECT_TRUE(contains(e.text(), "stays for the next run")) << e.text();
      EXPECT_EQ(testsupport::treeBytes(t.at("ev")), before);
      continue;
    }
    ASSERT_FALSE(e) << e.text();
    const std::vector<std::string> notes = recoveredNotes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "interrupted_run_recovered:" + t.at("ev") + ": " + c.note);
    EXPECT_EQ(testsupport::readAll(t.at("ev/a.txt")), c.a);
    EXPECT_EQ(platform::exists(t.at("ev/b.txt")), *c.b != '\0');
    if (*c.b != '\0') {
      EXPECT_EQ(testsupport::readAll(t.at("ev/b.txt")), c.b);
    }
    EXPECT_FALSE(platform::exists(t.at(std::string("ev/") + kActJournalName)));
  }
}

// A journal is acted on only when it is the account's of the run: one that another account owns
// (here nobody's, uid 65534) is refused, naming it and its owner, and nothing is touched, though it
// names the operator's own file by its identity and digest, as anyone who can read the folder can
// write them. The same journal owned by the run's own account is mended.
TEST(Mend, ActsOnlyOnAJournalOfItsOwnAccount) {
  if (!asRootWithChown()) GTEST_SKIP() << "needs another account's file";
  TempDir t;
  t.write("ev/notes.txt", "the operator's notes\n");
  t.write("ev/other.txt", "the operator's other\n");
  ActJournal forged;
  forged.placing = true;
  forged.files.push_back({"notes.txt", ".notes.txt.tmp-1-1-1", "", platform::sha256Hex("the operator's notes\n"),
                          FileId::of(infoOf(t.at("ev/notes.txt"))), {}});
  forged.files.push_back({"zz.txt", ".zz.txt.tmp-1-1-2", "", std::string(64, '0'),
                          FileId::of(infoOf(t.at("ev/other.txt"))), {}});
  // Two reserves it names: one another account made, one the run's account made.
  forged.reserves = {".room-reserve.tmp-5-5-5", ".room-reserve.tmp-5-5-6"};
  t.write("ev/.room-reserve.tmp-5-5-5", "another account's\n");
  t.write("ev/.room-reserve.tmp-5-5-6", "");
  ASSERT_EQ(testsupport::runShell("chown 65534:65534 " + testsupport::shellQuoted(t.at("ev/.room-reserve.tmp-5-5-5"))).code, 0);
  ASSERT_FALSE(writeActJournal(testsupport::heldDir(t.at("ev")), forged));
  const std::string journal = t.at(std::string("ev/") + kActJournalName);
  ASSERT_EQ(testsupport::runShell("chown 65534:65534 " + testsupport::shellQuoted(journal)).code, 0);
  const platform::FileInfo notes = infoOf(t.at("ev/notes.txt"));
  const std::map<std::string, std::string> before = testsupport::treeBytes(t.at("ev"));
  {
    OutputDir out;
    const Error e = out.hold(t.at("ev"));
    EXPECT_EQ(e.text().rfind("journal of an interrupted run " + journal + " belongs to ", 0), 0u) << e.text();
    EXPECT_TRUE(contains(e.text(), "(uid 65534), not to " + platform::thisAccount() +
                                       ", the account of this run: a run acts only on a journal of its own account's, "
                                       "and nothing was touched; run again as its owner, or remove it once no run "
                                       "holds the folder"))
        << e.text();
  }
  EXPECT_EQ(testsupport::treeBytes(t.at("ev")), before);
  EXPECT_TRUE(infoOf(t.at("ev/notes.txt")).sameEntry(notes));
  // Owned by the run's account, the journal is the run's word, and the mend takes it.
  ASSERT_EQ(testsupport::runShell("chown 0:0 " + testsupport::shellQuoted(journal)).code, 0);
  (void)recoveredNotes();
  OutputDir out;
  ASSERT_FALSE(out.hold(t.at("ev")));
  EXPECT_FALSE(platform::exists(t.at("ev/notes.txt")));
  EXPECT_EQ(recoveredNotes(), std::vector<std::string>{"interrupted_run_recovered:" + t.at("ev") +
                                                       ": put back: notes.txt (removed), zz.txt (unchanged); removed: "
                                                       ".room-reserve.tmp-5-5-6; kept: not the run's file: "
                                                       ".room-reserve.tmp-5-5-5"});
  EXPECT_EQ(testsupport::readAll(t.at("ev/.room-reserve.tmp-5-5-5")), "another account's\n");
}

// A journal that is no file this program writes is refused, saying what it is and what to do, and
// stays as it is: a folder, a link, a FIFO, a file larger than a journal can be, one whose lines
// are not a journal's, and one an earlier version wrote (it names no identities).
TEST(Mend, RefusesAJournalThatIsNotOneOfOursSayingWhatItIs) {
  struct Case {
    const char* what;
    std::function<bool(const TempDir&, const std::string& journal)> plant;  // false: not on this system
    const char* says;
  };
  const std::string remove = "; remove it once no run holds the folder)";
  const Case cases[] = {
      {"a folder", [](const TempDir& t, const std::string&) { return !t.mkdir(std::string("ev/") + kActJournalName).empty(); },
       "(a folder, not a journal this program writes"},
      {"a link",
       [](const TempDir& t, const std::string& j) {
         t.write("ev/target", "act journal 2\n");
         return !platform::makeSymlink("target", j);
       },
       "(a link, not a journal this program writes"},
      {"a FIFO",
       [](const TempDir&, const std::string& j) { return testsupport::makeFifo(j); },
       "(a FIFO, socket or device, not a journal this program writes"},
      {"too large",
       [](const TempDir& t, const std::string&) {
         t.write(std::string("ev/") + kActJournalName, "act journal 2\n" + std::string(262144, '\n'));
         return true;
       },
       "(a file of 262158 bytes, more than the 262144 a journal takes at most, not a journal this program writes"},
      {"not a journal",
       [](const TempDir& t, const std::string&) {
         t.write(std::string("ev/") + kActJournalName, "act journal 2\nremove\t../notes.txt\n");
         return true;
       },
       "(not one this program writes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    t.write("ev/notes.txt", "the operator's\n");
    const std::string journal = t.at(std::string("ev/") + kActJournalName);
    if (!c.plant(t, journal)) continue;
    OutputDir out;
    const Error e = out.hold(t.at("ev"));
    EXPECT_EQ(e.text().rfind("unreadable journal of an interrupted run: " + journal + " ", 0), 0u) << e.text();
    EXPECT_TRUE(contains(e.text(), c.says)) << e.text();
    EXPECT_TRUE(contains(e.text(), remove)) << e.text();
    platform::FileInfo fi;
    EXPECT_FALSE(platform::lstat(journal, fi));
    EXPECT_EQ(testsupport::readAll(t.at("ev/notes.txt")), "the operator's\n");
  }
  // One an earlier version wrote names the operator's file by its digest alone: nothing is touched.
  TempDir t;
  t.write("ev/notes.txt", "the operator's\n");
  t.write(std::string("ev/") + kActJournalName, "act journal 1\nfile\tnotes.txt\t.notes.txt.tmp-1-1-1\t-\t" +
                                                    platform::sha256Hex("the operator's\n") + "\nplacing\n");
  OutputDir out;
  const Error e = out.hold(t.at("ev"));
  EXPECT_TRUE(contains(e.text(), "was written by an earlier version of this program: it names no file's identity"))
      << e.text();
  EXPECT_EQ(testsupport::readAll(t.at("ev/notes.txt")), "the operator's\n");
}

// The owner of a file this process made is its own account, on every system (on Windows the
// token's user, or the owner the token gives what it makes).
TEST(Mend, AFileThisRunMadeIsItsOwnAccounts) {
  TempDir t;
  const std::string path = t.write("mine.txt", "x");
  platform::FileReader in;
  ASSERT_FALSE(in.open(testsupport::heldDir(t.path()), "mine.txt"));
  platform::FileOwner owner;
  ASSERT_FALSE(in.owner(owner));
  EXPECT_TRUE(owner.mine) << owner.name << " / " << platform::thisAccount();
  EXPECT_FALSE(owner.name.empty());
  (void)path;
}

// A run that records an act beyond its folder (its record made at its name, a file written ahead,
// the room it sets aside), killed before its evidence is sealed: a hold that does not take that
// act is refused, naming the journal and the act, with nothing touched; a hold of the act's kind
// is given the act and its record's bytes, the journal staying, and settling it removes the
// killed run's files (at their names too) and the journal, and notes it.
TEST(Mend, AnActBeyondTheFolderIsJudgedByARunOfItsKind) {
  TempDir t;
  t.mkdir("ev");
  {
    OutputDir out;
    ASSERT_FALSE(out.hold(t.at("ev")));
    ASSERT_FALSE(out.writeAhead("PACK.json", "the state before\n"));
    ASSERT_FALSE(out.writeAhead("REPORT.md", "the report\n"));
    ASSERT_FALSE(out.journalAct("execution", "PACK.json"));
    ASSERT_FALSE(out.placeAheadNew("PACK.json"));
    // Ended here, its act under way: the journal stays (the file written ahead goes with the
    // object; the journal naming it at a name where nothing is does no harm).
    const std::string journal = testsupport::readAll(t.at(std::string("ev/") + kActJournalName));
    EXPECT_TRUE(contains(journal, "\nact\texecution\tPACK.json\t-\n")) << journal;
    EXPECT_TRUE(contains(journal, "file\tPACK.json\t.PACK.json.tmp-")) << journal;
  }
  const std::vector<std::string> before = testsupport::names(t.at("ev"));
  for (const char* kind : {"", "install"}) {
    SCOPED_TRACE(kind);
    OutputDir other;
    other.takesAct(kind);
    const Error e = other.hold(t.at("ev"));
    ASSERT_TRUE(e);
    EXPECT_TRUE(contains(e.text(), "journal of an interrupted run " + t.at(std::string("ev/") + kActJournalName) +
                                       " records an act beyond the folder, an earlier execution's"))
        << e.text();
    EXPECT_EQ(testsupport::names(t.at("ev")), before);
  }
  OutputDir same;
  same.takesAct("execution");
  ASSERT_FALSE(same.hold(t.at("ev")));
  const InterruptedAct* act = same.interruptedAct();
  ASSERT_NE(act, nullptr);
  EXPECT_EQ(act->kind, "execution");
  EXPECT_EQ(act->record, "PACK.json");
  EXPECT_TRUE(act->recordFound);
  EXPECT_EQ(act->recordBytes, "the state before\n");
  EXPECT_TRUE(platform::exists(t.at(std::string("ev/") + kActJournalName)));
  (void)recoveredNotes();
  ASSERT_FALSE(same.settleInterruptedAct("put back"));
  EXPECT_EQ(same.interruptedAct(), nullptr);
  EXPECT_FALSE(platform::exists(t.at("ev/PACK.json")));
  EXPECT_FALSE(platform::exists(t.at(std::string("ev/") + kActJournalName)));
  const std::vector<std::string> notes = recoveredNotes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_TRUE(contains(notes[0], "interrupted_run_recovered:" + t.at("ev") + ": put back: PACK.json (removed), "
                                 "REPORT.md (unchanged)"))
      << notes[0];
}

// A run that acts where another was killed (a rollback in a target root an execution left its
// journal in) records its own act there in that one's place, naming no record of its own: taken
// back, the killed run's journal is there again, byte for byte; carried through, that one is only
// noted. And an act found whole (its evidence folder sealed, no journal there) is settled with its
// files at their names kept.
TEST(Mend, AnActRecordedOverAnInterruptedOneGivesItBackWhenTakenBack) {
  TempDir t;
  t.mkdir("target");
  t.mkdir("ev");
  const std::string journalPath = t.at(std::string("target/") + kActJournalName);
  {
    OutputDir killed(OutputDir::Manifest::None);
    ASSERT_FALSE(killed.hold(t.at("target")));
    ASSERT_FALSE(killed.writeAhead("state.json", "the killed run's state\n"));
    ASSERT_FALSE(killed.journalAct("execution", "state.json", t.at("ev")));
    ASSERT_FALSE(killed.placeAhead());
  }
  const std::string killedJournal = testsupport::readAll(journalPath);
  for (const bool takeBack : {true, false}) {
    SCOPED_TRACE(takeBack ? "taken back" : "carried through");
    (void)recoveredNotes();
    OutputDir target(OutputDir::Manifest::None);
    target.takesAct("execution");
    target.takesAct("rollback");
    ASSERT_FALSE(target.hold(t.at("target")));
    ASSERT_NE(target.interruptedAct(), nullptr);
    EXPECT_TRUE(target.interruptedAct()->recordPlaced);
    ASSERT_FALSE(target.journalAct("rollback", "", t.at("ev")));
    const std::string own = testsupport::readAll(journalPath);
    EXPECT_TRUE(contains(own, "\nact\trollback\t-\t" + t.at("ev") + "\n")) << own;
    if (takeBack) {
      ASSERT_FALSE(target.takeBack({}));
      EXPECT_EQ(testsupport::readAll(journalPath), killedJournal);
      EXPECT_TRUE(recoveredNotes().empty());
      continue;
    }
    ASSERT_FALSE(target.write("state.json", "the state put back\n"));
    ASSERT_FALSE(target.settleInterruptedAct("rolled back"));
    ASSERT_FALSE(target.actDone());
    EXPECT_FALSE(platform::exists(journalPath));
    EXPECT_EQ(recoveredNotes(), std::vector<std::string>{"interrupted_run_recovered:" + t.at("target") +
                                                         ": rolled back: state.json"});
  }
  // An act whose evidence is whole: its journal goes, its file stays.
  {
    OutputDir killed(OutputDir::Manifest::None);
    ASSERT_FALSE(killed.hold(t.at("target")));
    ASSERT_FALSE(killed.writeAhead("state.json", "the killed run's state\n"));
    ASSERT_FALSE(killed.journalAct("execution", "state.json", t.at("ev")));
    ASSERT_FALSE(killed.placeAhead());
  }
  OutputDir target(OutputDir::Manifest::None);
  target.takesAct("execution");
  ASSERT_FALSE(target.hold(t.at("target")));
  ASSERT_NE(target.interruptedAct(), nullptr);
  EXPECT_EQ(actEvidence(*target.interruptedAct()), ActEvidence::Unsealed);
  t.write(std::string("ev/") + kSumsName, "");
  EXPECT_EQ(actEvidence(*target.interruptedAct()), ActEvidence::Whole);
  ASSERT_FALSE(target.settleInterruptedAct("finished", true));
  EXPECT_FALSE(platform::exists(journalPath));
  EXPECT_EQ(testsupport::readAll(t.at("target/state.json")), "the killed run's state\n");
  // (The note is taken here, so that it reaches no later test.)
  const std::vector<std::string> notes = recoveredNotes();
  ASSERT_EQ(notes.size(), 1u) << ::testing::PrintToString(notes);
  EXPECT_TRUE(textutil::hasSuffix(notes[0], ": finished: state.json (placed)")) << notes[0];
}

}  // namespace
}  // namespace evidencekit
