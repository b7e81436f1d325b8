#include "internal/evidencekit/output_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "internal/evidencekit/journal.h"
#include "internal/evidencekit/seal_watch.h"
#include "internal/evidencekit/sums.h"
#include "internal/evidencekit/sums_pathorder.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/change_trace.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"

namespace evidencekit {
namespace {

using testsupport::TempDir;

TEST(OutputDir, HoldsItsLockForTheRunAndLeavesNothingBehind) {
  TempDir d;
  const std::string out = d.at("deploy-logs/run");
  {
    OutputDir held;
    ASSERT_FALSE(held.hold(out, "freeze"));
    EXPECT_TRUE(platform::exists(platform::join(out, kOutputLockName)));

    // Another holder of the lock (another process, as far as the lock can tell) keeps a
    // second run out with the usual refusal.
    platform::FileLock other;
    bool taken = true;
    ASSERT_FALSE(other.tryLock(platform::join(d.mkdir("busy"), kOutputLockName), taken));
    ASSERT_TRUE(taken);
    OutputDir second;
    const Error e = second.hold(d.at("busy"), "freeze");
    EXPECT_EQ(e.text(), "output directory is in use by another freeze: " + d.at("busy"));

    // Opened again in the same process, the folder shares the lock.
    OutputDir again;
    EXPECT_FALSE(again.hold(out, "freeze"));
    ASSERT_FALSE(again.write("A.json", "{}\n"));
    again.release();
    EXPECT_TRUE(platform::exists(platform::join(out, kOutputLockName)));
    ASSERT_FALSE(held.write("sub/B.md", "b\n"));
    ASSERT_FALSE(held.seal([&] { return writeRecursiveSums(held.dir()); }));
  }
  EXPECT_EQ(testsupport::names(out), (std::vector<std::string>{"A.json", "SHA256SUMS.txt", "sub"}));
  EXPECT_TRUE(sumsBooleanCheck(out));

  // Without create, a missing folder is refused and nothing is made.
  OutputDir missing;
  EXPECT_TRUE(missing.openExisting(d.at("none")));
  EXPECT_FALSE(platform::exists(d.at("none")));
}

// The folders a run sealed, as its answer asks of them: by each way of sealing, a folder renamed
// after its seal is named by the path it was held by; one the run asked of itself, one whose
// files it took back and one never sealed are not; outside a watch nothing is kept.
TEST(OutputDir, AWatchNamesASealedFolderWhosePathNoLongerLeadsToIt) {
  const std::vector<std::pair<std::string, std::function<Error(OutputDir&)>>> ways = {
      {"seal", [](OutputDir& o) { return o.seal([&] { return writeStrictTopLevelSums(o.dir()); }); }},
      {"sealAhead",
       [](OutputDir& o) {
         if (Error e = o.writeAhead("A.json", "{}\n")) return e;
         return o.sealAhead();
       }},
      {"noteSealed (its manifest written by the writer's own means)",
       [](OutputDir& o) {
         if (Error e = o.write("A.json", "{}\n")) return e;
         noteSealed(o);
         return Error();
       }},
  };
  for (const auto& [name, sealIt] : ways) {
    SCOPED_TRACE(name);
    TempDir d;
    const SealWatch watch;
    {
      OutputDir out, asked, takenBack, unsealed;
      ASSERT_FALSE(out.hold(d.at("out")));
      ASSERT_FALSE(sealIt(out));
      ASSERT_FALSE(asked.hold(d.at("asked")));
      ASSERT_FALSE(sealIt(asked));
      ASSERT_FALSE(takenBack.hold(d.at("back")));
      ASSERT_FALSE(sealIt(takenBack));
      ASSERT_FALSE(takenBack.takeBackWritten());
      ASSERT_FALSE(unsealed.hold(d.at("unsealed")));
      ASSERT_FALSE(unsealed.write("A.json", "{}\n"));
      EXPECT_FALSE(watch.moved());
      // (asked by a path that leads elsewhere: said by the run itself)
      EXPECT_TRUE(stillNamedAs(asked, d.at("elsewhere")));
    }
    // (The folder taken back went with its hold, as one the run made.)
    EXPECT_FALSE(platform::exists(d.at("back")));
    for (const char* folder : {"asked", "unsealed"})
      ASSERT_FALSE(platform::renameNoReplace(d.at(folder), d.at(std::string(folder) + ".moved")));
    EXPECT_FALSE(watch.moved());
    ASSERT_FALSE(platform::renameNoReplace(d.at("out"), d.at("out.moved")));
    std::string path;
    const Error e = watch.moved(&path);
    EXPECT_EQ(path, d.at("out"));
    EXPECT_EQ(e.text(), d.at("out") + " no longer leads to the folder this run sealed: it, or a folder above it, was "
                                      "moved or renamed while the run worked, and the evidence is in that folder, "
                                      "wherever it is now; put it back at its name");
    // Another folder at the name is not the one sealed.
    d.mkdir("out");
    EXPECT_TRUE(watch.moved());
  }
  // Outside a watch, a seal is kept by none.
  TempDir d;
  {
    OutputDir out;
    ASSERT_FALSE(out.hold(d.at("out")));
    ASSERT_FALSE(out.seal([&] { return writeStrictTopLevelSums(out.dir()); }));
  }
  ASSERT_FALSE(platform::renameNoReplace(d.at("out"), d.at("out.moved")));
  const SealWatch later;
  EXPECT_FALSE(later.moved());
}

// A folder below a path with a step back after a link, which the system reads one step up from
// where the link leads: the folder held is named, and so are its files, by paths that lead there
// (the step back kept: cleaned by its text, they would name another place or none), and the
// watch finds it where its path leads once sealed.
TEST(OutputDir, AFolderBelowAPathWithAStepBackIsNamedWhereItIs) {
  if (platform::separator() != '/') GTEST_SKIP() << "Windows reads a step back by its text";
  TempDir d;
  d.mkdir("real/root");
  if (platform::makeSymlink(d.mkdir("real/sub"), d.at("link"))) GTEST_SKIP() << "no symbolic links here";
  const SealWatch watch;
  OutputDir out;
  ASSERT_FALSE(out.hold(FolderPath(d.at("link") + "/../root", "deploy-logs/x")));
  ASSERT_FALSE(out.write("A.json", "{}\n"));
  ASSERT_FALSE(out.seal([&] { return writeStrictTopLevelSums(out.dir()); }));
  EXPECT_FALSE(platform::exists(d.at("root")));
  EXPECT_TRUE(out.holdsFolderAt(out.path())) << out.path();
  EXPECT_TRUE(platform::sameFile(out.pathOf("A.json"), d.at("real/root/deploy-logs/x/A.json"))) << out.pathOf("A.json");
  EXPECT_FALSE(watch.moved());
}

TEST(OutputDir, RemovesOnlyTheDeadLeftoversOfWhatItWrites) {
  TempDir d;
  const std::vector<std::string> planted = {
      ".A.json.tmp-11-2-3",          // a killed writer's A.json: goes
      ".SHA256SUMS.txt.tmp-9-9-9",   // a killed writer's manifest: goes
      ".stamp.tmp-5-6-7",            // the manifest's clock file, its removal failed: goes
      ".notes.txt.tmp-1-2-3",        // a user's name with another base: stays
      ".A.json.tmp-old",             // not the writers' form: stays
      "A.json.tmp-1-2-3",            // no leading dot: stays
  };
  for (const std::string& name : planted) d.write("out/" + name, "x");
  d.mkdir("out/.A.json.tmp-4-5-6");  // a folder of that form: stays
  d.write("out/sub/.B.md.tmp-1-1-1", "x");
  d.write("out/sub/.A.json.tmp-1-1-1", "x");  // A.json is written at the top only: stays
  {
    OutputDir out;
    ASSERT_FALSE(out.hold(d.at("out")));
    ASSERT_FALSE(out.write("A.json", "{}\n"));
    ASSERT_FALSE(out.write("sub/B.md", "b\n"));
    ASSERT_FALSE(out.seal([&] { return writeStrictTopLevelSums(out.dir()); }));
  }
  EXPECT_EQ(testsupport::names(d.at("out")),
            (std::vector<std::string>{".A.json.tmp-4-5-6", ".A.json.tmp-old", ".notes.txt.tmp-1-2-3", "A.json",
                                      "A.json.tmp-1-2-3", "SHA256SUMS.txt", "sub"}));
  EXPECT_EQ(testsupport::names(d.at("out/sub")), (std::vector<std::string>{".A.json.tmp-1-1-1", "B.md"}));
}

// Files written ahead stay at names of the run's own until they are put in place: a run that
// ends before that leaves what was at their names (an earlier run's files) as it was, and the
// folder it made goes; put in place, they replace those files, and a later write's clean-up of
// dead leftovers never takes one of them.
TEST(OutputDir, FilesWrittenAheadTakeTheirNamesOnlyWhenPlaced) {
  struct Case {
    const char* what;
    bool earlier;  // an earlier run's files there
    bool place;
  };
  for (const Case& c : {Case{"into a new folder, ended before the act", false, false},
                        Case{"over an earlier run's files, ended before the act", true, false},
                        Case{"over an earlier run's files, placed", true, true}}) {
    SCOPED_TRACE(c.what);
    TempDir d;
    if (c.earlier) {
      d.write("out/A.json", "earlier A\n");
      d.write("out/B.md", "earlier B\n");
      d.write("out/.A.json.tmp-1-2-3", "a killed run's\n");
    }
    const std::vector<std::string> before = c.earlier ? testsupport::names(d.at("out")) : std::vector<std::string>{};
    {
      OutputDir out;
      ASSERT_FALSE(out.hold(d.at("out")));
      ASSERT_FALSE(out.writeAhead("A.json", "ahead A\n"));
      ASSERT_FALSE(out.writeAhead("B.md", "ahead B\n"));
      ASSERT_FALSE(out.writeAhead("B.md", "ahead B again\n"));  // replaces the one written before
      ASSERT_FALSE(out.write("C.txt", "c\n"));                  // a clean-up of another name meanwhile
      if (c.earlier) {
        EXPECT_EQ(testsupport::readAll(d.at("out/A.json")), "earlier A\n");
        EXPECT_EQ(testsupport::readAll(d.at("out/B.md")), "earlier B\n");
      }
      if (!c.place) {
        ASSERT_FALSE(out.takeBack({"C.txt"}));
      } else {
        ASSERT_FALSE(out.placeAhead());
        ASSERT_FALSE(out.write("A.json", "finished A\n"));
      }
    }
    if (!c.place) {
      // (The killed run's leftover went with the clean-up before the first file written ahead.)
      std::vector<std::string> expected = before;
      std::erase(expected, ".A.json.tmp-1-2-3");
      if (c.earlier) {
        EXPECT_EQ(testsupport::names(d.at("out")), expected);
        EXPECT_EQ(testsupport::readAll(d.at("out/A.json")), "earlier A\n");
      } else {
        EXPECT_FALSE(platform::exists(d.at("out"))) << "the folder made goes with the run";
      }
      continue;
    }
    EXPECT_EQ(testsupport::names(d.at("out")), (std::vector<std::string>{"A.json", "B.md", "C.txt"}));
    EXPECT_EQ(testsupport::readAll(d.at("out/A.json")), "finished A\n");
    EXPECT_EQ(testsupport::readAll(d.at("out/B.md")), "ahead B again\n");
  }
}

// The seal of a folder written ahead places its files and its manifest all or none: a failure at
// any of its renames leaves an earlier run's sealed files byte for byte as they were (and nothing
// of the run's own under another name); once all are placed, the manifest lists them, the
// earlier files the run did not write among them, and verifies.
TEST(OutputDir, ASealWrittenAheadPlacesEveryFileOrNone) {
  auto listing = [](const std::string& dir) {
    std::vector<std::string> out;
    for (const std::string& name : testsupport::names(dir))
      out.push_back(name + ": " + testsupport::readAll(platform::join(dir, name)));
    return out;
  };
  auto earlier = [](const TempDir& d) {
    d.write("out/A.json", "earlier A\n");
    d.write("out/B.md", "earlier B\n");
    d.write("out/KEPT.txt", "kept\n");
    OutputDir out;
    ASSERT_FALSE(out.hold(d.at("out")));
    ASSERT_FALSE(out.seal([&] { return writeStrictTopLevelSums(out.dir()); }));
  };
  for (const char* failing : {"A.json", "B.md", "SHA256SUMS.txt", ""}) {
    SCOPED_TRACE(std::string("failing at ") + failing);
    TempDir d;
    earlier(d);
    const std::vector<std::string> before = listing(d.at("out"));
    platform::setBeforeRenameHookForTests([&](const std::string& path) -> Error {
      if (platform::baseName(path) == failing) return Error::make("disk full");
      return {};
    });
    Error e;
    std::vector<std::string> missing;
    {
      OutputDir out;
      ASSERT_FALSE(out.hold(d.at("out")));
      ASSERT_FALSE(out.writeAhead("A.json", "new A\n"));
      ASSERT_FALSE(out.writeAhead("B.md", "new B\n"));
      e = out.sealAhead(&missing);
    }
    platform::setBeforeRenameHookForTests({});
    if (*failing) {
      EXPECT_EQ(e.text(), "disk full");
      EXPECT_EQ(missing, (std::vector<std::string>{"A.json", "B.md", "SHA256SUMS.txt"}));
      EXPECT_EQ(listing(d.at("out")), before);
      continue;
    }
    ASSERT_FALSE(e) << e.text();
    EXPECT_EQ(testsupport::names(d.at("out")), (std::vector<std::string>{"A.json", "B.md", "KEPT.txt", "SHA256SUMS.txt"}));
    EXPECT_EQ(testsupport::readAll(d.at("out/A.json")), "new A\n");
    EXPECT_TRUE(sumsBooleanCheck(d.at("out")));
    EXPECT_NE(testsupport::readAll(d.at("out/SHA256SUMS.txt")).find("  KEPT.txt\n"), std::string::npos);
  }
}

// Every entry below dir ("/"-separated, a folder as "<path>/") with each file's bytes, but those
// at the paths of skip.
std::vector<std::string> treeListing(const std::string& dir, const std::vector<std::string>& skip = {}) {
  std::vector<std::string> out;
  std::function<void(const std::string&)> walk = [&](const std::string& rel) {
    std::vector<platform::DirEntry> entries;
    EXPECT_FALSE(platform::listDir(rel.empty() ? dir : platform::join(dir, platform::fromSlash(rel)), entries));
    for (const platform::DirEntry& en : entries) {
      const std::string at = rel.empty() ? en.name : rel + "/" + en.name;
      if (std::find(skip.begin(), skip.end(), at) != skip.end()) continue;
      if (en.isDir()) {
        out.push_back(at + "/");
        walk(at);
      } else {
        out.push_back(at + ": " + testsupport::readAll(platform::join(dir, platform::fromSlash(at))));
      }
    }
  };
  walk("");
  return out;
}

// A manifest worked out ahead lists the files of the folder that its run did not write (an
// operator's log at the top, one below it where the form lists the tree, or where the list names
// it) by the bytes read then: it takes its name only while each is still the file read, in every
// form of manifest. One changed right after it was read is read again, the manifest worked out
// anew, and the seal is true; one that keeps changing (appended to at every rename in the folder,
// as a log still being written is, or each time the manifest is worked out) refuses the seal,
// naming the file, and leaves the folder as it was: the earlier evidence whole, nothing of the
// run's placed, no journal, no temporary name.
TEST(OutputDir, AManifestWorkedOutAheadIsTrueWhenItIsPlaced) {
  const std::vector<std::string> listed = {"A.json", "app.log", "logs/x.log"};
  const std::vector<std::string> fixed = {"A.json", "app.log"};
  struct Form {
    const char* name;
    SumsAhead sumsOf;
    bool tree;  // lists logs/x.log
  };
  const std::vector<Form> forms = {
      {"strict top-level", topLevelSumsAhead, false},
      {"top-level", lenientTopLevelSumsAhead, false},
      {"dot-slash", dotSlashSumsAhead, false},
      {"recursive",
       [](const platform::Dir& d, const std::vector<TreeFile>& a, std::string& t) {
         return treeSumsAhead(d, a, TreeOrder::Digest, t);
       },
       true},
      {"walk-order recursive",
       [](const platform::Dir& d, const std::vector<TreeFile>& a, std::string& t) {
         return treeSumsAhead(d, a, TreeOrder::Walk, t);
       },
       true},
      {"path-order recursive", pathOrderSumsAhead, true},
      {"listed",
       [&](const platform::Dir& d, const std::vector<TreeFile>& a, std::string& t) {
         return listedSumsAhead(d, listed, a, t);
       },
       true},
      {"fixed-list",
       [&](const platform::Dir& d, const std::vector<TreeFile>& a, std::string& t) {
         std::vector<EvidenceFile> entries;
         std::string digest;
         return fixedListSumsAhead(d, fixed, a, entries, digest, t);
       },
       false},
  };
  enum class When { EveryRename, OnceAfterRead, EveryWorkingOut };
  struct Case {
    const char* what;
    When when;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"appended to at every rename in the folder", When::EveryRename, true},
      {"changed once, right after it was read", When::OnceAfterRead, false},
      {"changed each time the manifest is worked out", When::EveryWorkingOut, true},
  };
  for (const Form& form : forms) {
    for (const std::string grown : {"app.log", "logs/x.log"}) {
      if (grown == "logs/x.log" && !form.tree) continue;
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(form.name) + ", " + grown + " " + c.what);
        TempDir d;
        d.write("out/A.json", "earlier A\n");
        d.write("out/app.log", "started\n");
        d.write("out/logs/x.log", "x started\n");
        d.write("out/SHA256SUMS.txt", "earlier manifest\n");
        const std::string file = d.at("out/" + grown);
        const std::vector<std::string> before = treeListing(d.at("out"), {grown});
        const std::string out = testsupport::traceName(d.at("out"));
        auto append = [&] { ASSERT_FALSE(platform::writeFileAtomic(file, testsupport::readAll(file) + "more\n")); };
        int workings = 0;
        const SumsAhead sumsOf = [&](const platform::Dir& dir, const std::vector<TreeFile>& ahead, std::string& text) {
          const Error e = form.sumsOf(dir, ahead, text);
          if (c.when == When::EveryWorkingOut || (c.when == When::OnceAfterRead && workings == 0)) append();
          workings++;
          return e;
        };
        if (c.when == When::EveryRename)
          platform::setBeforeRenameHookForTests([&](const std::string& path) -> Error {
            // (the log's own rewrite passes)
            if (testsupport::traceWithin(testsupport::traceName(path), out) && path != file) append();
            return {};
          });
        Error e;
        {
          OutputDir held;
          ASSERT_FALSE(held.hold(d.at("out")));
          ASSERT_FALSE(held.writeAhead("A.json", "new A\n"));
          ASSERT_FALSE(held.writeAhead("B.md", "new B\n"));
          e = held.sealAheadAs(sumsOf);
        }
        platform::setBeforeRenameHookForTests({});
        if (c.refused) {
          EXPECT_EQ(e.text(), "file changed while SHA256SUMS.txt was written: " + file +
                                  " (stop what writes it, or move it out of the folder, then run again)");
          EXPECT_EQ(treeListing(d.at("out"), {grown}), before);
          if (c.when == When::EveryWorkingOut) {
            EXPECT_EQ(workings, kSumsRewrites + 1);
          }
          continue;
        }
        ASSERT_FALSE(e) << e.text();
        EXPECT_EQ(workings, 2);
        const std::string sums = testsupport::readAll(d.at("out/SHA256SUMS.txt"));
        EXPECT_NE(sums.find(platform::sha256Hex(testsupport::readAll(file)) + "  "), std::string::npos) << sums;
        EXPECT_TRUE(sumsBooleanCheck(d.at("out"))) << sums;
      }
    }
  }
}

