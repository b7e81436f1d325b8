// Files and directories: information, listing, reading and the atomic writes.
#pragma once

#include "internal/platform/error.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Dir;  // dirs.h: a directory held open

enum class FileType { Missing, Regular, Directory, Symlink, Other };

struct FileInfo {
  FileType type = FileType::Missing;
  std::int64_t size = 0;
  std::int64_t mtimeNanos = 0;  // nanoseconds since the Unix epoch
  // The last change of the file's data or of what the system keeps about it (a write, a new mode,
  // a new name, a time set back), in the same units; on Windows the change time where the file
  // system keeps one for a regular file, else 0.
  std::int64_t ctimeNanos = 0;
  std::uint32_t mode = 0;       // permission bits where the platform has them
  // Which file it is, as sameFile tells it: the device and file number on POSIX, the volume
  // serial number and file index on Windows (0 where the system gives none). A file renamed
  // over another takes its name, never its identity.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool isDir() const { return type == FileType::Directory; }
  bool isRegular() const { return type == FileType::Regular; }
  // Whether other is the same entry: of the same type, with the same identity.
  bool sameEntry(const FileInfo& other) const {
    return type == other.type && device == other.device && inode == other.inode;
  }
};

Error stat(std::string_view path, FileInfo& out);   // follows links
Error lstat(std::string_view path, FileInfo& out);  // does not follow a final link
bool exists(std::string_view path);
// Whether two paths reach one existing file (links followed), told by the file's identity and
// not by the spelling of the paths: its device and file number on POSIX, its volume serial
// number and file index on Windows. So a second hard link, a link to the file, another letter
// case or a trailing blank or dot that Windows drops all name the same file. False when either
// path does not exist or cannot be looked at.
bool sameFile(std::string_view a, std::string_view b);
Error setModTime(std::string_view path, std::int64_t mtimeNanos);

struct DirEntry {
  std::string name;
  FileType type = FileType::Other;  // the entry itself (a link is Symlink)
  bool isDir() const { return type == FileType::Directory; }
};

// Entries of a directory sorted by name in byte order ("." and ".." left out).
Error listDir(std::string_view dir, std::vector<DirEntry>& out);

// Depth-first walk below root, each directory's entries in name order; the callback
// gets the full path and the entry. Returning an error from the callback stops the walk.
// Links are reported as such and never followed; the walk goes over held directories (see
// walkDir in dirs.h, which whoever opens what it meets should use instead: the path given
// here is looked up afresh by whoever opens it).
Error walk(std::string_view root, const std::function<Error(const std::string& path, const DirEntry& entry)>& visit);


Error readFile(std::string_view path, std::string& out);

// Reads a regular file only: a directory, a FIFO or a device is refused without opening
// it in a way that could block.
Error readRegularFile(std::string_view path, std::string& out);
// The same for a file of at most maxBytes bytes: a larger one is refused from its size
// before any of it is read, and one that grows past the limit while it is read is refused
// too, so the memory taken never exceeds the limit.
Error readRegularFile(std::string_view path, std::string& out, std::int64_t maxBytes);

// A file opened for streaming reads.
class CloseBatch;

// Who owns a file, as the system keeps it: whether it is the account this process runs as
// (POSIX: the file's user ID is the process's effective one; Windows: the owner in the file's
// security descriptor is the process token's user, or the owner the token gives what the process
// makes, as an administrator's token gives the Administrators group), and its name for messages
// ("nobody (uid 65534)"; on Windows "DOMAIN\\user (S-1-5-...)", the SID alone where no name is
// found).
struct FileOwner {
  bool mine = false;
  std::string name;
};
// The account this process runs as, named as FileOwner names an owner.
std::string thisAccount();

class FileReader {
 public:
  FileReader() = default;
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  Error open(std::string_view path, bool regularOnly = false);
  // Opens the regular file name in dir: a link at the name is refused, never followed (unless
  // followLink, for the readers that take a link to a file), and so is anything that is not a
  // regular file, told on the opened file itself (a FIFO's open never blocks).
  Error open(const Dir& dir, std::string_view name, bool followLink = false);
  // What the open file is (its type and size, from the open file itself).
  Error info(FileInfo& out) const;
  // Who owns the open file (see FileOwner), told by the open file itself.
  Error owner(FileOwner& out) const;
  // Reads up to n bytes; sets got to 0 at the end of the file.
  Error read(char* buf, std::size_t n, std::size_t& got);
  void close();
  // Closes as close(), the open file handed to batch to be let go with others.
  void closeInto(CloseBatch& batch);

