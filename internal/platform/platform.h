// The platform layer: the only code that talks to the operating system or to the
// hashing library. Everything above it works with these routines.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// An error value: empty when the operation succeeded, otherwise a message such as
// "open deploy-logs/x: no such file or directory".
class [[nodiscard]] Error {
 public:
  enum class Kind { None, NotExist, Exist, Permission, Other };
  Error() = default;
  static Error make(std::string text, Kind kind = Kind::Other);
  explicit operator bool() const { return kind_ != Kind::None; }
  const std::string& text() const { return text_; }
  Kind kind() const { return kind_; }
  bool notExist() const { return kind_ == Kind::NotExist; }

 private:
  Kind kind_ = Kind::None;
  std::string text_;
};

// Builds the error for a failed system call: "<op> <path>: <reason>".
Error systemError(std::string_view op, std::string_view path, int errnum);
// Builds "<op> <path>: <reason>" (or "<op>: <reason>" without a path).
Error opError(std::string_view op, std::string_view path, std::string reason, Error::Kind kind = Error::Kind::Other);

// ---- paths ----

char separator();                          // '\\' on Windows, '/' elsewhere
bool isSeparator(char c);                  // '/' everywhere, also '\\' on Windows
std::string join(std::string_view a, std::string_view b);
std::string join(std::initializer_list<std::string_view> parts);
std::string clean(std::string_view path);  // lexical clean with the platform separator
std::string baseName(std::string_view path);
std::string dirName(std::string_view path);
std::string toSlash(std::string_view path);    // platform separator to '/'
std::string fromSlash(std::string_view path);  // '/' to the platform separator
bool isAbs(std::string_view path);
Error absPath(std::string_view path, std::string& out);
// Relative path from base to target (both cleaned); error when there is none.
Error relPath(std::string_view base, std::string_view target, std::string& out);
// True when the cleaned name, joined under dir, stays inside dir.
bool isLocalName(std::string_view name);

// ---- file information ----

enum class FileType { Missing, Regular, Directory, Symlink, Other };

struct FileInfo {
  FileType type = FileType::Missing;
  std::int64_t size = 0;
  std::int64_t mtimeNanos = 0;  // nanoseconds since the Unix epoch
  std::uint32_t mode = 0;       // permission bits where the platform has them
  bool isDir() const { return type == FileType::Directory; }
  bool isRegular() const { return type == FileType::Regular; }
};

Error stat(std::string_view path, FileInfo& out);   // follows links
Error lstat(std::string_view path, FileInfo& out);  // does not follow a final link
bool exists(std::string_view path);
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
// Links are reported as such and never followed.
Error walk(std::string_view root, const std::function<Error(const std::string& path, const DirEntry& entry)>& visit);

// ---- reading ----

Error readFile(std::string_view path, std::string& out);

// Reads a regular file only: a directory, a FIFO or a device is refused without opening
// it in a way that could block.
Error readRegularFile(std::string_view path, std::string& out);
// The same for a file of at most maxBytes bytes: a larger one is refused from its size
// before any of it is read, and one that grows past the limit while it is read is refused
// too, so the memory taken never exceeds the limit.
Error readRegularFile(std::string_view path, std::string& out, std::int64_t maxBytes);

// A file opened for streaming reads.
class FileReader {
 public:
  FileReader() = default;
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  Error open(std::string_view path, bool regularOnly = false);
  // Reads up to n bytes; sets got to 0 at the end of the file.
  Error read(char* buf, std::size_t n, std::size_t& got);
  void close();

 private:
  int fd_ = -1;
  std::string path_;
};

// ---- writing ----

// Writes data to path through a temporary file in the same directory that is then renamed
// over the name: a crash never leaves half a file, and a link planted at the name is
// replaced, never followed. mode is applied where the platform has permission bits.
Error writeFileAtomic(std::string_view path, std::string_view data, std::uint32_t mode = 0644);

