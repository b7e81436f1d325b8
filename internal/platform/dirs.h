// Directories held open: work inside a tree that another process may change at the same time.
//
// A path is looked up afresh by every call that takes it, so a check of a path and a later
// use of it can meet two different files: a folder swapped for a link in between sends the
// use elsewhere. A Dir is one directory held by the system (a descriptor on Unix, a handle on
// Windows): a name given to one of its routines is looked up in that directory and nowhere
// else, whatever has happened to the path it was opened by. Every routine here works on one
// name below the directory and never follows a link at that name (on Windows: a reparse point
// of any kind); going down several components opens each of them the same way.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/error.h"
#include "internal/platform/files.h"

namespace platform {

class Dir {
  friend class DirTree;

 public:
  Dir() = default;
  ~Dir();
  Dir(Dir&& other) noexcept;
  Dir& operator=(Dir&& other) noexcept;
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;

  bool isOpen() const { return h_ != -1; }
  void close();
  // The path the directory was opened by, joined with the names gone down: for messages and
  // for answers that name a file, never to reach the directory again. Built when asked for: a
  // directory keeps only its own name and shares the rest with the directory it was opened
  // from, so that holding every directory on the way down a deep tree costs the names once.
  std::string path() const;
  // path() joined with a name below the directory.
  std::string pathOf(std::string_view rel) const;

  // Opens the directory at path. Links in path, its last component included, are followed
  // the way any path the operator names is; from then on the directory is this handle.
  Error open(std::string_view path);
  // As open, except that the last component must be a directory itself, not a link to one.
  Error openNoFollow(std::string_view path);
  // As open, for finding names in the directory alone: search permission on it is enough, read
  // permission is not asked for (on Linux a path descriptor, O_PATH; on Windows a handle that
  // may traverse the directory and read its attributes). Such a handle tells what the directory
  // is and where it lies (info, stat, placeIn, and as the top of another's placeIn), and opens
  // the directories below it (openDir, searchDir); it does not list, lock, sync or write.
  Error openSearch(std::string_view path);
  // Opens the directory at rel below this one: rel's components (either separator) are gone
  // down one at a time, each opened without following a link. A link, a file or anything
  // else that is no directory on the way is an error of the form "open <path>: not a
  // directory" (a link that way too), a missing component one of kind NotExist; rel is a
  // local name (no "..", not absolute), "." or "" the directory itself.
  Error openDir(std::string_view rel, Dir& out) const;
  // As openDir, each directory on the way held as openSearch holds one.
  Error searchDir(std::string_view rel, Dir& out) const;
  // Opens the directory name (one component) below this one, a link at name followed as a link
  // in a path the operator names is (one that leads by a relative name, from this directory);
  // with search, held as openSearch holds one. For a walk down the names an operator gave,
  // from a folder held: nothing above this directory is looked up by a path. A link that
  // cannot be followed is named by what stops it (linkTrouble), never as a link refused.
  Error openLinked(std::string_view name, Dir& out, bool search = false) const;
  // Opens the directory above this one as the system reads ".." from it (the real parent of the
  // directory held, whatever path it was opened by: for one opened through a link, the folder above
  // where the link leads), held as openSearch holds one. The system's root is its own parent. Its
  // path() is this one's path with a step back after it ("<path>/.."), for messages alone.
  Error openParent(Dir& out) const;
  // The text of the link at name (what it names, as written there; never followed): readlinkat
  // on Unix, on Windows the target of the symbolic link or junction as its reparse data gives it
  // (the system's own prefixes, such as "\??\", dropped). An entry that is no link is an error.
  Error readLink(std::string_view name, std::string& text) const;
  // A second handle to this directory, opened afresh as open opens one (to list, lock, write),
  // for one held for search alone; the error of that open where it is not granted.
  Error reopen(Dir& out) const;
  // As openDir, making each missing component (mode where the platform has permission bits):
  // a component made by another process at the same time is taken as it is, when it is a
  // real directory.
  Error makeDirs(std::string_view rel, Dir& out, std::uint32_t mode = 0755) const;
  // Makes one directory called name here, only while no entry at all has that name
  // (otherwise an error of kind Exist).
  Error makeDir(std::string_view name, std::uint32_t mode = 0755) const;

  // What the entry name is, a link as a link (lstat relative to this directory).
  Error stat(std::string_view name, FileInfo& out) const;
  // As stat, except that a link at name is followed to what it names (stat relative to this
  // directory): for the readers that accept a link to a file and then check what they opened.
  Error statFollow(std::string_view name, FileInfo& out) const;
  // The entries, as listDir gives them: sorted by name in byte order, "." and ".." left out,
  // each with its own type (a link as a link).
  Error list(std::vector<DirEntry>& out) const;
  // Whether the directory keeps its entry name under exactly that spelling, byte for byte. On
  // Windows another letter case, the short form of a long name or dots and blanks at its end
  // reach the same entry: there the directory itself is asked for its entry of that name (a query
  // of its entries through its handle, whatever the length of its path), and kept is true only
  // when that entry's own name is name (false when it keeps another, or has none). A query that
  // fails is the error, never an answer. Elsewhere a name reaches only the entry of its own
  // spelling: kept is true without asking.
  Error keepsName(std::string_view name, bool& kept) const;

