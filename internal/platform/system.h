// The small per-system primitives that the shared file routines are built on. Only the
// platform layer's own sources include this header (and its tests, to try them directly).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/compress.h"
#include "internal/platform/error.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/platform/process.h"

namespace platform::sys {

// Every change the process makes on disk through this layer passes here, right before the
// system call that makes it: a file created or opened for writing, a write, a flush, a rename,
// a removal, a directory made, a mode or a time set. Each change counts once however many calls
// it takes (a rename that clears a read-only mark first is one). op is a short word (create,
// write, sync, rename, remove, mkdir, chmod, utime, symlink), name the path the change's own
// failure names.
//
// Test builds (TAVRIN_TEST_HOOKS) count the changes from 1 and fail those that the environment
// names in TAVRIN_TEST_FAIL_AT (read once; setFailAtForTests in files.h sets it for this
// process): a list such as "12,15", or an open range "12-" for a fault that persists. A failed
// change does not happen, and the caller gets "<op> <name>: injected failure" (kind Other) as
// from a real failure of the call, while standard error gets the line "injected failure at
// change <n> (<op> <name>)". With TAVRIN_TEST_TRACE_CHANGES=<file>, each change also appends
// the line "<op> <name>" to that file (" (failed)" after a failed one), in the order they are
// made. Other builds count nothing, and the call compiles to nothing.
//
// Test builds also keep the room of a small file system while TAVRIN_TEST_ROOM_BUDGET (read
// once; setRoomBudgetForTests in files.h sets it for this process) names one:
// "<bytes>,<names>", or "<bytes>,<names>,<folder>" for the changes at or below that folder's
// path only. A write takes its bytes (bytes: the data it writes), a create, mkdir or symlink one
// name; a removal gives back the entry's name and a file's size, and so does a rename for the
// file it replaces (each looked at by its name, where that is a path). A change that would take
// more than is left fails as on a full file system, "<op> <name>: no space left on device".
//
// With TAVRIN_TEST_KILL_AT=<n>, test builds end the process at change n, before it is made, as
// a kill from outside would (killSelf): nothing of the process's own clean-up runs.
#ifdef TAVRIN_TEST_HOOKS
Error change(std::string_view op, std::string_view name, std::uint64_t bytes = 0);
// Ends the process at once, as SIGKILL does (Windows: the process terminated with code 137).
[[noreturn]] void killSelf();
#else
static inline Error change(std::string_view, std::string_view, std::uint64_t = 0) { return {}; }
#endif

// Test builds: the times of info cut to whole seconds while the tests ask for it
// (setCoarseTimesForTests in files.h, TAVRIN_TEST_COARSE_TIMES); every routine that reports a
// file's times passes them here. Other builds compile it to nothing.
#ifdef TAVRIN_TEST_HOOKS
void coarseTimes(FileInfo& info);
#else
static inline void coarseTimes(FileInfo&) {}
#endif

// Test builds: what setClockAheadForTests (process.h) moves the program's clock by; 0 in others.
#ifdef TAVRIN_TEST_HOOKS
std::int64_t clockAhead();
#else
static inline std::int64_t clockAhead() { return 0; }
#endif

// The entries of a directory in the order the system gives them ("." and ".." left out).
Error readDir(std::string_view dir, std::vector<DirEntry>& out);
// Removes an empty directory; a failure reads "remove <path>: <reason>".
Error removeDir(std::string_view path);

// Creates path, which must not exist yet (a link there counts as existing and is never
// followed), and opens it for writing. Failures name `name`, the file the caller is making.
Error createNew(const std::string& path, std::uint32_t mode, std::string_view name, int& fd);
Error writeAll(int fd, std::string_view data, std::string_view name);
// Flushes the file's data to the disk and closes it; the descriptor is closed in every case.
Error syncAndClose(int fd, std::string_view name);
void closeFile(int fd);
// Removes a temporary file on a failure path, where a second failure has nothing to add.
void discard(const std::string& path);
// Moves from to the name to, replacing a file or a link there, never a directory.
Error moveReplacing(const std::string& from, const std::string& to);
// Moves from to the name to only when no entry at all has that name; otherwise an error of
// kind Exist, with the entry there left as it was.
Error moveNoReplace(const std::string& from, const std::string& to);

// Flushes a directory's entries to the disk (a no-op where the system offers no such flush).
Error syncDir(const std::string& dir);
Error realPath(std::string_view path, std::string& out);

unsigned long processId();

// The refusal of Dir::removeIfSame to remove the entry at path that is not the one seen:
// "remove <path>: another entry has the name now", of kind NotExist (the entry seen is gone).
Error notTheSame(std::string_view path);
// The error for a name given to a routine of dir that is no entry name (see isEntryName).
Error notName(std::string_view op, const Dir& dir, std::string_view name);
// On Windows, the refusal of a device's name (isDeviceName) as the name of an entry to make or
// to give: for name in dir, or for the last component of path. No error elsewhere.
Error refuseDeviceName(std::string_view op, const Dir& dir, std::string_view name);
Error refuseDeviceName(std::string_view op, std::string_view path);
// On Windows, the refusal of a path with a name (after its volume) that the system would make or
// open as another name, or cannot keep at all, each with its reason: a ':' ("<op> <path>: a name
// with a ':', which Windows reads as a drive or a stream of a file"), a character it does not take
// ("<op> <path>: a name with '*', a character Windows does not take in a file name"; a control
// character shown as "\x01"), dots or blanks at its end ("O." as "O": "<op> <path>: a name ending
// in a dot or a blank, which Windows keeps as another name"). No error elsewhere.
Error refuseUnkeptNames(std::string_view op, std::string_view path);
// The refusal of a path with a ".." after a name that is no folder on disk (missing, or a file),
// as the POSIX systems find it: "<op> <path>: no such file or directory" (or "not a directory").
// Windows would otherwise take the ".." away with the name before it ("x/../O" as "O", x or no
// x), so that one path named two places on the two systems. Links on the way are followed, as in
// any path the operator names.
Error refuseStepsBack(std::string_view op, std::string_view path);
// The absolute, cleaned form of path as Windows reads it, from the working directory wd and,
// for a drive other than wd's, driveFolder's answer for its letter (its top folder where that
// is no absolute path on the drive): a bare drive ("Y:") is the drive's current folder, a
// drive-relative path ("Z:ev") lies below it, a path rooted without a drive ("\ops") lies on
// wd's drive, any other relative path below wd. Elsewhere an absolute path cleaned, any other
// joined below wd. Nothing on disk is consulted.
std::string fullPath(std::string_view path, std::string_view wd, const std::function<std::string(char)>& driveFolder);
// The current folder of the drive with this letter as the system keeps it for the process (on
// Windows; "" elsewhere, and where the system cannot say).
std::string driveFolder(char letter);
// The length of a path's leading volume name ("C:", "\\host\share"); 0 where there are none.
std::size_t volumeLength(std::string_view path);
// Opens the directory at path for a Dir, following a link at its last component only when follow;
// with search, for finding names in it alone (Dir::openSearch).
Error openDirPath(std::string_view path, bool follow, std::intptr_t& out, bool search = false);
// The atomic writes inside a held directory (dir: a Dir's handle); tmp and name are names in it.
std::intptr_t duplicateHandle(std::intptr_t dir);  // -1 when it cannot be duplicated
void closeHandle(std::intptr_t dir);
// Creates tmp in dir, which must not have it yet (a link there is never followed), for writing.
Error createNewAt(std::intptr_t dir, const std::string& tmp, std::uint32_t mode, std::string_view shown, int& fd);
// Flushes the file's data, gives it exactly mode when exact, calls beforeRename, and gives tmp
// the name name in dir, replacing a file or a link there (never a directory) or, without
// replace, only while nothing has that name. The descriptor is closed and, on any failure,
// tmp removed.
Error commitAt(std::intptr_t dir, int fd, const std::string& tmp, const std::string& name, std::uint32_t mode,
               bool exact, bool replace, std::string_view shown, const std::function<Error()>& beforeRename);
// What the open file fd is (see FileReader::info), told by the file itself; name for errors.
Error infoOfOpen(int fd, std::string_view name, FileInfo& out);
// Who owns the open file fd (see FileOwner).
Error ownerOfOpen(int fd, std::string_view name, FileOwner& out);
// Closes the descriptor and removes tmp from dir: a write given up.
void discardAt(std::intptr_t dir, int fd, const std::string& tmp);

}  // namespace platform::sys
