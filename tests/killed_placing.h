// What the tests of a placing killed mid-way share: its window in a trace of the changes on disk,
// the changes of it to visit, the names it leaves and the note the next run gives of its mend.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "internal/evidencekit/journal.h"
#include "internal/evidencekit/output_dir.h"
#include "internal/evidencekit/sums.h"
#include "internal/jsonx/reader.h"
#include "internal/jsonx/value.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/change_trace.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"

namespace killed {

using testsupport::ProgramResult;

constexpr int kKilled = 137;  // a process ended by SIGKILL (Windows: terminated with that code)

inline std::string said(const ProgramResult& r) { return "exit " + std::to_string(r.code) + "\n" + r.out + r.err; }
inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The words that kill a run at the change of index i of its trace (TAVRIN_TEST_KILL_AT counts
// from 1).
inline std::string killAt(std::size_t i) { return "TAVRIN_TEST_KILL_AT=" + std::to_string(i + 1); }

// The names of the kit's temporary form in dir (the lock file aside).
inline std::vector<std::string> tempNames(const std::string& dir) {
  std::vector<std::string> out;
  std::vector<platform::DirEntry> entries;
  if (platform::listDir(dir, entries)) return out;
  for (const platform::DirEntry& en : entries)
    if (platform::isTempName(en.name) && en.name != evidencekit::kOutputLockName) out.push_back(en.name);
  std::sort(out.begin(), out.end());
  return out;
}

// The window of a placing in a trace: from its first move into folder (a rename there after the
// last change of its journal before last's rename) to the journal's removal after it (where a
// run keeps no journal of its placing, from its first rename there to last's).
inline std::pair<std::size_t, std::size_t> placingWindow(const std::vector<testsupport::Change>& changes,
                                                         const std::string& folder,
                                                         const std::string& last = evidencekit::kSumsName) {
  const std::string journal = folder + "/" + evidencekit::kActJournalName;
  const std::size_t end = testsupport::lastChange(changes, "rename", folder + "/" + last);
  std::size_t start = testsupport::kNoChange;
  for (std::size_t i = end; i != testsupport::kNoChange && i-- > 0;) {
    if (changes[i].name == journal) break;
    if (changes[i].op == "rename" && testsupport::traceWithin(changes[i].name, folder)) start = i;
  }
  std::size_t stop = end;
  for (std::size_t i = end; i != testsupport::kNoChange && i < changes.size(); i++)
    if (changes[i].name == journal) stop = i;
  return {start, stop};
}

// The indices of [from, to] to visit: every one natively, every third and the last under wine.
inline std::vector<std::size_t> visits(std::size_t from, std::size_t to) {
  std::vector<std::size_t> out;
  const std::size_t step = testsupport::underWine() ? 3 : 1;
  for (std::size_t i = from; i <= to; i += step) out.push_back(i);
  if (out.empty() || out.back() != to) out.push_back(to);
  return out;
}

// The warnings of a JSON answer.
inline std::vector<std::string> jsonWarnings(const std::string& out) {
  std::vector<std::string> w;
  jsonx::Value doc;
  if (jsonx::parse(out, doc)) return w;
  if (const jsonx::Value* v = doc.find("warnings"); v && v->isArray())
    for (const jsonx::Value& x : v->items()) w.push_back(x.asString());
  return w;
}

// The note of the journal mended in folder among warnings, or "".
inline std::string noteFor(const std::vector<std::string>& warnings, const std::string& folder) {
  for (const std::string& w : warnings)
    if (textutil::hasPrefix(w, "interrupted_run_recovered:" + folder + ": ")) return w;
  return std::string();
}

// How often the next runs after a kill said they put an earlier folder back, and how often that
// they finished the killed run's (points of a sweep count side by side).
struct MendCounts {
  std::atomic<int> putBack{0}, finished{0};
};

// The next run's note of its mend: "put back" only where the folder is as it was before the
// killed run, "finished" only where it is whole; counted in counts.
inline void expectMendNote(const std::string& note, bool asBefore, bool whole, MendCounts& counts) {
  if (contains(note, ": put back: ")) {
    EXPECT_TRUE(asBefore) << note;
    counts.putBack++;
  } else {
    EXPECT_TRUE(contains(note, ": finished: ")) << note;
    EXPECT_TRUE(whole) << note;
    counts.finished++;
  }
}

}  // namespace killed