  // Removes the entry name: a file, a link (never what it names) or an empty directory.
  Error remove(std::string_view name) const;
  // Removes the entry name only while it is the very entry seen (as stat or info gave it: the
  // same type, device and file number), for the removal of what a run made itself: a directory
  // while it is empty, through a removal that takes no file; anything else through one that
  // takes no directory. An entry that is gone, or that is no longer the one seen (another moved
  // to its name meanwhile), stays as it is and gives an error of kind NotExist.
  Error removeIfSame(std::string_view name, const FileInfo& seen) const;
  // What the directory held is (its type and identity), told by the handle itself: the same
  // directory whatever its path leads to now.
  Error info(FileInfo& out) const;
  // Where this directory lies from the directory held as top, told by the two handles alone,
  // never by a path: inside is true when it is top itself or lies below it, and rel then holds
  // the names of the directories on the way down from top to it as the directories keep them,
  // "/" between them ("" for top itself). The way is read from this handle up (on Unix each
  // directory's ".." in turn, opened with search permission alone and told by its device and
  // file number; on Windows the handles' final paths). Each name on the way is first asked by
  // the name the path gives at that depth (search permission on the folder above is enough);
  // only a folder that keeps the directory under another name is listed, and one that cannot
  // be listed is the error, naming that folder. A directory that is no longer in any tree
  // (removed) is an error, never an answer.
  Error placeIn(const Dir& top, bool& inside, std::string& rel) const;
  // Sets the mode of the entry name; a link there is refused, never followed. Where the
  // platform has no permission bits, only the owner's write bit counts (the read-only mark).
  Error chmod(std::string_view name, std::uint32_t mode) const;
  // Sets the modification time of the entry name (nanoseconds since the Unix epoch); a link
  // there is never followed.
  Error setModTime(std::string_view name, std::int64_t mtimeNanos) const;
  // Gives the entry from (a file, a link or a directory, never followed) the name to in the
  // directory dest, replacing a file or a link there, never a directory.
  Error rename(std::string_view from, const Dir& dest, std::string_view to) const;
  // As rename, only while no entry at all has that name: otherwise an error of kind Exist.
  Error renameNoReplace(std::string_view from, const Dir& dest, std::string_view to) const;

  // Flushes the directory's entries to the disk: the names made, renamed into it or removed
  // from it so far survive a crash of the machine once it returns. On Windows, where a program
  // can flush a directory only when the file system lets it open one for writing (NTFS keeps
  // the order of its renames in its own journal), it flushes when it can and is otherwise
  // content with the system's own ordering.
  Error sync() const;

  // The system's handle (a descriptor on Unix, a HANDLE on Windows); for the platform layer.
  std::intptr_t handle() const { return h_; }

 private:
  // Opens the directory name (one component) below this one, never through a link (with follow:
  // a link there followed); with search, as openSearch holds one.
  Error openChild(std::string_view name, Dir& out, bool search = false, bool follow = false) const;
  // A second handle to this directory.
  Error duplicate(Dir& out) const;
  Error openPath(std::string_view path, bool follow, bool search = false);
  // openDir, searchDir and makeDirs: down rel, making what is missing when make.
  Error down(std::string_view rel, Dir& out, bool make, std::uint32_t mode, bool search = false) const;

  // The names of the directory's path: its own, and a link to those of the directory above.
  struct Name;
  // The names of a directory opened by path.
  static std::shared_ptr<const Name> topName(std::string_view path);
  // The path, and a name below it when one is given (the directory open).
  std::string joined(std::string_view name) const;
  // The names of the directory name opened below this one.
  std::shared_ptr<const Name> below(std::string_view name) const;
  // Takes over h, a handle to the directory name below parent.
  void hold(std::intptr_t h, const Dir& parent, std::string_view name);

