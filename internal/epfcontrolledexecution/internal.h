// Helpers that the execution and the rollback share inside this package.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/epfcontrolledexecution/epfcontrolledexecution.h"
#include "internal/evidencekit/output_dir.h"
#include "internal/jsonx/value.h"
#include "internal/platform/dirs.h"
#include "internal/platform/files.h"
#include "internal/timeutil/timeutil.h"

namespace epfcontrolledexecution {

// The largest state file read: far above any policy state, and small enough that its
// base64 form in a rollback pack stays readable as a JSON document.
inline constexpr std::int64_t kMaxStateBytes = std::int64_t{16} << 20;

// Writes one JSON file called name into the folder held as out: two-space indent, "<", ">"
// and "&" escaped, one final newline, mode 0644, through a temporary file renamed over the
// name in the held folder, after the dead leftovers of that name are gone (durable: the
// folders written into so far synced after the rename). An encoding error writes nothing.
jsonx::Error writeJSONFile(evidencekit::OutputDir& out, const char* name, const jsonx::Value& value, bool durable);

// For a run that seals its evidence folder, held as dir, after its act: whether the seal can
// read every name the manifest lists (sealedFiles()) that the run does not write itself (those
// in own). A listed name held by anything but a regular file is the error, named, so that the
// run is refused before it acts rather than left unsealed after.
jsonx::Error sealableAhead(const platform::Dir& dir, const std::vector<std::string>& own);

// Reads the state file called name in the target root held as dir, never through a link at
// that name: absent gives existed false and no content; another read error (a link, a
// directory, a file too large) is returned. content holds the bytes when the file existed; the
// snapshot names the file by its path below dir's.
jsonx::Error snapshotState(const timeutil::Time& instant, std::string_view targetID, const platform::Dir& dir,
                           std::string_view name, std::optional<std::string>& content, StateSnapshot& snapshot);

// Reads a rollback pack's JSON text; the fields it leaves out stay empty.
jsonx::Error readRollbackPack(const std::string& text, RollbackPack& out);

// Whether the state file of the target root at targetRoot (below the approved root held as
// root) exists as something other than a regular file (a link, a directory, a pipe), which
// neither the execution nor the rollback may write or remove: looked at through the folders
// reached from the root held by the names below it (RootHold::openBelow), never by its path.
bool statePathUnsafe(evidencekit::RootHold& root, const std::string& targetRoot);

// Holds the target root as the kit's output folder under the target's own lock
// (kTargetLockName), without waiting; with make, the root is made when missing (otherwise it
// must exist), and a root this made goes again when the run ends with nothing written there.
// Tests can hold the run once the target's lock is taken: the pause point "target-held". The
// place the target's folder must lie in is the one target was given (OutputDir::within). The
// error's text is the run's finding: "target_root_in_use" while another run holds it,
// "target_root_outside_approved_root" or "target_root_in_frozen_release_area" for a folder
// that lies there, "target_root_create_failed:" and the cause when it cannot be made, else
// "target_root_lock_failed:" and the cause; its kind is the cause's (NotExist where the target
// root is missing).
jsonx::Error holdTarget(const std::string& targetRoot, evidencekit::OutputDir& target, bool make);

// The answer of a run that changed the state, once the root's path and the output's are asked
// again (evidencekit::movedSince, where saying what of the run's is in the folder it held):
// where either no longer leads to the folder the run held, the blocked status and the finding
// that says so, and no evidence folder named by a path that leads elsewhere; r as it is
// otherwise. Finalized either way.
Result answeredAfterAct(Result r, evidencekit::RootHold& approved, const evidencekit::OutputDir& out,
                        std::string_view where);

}  // namespace epfcontrolledexecution
