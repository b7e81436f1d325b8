/*
 * Shared steps around an act that changes the state file. Before the act they check that the
 * evidence folder can later be sealed, that the state file is an ordinary one and that the target
 * root can be held under its lock; after it, answeredAfterAct asks whether the held folders are
 * still where their paths lead. Errors are returned as values, and one that tests true is a
 * failure.
 */
#include "internal/epfcontrolledexecution/internal.h"

#include <algorithm>

#include "internal/epfcontrolledexecution/epfcontrolledexecution.h"

namespace epfcontrolledexecution {

jsonx::Error writeJSONFile(evidencekit::OutputDir& out, const char* name, const jsonx::Value& value, bool durable) {
  if (jsonx::Error e = out.writeJSON(name, value)) return e;
  return durable ? out.sync() : jsonx::Error{};
}

jsonx::Error sealableAhead(const platform::Dir& dir, const std::vector<std::string>& own) {
  for (const std::string& name : sealedFiles()) {
    if (std::find(own.begin(), own.end(), name) != own.end()) continue;
    platform::FileInfo fi;
    if (dir.stat(name, fi)) continue;  // none there: nothing to read (what cannot be seen fails the seal)
    if (!fi.isRegular()) return jsonx::Error::make(dir.pathOf(name) + ": not a regular file");
  }
  return {};
}

// False also covers an absent file and a folder that cannot be reached, so it is no proof that a
// regular file is there.
bool statePathUnsafe(evidencekit::RootHold& root, const std::string& targetRoot) {
  platform::Dir target;
  platform::FileInfo fi;
  // What cannot be looked at is left to the read or the write that follows, which then fails
  // with its own error.
  if (root.openBelow(targetRoot, target) || target.stat(kStateFileName, fi)) return false;
  return !fi.isRegular();
}

jsonx::Error holdTarget(const std::string& targetRoot, evidencekit::OutputDir& target, bool make) {
  target.pauseAs("target-held");
  jsonx::Error e = make ? target.hold(targetRoot, "run", evidencekit::OutputDir::Role::Output, kTargetLockName)
                          : target.openExisting(targetRoot, "run", kTargetLockName);
  if (!e) return {};
  // The first three refusals have a fixed text, while the others append the cause and keep its
  // kind: Rollback asks notExist() of the result to tell a missing target root from a lock that
  // failed.
  switch (target.failure()) {
    case evidencekit::OutputDir::Failure::Busy: return jsonx::Error::make("target_root_in_use");
    case evidencekit::OutputDir::Failure::Outside: return jsonx::Error::make("target_root_outside_approved_root");
    case evidencekit::OutputDir::Failure::Frozen: return jsonx::Error::make("target_root_in_frozen_release_area");
    case evidencekit::OutputDir::Failure::Make:
    case evidencekit::OutputDir::Failure::Moved:
      return jsonx::Error::make("target_root_create_failed:" + e.text(), e.kind());
    default: return jsonx::Error::make("target_root_lock_failed:" + e.text(), e.kind());
  }
}

Result answeredAfterAct(Result r, evidencekit::RootHold& approved, const evidencekit::OutputDir& out,
                        std::string_view where) {
  std::string moved = evidencekit::movedSince(approved, where, out, r.OutputDir);
  if (moved.empty()) return finalize(std::move(r));
  // Only the status and the findings change here; the flags that say the act took place stay set,
  // because it did.
  r.Status = "BLOCKED_CONTROLLED_EXECUTION_ERROR";
  r.Findings.push_back(std::move(moved));
  return finalize(std::move(r));
}

}  // namespace epfcontrolledexecution