  std::intptr_t h_ = -1;
  std::shared_ptr<const Name> name_;
};

// A tree read through directory handles: each directory below the root is opened once (and
// kept, up to a bound, so that reading thousands of listed files costs one open each), never
// through a link. For the readers of listed names and the walks of evidence trees.
class DirTree {
 public:
  // Opens the root (links in its path followed, as Dir::open).
  Error open(std::string_view root);
  // Reads below a directory already held: a second handle to it, never its path again.
  Error open(const Dir& root);
  const Dir& root() const { return root_; }
  // The root's path as given to open (also when it could not be opened).
  const std::string& rootPath() const { return rootPath_; }
  // The directory at rel below the root (as Dir::openDir), from the cache when it was opened
  // before. The pointer stays valid until the next call.
  Error dir(std::string_view rel, const Dir*& out);
  // Opens the regular file at rel below the root for reading: every directory on the way a
  // real one, the file itself no link (see FileReader::open(const Dir&, ...)).
  Error openFile(std::string_view rel, FileReader& out);
  // Whether each name of rel (below the root, either separator) is spelt as the directory held
  // above it keeps it (Dir::keepsName): on Windows a name that reached its entry in another
  // spelling makes kept false. The first query that fails is the error. A directory found kept
  // is not asked about again until the next open.
  Error keepsPath(std::string_view rel, bool& kept);