// A placing is durable before its journal goes: every folder it renamed in (the top and a
// subfolder) is synced after its last rename there and before the journal is removed, whether it
// placed every file, or failed on the way and put back what it had placed (a power cut then never
// keeps the journal's removal and loses a rename back, which would leave an earlier file under a
// temporary name that no journal names). A sync that fails there is said, with the placing's
// failure, and the journal stays: the next run's mend puts the earlier files back in place. (Where
// every file was placed, the journal goes at the run's next sync that succeeds.)
TEST(OutputDir, AFailedPlacingIsDurableBeforeItsJournalGoes) {
  auto earlier = [](const TempDir& d) {
    d.write("out/A.json", "earlier A\n");
    d.write("out/sub/B.md", "earlier B\n");
    d.write("out/SHA256SUMS.txt", "earlier manifest\n");
  };
  // Writes ahead over the earlier files and seals, the rename of failing failing.
  auto place = [](const TempDir& d, const std::string& failing) {
    platform::setBeforeRenameHookForTests([&](const std::string& path) -> Error {
      if (!failing.empty() && platform::baseName(path) == failing) return Error::make("disk full");
      return {};
    });
    OutputDir out;
    Error e = out.hold(d.at("out"));
    if (!e) e = out.writeAhead("sub/B.md", "new B\n");
    if (!e) e = out.writeAhead("A.json", "new A\n");
    if (!e) e = out.writeAhead("C.txt", "new C\n");
    if (!e) e = out.sealAhead();
    platform::setBeforeRenameHookForTests({});
    return e;
  };
  // The same placing again, on the earlier files afresh, the change after change n of the first
  // one's trace failing.
  auto placeFailingAfter = [&](const TempDir& d, std::size_t n, const std::string& failing) {
    earlier(d);
    platform::setFailAtForTests(n + 1);
    const Error e = place(d, failing);
    platform::setFailAtForTests(0);
    return e;
  };
  const std::string journalName = kActJournalName;
  for (const std::string failing : {"", "C.txt", "SHA256SUMS.txt"}) {
    SCOPED_TRACE("failing at " + (failing.empty() ? std::string("nothing") : failing));
    TempDir d;
    earlier(d);
    const std::vector<std::string> before = treeListing(d.at("out"));
    const std::string out = testsupport::traceName(d.at("out"));
    const std::string journal = out + "/" + journalName;
    platform::setFailAtForTests(0);
    platform::setTraceChangesForTests(d.at("trace.txt"));
    const Error e = place(d, failing);
    platform::setTraceChangesForTests("");
    const std::vector<testsupport::Change> t = testsupport::readChanges(d.at("trace.txt"));
    EXPECT_EQ(bool(e), !failing.empty()) << e.text();
    if (!failing.empty()) {
      EXPECT_EQ(treeListing(d.at("out")), before);
    }
    const std::size_t first = testsupport::firstChange(t, "rename", journal);
    const std::size_t gone = testsupport::lastChange(t, "remove", journal);
    ASSERT_NE(first, testsupport::kNoChange) << testsupport::traceText(t);
    ASSERT_NE(gone, testsupport::kNoChange) << testsupport::traceText(t);
    const auto inFolder = [&](const testsupport::Change& c) {
      return testsupport::traceWithin(c.name, out) && c.name != journal;
    };
    EXPECT_EQ(testsupport::unsyncedBefore(t, first, gone, inFolder), std::vector<std::string>{})
        << testsupport::traceText(t, first);
    if (failing.empty()) {
      // The same placing again, the sync before the journal's removal failing: the journal stays
      // until the seal's own sync after it succeeds, and the seal ends well, whole.
      std::size_t lastSync = testsupport::kNoChange;
      for (std::size_t i = first; i < gone; i++)
        if (t[i].op == "sync") lastSync = i;
      ASSERT_NE(lastSync, testsupport::kNoChange) << testsupport::traceText(t, first);
      TempDir again;
      const Error once = placeFailingAfter(again, lastSync, failing);
      EXPECT_FALSE(once) << once.text();
      EXPECT_FALSE(platform::exists(again.at("out/" + journalName)));
      EXPECT_TRUE(sumsBooleanCheck(again.at("out")));
      continue;
    }

    // The same placing again, the sync of the subfolder after the put-back failing.
    std::size_t subSync = testsupport::kNoChange;
    const std::size_t failed = testsupport::firstChange(t, "rename", out + "/sub/B.md", first);
    for (std::size_t i = failed; i != testsupport::kNoChange && i < gone; i++)
      if (t[i].op == "sync" && t[i].name == out + "/sub" && i > failed) subSync = i;
    ASSERT_NE(subSync, testsupport::kNoChange) << testsupport::traceText(t, first);
    TempDir again;
    const Error bad = placeFailingAfter(again, subSync, failing);
    ASSERT_TRUE(bad);
    EXPECT_TRUE(textutil::hasPrefix(bad.text(), "disk full; what was put back could not be made durable (sync " +
                                                    again.at("out/sub") + ": injected failure)"))
        << bad.text();
    EXPECT_TRUE(platform::exists(again.at("out/" + journalName)));
    {
      OutputDir next;
      ASSERT_FALSE(next.hold(again.at("out")));
    }
    const std::vector<std::string> notes = recoveredNotes();
    ASSERT_EQ(notes.size(), 1u) << ::testing::PrintToString(notes);
    EXPECT_TRUE(textutil::hasPrefix(notes[0], "interrupted_run_recovered:" + again.at("out") + ": put back: "))
        << notes[0];
    EXPECT_EQ(treeListing(again.at("out")), treeListing(d.at("out")));
  }
}

