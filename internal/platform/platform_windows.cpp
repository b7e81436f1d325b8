// Platform routines for Windows: the wide-character API with UTF-8 at the edges, so that
// every path, argument and environment value above this layer is UTF-8 as elsewhere.
#include "internal/platform/windows_util.h"
// windows.h first
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "internal/platform/compress.h"
#include "internal/platform/dirs.h"
#include "internal/platform/error.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/memory.h"
#include "internal/platform/paths.h"
#include "internal/platform/process.h"
#include "internal/platform/system.h"

// The C runtime's own splitting of the command line into wide arguments (msvcrt.dll).
extern "C" {
struct CrtStartupInfo {
  int newMode;
};
int __cdecl __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int expandWildcards, CrtStartupInfo* info);
}

// libgcrypt's Windows entropy gatherer reads a few values of the window system (cursor,
// focus, clipboard owner). Nothing here asks it for random numbers, yet importing user32.dll
// for them would make every program start connect to the window system, which under wine
// costs more than the rest of the start. These entries stand in for the imports and bind
// user32.dll on the first call instead.
namespace {

FARPROC user32(const char* name) {
  static HMODULE module = ::LoadLibraryW(L"user32.dll");
  return module ? ::GetProcAddress(module, name) : nullptr;
}

}  // namespace

