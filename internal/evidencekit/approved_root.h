// The approved root of a writing verb: whether a path lies inside it, whether it lies in a
// frozen release area, and where the verb's evidence directory goes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/evidencekit/error.h"
#include "internal/evidencekit/output_dir.h"
#include "internal/platform/dirs.h"
#include "internal/platform/files.h"
#include "internal/timeutil/timeutil.h"

namespace evidencekit {

// Whether target is base or lies below it, by the lexical relative path with the platform's
// rules (letter case ignored on Windows only). Nothing on disk is consulted.
bool isSubpath(std::string_view base, std::string_view target);

// Whether target lies in a frozen release area of base (compared in lower case with "/"
// separators on every platform), or no relative path from base to target exists.
bool isFrozenPath(std::string_view base, std::string_view target);

// Where a folder held lies from the approved root held: at or below it and outside its frozen
// release areas (Inside), below it in one of them (Frozen), or elsewhere (Outside); told by the
// two handles (platform::Dir::placeIn), never by a path, so that a link swapped in on the way
// to either after its hold changes nothing. An error where the place cannot be told.
Error placeOfHeld(const platform::Dir& root, const platform::Dir& folder, Place& out);
// The same for a folder that may not be there yet, named by its path: the nearest folder of it
// that is there (holdNearest) is judged by its handle, the names below it that are not there
// yet counted for the frozen areas.
Error placeOfPath(const platform::Dir& root, std::string_view path, Place& out);
// The same for the folder held as nearest and the names below it that are not there yet.
Error placeOfNearest(const platform::Dir& root, const platform::Dir& nearest, std::string_view below, Place& out);

// The path as the file system resolves it: the real path of its deepest existing ancestor
// (every link resolved; a step back after a link one step up from where the link leads, as the
// system reads it, where the system does not clean the path first), joined with the rest of the
// path cleaned.
Error resolveOnDisk(std::string_view path, std::string& out);

// The look down a relative path below a directory, one component at a time, that every reader
// of a listed name and every writer into a tree it does not own shares: rel (cleaned and
// inside dir; "." is dir itself) is gone down with lstat, never through a link. The look stops
// at the first component that is not a real directory, or at rel's last component: path is
// that component's full path, info what lstat saw of it (a link as a link, dangling or not),
// last whether it is rel's last component. A component that is missing or cannot be looked at
// ends the look with lstat's error, path naming it (so a missing name gives notExist()).
Error lstatDown(std::string_view dir, std::string_view rel, std::string& path, platform::FileInfo& info, bool& last);

// A name as a list gives it ("/"-separated, below a folder), gone through by its text alone, "/"
// its only separator on every system, so that a backslash is part of a name here as it is on
// Linux: an empty name (a doubled "/") and "." passed over, ".." taking back the name before it.
// parts is set to the names left; false where a ".." finds no name before it (the name steps
// back above the folder at that point, whether or not it comes back in below).
bool listedNameByText(std::string_view name, std::vector<std::string_view>& parts);
// The names left (listedNameByText) as one "/"-separated path below the folder, for a name read
// by its text alone (an archive's entry, which no folder reads): false for an empty name, one
// that begins with "/", and one that leaves the folder or names the folder itself. A manifest's
// listed name is never read so: it is read through the folder (readListedName).
bool cleanListedName(std::string_view name, std::string& rel);
// Whether a listed name leads out of the manifest's folder by its text: it begins with "/" (an
// absolute name), holds a NUL, or takes a step back ("..") above the folder at any point, also
// one that comes back in below ("../<folder>/a.txt"): nothing above the folder is read.
bool listedNameLeaves(std::string_view name);

// The path of rel (a "/"-separated path below the tree's root) as listed, for messages: the
// root's path (cleaned), the separator and rel's names as they are, never cleaned, so that a name this
// system would read as another (on Windows ".\a.txt", "sub\..\a.txt") is named as it was listed,
// never as the file the system would take it for.
std::string listedPath(const platform::DirTree& tree, std::string_view rel);

// Reads a listed name the way every reader of a manifest does: the regular file at rel (a
// "/"-separated path, as readListedName gives it; "." is the root itself, never a regular
// file) below the tree's root, opened through
// directory handles, each directory on the way a real one opened without following a link, the
// file itself no link and checked to be a regular file on the open file. A link swapped in
// anywhere while it runs is never followed. A listed name counts only for a file of exactly that
// spelling: a name that this system would read as another one (on Windows a "\" or ":" in it,
// another letter case, dots or blanks at its end, a short form) is missing, as it is on a system
// that keeps names as written. Each name's spelling is asked of the directory held above it,
// never of the whole path, so the depth and length of the path do not count. The errors are
// those of the look with lstatDown: that component's lstat error (such a name: "lstat <path>: no
// such file or directory"), "open <path>: not a directory" or "open <path>: not a regular file",
// or the read error; and, where a directory could not say how it keeps a name, the error of that
// question ("readdirent <path>: <reason>"), with *unasked (when given) set: the file may well be
// there as listed, and is not called missing.
Error openListedFile(platform::DirTree& tree, std::string_view rel, platform::FileReader& in, bool* unasked = nullptr);
// The SHA-256 (lower-case hex) of the file openListedFile opens; "" on an error.
Error hashListedFile(platform::DirTree& tree, std::string_view rel, std::string& hex, bool* unasked = nullptr);

// isSubpath with links resolved: target and base each taken through resolveOnDisk. A link
// inside base that leads out of it therefore does not count as inside; base need not exist.
bool isSubpathOnDisk(std::string_view base, std::string_view target);

// The place an operator's path names for a verb whose relative paths start at the approved
// root, as the system reads it: cleaned (platform::resolveFrom) where it has no step back (".."),
// or where the system takes every step back by its text (Windows); elsewhere made absolute with
// its names kept as given, so that each step back is read once, by the walk, as the system reads
// it (after a link, one step up from where the link leads), never by the cleaned text.
std::string placeNamed(std::string_view root, std::string_view path);
// Whether the place that path (as placeNamed gives it) names may lie inside root by its names:
// for a path with no step back, isSubpath; for one with a step back, whether its names before the
// first one lie at or below the root (where the rest leads is the walk's to tell).
bool mayLieInside(std::string_view root, std::string_view path);

// Where the place an operator's path names (as placeNamed gives it) lies from the approved root,
// judged before anything is made: by its names where they lie at or below the root as named
// (mayLieInside; a step back left for the walk to judge on the folder reached, Inside till then);
// else by the walk from the root held (RootHold::placeOf), so that a path naming the root by
// another spelling (its real path where the root is named through a link, or a link to it where
// it is named by its real path) lies where the system reads it. Outside where that cannot be told.
Place placeJudged(RootHold& root, std::string_view path);
// The same with the root held by its path for this judgement alone.
Place placeJudged(std::string_view root, std::string_view path);

// Where a writing verb's evidence goes, from the --root and output values, the run's instant
// and the verb's directory prefix. Both paths are absolute and cleaned.
struct EvidencePlacement {
  std::string approvedRoot;
  std::string dir;
  // dir as a folder to write: the operator's output as named, or the run's default folder
  // "deploy-logs/<prefix><stamp>" below the approved root (made through it, no link followed;
  // made new, see defaultFolder: the hold's path names the folder made).
  FolderPath at;
};
// The error's text is the finding: "root_invalid:<cause>", "output_dir_invalid:<cause>" or
// "output_dir_outside_approved_non_frozen_root" (placeJudged). An output with a step back keeps it (placeNamed):
// where it leads, and whether that is frozen, is judged on the folder its hold reaches. A name that Windows would keep as another or
// cannot keep is refused as invalid with its reason (platform::refuseOtherNames), before any
// place is judged. Only computes paths; creates nothing.
Error placeEvidenceDir(std::string_view rootValue, std::string_view outputValue, const timeutil::Time& instant,
                       std::string_view prefix, EvidencePlacement& out);

// The approved root: the absolute form of the root value ("." when blank), read as the system
// reads it (platform::absPath); the error's text is "root_invalid:<cause>", also for a name
// that Windows would keep as another or cannot keep.
Error approvedRoot(std::string_view rootValue, std::string& out);

}  // namespace evidencekit
