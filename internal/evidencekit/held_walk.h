// The approved root held, and the one walk down its names: every place a run judges against the
// root (its target, its output, a state path, the frozen areas, the refusals before anything is
// written) is reached from the root's handle by its names, never by a path through the root's
// name again.
//
// The walk goes down one name at a time, each folder opened through the one held above it. A
// link among the operator's names is never handed to the system to resolve: its text is read
// through the folder that holds it, and walked by the same rules.
//  - A relative text is walked name by name from the folder that holds the link; ".." is one
//    step up to the folder held above (so after a link, the folder above the link's target, as
//    the system reads it).
//  - A ".." at the root itself is the root's real parent, opened from the root held (with the
//    root named through a link, the folder above where the link leads, never the one above the
//    link's name).
//  - An absolute text is walked from the top of the tree, as the system reads it.
//  - Above the root, or wherever an absolute text leads, the walk comes back inside only at a
//    folder that is the root held by its identity (device and file number; volume serial and file
//    index), never by the root's name or text; or, at its end, at a folder that lies below the
//    root (told by the handles). A walk that ends elsewhere is refused as outside the root, naming
//    the link whose text led it out (or the place the path's own names come to).
//  - On Windows, where Win32 takes every ".." away by its text before it opens a path, a path's
//    steps back and those within a link's text are read the same way.
//  - At most kMaxWalkLinks links are followed in one walk: more (a loop, or a chain that long) is
//    refused as too many links, naming the link where the walk stopped.
// A name that a link's text gives and that cannot be gone down is named by what stops it ("open
// <link>: a link to <text>; the folder <F> is missing", "...; the folder <F> cannot be searched
// (permission denied)"); nothing is made for it. Only the path's own names are made.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/evidencekit/error.h"
#include "internal/platform/dirs.h"
#include "internal/platform/files.h"