// An entry the file written ahead could never replace (a folder at its name) refuses it at once,
// before the act.
TEST(OutputDir, AFolderAtANameWrittenAheadIsRefusedAtOnce) {
  TempDir d;
  d.mkdir("out/A.json");
  OutputDir out;
  ASSERT_FALSE(out.hold(d.at("out")));
  const Error e = out.writeAhead("A.json", "{}\n");
  ASSERT_TRUE(e);
  EXPECT_NE(e.text().find("is a folder"), std::string::npos) << e.text();
  EXPECT_EQ(testsupport::names(d.at("out")), (std::vector<std::string>{".output-lock.tmp-0-0-0", "A.json"}));
}

// The operator's path is taken as named, links on the way and all; every folder the program
// names below it is reached through the one held above it, and a link there is refused before
// anything is made or written.
TEST(OutputDir, FollowsTheOperatorsLinksButNotTheProgramsOwn) {
  TempDir d;
  const std::string elsewhere = d.mkdir("elsewhere");
  if (platform::makeSymlink(elsewhere, d.at("root"))) GTEST_SKIP() << "no symbolic links here";
  {
    OutputDir out;
    ASSERT_FALSE(out.hold(FolderPath(d.at("root"), "deploy-logs/run-1")));
    EXPECT_EQ(out.path(), platform::join(d.at("root"), platform::fromSlash("deploy-logs/run-1")));
    ASSERT_FALSE(out.write("A.md", "a\n"));
  }
  EXPECT_EQ(testsupport::readAll(d.at("elsewhere/deploy-logs/run-1/A.md")), "a\n");

  const std::string victim = d.mkdir("victim");
  const std::string link = d.at("elsewhere/state");
  ASSERT_FALSE(platform::makeSymlink(victim, link));
  const std::string refusal = d.at("root/state") + " is a link; links are not followed (make it a folder, or mount the other disk there)";
  struct Case {
    const char* below;
    bool create;
  } cases[] = {{"state", true}, {"state", false}, {"state/deeper", true}, {"state/deeper", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.below) + (c.create ? " made" : " opened"));
    OutputDir out;
    const FolderPath at(d.at("root"), c.below);
    const Error e = c.create ? out.hold(at) : out.openExisting(at);
    EXPECT_EQ(e.text(), refusal);
    EXPECT_EQ(out.failure(), OutputDir::Failure::Make);
    EXPECT_TRUE(testsupport::names(victim).empty());
    OutputDir early;
    EXPECT_EQ(early.hold(FolderPath(d.at("root"), c.below)).text(), refusal);
    EXPECT_FALSE(early.isOpen());
  }

  // A link planted at the lock file's name is refused as a link, and what it names is untouched.
  d.mkdir("elsewhere/planted");
  const std::string target = d.write("target.txt", "kept\n");
  ASSERT_FALSE(platform::makeSymlink(target, d.at(std::string("elsewhere/planted/") + kOutputLockName)));
  OutputDir planted;
  EXPECT_EQ(planted.hold(FolderPath(d.at("root"), "planted")).text(),
            platform::join(d.at("root/planted"), kOutputLockName) + " is a link; links are not followed (remove it)");
  EXPECT_EQ(testsupport::readAll(target), "kept\n");
}