 private:
  Dir root_;
  std::string rootPath_;
  std::vector<std::pair<std::string, Dir>> held_;  // sorted by relative path
  std::size_t heldBytes_ = 0;                      // their paths' cost, as bounded
  std::string keptDir_;                            // the last directory whose names keepsPath found kept
};

// A directory that makeDirAll made: the directory above it (held from the make on), its name
// there, the directory itself (held open, so that no directory made later can take its file
// number while this is kept), and what it was when it was made.
struct MadeDir {
  Dir parent;
  std::string name;
  Dir self;
  FileInfo info;
};

// Makes the directory at path with the ones on the way as mkdirAll does (its refusals first,
// nothing made when one refuses) and holds it as out: the nearest directory there is opened by
// its path (links followed, as in any path the operator names; a step back ("..") read as the
// system reads it, after a link one step up from where the link leads, never by the cleaned
// text: the names after the last step back are the only ones made), and each one missing below it is
// made and opened through the one held above it, never through a link and never by a path again.
// One made by another process meanwhile is opened as it is. The ones this call made are appended
// to made, the nearest the root first.
Error makeDirAll(std::string_view path, Dir& out, std::vector<MadeDir>& made, std::uint32_t mode = 0755);

// Whether name in dir (a link there followed) and path (links followed) reach one existing
// file, told by the file's identity as sameFile tells it.
bool sameFile(const Dir& dir, std::string_view name, std::string_view path);

// What the file system that holds dir stamps a change with at this moment, from its own clock
// (a file server's may run behind or ahead of this machine's): the info of a new empty file made
// in dir for it (its change time, its device), taken from the open file. The file has no name
// where the system can make one so (nothing to remove, nothing left by a killed run); elsewhere
// it has a temporary name (isTempName) and is removed at once.
Error fileSystemNow(const Dir& dir, FileInfo& out);
// The base of the temporary name that fileSystemNow's file has where it has one
// (".stamp.tmp-<n>-<n>-<n>"): one that a failed removal or a killed run left behind is a dead
// temporary, for the holder of the directory to remove as it removes the others.
inline constexpr const char* kClockFileBase = "stamp";

// Sets aside room in the file system that holds dir, for a run to give back later by removing
// the names made: a file of bytes, written out in full and synced so that the system has really
// given it the room (not merely promised it), and empty files for the rest of names (the new
// names in all, that file among them), each at a new temporary name for base (".<base>.tmp-<n>-<n>-<n>", as tempNameFor makes them). made gets every name made, in
// order, a failure's too, for the caller to remove. A file system without the room fails as a
// write there does ("write <path>: no space left on device").
Error reserveRoom(const Dir& dir, std::string_view base, std::uint64_t bytes, std::uint64_t names,
                  std::vector<std::string>& made);
// The same with the names chosen before (reserveNames), so that a caller can record them before
// any is made: the first takes the bytes (where there are any), each is made new.
std::vector<std::string> reserveNames(const Dir& dir, std::string_view base, std::uint64_t bytes, std::uint64_t names);
Error reserveRoomAs(const Dir& dir, const std::vector<std::string>& chosen, std::uint64_t bytes,
                    std::vector<std::string>& made);

// writeFileAtomic in a held directory: the temporary file made in dir and renamed to name there
// (see AtomicWriter::open(const Dir&, ...)); on any failure nothing is left in dir.
Error writeFileAtomic(const Dir& dir, std::string_view name, std::string_view data, std::uint32_t mode = 0644);

// The visit of one entry of a walk: the directory that holds it (held open: open the entry
// through it, as FileReader::open(dir, entry.name)), its path relative to the walk's root with
// "/" between the names, and the entry as the listing gave it (a link as a link). descend starts
// true for a directory; clearing it passes over all the directory holds. An error ends the walk.
using WalkVisit = std::function<Error(const Dir& dir, const std::string& rel, const DirEntry& entry, bool& descend)>;
// A directory of the walk that could not be gone into or listed (rel: its path relative to the
// root, empty for the root itself), with the error: the walk passes over it and goes on when this
// answers no error, and ends with the error it answers otherwise.
using WalkFailure = std::function<Error(const std::string& rel, const Error& e)>;
// The levels below its root that a walk goes down at most: far more than any evidence tree
// has (the paths of a tree that deep are too long for most programs to open), and so the bound
// on the directories a walk holds open at once. A directory deeper down is refused with the error
// "<root>: directory tree deeper than 4096 levels".
constexpr std::size_t kMaxWalkDepth = 4096;
// Walks the tree below root depth first, each directory's entries in byte order of their names,
// over held directories: each directory is listed through its own handle and gone down into by
// its name in the directory held above it, never through a link. A directory that was swapped
// for a link (or anything else) between its listing and the walk's going down into it ends the
// walk with an error (or goes to failed, when given); a file swapped so is refused by whoever
// opens it through the held directory. Nothing is ever read through a link. The walk keeps its
// own stack (any depth up to kMaxWalkDepth costs no more of the program's) and holds a
// directory only while entries of it remain to be visited.
Error walkDir(const Dir& root, const WalkVisit& visit, const WalkFailure& failed = {});

// Removes the entry name in dir with everything below it, whatever the depth of the tree: a link
// (at the name or anywhere below) is removed itself, never followed. Nothing at the name: no
// error. (removeAll(path) in files.h does the same for a path.)
Error removeAll(const Dir& dir, std::string_view name);

// The regular file name in dir read whole (see FileReader::open(const Dir&, ...): no link
// followed, nothing but a regular file); with maxBytes >= 0, a larger one is refused.
Error readRegularFile(const Dir& dir, std::string_view name, std::string& out, std::int64_t maxBytes = -1);
// Opens the regular file at path through its directory: links on the way to the directory are
// followed as in any path the operator names, a link at the file's own name never.
Error openFileNoFollow(std::string_view path, FileReader& in);
// SHA-256 (lower-case hex) of the regular file name in dir, streamed, opened the same way.
Error sha256File(const Dir& dir, std::string_view name, std::string& hex);

// SHA-256 of an open file, streamed (bounded memory), as sha256File.
Error sha256Reader(FileReader& in, std::string& hex);

// Whether Windows takes name for one of its devices rather than a file in a directory: CON, PRN,
// AUX, NUL, COM0 to COM9 and LPT0 to LPT9 (also with a superscript one, two or three for the
// digit), CONIN$ and CONOUT$, in any letter case, with any extension and with blanks around the
// part before it ("nul", "Com1.json", "CONOUT$", "aux .txt"). The same answer on every system.
// On Windows every routine that makes an entry or gives one a name (the atomic writes, makeDir,
// makeDirs, the renames, mkdirNew, mkdirAll) refuses such a name with the error
// "<op> <path>: a device name, not a file name": what is written there would go to the device.
bool isDeviceName(std::string_view name);

// Whether Windows keeps an entry of this name under exactly this name, so that the name means one
// and the same file on every system: not a device name (isDeviceName), no dot or blank at its
// end (the Windows path rules drop them: "x." and "x. ." are "x" there), no character below U+0020 and
// none of the characters Windows refuses or reads as a separator, a drive or a stream
// (< > : " | ? * \ /). The same answer on every system.
bool isPortableName(std::string_view name);

// Whether the system makes and opens an entry under exactly the name given: on Windows a name
// ending in a dot or a blank is kept as another name ("x." and "x. ." as "x"), which the routines
// that take a path refuse; elsewhere always.
bool nameKeptAsGiven(std::string_view name);

// On Windows, the refusal of a path that names another place than it spells, or none: a name in
// it that the system keeps as another or cannot keep at all, with the reasons the routines that
// make or open a path give (a ':', a character Windows does not take, a dot or a blank at its
// end), or a device's name anywhere in it ("<op> <path>: a device name, not a file name"). For a
// verb that judges where a path lies before it makes or opens anything there. No error elsewhere.
Error refuseOtherNames(std::string_view op, std::string_view path);

// The error of a link at linkPath that leads by text to a place no folder can be opened at (the
// open failed with cause): named by what stops it where it leads, the folder on the way that
// is missing ("open <link>: a link to <text>; the folder <folder> is missing") or the one that
// cannot be searched ("...; the folder <folder> cannot be searched (permission denied)"), each
// found by a look at the link's target alone; cause itself where neither is found. The error
// keeps cause's kind.
Error linkTrouble(std::string_view linkPath, std::string_view text, const Error& cause);

// Whether name is one name of an entry in a directory: not empty, not "." or "..", and without
// a separator (either one on Windows) or, on Windows, a ':' (a drive or a stream). Every routine
// of Dir that takes a name refuses others.
bool isEntryName(std::string_view name);

}  // namespace platform