 private:
  // Whether the end is known without asking the system again: a regular file of known size
  // (from the open) read to that size, the last read shorter than asked (the system's sign
  // of the end).
  bool atKnownEnd() const { return size_ >= 0 && shortRead_ && done_ >= size_; }
  void counted(std::size_t asked, std::size_t got);
  int fd_ = -1;
  std::string path_;
  FileInfo info_;            // what the open saw of the file, when it looked (type Missing: not)
  std::int64_t size_ = -1;   // its size then, for a regular file
  std::int64_t done_ = 0;    // the bytes read so far
  bool shortRead_ = false;
};

// Read files let go a batch at a time: where the system closes a run of descriptors in one
// call, a walk that reads many small files saves a call for each. What it holds is closed when
// it is full, on flush and when it goes; nothing but what was handed to it is ever closed.
class CloseBatch {
 public:
  CloseBatch() = default;
  ~CloseBatch() { flush(); }
  CloseBatch(const CloseBatch&) = delete;
  CloseBatch& operator=(const CloseBatch&) = delete;
  void flush();
  // Whether it holds any file open.
  bool holding() const { return !fds_.empty(); }

 private:
  friend class FileReader;
  void add(int fd);
  std::vector<int> fds_;
};


// Writes data to path through a temporary file in the same directory that is then renamed
// over the name: a crash never leaves half a file, and a link planted at the name is
// replaced, never followed. mode is applied where the platform has permission bits.
Error writeFileAtomic(std::string_view path, std::string_view data, std::uint32_t mode = 0644);

// As writeFileAtomic, and durable: once it returns, the new content and its name survive a
// crash of the machine (the directory entry is flushed after the rename, where the system
// lets a program do so).
Error writeFileDurable(std::string_view path, std::string_view data, std::uint32_t mode = 0644);

// The absolute path of an existing entry with every link resolved (and, on Windows, the
// names spelled as the file system stores them).
Error realPath(std::string_view path, std::string& out);

// Whether a directory entry's name has the form of the temporary files that the atomic
// writes use (".<name>.tmp-<n>-<n>-<n>"). A run killed mid-write leaves such a file behind;
// whatever lists a directory as evidence leaves these names out.
bool isTempName(std::string_view name);

// Whether two names of entries in one directory reach the same entry on this system: byte for
// byte where the file system tells letter case apart, without regard to letter case on Windows
// ("SHA256SUMS.txt" and "sha256sums.txt" are one file there).
bool sameFileName(std::string_view a, std::string_view b);

// A name beside path in that form, ".<base>.tmp-<process>-<count>-<random>", for a temporary
// entry that the caller makes itself, always with an exclusive create: the process, the count
// and the random part keep two processes, and two calls of one, apart.
std::string tempNameFor(std::string_view path);
// What the temporary names beside an entry name start with: "." and the name, cut short (at the
// start of a character) where a longer one would take the whole over 255 bytes, the longest name
// that file systems take: a temporary name fits wherever its file's name does.
std::string tempNameHead(std::string_view name);

// Tests only: a routine called with the final name each time an atomic write (writeFileAtomic,
// AtomicWriter, createFileExclusive) is about to give its temporary file that name. An error it
// returns fails that write at that point, the temporary file removed and the name untouched,
// as a process stopped there would leave it. An empty routine (the default) removes it.
void setBeforeRenameHookForTests(std::function<Error(const std::string& path)> hook);

// Tests only: whether the times this layer reports (the modification and change times of
// stat, lstat, Dir::stat and FileReader::info) are cut to whole seconds, as a file system with
// one-second times gives them; a test build's process starts with TAVRIN_TEST_COARSE_TIMES=1
// for the same. Test builds only; in others it does nothing.
void setCoarseTimesForTests(bool coarse);

// Tests only: from now on the n-th change on disk made through this layer (counted afresh from
// 1; 0: none) fails as TAVRIN_TEST_FAIL_AT=<n> makes it fail in a process of a test build (see
// sys::change). Test builds only; in others it does nothing.
void setFailAtForTests(std::uint64_t n);
// The same with the environment's form: "12,15" fails those two changes, "12-" every change
// from the 12th on (a fault that persists); "" none.
void setFailAtForTests(std::string_view failAt);
// Tests only: from now on each change on disk made through this layer is traced in file as
// TAVRIN_TEST_TRACE_CHANGES=<file> traces it in a process of a test build (the line "<op>
// <name>", appended); "" traces none. Test builds only; in others it does nothing.
void setTraceChangesForTests(std::string_view file);
// Tests only: from now on the changes on disk made through this layer are kept within the room
// that budget names, in TAVRIN_TEST_ROOM_BUDGET's form (see sys::change): "<bytes>,<names>", or
// "<bytes>,<names>,<folder>" for that folder's changes only, taken afresh; "" keeps none. Test
// builds only; in others it does nothing.
void setRoomBudgetForTests(std::string_view budget);