// Held before the run writes, a folder not there yet is made and held at once; what the hold
// made goes with it when nothing was written into the folder, and only that: a folder that
// was there before, one written into, or one another has put a file in meanwhile stays.
TEST(OutputDir, AnEarlyHoldMakesItsFolderAndTakesBackWhatItMadeUnwritten) {
  struct Case {
    const char* what;
    const char* before;  // a folder there before the hold, or ""
    const char* base;    // the operator's part, below the test's folder
    const char* below;
    const char* written;  // a file written into the folder through a later open, or ""
    const char* dropped;  // a file another puts below the test's folder meanwhile, or ""
    std::vector<std::string> stays, goes;
  } cases[] = {
      {"the operator's folder and its parent, unwritten", "", "a/b", "", "", "", {}, {"a"}},
      {"the program's folders, unwritten", "root", "root", "deploy-logs/run", "", "", {"root"}, {"root/deploy-logs"}},
      {"a parent there before", "root/deploy-logs", "root", "deploy-logs/run", "", "", {"root/deploy-logs"},
       {"root/deploy-logs/run"}},
      {"written into", "", "root", "deploy-logs/run", "A.md", "", {"root/deploy-logs/run/A.md"}, {}},
      {"the folder there before", "root/deploy-logs/run", "root", "deploy-logs/run", "", "", {"root/deploy-logs/run"},
       {}},
      {"a parent another has put a file in", "", "root", "deploy-logs/run", "", "root/deploy-logs/other.md",
       {"root/deploy-logs/other.md"}, {"root/deploy-logs/run"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    if (*c.before) d.mkdir(c.before);
    const FolderPath at(d.at(c.base), c.below);
    {
      OutputDir early;
      ASSERT_FALSE(early.hold(at, "run", OutputDir::Role::Folder));
      EXPECT_TRUE(platform::exists(platform::join(at.path(), kOutputLockName)));
      // Another process cannot take it meanwhile.
      const std::string shown = platform::join(at.path(), kOutputLockName);
      platform::FileLock other;
      bool taken = true;
      ASSERT_FALSE(other.tryLock(shown, taken));
      EXPECT_FALSE(taken);
      if (*c.written) {
        OutputDir later;
        ASSERT_FALSE(later.hold(at));
        ASSERT_FALSE(later.write(c.written, "a\n"));
      }
      if (*c.dropped) d.write(c.dropped, "another's\n");
    }
    for (const std::string& rel : c.stays) EXPECT_TRUE(platform::exists(d.at(rel))) << rel;
    for (const std::string& rel : c.goes) EXPECT_FALSE(platform::exists(d.at(rel))) << rel;
    EXPECT_FALSE(platform::exists(platform::join(at.path(), kOutputLockName)));
  }
}

// A folder an early hold made, moved aside while the hold is let go unwritten, and a link put
// in its place to a folder that holds an entry of the name of the folder made inside it (a
// file, or an empty folder): the take-back goes through the folders it has held since it made
// them, so nothing is removed where the link leads and the link stays; what the hold made below
// the folder moved aside goes.
TEST(OutputDir, TheTakeBackReachesOnlyTheFoldersItMade) {
  struct Case {
    const char* what;
    const char* base;
    const char* below;
    const char* swapped;  // a folder the hold made, swapped for the link
    const char* inside;   // the folder the hold made inside it
  } cases[] = {
      {"the operator's folders", "pub/new/out", "", "pub/new", "out"},
      {"the program's folders", "root", "deploy-logs/run", "root/deploy-logs", "run"},
  };
  for (const Case& c : cases) {
    for (const bool file : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (file ? ", a file where the link leads" : ", an empty folder there"));
      TempDir d;
      d.mkdir("pub");
      d.mkdir("root");
      const std::string theirs = file ? d.write(std::string("victim/") + c.inside, "root's own\n")
                                      : d.mkdir(std::string("victim/") + c.inside);
      OutputDir early;
      ASSERT_FALSE(early.hold(FolderPath(d.at(c.base), c.below)));
      const std::string swapped = d.at(c.swapped);
      bool linked = false;
      ASSERT_TRUE(testsupport::callPausedAt(
          "output-take-back", [&] { early.release(); },
          [&] { linked = testsupport::swapForLink(swapped, swapped + ".moved", d.at("victim")); }));
      if (!linked) GTEST_SKIP() << "no symbolic links here";
      platform::FileInfo fi;
      ASSERT_FALSE(platform::lstat(theirs, fi));
      EXPECT_EQ(fi.type, file ? platform::FileType::Regular : platform::FileType::Directory);
      if (file) {
        EXPECT_EQ(testsupport::readAll(theirs), "root's own\n");
      }
      ASSERT_FALSE(platform::lstat(swapped, fi));
      EXPECT_EQ(fi.type, platform::FileType::Symlink);
      EXPECT_EQ(testsupport::names(swapped + ".moved"), std::vector<std::string>{});
    }
  }
}

// A folder the hold made, swapped for a link between its make and its hold (what another account
// that can write above the operator's folder could do): the hold never opens it again by its
// path, so nothing is made or written where the link leads, and a made folder that is no longer
// where it was made refuses the run, nothing written; what it made goes from where it was moved.
TEST(OutputDir, AFolderMadeAndSwappedBeforeItIsHeldRefusesTheRun) {
  struct Case {
    const char* what;
    const char* base;
    const char* below;
    const char* swapped;  // a folder the hold made, swapped for the link
  } cases[] = {
      {"a folder on the way to the operator's", "pub/new/out", "", "pub/new"},
      {"the operator's folder itself", "pub/new/out", "", "pub/new/out"},
      {"a folder on the way to the program's", "root", "deploy-logs/run", "root/deploy-logs"},
      {"the program's folder itself", "root", "deploy-logs/run", "root/deploy-logs/run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    d.mkdir("pub");
    d.mkdir("root");
    const std::string victim = d.mkdir("victim");
    const std::string swapped = d.at(c.swapped);
    OutputDir out;
    Error e;
    bool linked = false;
    ASSERT_TRUE(testsupport::callPausedAt(
        "output-made", [&] { e = out.hold(FolderPath(d.at(c.base), c.below)); },
        [&] { linked = testsupport::swapForLink(swapped, swapped + ".moved", victim); }))
        << "the hold never made a folder";
    if (!linked) GTEST_SKIP() << "no symbolic links here";
    EXPECT_EQ(e.kind(), Error::Kind::Link) << e.text();
    EXPECT_NE(e.text().find("is no longer the folder this run made there"), std::string::npos) << e.text();
    EXPECT_EQ(out.failure(), OutputDir::Failure::Moved);
    EXPECT_FALSE(out.isOpen());
    EXPECT_TRUE(out.write("A.md", "a\n")) << "nothing held, nothing written";
    EXPECT_TRUE(testsupport::names(victim).empty()) << "nothing made or written where the link leads";
    platform::FileInfo fi;
    ASSERT_FALSE(platform::lstat(swapped, fi));
    EXPECT_EQ(fi.type, platform::FileType::Symlink) << "the link stays";
    EXPECT_TRUE(testsupport::names(swapped + ".moved").empty()) << "what the hold made below it goes";
  }
}

// Once held, a folder the hold made is reached through the hold alone: swapped for a link at
// its path (or a folder above it that the hold made), a later hold or open of that path in the
// run shares the hold and writes into the folder made, and nothing changes where the link
// leads. Once the hold ends, the path is the operator's path again.
TEST(OutputDir, AFolderMadeIsNeverReachedByItsPathAgain) {
  struct Case {
    const char* what;
    const char* swapped;
    bool victimHasOut;  // where the link leads, a folder of the name of the one made is there
  } cases[] = {
      {"the folder above, swapped; nothing of the name where the link leads", "pub/new", false},
      {"the folder above, swapped; a folder of the name where the link leads", "pub/new", true},
      {"the folder itself, swapped", "pub/new/out", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    d.mkdir("pub");
    const std::string victim = d.mkdir("victim");
    if (c.victimHasOut) d.mkdir("victim/out");
    const std::vector<std::string> before = testsupport::names(victim);
    const std::string path = d.at("pub/new/out");
    const std::string swapped = d.at(c.swapped);
    {
      OutputDir held;
      ASSERT_FALSE(held.hold(path, "run"));
      if (!testsupport::swapForLink(swapped, swapped + ".moved", victim)) GTEST_SKIP() << "no symbolic links here";
      OutputDir again, existing;
      ASSERT_FALSE(again.hold(path, "run"));
      ASSERT_FALSE(again.write("A.md", "a\n"));
      ASSERT_FALSE(existing.openExisting(path, "run"));
      ASSERT_FALSE(existing.write("B.md", "b\n"));
      bool there = false;
      EXPECT_FALSE(checkFolder(FolderPath(path), there));
      EXPECT_TRUE(there);
    }
    EXPECT_EQ(testsupport::names(victim), before) << "nothing made or written where the link leads";
    if (c.victimHasOut) {
      EXPECT_TRUE(testsupport::names(d.at("victim/out")).empty());
    }
    const std::string made = std::string(c.swapped) == "pub/new" ? d.at("pub/new.moved/out") : d.at("pub/new/out.moved");
    EXPECT_EQ(testsupport::names(made), (std::vector<std::string>{"A.md", "B.md"}));
  }
}

// A folder there before the run is the run's once held: a later hold, make or open of the same
// path goes through the folder held, and so does every write, whatever the path leads to now
// (the folder itself or one above it swapped for a link).
TEST(OutputDir, AFolderFoundIsReachedOnlyThroughItsHold) {
  for (const char* swappedRel : {"pub/old", "pub/old/out"}) {
    SCOPED_TRACE(swappedRel);
    TempDir d;
    d.mkdir("pub/old/out");
    const std::string victim = d.mkdir("victim");
    d.mkdir("victim/out");
    const std::string path = d.at("pub/old/out");
    const std::string swapped = d.at(swappedRel);
    {
      OutputDir held;
      ASSERT_FALSE(held.hold(path, "run"));
      if (!testsupport::swapForLink(swapped, swapped + ".moved", victim)) GTEST_SKIP() << "no symbolic links here";
      OutputDir again(OutputDir::Manifest::None), existing;
      ASSERT_FALSE(again.make(path, "run", OutputDir::Role::Folder));
      ASSERT_FALSE(existing.openExisting(path, "run"));
      ASSERT_FALSE(again.write("A.md", "a\n"));
      ASSERT_FALSE(existing.write("B.md", "b\n"));
      ASSERT_FALSE(held.write("C.md", "c\n"));
      bool there = false;
      EXPECT_FALSE(checkFolder(FolderPath(path), there));
      EXPECT_TRUE(there);
    }
    EXPECT_TRUE(testsupport::names(d.at("victim/out")).empty()) << "nothing written where the link leads";
    const std::string moved =
        std::string(swappedRel) == "pub/old" ? d.at("pub/old.moved/out") : d.at("pub/old/out.moved");
    EXPECT_EQ(testsupport::names(moved), (std::vector<std::string>{"A.md", "B.md", "C.md"}));
  }
  // Unswapped, a second hold by the path writes into the folder held.
  TempDir d;
  const std::string path = d.mkdir("out");
  OutputDir held, again;
  ASSERT_FALSE(held.hold(path, "run"));
  ASSERT_FALSE(again.hold(path, "run"));
  ASSERT_FALSE(again.write("A.md", "a\n"));
  EXPECT_EQ(testsupport::readAll(platform::join(path, "A.md")), "a\n");
}

// An evidence folder holding a name its manifest cannot list the same on every system (a blank
// at its end; a dot at its end or a ':' in it, names Windows does not keep) is refused at the
// hold, before anything is written there; temporary files pass, and so does such a name in a
// folder that no manifest seals.
TEST(OutputDir, ANameTheManifestCannotListRefusesTheHold) {
  for (const std::string name : {"a ", " a", "SHA256SUMS.txt ", "a.", "x:y", "two\nlines"}) {
    SCOPED_TRACE(name);
    TempDir d;
    const std::string path = d.mkdir("out");
    // (Made as another system's process could: Windows itself makes none of these names but " a".)
    if (!testsupport::makeSpelledFile(platform::join(path, name), "x\n")) continue;
    const std::vector<std::string> before = testsupport::names(path);
    OutputDir held;
    const Error e = held.hold(path, "run");
    EXPECT_TRUE(e);
    EXPECT_EQ(held.failure(), OutputDir::Failure::Spelling);
    EXPECT_EQ(e.text(), "list " + textutil::quote(name) + ": file name cannot be listed in SHA256SUMS.txt");
    EXPECT_FALSE(held.isOpen());
    EXPECT_EQ(testsupport::names(path), before);
    OutputDir docs(OutputDir::Manifest::None);
    EXPECT_FALSE(docs.hold(path, "run", OutputDir::Role::Folder));
  }
  TempDir d;
  const std::string path = d.mkdir("out");
  for (const char* name : {"a.b", "-", ".a.tmp-1-2-3", "b c"}) d.write(std::string("out/") + name, "x\n");
  OutputDir held;
  EXPECT_FALSE(held.hold(path, "run"));
}

// The take-back holds each folder it made until it has removed it: another account that
// removes the run's empty folder and makes its own of that name meanwhile gets a folder of
// another file number (a file system hands a freed number to the next folder made), and its
// folder stays.
TEST(OutputDir, TheTakeBackKeepsAnotherFolderMadeInThePlaceOfItsOwn) {
  if (platform::separator() != '/') GTEST_SKIP() << "a folder held open cannot be removed by another here";
  struct Case {
    const char* what;
    const char* base;
    const char* below;
    const char* replaced;  // a folder the hold made, removed and made again by another
  } cases[] = {
      {"the operator's folder", "pub/new/out", "", "pub/new/out"},
      {"a folder on the way to the operator's", "pub/new/out", "", "pub/new"},
      {"the program's folder", "root", "deploy-logs/run", "root/deploy-logs/run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    d.mkdir("pub");
    d.mkdir("root");
    const std::string replaced = d.at(c.replaced);
    OutputDir early;
    ASSERT_FALSE(early.hold(FolderPath(d.at(c.base), c.below)));
    platform::FileInfo made, theirs;
    ASSERT_FALSE(platform::lstat(replaced, made));
    bool heldOpen = false;
    ASSERT_TRUE(testsupport::callPausedAt(
        "output-take-back", [&] { early.release(); },
        [&] {
          // The folder made is still held by the run here: no folder made now can have its number.
          if (platform::exists("/proc/self/fd")) {
            std::vector<platform::DirEntry> fds;
            ASSERT_FALSE(platform::listDir("/proc/self/fd", fds));
            for (const platform::DirEntry& fd : fds) {
              platform::FileInfo fi;
              if (!platform::stat("/proc/self/fd/" + fd.name, fi) && fi.sameEntry(made)) heldOpen = true;
            }
          } else {
            heldOpen = true;  // (no way to ask here: the folder made below tells)
          }
          // Another account takes the name: the run's folder (emptied) goes, its own comes.
          ASSERT_FALSE(platform::removeAll(replaced));
          ASSERT_FALSE(platform::mkdirNew(replaced));
          ASSERT_FALSE(platform::lstat(replaced, theirs));
        }));
    EXPECT_TRUE(heldOpen) << "the folder made was let go before its take-back";
    EXPECT_FALSE(theirs.sameEntry(made)) << "the other's folder got the number of the run's";
    platform::FileInfo fi;
    ASSERT_FALSE(platform::lstat(replaced, fi)) << "the other's folder is kept";
    EXPECT_TRUE(fi.sameEntry(theirs));
  }
}

// A path in the verbatim form ("\\?\" and a drive) is taken as the other forms are: the
// folder is made, held and written, and opened again once it is there, with either separator
// after the prefix.
TEST(OutputDir, TakesAVerbatimPath) {
  if (platform::separator() != '\\') GTEST_SKIP() << "a Windows form";
  TempDir d;
  std::string abs;
  ASSERT_FALSE(platform::absPath(d.path(), abs));
  for (const bool slashes : {true, false}) {
    SCOPED_TRACE(slashes ? "with /" : "with \\");
    const std::string name = slashes ? "O4" : "O5";
    const std::string rest = slashes ? platform::toSlash(abs) + "/new/" + name : abs + "\\new\\" + name;
    const std::string verbatim = "\\\\?\\" + rest;
    {
      OutputDir out;
      ASSERT_FALSE(out.hold(verbatim, "run"));
      ASSERT_FALSE(out.write("A.md", "a\n"));
    }
    // There, it is opened by that path as any other form is.
    {
      OutputDir out;
      ASSERT_FALSE(out.openExisting(verbatim, "run"));
      ASSERT_FALSE(out.write("B.md", "b\n"));
    }
    EXPECT_EQ(testsupport::readAll(d.at("new/" + name + "/A.md")), "a\n");
    EXPECT_EQ(testsupport::readAll(d.at("new/" + name + "/B.md")), "b\n");
  }
}

// A folder another run holds refuses an early hold, named as what it is to this run; the
// output keeps its words.
TEST(OutputDir, AHeldFolderIsNamedAsWhatItIs) {
  TempDir d;
  const std::string busy = d.mkdir("busy");
  platform::FileLock other;
  bool taken = false;
  ASSERT_FALSE(other.tryLock(platform::join(busy, kOutputLockName), taken));
  ASSERT_TRUE(taken);
  const struct {
    OutputDir::Role role;
    std::string refusal;
  } cases[] = {{OutputDir::Role::Output, "output directory is in use by another freeze: " + busy},
               {OutputDir::Role::Folder, "folder is in use by another freeze: " + busy}};
  for (const auto& c : cases) {
    OutputDir early;
    EXPECT_EQ(early.hold(busy, "freeze", c.role).text(), c.refusal);
    EXPECT_EQ(early.failure(), OutputDir::Failure::Busy);
    EXPECT_FALSE(early.isOpen());
  }
  EXPECT_TRUE(platform::exists(platform::join(busy, kOutputLockName)));
}

// A folder lent by its holder is reached through the holder's handle alone: swapped at its path
// for a link, every folder named below that path (or the path itself) is still made, written,
// checked and taken back in the folder held, and nothing changes where the link leads. Once the
// lend ends, the path is the operator's path again.
TEST(OutputDir, ALentFolderIsReachedThroughTheHoldersHandle) {
  TempDir d;
  const std::string path = d.mkdir("sandbox");
  const std::string victim = d.mkdir("victim");
  const std::string moved = d.at("sandbox.moved");
  platform::Dir held;
  ASSERT_FALSE(held.open(path));
  {
    const LentFolder lent(held, path);
    ASSERT_FALSE(platform::renameNoReplace(path, moved));
    if (platform::makeSymlink(victim, path)) GTEST_SKIP() << "no symbolic links here";

    {
      OutputDir run, top, again;
      ASSERT_FALSE(run.hold(FolderPath(path, "deploy-logs/run")));
      EXPECT_EQ(run.path(), platform::join(path, platform::fromSlash("deploy-logs/run")));
      ASSERT_FALSE(run.write("A.md", "a\n"));
      // An open of the same folder shares the hold; the lent folder itself can be opened too.
      ASSERT_FALSE(again.openExisting(FolderPath(path, "deploy-logs/run")));
      ASSERT_FALSE(again.write("B.md", "b\n"));
      ASSERT_FALSE(top.hold(FolderPath(path)));
      ASSERT_FALSE(top.write("C.md", "c\n"));

      bool there = false;
      EXPECT_FALSE(checkFolder(FolderPath(path, "deploy-logs/run"), there));
      EXPECT_TRUE(there);
      EXPECT_FALSE(checkFolder(FolderPath(path, "deploy-logs/none"), there));
      EXPECT_FALSE(there);

      // An early hold left unwritten takes back what it made in the folder held.
      OutputDir early;
      ASSERT_FALSE(early.hold(FolderPath(path, "docs/era/x")));
      EXPECT_TRUE(platform::exists(d.at("sandbox.moved/docs/era/x")));
    }
    EXPECT_EQ(testsupport::readAll(d.at("sandbox.moved/deploy-logs/run/A.md")), "a\n");
    EXPECT_EQ(testsupport::readAll(d.at("sandbox.moved/deploy-logs/run/B.md")), "b\n");
    EXPECT_EQ(testsupport::readAll(d.at("sandbox.moved/C.md")), "c\n");
    EXPECT_FALSE(platform::exists(d.at("sandbox.moved/docs")));
    EXPECT_TRUE(testsupport::names(victim).empty());

    // A link below the lent folder is refused as below any base.
    ASSERT_FALSE(platform::makeSymlink(victim, d.at("sandbox.moved/linked")));
    OutputDir linked;
    EXPECT_EQ(linked.hold(FolderPath(path, "linked/run")).kind(), Error::Kind::Link);
    EXPECT_TRUE(testsupport::names(victim).empty());
  }
  bool there = true;
  EXPECT_FALSE(checkFolder(FolderPath(path, "deploy-logs/run"), there));
  EXPECT_FALSE(there);
}

TEST(OutputDir, TempFileOfItsBaseOnly) {
  struct Case {
    const char* name;
    const char* base;
    bool want;
  } cases[] = {
      {".A.json.tmp-1-2-3", "A.json", true},
      {".A.json.tmp-1-2-3", "A", false},
      {".A.json.tmp-1-2-3", "json", false},
      {".AA.json.tmp-1-2-3", "A.json", false},
      {".A.json.tmp-1-2", "A.json", false},
      {".x.tmp-1-2-3.tmp-4-5-6", "x.tmp-1-2-3", true},
  };
  for (const Case& c : cases) EXPECT_EQ(isTempFileOf(c.name, c.base), c.want) << c.name << " of " << c.base;
}

}  // namespace
}  // namespace evidencekit