namespace evidencekit {

// The most links one walk follows.
inline constexpr int kMaxWalkLinks = 40;

// Where a folder lies from a run's approved root (placeOfHeld in approved_root.h tells it):
// at or below it and outside its frozen release areas, below it in one of them, or elsewhere.
enum class Place { Inside, Frozen, Outside };

// How a walk goes down its names, and what it tells besides the folder reached.
struct WalkWay {
  // Each missing name of the path given is made there (mode 0755) and the folders made are
  // noted in made (the folder above each held with it, see platform::MadeDir); a name a link's
  // text gives, one a step back follows ("x/.." with no x), or one outside the root is never made.
  std::vector<platform::MadeDir>* made = nullptr;
  // The walk stops at the first missing name: the folder reached is the deepest one there, and
  // rest the names not reached ("/" between them). A step back among them is an error of kind
  // NotExist (where it leads cannot be told).
  std::string* rest = nullptr;
  // Set when the walk was refused for leading out of the root (a link's text, or a step back
  // above it that does not come back).
  bool* outside = nullptr;
};

// Where the first step back ("..") among the names of path begins (npos when there is none).
std::size_t firstStepBack(std::string_view path);
// Whether a path has a step back ("..") among its names.
bool hasStepBack(std::string_view path);

// Whether two folders held are one: by their identity where the system gives one (FileInfo's
// device and file number), else by where the system finds each (their final paths, placeIn).
bool sameFolder(const platform::Dir& a, const platform::Dir& b);

// Notes child, a folder a walk has just made as name in parent, in made; parent goes with it, to
// hold the folder above it until the take-back.
Error noteMade(platform::Dir& parent, const std::string& name, const platform::Dir& child,
               std::vector<platform::MadeDir>& made);

// Down the program's own names ("/"-separated, such as "deploy-logs/<name>") from the folder held
// as from, one at a time through the folder held above each: a link among them is refused, never
// followed; with made, each missing name is made there and noted. The folder reached is opened
// to list and write where the run may (held for search alone where it may only search).
Error downOwnNames(const platform::Dir& from, std::string_view names, std::vector<platform::MadeDir>* made,
                   platform::Dir& out);

// The nearest folder of path that is there, held as Dir::openSearch holds one (links on the way
// followed, as in any path the operator names), with below set to the names from it down to
// path ("/" between them; "" when path itself is there). The error of the open where one fails
// for another reason than a missing name (a file in the way, no permission), or where no folder
// of path is there at all.
Error holdNearest(std::string_view path, platform::Dir& out, std::string& below);

// The approved root of a run whose folders must lie inside it (see OutputDir::within). A run
// holds it first (hold), before it reaches anything through the root's path: from then on the
// root is this handle, and every folder the run holds is reached from it (walk) and judged
// against it, so that a root swapped for a link after the hold (to the folder above it, or to a
// folder inside itself) leads nothing elsewhere. The root is held with search permission alone
// (platform::Dir::openSearch): a root the run's account may search but not read (mode 0711)
// is held as well as any.
class RootHold {
 public:
  // (quiet: a hold for a judgement ahead of the run's own, which fires no pause point.)
  explicit RootHold(std::string path, bool quiet = false) : path_(std::move(path)), quiet_(quiet) {}
  const std::string& path() const { return path_; }
  // Holds the root by its path as the operator named it (links on the way followed, as in any
  // path the operator names), once; a root named by a link that leads nowhere is refused,
  // naming the missing folder (platform::linkTrouble). (Tests can hold a run right after the
  // hold: the pause point "root-held".) A root that is not there yet (a run that makes it with its
  // first folder) is held as the nearest folder above it that is there (holdNearest), and
  // reached from that one through the names below it, never by its path again, when a place is
  // first judged. The error where neither can be held (a file in the way, no permission).
  Error hold();
  // The root held (hold first, when the run has not held it).
  Error dir(const platform::Dir*& out);
  // Whether path (made absolute) is the root as the operator named it or lies below it by its
  // names alone (platform::relPath: letter case ignored on Windows only), nothing on disk asked;
  // names is then what lies below it ("/" between them; "" for the root itself). A path with a
  // step back ("..") is judged by its names before the first step back; the names from there on
  // are kept as they are ("x/../y"), for the walk to read as the system reads them. On Windows,
  // where Win32 takes a step back away by its text before it opens a path, the path is judged
  // so, whole, whatever is on disk ("x\..\y" is "y", with x a folder, a file or nothing): such a
  // path below the root is reached from the root held by the names its text leaves, never from
  // the top of the tree through the folders above the root.
  bool namesBelow(std::string_view path, std::string& names) const;
  // Down names ("/"-separated, below the root, as namesBelow gives them) from the root held (or,
  // while it was not there at the hold, from the nearest folder there then, by the root's own
  // names first), as the walk described above goes. The folder reached is opened to list and
  // write where the run may, held for search alone where it may only search.
  Error walk(std::string_view names, platform::Dir& out, const WalkWay& way = {});
  // The folder at path reached as the system reads it, judged by the root held: a path below the
  // root as named (namesBelow) by walk; any other (made absolute from the working folder, its
  // names kept) walked from the top of the tree, inside only where it reaches the root held by its
  // identity (so the root's real path, or a link to it, names it as well as the root's own name).
  // way as for walk; a path that does not reach inside is refused as outside (way.outside set).
  Error reach(std::string_view path, platform::Dir& out, const WalkWay& way = {});
  // The folder at path reached by reach: nothing made; a missing name is an error of kind
  // NotExist. A path the walk refuses as outside the root (outside set, when given) is an error.
  Error openBelow(std::string_view path, platform::Dir& out, bool* outside = nullptr);
  // The folder at path as a run reaches the folder it does not judge (the rollback's output):
  // walked from the root held where it reaches inside the root (openBelow), opened by its path as
  // the system reads it where it does not.
  Error openReached(std::string_view path, platform::Dir& out);
  // The path of a folder held at or below the root: the root's path as the operator named it,
  // joined with the names on the way down from the root to the folder (platform::Dir::placeIn),
  // with no step back, so that the system reads it as that very folder. An error for a folder
  // that does not lie below the root.
  Error nameOf(const platform::Dir& folder, std::string& out);
  // The path a record names folder (held at or below the root, reached from path) by: path itself
  // where it lies below the root by its names with no step back; else the root's path joined with
  // the names down to the folder (nameOf), so that no record names the folder by a spelling that
  // means another place to another process (the working folder as "/proc/self/cwd/...", an open
  // folder as "/dev/fd/N/...") or to another reader (a step back).
  Error recordedName(std::string_view path, const platform::Dir& folder, std::string& out);
  // Whether the root's path, as the operator named it (links on the way followed), still leads to
  // the folder held, told by its identity: false where the root was moved or renamed since its
  // hold (something else, or nothing, at its name now; or a path that cannot be opened). The
  // error where the root held cannot be looked at.
  Error stillNamed(bool& same);
  // For a folder the run does not judge (the rollback's output) that the walk did not bring inside
  // the root (walked, the walk's refusal), reached by its path as the system reads it: no error
  // where it lies outside the root held, told by the handles; walked where it lies in the root
  // all the same, come back in below the root another way than through the root itself (the
  // root's name swapped for a link into it, a link outside the root to a folder in it): not the
  // place the names meant. The folder held, or one named by its path and not held yet (judged by
  // the nearest folder of it there; none there is no error: its own open says so).
  Error keptOutside(const platform::Dir& folder, const Error& walked);
  Error keptOutside(std::string_view path, const Error& walked);
  // Where the folder at path lies (placeOfPath, reached as reach reaches it): the deepest
  // folder of it there judged by its handle, the names below it counted for the frozen areas.
  // A path the walk refuses as outside the root is Outside. The root itself missing is an error
  // of kind NotExist.
  Error placeOf(std::string_view path, Place& out);

 private:
  std::string path_;
  bool quiet_ = false;
  bool held_ = false;
  platform::Dir dir_;    // the root, once reached
  platform::Dir above_;  // the nearest folder there at the hold, while the root was not
  std::string below_;    // the names from above_ down to the root, "/" between them
};

inline constexpr std::string_view kRootMovedFinding = "approved_root_moved:";
// The finding of a run that acted in the root it held, asked right before it answers: where the
// root's path no longer leads to that folder (stillNamed; one that cannot be told counts so),
// "approved_root_moved:<root> no longer leads to the folder this run held: <where>", where saying
// what of the run's is in that folder, wherever it is now; "" while the path leads there.
std::string rootMovedFinding(RootHold& root, std::string_view where);

}  // namespace evidencekit