#define TAVRIN_LAZY_USER32(Ret, Name, Params, Args)                                            \
  extern "C" Ret WINAPI tavrin_lazy_##Name Params {                                            \
    auto f = reinterpret_cast<Ret(WINAPI*) Params>(reinterpret_cast<void*>(user32(#Name)));    \
    return f ? f Args : Ret{};                                                                 \
  }                                                                                            \
  extern "C" void* tavrin_import_##Name __asm__("__imp_" #Name);                               \
  void* tavrin_import_##Name = reinterpret_cast<void*>(&tavrin_lazy_##Name);

TAVRIN_LAZY_USER32(HWND, GetActiveWindow, (), ())
TAVRIN_LAZY_USER32(HWND, GetCapture, (), ())
TAVRIN_LAZY_USER32(BOOL, GetCaretPos, (LPPOINT p), (p))
TAVRIN_LAZY_USER32(HWND, GetClipboardOwner, (), ())
TAVRIN_LAZY_USER32(HWND, GetClipboardViewer, (), ())
TAVRIN_LAZY_USER32(BOOL, GetCursorPos, (LPPOINT p), (p))
TAVRIN_LAZY_USER32(HWND, GetDesktopWindow, (), ())
TAVRIN_LAZY_USER32(HWND, GetFocus, (), ())
TAVRIN_LAZY_USER32(BOOL, GetInputState, (), ())
TAVRIN_LAZY_USER32(DWORD, GetMessagePos, (), ())
TAVRIN_LAZY_USER32(LONG, GetMessageTime, (), ())
TAVRIN_LAZY_USER32(HWND, GetOpenClipboardWindow, (), ())
TAVRIN_LAZY_USER32(HWINSTA, GetProcessWindowStation, (), ())

#undef TAVRIN_LAZY_USER32

namespace platform {

char separator() { return '\\'; }
bool isSeparator(char c) { return c == '\\' || c == '/'; }
bool hasPermissionBits() { return false; }

// Large pages on Windows need a privilege operators do not hold: the heap is left as it is.
void prepareHeap(std::size_t) {}
void adviseLargePages(void*, std::size_t) {}

// ---- text and error conversion ----

namespace win {

std::wstring widen(std::string_view s) {
  if (s.empty()) return std::wstring();
  int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string narrow(std::wstring_view w) {
  if (w.empty()) return std::string();
  int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::wstring widePath(std::string_view path) {
  // A path whose full form is past the classic length limit (a short relative one below a long
  // working directory too) needs the verbatim prefix, which in turn needs the full path the
  // system makes of it: backslashes only, no "." or ".." elements. (240: a directory made there
  // still has room for a short name below it.)
  std::wstring w = widen(path);
  // A verbatim path is read as the other forms are: either separator, "." and ".." taken out
  // (the system takes its names as they come, a "/" among them).
  if (w.rfind(L"\\\\?\\", 0) == 0) return widen(clean(path));
  if (w.rfind(L"\\\\.\\", 0) == 0) return w;  // a device path as it is
  if (w.size() < 240 && isAbs(path)) return w;
  DWORD n = ::GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return w;
  std::wstring full(n, L'\0');
  n = ::GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
  if (n == 0 || n >= full.size()) return w;
  full.resize(n);
  if (full.size() < 240) return w;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

int errnoFor(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK:
      return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    default:
      return 0;
  }
}

Error error(std::string_view op, std::string_view path, DWORD code) {
  if (int e = errnoFor(code)) return systemError(op, path, e);
  wchar_t* msg = nullptr;
  DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&msg), 0, nullptr);
  std::string reason = n ? narrow(std::wstring_view(msg, n)) : "error " + std::to_string(code);
  if (msg) ::LocalFree(msg);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ' || reason.back() == '.'))
    reason.pop_back();
  return opError(op, path, std::move(reason));
}

Error lastError(std::string_view op, std::string_view path) { return error(op, path, ::GetLastError()); }

}  // namespace win

namespace {

using win::lastError;
using win::narrow;
using win::widePath;
using win::widen;

}  // namespace

// The file system's own comparison: the names' UTF-16 forms, each character taken in upper
// case (not only the ASCII letters).
bool sameFileName(std::string_view a, std::string_view b) {
  if (a == b) return true;
  const std::wstring wa = widen(a), wb = widen(b);
  return ::CompareStringOrdinal(wa.data(), static_cast<int>(wa.size()), wb.data(), static_cast<int>(wb.size()),
                                TRUE) == CSTR_EQUAL;
}

namespace {

constexpr std::int64_t kUnixEpochTicks = 116444736000000000LL;  // 1601-01-01 to 1970-01-01, 100 ns

std::int64_t unixNanos(FILETIME ft) {
  std::int64_t ticks = (static_cast<std::int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return (ticks - kUnixEpochTicks) * 100;
}

FILETIME fileTime(std::int64_t unixNanos) {
  std::int64_t ticks = unixNanos / 100 + kUnixEpochTicks;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xffffffff);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
  return ft;
}

bool isLinkTag(DWORD tag) { return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT; }

FileType typeOf(DWORD attrs, DWORD reparseTag) {
  if ((attrs & FILE_ATTRIBUTE_REPARSE_POINT) && isLinkTag(reparseTag)) return FileType::Symlink;
  if (attrs & FILE_ATTRIBUTE_DIRECTORY) return FileType::Directory;
  if (attrs & FILE_ATTRIBUTE_DEVICE) return FileType::Other;
  return FileType::Regular;
}

// The mode reported where there are no permission bits: read-only or not.
std::uint32_t modeOf(DWORD attrs) {
  std::uint32_t m = (attrs & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  if (attrs & FILE_ATTRIBUTE_DIRECTORY) m |= 0111;
  return m;
}

class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  ~Handle() {
    if (ok()) ::CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool ok() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }

 private:
  HANDLE h_;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens a file or directory for querying its attributes (not its data).
HANDLE openForQuery(const std::wstring& w, bool followLinks) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return ::CreateFileW(w.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
}

Error fillFromHandle(HANDLE h, std::string_view op, std::string_view path, bool followLinks, FileInfo& out) {
  BY_HANDLE_FILE_INFORMATION bi;
  if (!::GetFileInformationByHandle(h, &bi)) {
    DWORD t = ::GetFileType(h);
    if (t == FILE_TYPE_CHAR || t == FILE_TYPE_PIPE) {
      out.type = FileType::Other;
      return {};
    }
    return lastError(op, path);
  }
  DWORD tag = 0;
  if (!followLinks && (bi.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    FILE_ATTRIBUTE_TAG_INFO ti;
    if (::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &ti, sizeof ti)) tag = ti.ReparseTag;
    else tag = IO_REPARSE_TAG_SYMLINK;
  }
  out.type = typeOf(followLinks ? (bi.dwFileAttributes & ~FILE_ATTRIBUTE_REPARSE_POINT) : bi.dwFileAttributes, tag);
  out.size = out.type == FileType::Regular ? (static_cast<std::int64_t>(bi.nFileSizeHigh) << 32) | bi.nFileSizeLow : 0;
  out.mtimeNanos = unixNanos(bi.ftLastWriteTime);
  out.mode = modeOf(bi.dwFileAttributes);
  if (::GetFileType(h) != FILE_TYPE_DISK) out.type = FileType::Other;
  if (out.type == FileType::Regular) {
    FILE_BASIC_INFO basic;
    if (::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) && basic.ChangeTime.QuadPart != 0) {
      FILETIME changed;
      changed.dwLowDateTime = basic.ChangeTime.LowPart;
      changed.dwHighDateTime = static_cast<DWORD>(basic.ChangeTime.HighPart);
      out.ctimeNanos = unixNanos(changed);
    }
  }
  out.device = bi.dwVolumeSerialNumber;
  out.inode = (static_cast<std::uint64_t>(bi.nFileIndexHigh) << 32) | bi.nFileIndexLow;
  sys::coarseTimes(out);
  return {};
}

Error statImpl(std::string_view path, FileInfo& out, bool followLinks) {
  out = FileInfo{};
  const char* op = followLinks ? "stat" : "lstat";
  if (path.empty()) return systemError(op, path, ENOENT);
  // A name the system would look up as another, or a ".." that would take away a name that is
  // not there, is refused: the path names nothing here, as it names nothing elsewhere.
  if (Error e = sys::refuseUnkeptNames(op, path)) return e;
  if (Error e = sys::refuseStepsBack(op, path)) return e;
  Handle h(openForQuery(widePath(path), followLinks));
  if (!h.ok()) return lastError(op, path);
  return fillFromHandle(h.get(), op, path, followLinks, out);
}

// Attributes of a name without following a final link; INVALID_FILE_ATTRIBUTES when absent.
DWORD attributesOf(std::string_view path) { return ::GetFileAttributesW(widePath(path).c_str()); }

HANDLE osHandle(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// Wraps a handle into a C runtime descriptor, which then owns it.
int toDescriptor(HANDLE h, int flags) {
  int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), flags | _O_BINARY);
  if (fd < 0) ::CloseHandle(h);
  return fd;
}

Error writeHandle(HANDLE h, std::string_view data, std::string_view path) {
  while (!data.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
    DWORD n = 0;
    if (!::WriteFile(h, data.data(), chunk, &n, nullptr)) return lastError("write", path);
    data.remove_prefix(n);
  }
  return {};
}

// Removes a name that is a file or a link; clears a read-only mark first when it is in the
// way, since the Unix systems let the owner of the directory remove such files too.
BOOL deleteName(const std::wstring& w) {
  if (::DeleteFileW(w.c_str())) return TRUE;
  DWORD err = ::GetLastError();
  DWORD attrs = ::GetFileAttributesW(w.c_str());
  if (err == ERROR_ACCESS_DENIED && attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY)) {
    ::SetFileAttributesW(w.c_str(), attrs & ~FILE_ATTRIBUTE_READONLY);
    if (::DeleteFileW(w.c_str())) return TRUE;
    err = ::GetLastError();
    ::SetFileAttributesW(w.c_str(), attrs);
  }
  ::SetLastError(err);
  return FALSE;
}

}  // namespace

// ---- file information ----

Error stat(std::string_view path, FileInfo& out) { return statImpl(path, out, true); }
Error lstat(std::string_view path, FileInfo& out) { return statImpl(path, out, false); }

bool sameFile(std::string_view a, std::string_view b) {
  // The system resolves each name as it would to open it (letter case, trailing blanks and
  // dots, short names, links), and the handles then tell the file itself.
  BY_HANDLE_FILE_INFORMATION ia, ib;
  auto identify = [](std::string_view path, BY_HANDLE_FILE_INFORMATION& info) {
    if (path.empty()) return false;
    Handle h(openForQuery(widePath(path), true));
    return h.ok() && ::GetFileInformationByHandle(h.get(), &info) != 0;
  };
  if (!identify(a, ia) || !identify(b, ib)) return false;
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
         ia.nFileIndexLow == ib.nFileIndexLow;
}

Error setModTime(std::string_view path, std::int64_t mtimeNanos) {
  Handle h(::CreateFileW(widePath(path).c_str(), FILE_WRITE_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.ok()) return lastError("chtimes", path);
  if (Error e = sys::change("utime", path)) return e;
  FILETIME ft = fileTime(mtimeNanos);
  if (!::SetFileTime(h.get(), nullptr, nullptr, &ft)) return lastError("chtimes", path);
  return {};
}

#ifdef TAVRIN_TEST_HOOKS
void sys::killSelf() {
  // The end may come a moment after the call returns (wine ends a process from its server): this
  // thread makes no further change meanwhile.
  ::TerminateProcess(::GetCurrentProcess(), 137);
  for (;;) ::Sleep(INFINITE);
}
#endif

Error sys::readDir(std::string_view dir, std::vector<DirEntry>& out) {
  out.clear();
  WIN32_FIND_DATAW fd;
  HANDLE h = ::FindFirstFileExW(widePath(join(dir, "*")).c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                                FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = ::GetLastError();
    FileInfo fi;
    if (err != ERROR_ACCESS_DENIED && !stat(dir, fi)) {
      if (!fi.isDir()) return systemError("open", dir, ENOTDIR);
      if (err == ERROR_FILE_NOT_FOUND || err == ERROR_NO_MORE_FILES) return {};  // an empty volume root
    }
    return win::error("open", dir, err);
  }
  DWORD err = 0;
  do {
    std::string name = narrow(fd.cFileName);
    if (name == "." || name == "..") continue;
    DirEntry de;
    de.name = std::move(name);
    de.type = typeOf(fd.dwFileAttributes, fd.dwReserved0);
    out.push_back(std::move(de));
  } while (::FindNextFileW(h, &fd));
  err = ::GetLastError();
  ::FindClose(h);
  if (err != ERROR_NO_MORE_FILES) {
    out.clear();
    return win::error("readdirent", dir, err);
  }
  return {};
}

// ---- reading ----

FileReader::~FileReader() { close(); }

void FileReader::close() {
  if (fd_ >= 0) ::_close(fd_);
  fd_ = -1;
  info_ = FileInfo{};
  size_ = -1;
  done_ = 0;
  shortRead_ = false;
}

// Windows closes a handle at a time.
void FileReader::closeInto(CloseBatch&) { close(); }

void CloseBatch::add(int fd) { ::_close(fd); }

void CloseBatch::flush() { fds_.clear(); }

Error FileReader::open(std::string_view path, bool regularOnly) {
  close();
  path_ = std::string(path);
  if (path.empty()) return systemError("open", path, ENOENT);
  if (Error e = sys::refuseUnkeptNames("open", path)) return e;
  // Backup semantics let a directory open too, so that it is reported as one.
  Handle h(::CreateFileW(widePath(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!h.ok()) return lastError("open", path);
  DWORD type = ::GetFileType(h.get());
  if (type == FILE_TYPE_DISK) {
    BY_HANDLE_FILE_INFORMATION bi;
    if (!::GetFileInformationByHandle(h.get(), &bi)) return lastError("stat", path);
    if (bi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return systemError("read", path, EISDIR);
  } else if (regularOnly) {
    return Error::make("read " + path_ + ": not a regular file");
  }
  int fd = toDescriptor(h.release(), _O_RDONLY);
  if (fd < 0) return systemError("open", path, errno);
  fd_ = fd;
  return {};
}

Error FileReader::read(char* buf, std::size_t n, std::size_t& got) {
  got = 0;
  if (atKnownEnd()) return {};
  DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
  DWORD r = 0;
  if (!::ReadFile(osHandle(fd_), buf, want, &r, nullptr)) {
    DWORD err = ::GetLastError();
    if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) return {};  // the writer is gone: the end
    return win::error("read", path_, err);
  }
  got = r;
  counted(want, got);
  return {};
}

// ---- writing ----

Error sys::createNew(const std::string& path, std::uint32_t, std::string_view name, int& fd) {
  fd = -1;
  if (Error e = change("create", name)) return e;
  // CREATE_NEW fails whenever the name exists; with FILE_FLAG_OPEN_REPARSE_POINT a link at the
  // name counts as existing instead of being followed. No permission bits here: the file gets
  // the directory's default access.
  HANDLE h = ::CreateFileW(widePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = ::GetLastError();
    // A directory at the name answers "access denied": it is there all the same.
    if (err == ERROR_ACCESS_DENIED && attributesOf(path) != INVALID_FILE_ATTRIBUTES) return systemError("open", name, EEXIST);
    return win::error("open", name, err);
  }
  fd = toDescriptor(h, _O_WRONLY);
  if (fd < 0) {
    const int err = errno;
    ::DeleteFileW(widePath(path).c_str());
    return systemError("open", name, err);
  }
  return {};
}

Error sys::writeAll(int fd, std::string_view data, std::string_view name) {
  if (!data.empty())
    if (Error e = change("write", name, data.size())) return e;
  return writeHandle(osHandle(fd), data, name);
}

Error sys::syncAndClose(int fd, std::string_view name) {
  Error e = change("sync", name);
  if (!e && !::FlushFileBuffers(osHandle(fd))) e = lastError("sync", name);
  if (::_close(fd) != 0 && !e) e = systemError("close", name, errno);
  return e;
}

void sys::closeFile(int fd) { ::_close(fd); }

// NTFS journals a rename's directory change itself; there is no directory handle to flush. It
// counts as a change all the same, so that a run makes the same changes here as elsewhere.
Error sys::syncDir(const std::string& dir) { return change("sync", dir); }

namespace {

// The path of the file open as h from its own name information (its path below the volume), on
// the volume of path: for a system whose final path of a file is bounded by the classic length
// limit (wine's is). False when the system gives no such information.
bool pathByName(HANDLE h, std::string_view path, std::string& out) {
  std::string abs;
  if (absPath(path, abs)) return false;
  if (abs.rfind("\\\\?\\UNC\\", 0) == 0) abs = "\\\\" + abs.substr(8);
  else if (abs.rfind("\\\\?\\", 0) == 0) abs = abs.substr(4);
  std::vector<unsigned char> buf(sizeof(FILE_NAME_INFO) + 32768 * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_NAME_INFO*>(buf.data());
  if (!::GetFileInformationByHandleEx(h, FileNameInfo, info, static_cast<DWORD>(buf.size()))) return false;
  const std::string below = narrow(std::wstring_view(info->FileName, info->FileNameLength / sizeof(wchar_t)));
  if (abs.size() >= 2 && abs[1] == ':') out = abs.substr(0, 2) + below;  // "C:" and "\dir\name"
  else if (abs.rfind("\\\\", 0) == 0) out = "\\" + below;             // "\\server\share\dir\name"
  else return false;
  return true;
}

}  // namespace

Error win::finalPath(HANDLE h, std::string_view path, std::string& out) {
  std::wstring buf(512, L'\0');
  for (;;) {
    DWORD n = ::GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) {
      const DWORD err = ::GetLastError();
      if (pathByName(h, path, out)) return {};
      return win::error("realpath", path, err);
    }
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(n + 1);
  }
  // The system answers in the verbatim form: \\?\C:\... or \\?\UNC\server\share\...
  std::wstring_view w(buf);
  if (w.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    out = "\\\\" + narrow(w.substr(8));
  } else if (w.rfind(L"\\\\?\\", 0) == 0) {
    out = narrow(w.substr(4));
  } else {
    out = narrow(w);
  }
  return {};
}

Error sys::realPath(std::string_view path, std::string& out) {
  Handle h(openForQuery(widePath(path), true));
  if (!h.ok()) return lastError("realpath", path);
  return win::finalPath(h.get(), path, out);
}

void sys::discard(const std::string& path) {
  if (change("remove", path)) return;
  ::DeleteFileW(widePath(path).c_str());
}

Error sys::moveReplacing(const std::string& from, const std::string& to) {
  std::wstring wfrom = widePath(from), wto = widePath(to);
  DWORD attrs = ::GetFileAttributesW(wto.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) && !(attrs & FILE_ATTRIBUTE_REPARSE_POINT))
    return systemError("open", to, EISDIR);
  if (Error e = change("rename", to)) return e;
  // A read-only mark on the old file would refuse the replacement; the Unix rename does not care.
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY))
    ::SetFileAttributesW(wto.c_str(), attrs & ~FILE_ATTRIBUTE_READONLY);
  // Another process (an indexer, a virus scanner) may hold the old file open for a moment.
  DWORD err = 0;
  for (int attempt = 0; attempt < 5; attempt++) {
    if (::MoveFileExW(wfrom.c_str(), wto.c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
    err = ::GetLastError();
    if (err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION) break;
    ::Sleep(10u << attempt);
  }
  return win::error("rename", from + " " + to, err);
}

Error sys::moveNoReplace(const std::string& from, const std::string& to) {
  if (Error e = change("rename", to)) return e;
  // Without MOVEFILE_REPLACE_EXISTING the move refuses any entry at the new name.
  if (::MoveFileExW(widePath(from).c_str(), widePath(to).c_str(), 0)) return {};
  DWORD err = ::GetLastError();
  if (attributesOf(to) != INVALID_FILE_ATTRIBUTES) return systemError("open", to, EEXIST);
  return win::error("rename", from + " " + to, err);
}

unsigned long sys::processId() { return ::GetCurrentProcessId(); }

Error mkdirAll(std::string_view path, std::uint32_t mode) {
  if (Error e = sys::refuseUnkeptNames("mkdir", path)) return e;
  if (Error e = sys::refuseStepsBack("mkdir", path)) return e;
  std::string p = clean(path);
  if (Error e = sys::refuseDeviceName("mkdir", p)) return e;
  FileInfo fi;
  if (!stat(p, fi)) {
    if (fi.isDir()) return {};
    return systemError("mkdir", path, ENOTDIR);
  }
  std::string parent = dirName(p);
  if (parent != p && parent != ".")
    if (Error e = mkdirAll(parent, mode)) return e;
  if (Error e = sys::change("mkdir", path)) return e;
  if (!::CreateDirectoryW(widePath(p).c_str(), nullptr)) {
    DWORD err = ::GetLastError();
    if (err == ERROR_ALREADY_EXISTS && !stat(p, fi) && fi.isDir()) return {};
    if (err == ERROR_ALREADY_EXISTS) return systemError("mkdir", path, ENOTDIR);
    return win::error("mkdir", path, err);
  }
  return {};
}

Error mkdirNew(std::string_view path, std::uint32_t) {
  if (Error e = sys::refuseUnkeptNames("mkdir", path)) return e;
  if (Error e = sys::refuseStepsBack("mkdir", path)) return e;
  if (Error e = sys::refuseDeviceName("mkdir", path)) return e;
  if (Error e = sys::change("mkdir", path)) return e;
  if (!::CreateDirectoryW(widePath(path).c_str(), nullptr)) {
    const DWORD err = ::GetLastError();
    if (err == ERROR_ALREADY_EXISTS) return systemError("mkdir", path, EEXIST);
    return win::error("mkdir", path, err);
  }
  return {};
}

FileLock::~FileLock() { release(); }

Error FileLock::tryLock(std::string_view path, bool& taken) {
  release();
  taken = false;
  // Opened with no sharing at all, no other handle to the file can exist while this one
  // does; the system closes it when the process ends however it ends, and the file goes
  // with the handle. A link at the name is opened as itself, never followed.
  if (Error e = sys::change("create", path)) return e;
  HANDLE h = ::CreateFileW(widePath(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    if (err == ERROR_SHARING_VIOLATION) return {};
    return win::error("open", path, err);
  }
  BY_HANDLE_FILE_INFORMATION bi{};
  if (!::GetFileInformationByHandle(h, &bi) || ::GetFileType(h) != FILE_TYPE_DISK ||
      (bi.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    ::CloseHandle(h);
    if (bi.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return linkRefused(path, false);
    return Error::make("open " + std::string(path) + ": not a regular file");
  }
  held_ = reinterpret_cast<std::intptr_t>(h);
  path_ = std::string(path);
  taken = true;
  return {};
}

Error FileLock::tryLock(const Dir& dir, std::string_view name, bool& taken) {
  // The lock file goes with its handle, never by a name looked up again: the path is enough.
  taken = false;
  if (!isEntryName(name)) return sys::notName("open", dir, name);
  return tryLock(dir.pathOf(name), taken);
}

void FileLock::release() {
  if (held_ == -1) return;
  // The file goes with the handle, whatever happens here: a failure of its removal made for a
  // test (counted like the removal elsewhere) cannot keep it.
  (void)sys::change("remove", path_);
  ::CloseHandle(reinterpret_cast<HANDLE>(held_));
  held_ = -1;
}

Error removeFile(std::string_view path) {
  std::wstring w = widePath(path);
  DWORD attrs = ::GetFileAttributesW(w.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return lastError("remove", path);
  if (Error e = sys::change("remove", path)) return e;
  // A directory, or a link to one, goes with RemoveDirectory; anything else with DeleteFile.
  BOOL ok = (attrs & FILE_ATTRIBUTE_DIRECTORY) ? ::RemoveDirectoryW(w.c_str()) : deleteName(w);
  if (!ok) return lastError("remove", path);
  return {};
}

Error sys::removeDir(std::string_view path) {
  if (Error e = change("remove", path)) return e;
  if (!::RemoveDirectoryW(widePath(path).c_str())) return lastError("remove", path);
  return {};
}

Error chmod(std::string_view path, std::uint32_t mode) {
  // Only the owner's write bit has a counterpart: the read-only attribute.
  std::wstring w = widePath(path);
  DWORD attrs = ::GetFileAttributesW(w.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return lastError("chmod", path);
  if (Error e = sys::change("chmod", path)) return e;
  DWORD want = (mode & 0200) ? (attrs & ~FILE_ATTRIBUTE_READONLY) : (attrs | FILE_ATTRIBUTE_READONLY);
  if (want != attrs && !::SetFileAttributesW(w.c_str(), want)) return lastError("chmod", path);
  return {};
}

Error makeSymlink(std::string_view target, std::string_view link) {
  DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  std::string resolved = isAbs(target) ? std::string(target) : join(dirName(link), target);
  DWORD attrs = attributesOf(resolved);
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
  if (Error e = sys::change("symlink", link)) return e;
  if (!::CreateSymbolicLinkW(widePath(link).c_str(), widen(fromSlash(target)).c_str(), flags))
    return lastError("symlink", link);
  // Some systems report success without making a link; only a real one counts.
  FileInfo fi;
  if (lstat(link, fi) || fi.type != FileType::Symlink) {
    (void)removeFile(link);  // whatever was made in its place goes; the refusal is what counts
    return Error::make("symlink " + std::string(link) + ": links are not supported here");
  }
  return {};
}

// ---- for the directory handles (dirs_windows.cpp) ----

namespace win {

Error infoOf(HANDLE h, std::string_view op, std::string_view path, bool followLinks, FileInfo& out) {
  out = FileInfo{};
  return fillFromHandle(h, op, path, followLinks, out);
}
Error setModTime(HANDLE h, std::string_view path, std::int64_t mtimeNanos) {
  if (Error e = sys::change("utime", path)) return e;
  FILETIME ft = fileTime(mtimeNanos);
  if (!::SetFileTime(h, nullptr, nullptr, &ft)) return lastError("chtimes", path);
  return {};
}
FileType entryType(DWORD attrs, DWORD reparseTag) { return typeOf(attrs, reparseTag); }
HANDLE handleOf(int fd) { return osHandle(fd); }
int descriptorOf(HANDLE h, int flags) { return toDescriptor(h, flags); }

}  // namespace win

// ---- clock, environment, process ----

std::int64_t nowUnixNanos() {
  FILETIME ft;
  ::GetSystemTimePreciseAsFileTime(&ft);
  return unixNanos(ft) + sys::clockAhead();
}

std::string getEnv(std::string_view name) {
  std::wstring w = widen(name);
  std::wstring buf(256, L'\0');
  for (;;) {
    DWORD n = ::GetEnvironmentVariableW(w.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::string();
    if (n < buf.size()) return narrow(std::wstring_view(buf.data(), n));
    buf.resize(n);
  }
}

bool hasEnv(std::string_view name) {
  std::wstring w = widen(name);
  wchar_t c;
  ::SetLastError(ERROR_SUCCESS);
  DWORD n = ::GetEnvironmentVariableW(w.c_str(), &c, 1);
  return n != 0 || ::GetLastError() != ERROR_ENVVAR_NOT_FOUND;
}

std::string hostName() {
  wchar_t buf[256];
  DWORD n = 256;
  if (!::GetComputerNameExW(ComputerNamePhysicalDnsHostname, buf, &n)) return "";
  return narrow(std::wstring_view(buf, n));
}

std::string sys::driveFolder(char letter) {
  // The system's full path of a bare drive is that drive's current folder for this process.
  const wchar_t drive[] = {static_cast<wchar_t>(static_cast<unsigned char>(letter)), L':', L'\0'};
  DWORD n = ::GetFullPathNameW(drive, 0, nullptr, nullptr);
  if (n == 0) return {};
  std::wstring buf(n, L'\0');
  n = ::GetFullPathNameW(drive, n, buf.data(), nullptr);
  if (n == 0 || n >= buf.size()) return {};
  buf.resize(n);
  return narrow(buf);
}

Error workingDir(std::string& out) {
  DWORD n = ::GetCurrentDirectoryW(0, nullptr);
  std::wstring buf(n, L'\0');
  n = ::GetCurrentDirectoryW(n, buf.data());
  if (n == 0) return lastError("getwd", "");
  buf.resize(n);
  out = narrow(buf);
  return {};
}

std::vector<std::string> initProcess(int argc, char** argv) {
  (void)argc;
  (void)argv;
  // The console shows UTF-8, and "\n" stays "\n": the output is byte for byte what the
  // Unix build writes.
  ::SetConsoleOutputCP(CP_UTF8);
  std::fflush(stdout);
  std::fflush(stderr);
  ::_setmode(::_fileno(stdin), _O_BINARY);
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
  // The narrow argv is in the ANSI code page; the C runtime's wide arguments, split by the
  // same rules, have every character.
  std::vector<std::string> args;
  int n = 0;
  wchar_t** wargv = nullptr;
  wchar_t** wenv = nullptr;
  CrtStartupInfo info{0};
  if (::__wgetmainargs(&n, &wargv, &wenv, 0, &info) != 0 || !wargv) {
    for (int i = 1; i < argc; i++) args.emplace_back(argv[i]);
    return args;
  }
  for (int i = 1; i < n; i++) args.push_back(narrow(wargv[i]));
  return args;
}

}  // namespace platform