// Streams a file into place with the same guarantees: nothing appears under the final
// name until commit() succeeds; a writer destroyed before commit leaves nothing behind. The
// file takes the permission bits of the mode it is given (0777 at most): never the
// set-user-ID, set-group-ID or sticky bit.
class AtomicWriter {
 public:
  AtomicWriter() = default;
  ~AtomicWriter();
  AtomicWriter(const AtomicWriter&) = delete;
  AtomicWriter& operator=(const AtomicWriter&) = delete;
  Error open(std::string_view path, std::uint32_t mode = 0644);
  // As open, with the temporary file made in dir and renamed to name there: the data, the mode
  // and the rename all stay in that directory, whatever becomes of its path meanwhile, and a
  // failure removes the temporary file from it.
  Error open(const Dir& dir, std::string_view name, std::uint32_t mode = 0644);
  Error write(std::string_view data);
  Error commit();  // flush to the disk, close and rename over the final name
  // Makes the file take exactly the mode given to open, whatever the process's umask: the
  // mode is set on the temporary file before it is renamed into place (on Windows only the
  // read-only attribute, from the owner's write bit). Call before commit.
  void keepExactMode() { exactMode_ = true; }
  // Like commit, but the file takes the final name only while no entry at all has it: a
  // file, directory or link (dangling or not) there gives an error of kind Exist, untouched.
  Error commitNew();
  void abandon();
  // The temporary file's name: for an open in a Dir, its bare name there (empty before an open).
  const std::string& tempName() const { return tmp_; }
  // What the temporary file is (its type, size, times and identity), told by the open file
  // itself: the identity it keeps when commit gives it its name.
  Error info(FileInfo& out) const;

 private:
  Error finish(bool replace);
  void closeDir();
  int fd_ = -1;
  std::string path_, tmp_;
  std::intptr_t dir_ = -1;  // for an open in a Dir: its handle, duplicated; tmp_ and name_ are then names in it
  std::string name_;
  std::uint32_t mode_ = 0644;
  bool exactMode_ = false;
};

// Creates a new file holding data, only when nothing at all has that name yet: a file, a
// directory or a link (dangling or not) already there gives an error of kind Exist and is
// left untouched, and a link is never followed. The data is written and synced under a
// temporary name first, so the final name either does not exist or holds all of it, even
// when the process is killed mid-way; once it returns, the new name is flushed to the disk
// too (durable, as writeFileDurable).
Error createFileExclusive(std::string_view path, std::string_view data, std::uint32_t mode = 0644);

// Gives an entry (a file or a whole directory) a new name in the same file system, only while
// no entry at all has that name: otherwise an error of kind Exist, the entry there untouched.
Error renameNoReplace(std::string_view from, std::string_view to);
Error mkdirAll(std::string_view path, std::uint32_t mode = 0755);
// Creates one directory (its parent must exist) only while no entry at all has that name:
// otherwise an error of kind Exist, the entry there untouched.
Error mkdirNew(std::string_view path, std::uint32_t mode = 0755);
Error removeFile(std::string_view path);
// Removes path with everything below it, whatever the depth of the tree; a link (at path or
// anywhere below) is removed itself, never followed. Nothing at path: no error.
Error removeAll(std::string_view path);
Error chmod(std::string_view path, std::uint32_t mode);
Error makeSymlink(std::string_view target, std::string_view link);  // tests only
bool hasPermissionBits();  // false where the platform has no Unix modes

// One process at a time, through a lock file: the lock dies with the process that holds it,
// so a process killed while holding it never keeps another one out. The file is made when
// missing and removed on release; one that a killed holder left behind is simply taken over.
// The file's name should have the temporary form above, so that no listing takes it for
// evidence.
class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // Takes the lock without waiting: taken is false (and no error) while another process, or
  // another FileLock of this one, holds it. A link, directory or other non-regular file at
  // the name is an error, never followed.
  Error tryLock(std::string_view path, bool& taken);
  // The same for the lock file name in a held directory: made, checked and, on release, removed
  // there, whatever becomes of the directory's path meanwhile (a folder swapped for a link never
  // sends the removal elsewhere, and only the very file locked is removed).
  Error tryLock(const Dir& dir, std::string_view name, bool& taken);
  void release();  // removes the file and lets the lock go; nothing when not held

 private:
  std::string path_;
  std::intptr_t held_ = -1;  // the locked descriptor (Unix) or the unshared handle (Windows)
  std::intptr_t dir_ = -1;   // the directory held for a lock taken in one (Unix), or -1
  std::string name_;         // the lock file's name there
};

}  // namespace platform
