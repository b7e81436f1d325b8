// A second run of an acting verb into an output that holds the sealed evidence of a first run:
// what the output holds before and after, and what a run stopped at a fault may leave there.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/evidencekit/sums.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/change_trace.h"
#include "tests/swapped_folder.h"

namespace earlier {

// Every entry below dir, a file with its digest, but the temporary names (".<name>.tmp-<n>-<n>-<n>",
// which no manifest lists): a run's own, left by a removal that failed too, are not evidence.
inline std::vector<std::string> evidence(const std::string& dir) { return swapped::listing(dir, true); }

inline bool sealed(const std::string& dir) {
  return platform::exists(platform::join(dir, evidencekit::kSumsName)) && evidencekit::sumsBooleanCheck(dir);
}

// The last change of the act in a trace: the last one that puts something in target (a change
// of an entry not at a temporary name, a sync aside); kNoChange when the run did not act.
inline std::size_t lastActChange(const std::vector<testsupport::Change>& changes, const std::string& target) {
  std::size_t act = testsupport::kNoChange;
  for (std::size_t i = 0; i < changes.size(); i++)
    if (testsupport::traceWithin(changes[i].name, target) && changes[i].op != "sync" &&
        !platform::isTempName(platform::baseName(platform::fromSlash(changes[i].name))))
      act = i;
  return act;
}

// Where a run that does not act starts to replace the evidence with its own outcome: its first
// rename into out (in the trace's form); kNoChange when it makes none.
inline std::size_t firstRenameWithin(const std::vector<testsupport::Change>& changes, const std::string& out) {
  for (std::size_t i = 0; i < changes.size(); i++)
    if (changes[i].op == "rename" && testsupport::traceWithin(changes[i].name, out)) return i;
  return testsupport::kNoChange;
}

// The changes of a run to fail one at a time: each one up to its act's (act), or where it does
// not act, up to its first rename into out; every one when it makes neither.
inline std::size_t faultsEnd(const std::vector<testsupport::Change>& changes, std::size_t act, const std::string& out) {
  if (act == testsupport::kNoChange) act = firstRenameWithin(changes, out);
  return act == testsupport::kNoChange ? changes.size() : act + 1;
}

// After a run into out that held a first run's sealed evidence (before): a run that neither
// finished (its own evidence sealed whole in place of the first's) nor told that its act took
// effect left that evidence byte for byte as it was, its manifest still verifying. Answers
// whether it was left so.
inline bool expectKeptUnlessFinished(const std::string& out, const std::vector<std::string>& before, bool tookEffect,
                                     const std::string& said) {
  const std::vector<std::string> after = evidence(out);
  if (after == before) {
    EXPECT_TRUE(sealed(out)) << said;
    return true;
  }
  EXPECT_TRUE(tookEffect || sealed(out)) << "the first run's evidence changed by a run that did not act\n" << said;
  return false;
}

}  // namespace earlier