// Whether a directory entry's name has the form of the temporary files that the atomic
// writes use (".<name>.tmp-<n>-<n>-<n>"). A run killed mid-write leaves such a file behind;
// whatever lists a directory as evidence leaves these names out.
bool isTempName(std::string_view name);

// Streams a file into place with the same guarantees: nothing appears under the final
// name until commit() succeeds; a writer destroyed before commit leaves nothing behind.
class AtomicWriter {
 public:
  AtomicWriter() = default;
  ~AtomicWriter();
  AtomicWriter(const AtomicWriter&) = delete;
  AtomicWriter& operator=(const AtomicWriter&) = delete;
  Error open(std::string_view path, std::uint32_t mode = 0644);
  Error write(std::string_view data);
  Error commit();  // flush to the disk, close and rename over the final name
  // Like commit, but the file takes the final name only while no entry at all has it: a
  // file, directory or link (dangling or not) there gives an error of kind Exist, untouched.
  Error commitNew();
  void abandon();

 private:
  Error finish(bool replace);
  int fd_ = -1;
  std::string path_, tmp_;
  std::uint32_t mode_ = 0644;
};

// Creates a new file holding data, only when nothing at all has that name yet: a file, a
// directory or a link (dangling or not) already there gives an error of kind Exist and is
// left untouched, and a link is never followed. The data is written and synced under a
// temporary name first, so the final name either does not exist or holds all of it, even
// when the process is killed mid-way.
Error createFileExclusive(std::string_view path, std::string_view data, std::uint32_t mode = 0644);

Error mkdirAll(std::string_view path, std::uint32_t mode = 0755);
Error removeFile(std::string_view path);
Error removeAll(std::string_view path);
Error chmod(std::string_view path, std::uint32_t mode);
Error makeSymlink(std::string_view target, std::string_view link);  // tests only
bool hasPermissionBits();  // false where the platform has no Unix modes

// ---- hashing ----

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::string_view data);
  std::string hexDigest();  // finishes the hash
  std::string rawDigest();  // 32 bytes; finishes the hash

 private:
  void* handle_ = nullptr;
};

std::string sha256Hex(std::string_view data);
// Streams the file through SHA-256 (bounded memory). regularOnly refuses anything that is
// not a regular file.
Error sha256File(std::string_view path, std::string& hex, bool regularOnly = false);
std::string hmacSha256(std::string_view key, std::string_view data);  // 32 raw bytes
std::string hexEncode(std::string_view raw);

// ---- compression ----

// Raw Deflate at the default level (no zlib or gzip wrapper), streamed. One compressor
// serves stream after stream: reset() starts the next one.
class RawDeflater {
 public:
  RawDeflater();
  ~RawDeflater();
  RawDeflater(const RawDeflater&) = delete;
  RawDeflater& operator=(const RawDeflater&) = delete;
  Error reset();
  // Compresses data, ending the stream when finish is set; every chunk produced goes to sink.
  Error compress(std::string_view data, bool finish, const std::function<Error(std::string_view)>& sink);

 private:
  void* state_ = nullptr;
};

// CRC-32 (the zip and gzip checksum) of data, continuing from crc (0 to start).
std::uint32_t crc32Update(std::uint32_t crc, std::string_view data);

// ---- clock, environment, process ----

std::int64_t nowUnixNanos();
std::string getEnv(std::string_view name);  // empty when unset
bool hasEnv(std::string_view name);
std::string hostName();
Error workingDir(std::string& out);

// Writes text to a program's standard output stream and flushes it; a failed write gives
// "write /dev/stdout: <reason>" with the system's reason (broken pipe, bad file descriptor,
// no space left on device, ...) and leaves the stream usable for later calls.
Error writeStdout(std::ostream& out, std::string_view text);

// Prepares the process: UTF-8 console and arguments, broken pipes reported as write
// errors instead of ending the process. Returns the arguments after the program name.
std::vector<std::string> initProcess(int argc, char** argv);

}  // namespace platform
