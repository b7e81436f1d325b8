// Directories held open, on Windows: handles that never follow a reparse point at the name
// they open (FILE_OPEN_REPARSE_POINT, and what was opened checked on the handle), names opened
// relative to a directory handle (NtCreateFile with a root directory), and renames and
// removals through the handle of what they move (SetFileInformationByHandle).
#include "internal/platform/windows_util.h"
// windows.h first
#include <fcntl.h>
#include <io.h>
#include <winternl.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "internal/platform/dirs.h"
#include "internal/platform/paths.h"
#include "internal/platform/system.h"

#ifndef FILE_OPEN
#define FILE_OPEN 0x00000001
#endif
#ifndef FILE_CREATE
#define FILE_CREATE 0x00000002
#endif
#ifndef FILE_DIRECTORY_FILE
#define FILE_DIRECTORY_FILE 0x00000001
#endif
#ifndef FILE_SEQUENTIAL_ONLY
#define FILE_SEQUENTIAL_ONLY 0x00000004
#endif
#ifndef FILE_SYNCHRONOUS_IO_NONALERT
#define FILE_SYNCHRONOUS_IO_NONALERT 0x00000020
#endif
#ifndef FILE_NON_DIRECTORY_FILE
#define FILE_NON_DIRECTORY_FILE 0x00000040
#endif
#ifndef FILE_DELETE_ON_CLOSE
#define FILE_DELETE_ON_CLOSE 0x00001000
#endif
#ifndef FILE_OPEN_FOR_BACKUP_INTENT
#define FILE_OPEN_FOR_BACKUP_INTENT 0x00004000
#endif
#ifndef FILE_OPEN_REPARSE_POINT
#define FILE_OPEN_REPARSE_POINT 0x00200000
#endif
#ifndef OBJ_CASE_INSENSITIVE
#define OBJ_CASE_INSENSITIVE 0x00000040
#endif

namespace platform {

namespace {

using win::widen;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr ACCESS_MASK kDirAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
// A directory held for finding names in it alone (Dir::openSearch): no listing asked for.
constexpr ACCESS_MASK kSearchAccess = FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

HANDLE handleOf(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

using NtCreateFileFn = LONG(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG,
                                    ULONG, ULONG, ULONG, PVOID, ULONG);
using StatusToErrorFn = ULONG(NTAPI*)(LONG);
using NtSetInformationFileFn = LONG(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
using NtQueryDirectoryFileFn = LONG(NTAPI*)(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG, BOOLEAN,
                                            PUNICODE_STRING, BOOLEAN);
constexpr ULONG kFileRenameInformation = 10;
constexpr ULONG kFileIdBothDirectoryInformation = 37;
constexpr LONG kStatusNoMoreFiles = static_cast<LONG>(0x80000006);
constexpr LONG kStatusNoSuchFile = static_cast<LONG>(0xC000000F);

// The system's rename request: the new name relative to RootDirectory, as the file system
// takes it (the Windows wrapper of the same call would first make it a full path).
struct RenameRequest {
  BOOLEAN ReplaceIfExists;
  HANDLE RootDirectory;
  ULONG FileNameLength;
  WCHAR FileName[1];
};

FARPROC ntdll(const char* name) {
  static HMODULE module = ::GetModuleHandleW(L"ntdll.dll");
  return module ? ::GetProcAddress(module, name) : nullptr;
}

// A name as the Windows path functions take it: trailing dots and blanks dropped, so that a
// name reaches through a held directory what it reaches in a path.
std::string_view win32Name(std::string_view name) {
  std::size_t n = name.size();
  while (n > 0 && (name[n - 1] == '.' || name[n - 1] == ' ')) n--;
  return n == 0 ? name : name.substr(0, n);
}

ULONG errorOf(LONG status) {
  static const auto toError = reinterpret_cast<StatusToErrorFn>(reinterpret_cast<void*>(ntdll("RtlNtStatusToDosError")));
  return toError ? toError(status) : ERROR_GEN_FAILURE;
}

// Opens name (one component) relative to the directory dir, never following a reparse point
// at it unless follow. Returns 0 or the Windows error code.
DWORD openAt(HANDLE dir, std::string_view name, ACCESS_MASK access, ULONG share, ULONG disposition, ULONG options,
             bool follow, HANDLE& out) {
  static const auto create = reinterpret_cast<NtCreateFileFn>(reinterpret_cast<void*>(ntdll("NtCreateFile")));
  out = INVALID_HANDLE_VALUE;
  if (create == nullptr) return ERROR_CALL_NOT_IMPLEMENTED;
  std::wstring w = widen(win32Name(name));
  UNICODE_STRING us;
  us.Buffer = w.data();
  us.Length = us.MaximumLength = static_cast<USHORT>(w.size() * sizeof(wchar_t));
  OBJECT_ATTRIBUTES oa;
  std::memset(&oa, 0, sizeof oa);
  oa.Length = sizeof oa;
  oa.RootDirectory = dir;
  oa.ObjectName = &us;
  oa.Attributes = OBJ_CASE_INSENSITIVE;
  IO_STATUS_BLOCK io;
  std::memset(&io, 0, sizeof io);
  HANDLE h = nullptr;
  const LONG status = create(&h, access | SYNCHRONIZE, &oa, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share, disposition,
                             options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT |
                                 (follow ? 0 : FILE_OPEN_REPARSE_POINT),
                             nullptr, 0);
  if (status < 0) return errorOf(status);
  out = h;
  return 0;
}

// The attributes of an open handle, reparse point included.
bool attributesOf(HANDLE h, DWORD& attrs) {
  FILE_ATTRIBUTE_TAG_INFO ti;
  if (!::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &ti, sizeof ti)) return false;
  attrs = ti.FileAttributes;
  return true;
}

// A handle that must be a real directory (not a reparse point of any kind): kept, or closed. A
// failure names name in the held directory in, or (without one) name itself.
Error checkDirectory(HANDLE h, bool reparseAllowed, const Dir* in, std::string_view name, std::intptr_t& out) {
  auto shown = [&] { return in != nullptr ? in->pathOf(name) : std::string(name); };
  DWORD attrs = 0;
  if (!attributesOf(h, attrs)) {
    const Error e = win::lastError("open", shown());
    ::CloseHandle(h);
    return e;
  }
  if (!reparseAllowed && (attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
    ::CloseHandle(h);
    return linkRefused(shown());
  }
  if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) {
    ::CloseHandle(h);
    return opError("open", shown(), "not a directory");
  }
  out = reinterpret_cast<std::intptr_t>(h);
  return {};
}

}  // namespace

Error sys::openDirPath(std::string_view path, bool follow, std::intptr_t& out, bool search) {
  if (path.empty()) return systemError("open", path, ENOENT);
  if (Error e = sys::refuseUnkeptNames("open", path)) return e;
  HANDLE h = ::CreateFileW(win::widePath(path).c_str(), search ? kSearchAccess : kDirAccess, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
  if (h == INVALID_HANDLE_VALUE) return win::lastError("open", path);
  return checkDirectory(h, follow, nullptr, path, out);
}

namespace {

// Sets or clears the read-only mark through a handle opened with FILE_WRITE_ATTRIBUTES.
bool setReadOnly(HANDLE h, bool readOnly) {
  FILE_BASIC_INFO bi;
  if (!::GetFileInformationByHandleEx(h, FileBasicInfo, &bi, sizeof bi)) return false;
  DWORD attrs = readOnly ? (bi.FileAttributes | FILE_ATTRIBUTE_READONLY) : (bi.FileAttributes & ~FILE_ATTRIBUTE_READONLY);
  if (attrs == bi.FileAttributes) return true;
  FILE_BASIC_INFO set;
  std::memset(&set, 0, sizeof set);  // zero times: left as they are
  set.FileAttributes = attrs ? attrs : FILE_ATTRIBUTE_NORMAL;
  return ::SetFileInformationByHandle(h, FileBasicInfo, &set, sizeof set) != 0;
}

// Removes what h is open as (opened with DELETE and FILE_WRITE_ATTRIBUTES): the read-only mark
// goes first, as the Unix systems let the directory's owner remove such files too.
bool deleteByHandle(HANDLE h) {
  FILE_DISPOSITION_INFO di;
  di.DeleteFile = TRUE;
  if (::SetFileInformationByHandle(h, FileDispositionInfo, &di, sizeof di)) return true;
  const DWORD err = ::GetLastError();
  if (err != ERROR_ACCESS_DENIED || !setReadOnly(h, false)) {
    ::SetLastError(err);
    return false;
  }
  return ::SetFileInformationByHandle(h, FileDispositionInfo, &di, sizeof di) != 0;
}

// Gives the file or directory open as h (with DELETE) the name to in the directory dest.
bool renameByHandle(HANDLE h, HANDLE dest, std::string_view to, bool replace) {
  static const auto set =
      reinterpret_cast<NtSetInformationFileFn>(reinterpret_cast<void*>(ntdll("NtSetInformationFile")));
  if (set == nullptr) {
    ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return false;
  }
  const std::wstring w = widen(win32Name(to));
  std::vector<unsigned char> buf(sizeof(RenameRequest) + (w.size() + 1) * sizeof(wchar_t), 0);
  auto* ri = reinterpret_cast<RenameRequest*>(buf.data());
  ri->ReplaceIfExists = replace ? TRUE : FALSE;
  ri->RootDirectory = dest;
  ri->FileNameLength = static_cast<ULONG>(w.size() * sizeof(wchar_t));
  std::memcpy(ri->FileName, w.data(), w.size() * sizeof(wchar_t));
  IO_STATUS_BLOCK io;
  std::memset(&io, 0, sizeof io);
  const LONG status = set(h, &io, ri, static_cast<ULONG>(buf.size()), kFileRenameInformation);
  if (status < 0) {
    ::SetLastError(errorOf(status));
    return false;
  }
  return true;
}

// Before a replacing move to name in dest: a directory there is never replaced, and a
// read-only mark on a file there would refuse the replacement (the Unix rename does not care).
Error clearForReplace(HANDLE dest, std::string_view to, const std::string& shown) {
  HANDLE h = INVALID_HANDLE_VALUE;
  if (openAt(dest, to, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll, FILE_OPEN, 0, false, h) != 0) return {};
  DWORD attrs = 0;
  const bool known = attributesOf(h, attrs);
  if (known && (attrs & FILE_ATTRIBUTE_DIRECTORY) && !(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
    ::CloseHandle(h);
    return systemError("open", shown, EISDIR);
  }
  if (known && (attrs & FILE_ATTRIBUTE_READONLY)) setReadOnly(h, false);
  ::CloseHandle(h);
  return {};
}

Error moveAt(const Dir& from, std::string_view name, const Dir& dest, std::string_view to, bool replace) {
  const std::string shown = dest.pathOf(to);
  if (!isEntryName(name)) return sys::notName("rename", from, name);
  if (!isEntryName(to)) return sys::notName("rename", dest, to);
  if (Error e = sys::refuseDeviceName("rename", dest, to)) return e;
  // A failed move names both ends: "rename <from> <to>: <reason>".
  const std::string both = from.pathOf(name) + " " + shown;
  HANDLE h = INVALID_HANDLE_VALUE;
  if (DWORD err = openAt(handleOf(from.handle()), name, DELETE | FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, 0, false, h))
    return win::error(err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? "open" : "rename",
                      err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ? from.pathOf(name) : both, err);
  if (Error e = sys::change("rename", shown)) {
    ::CloseHandle(h);
    return e;
  }
  if (replace) {
    if (Error e = clearForReplace(handleOf(dest.handle()), to, shown)) {
      ::CloseHandle(h);
      return e;
    }
  }
  const bool ok = renameByHandle(h, handleOf(dest.handle()), to, replace);
  const DWORD err = ::GetLastError();
  ::CloseHandle(h);
  if (ok) return {};
  return win::error("rename", both, err);
}

}  // namespace

std::intptr_t sys::duplicateHandle(std::intptr_t dir) {
  HANDLE out = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), handleOf(dir), ::GetCurrentProcess(), &out, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
    return -1;
  return reinterpret_cast<std::intptr_t>(out);
}

void sys::closeHandle(std::intptr_t dir) { ::CloseHandle(handleOf(dir)); }

Error Dir::openChild(std::string_view name, Dir& out, bool search, bool follow) const {
  if (!isEntryName(name)) return sys::notName("open", *this, name);
  HANDLE h = INVALID_HANDLE_VALUE;
  if (DWORD err = openAt(handleOf(h_), name, search ? kSearchAccess : kDirAccess, kShareAll, FILE_OPEN, 0, follow, h)) {
    if (err == ERROR_DIRECTORY) return opError("open", pathOf(name), "not a directory");
    return win::error("open", pathOf(name), err);
  }
  std::intptr_t held = -1;
  if (Error e = checkDirectory(h, follow, this, name, held)) return e;
  out.hold(held, *this, name);
  return {};
}

namespace {

// The reparse data of a symbolic link or a junction, as FSCTL_GET_REPARSE_POINT gives it.
struct ReparseHead {
  ULONG tag;
  USHORT dataLength;
  USHORT reserved;
  USHORT substituteOffset;
  USHORT substituteLength;
  USHORT printOffset;
  USHORT printLength;
};
constexpr DWORD kGetReparsePoint = 0x000900A8;  // FSCTL_GET_REPARSE_POINT

// A link's target as its substitute name gives it, the system's prefixes dropped ("\??\C:\x"
// is "C:\x", "\??\UNC\host\share" is "\\host\share").
std::string plainTarget(std::string text) {
  if (text.rfind("\\??\\UNC\\", 0) == 0) return "\\\\" + text.substr(8);
  if (text.rfind("\\??\\", 0) == 0 || text.rfind("\\\\?\\", 0) == 0) return text.substr(4);
  return text;
}

}  // namespace

Error Dir::readLink(std::string_view name, std::string& text) const {
  text.clear();
  if (!isEntryName(name)) return sys::notName("readlink", *this, name);
  HANDLE h = INVALID_HANDLE_VALUE;
  if (DWORD err = openAt(handleOf(h_), name, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, 0, false, h))
    return win::error("readlink", pathOf(name), err);
  std::vector<unsigned char> buf(16 * 1024 + sizeof(ReparseHead));
  DWORD got = 0;
  const BOOL ok = ::DeviceIoControl(h, kGetReparsePoint, nullptr, 0, buf.data(), static_cast<DWORD>(buf.size()), &got,
                                    nullptr);
  const DWORD err = ::GetLastError();
  ::CloseHandle(h);
  if (!ok) return win::error("readlink", pathOf(name), err);
  ReparseHead head;
  if (got < sizeof head) return opError("readlink", pathOf(name), "not a link");
  std::memcpy(&head, buf.data(), sizeof head);
  std::size_t names = sizeof head;  // a junction's names follow the head
  if (head.tag == IO_REPARSE_TAG_SYMLINK) {
    names += sizeof(ULONG);         // a symbolic link's flags come first
  } else if (head.tag != IO_REPARSE_TAG_MOUNT_POINT) {
    return opError("readlink", pathOf(name), "not a link");
  }
  const auto nameAt = [&](USHORT offset, USHORT length, std::wstring& out) {
    if (names + offset + length > got || length % sizeof(wchar_t) != 0) return false;
    out.resize(length / sizeof(wchar_t));
    std::memcpy(out.data(), buf.data() + names + offset, length);
    return true;
  };
  std::wstring target;
  if (!nameAt(head.substituteOffset, head.substituteLength, target) || target.empty())
    if (!nameAt(head.printOffset, head.printLength, target) || target.empty())
      return opError("readlink", pathOf(name), "the link names nothing");
  text = plainTarget(win::narrow(target));
  return {};
}

Error Dir::openParent(Dir& out) const {
  const std::string shown = path() + separator() + "..";
  // The folder above the one the handle is open as, by its final path: the same folder whatever
  // path this one was opened by (a junction on the way leads to the real one).
  std::string real;
  if (Error e = win::finalPath(handleOf(h_), path(), real)) return e;
  const std::string up = dirName(real);
  std::intptr_t h = -1;
  if (Error e = sys::openDirPath(up == real ? real : up, true, h, true)) return e;
  out.close();
  out.h_ = h;
  out.name_ = topName(shown);
  return {};
}

Error Dir::reopen(Dir& out) const {
  out.close();
  HANDLE h = INVALID_HANDLE_VALUE;
  if (DWORD err = openAt(handleOf(h_), "", kDirAccess, kShareAll, FILE_OPEN, FILE_DIRECTORY_FILE, false, h))
    return win::error("open", path(), err);
  out.h_ = reinterpret_cast<std::intptr_t>(h);
  out.name_ = name_;
  return {};
}

Error Dir::sync() const {
  const std::string shown = path();
  if (Error e = sys::change("sync", shown)) return e;
  // A directory is flushed through a handle that may write it; where the file system refuses
  // one, its own journal keeps the renames in order and there is nothing more a program can do.
  HANDLE w = ::ReOpenFile(handleOf(h_), GENERIC_WRITE, kShareAll, FILE_FLAG_BACKUP_SEMANTICS);
  if (w == INVALID_HANDLE_VALUE) return {};
  ::FlushFileBuffers(w);
  ::CloseHandle(w);
  return {};
}

Error Dir::makeDir(std::string_view name, std::uint32_t) const {
  if (!isEntryName(name)) return sys::notName("mkdir", *this, name);
  if (Error e = sys::refuseDeviceName("mkdir", *this, name)) return e;
  if (Error e = sys::change("mkdir", pathOf(name))) return e;
  HANDLE h = INVALID_HANDLE_VALUE;
  if (DWORD err = openAt(handleOf(h_), name, FILE_LIST_DIRECTORY, kShareAll, FILE_CREATE, FILE_DIRECTORY_FILE, false, h))
    return win::error("mkdir", pathOf(name), err);
  ::CloseHandle(h);
  return {};
}

namespace {

Error statAt(const Dir& dir, std::string_view name, bool follow, FileInfo& out) {
  out = FileInfo{};
  const char* op = follow ? "stat" : "lstat";
  if (!isEntryName(name)) return sys::notName(op, dir, name);
  HANDLE h = INVALID_HANDLE_VALUE;
  if (DWORD err = openAt(handleOf(dir.handle()), name, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, 0, follow, h))
    return win::error(op, dir.pathOf(name), err);
  Error e = win::infoOf(h, op, dir.pathOf(name), follow, out);
  ::CloseHandle(h);
  return e;
}

}  // namespace

Error Dir::stat(std::string_view name, FileInfo& out) const { return statAt(*this, name, false, out); }
Error Dir::statFollow(std::string_view name, FileInfo& out) const { return statAt(*this, name, true, out); }

Error fileSystemNow(const Dir& dir, FileInfo& out) {
  out = FileInfo{};
  if (!dir.isOpen()) return opError("open", dir.path(), "directory not open");
  // (removed by the system when its handle is closed, or when the process ends)
  const std::string tmp = baseName(tempNameFor(dir.pathOf(kClockFileBase)));
  const std::string shown = dir.pathOf(tmp);
  if (Error e = sys::change("create", dir.path())) return e;  // (as on other systems: the folder's)
  HANDLE h = INVALID_HANDLE_VALUE;
  if (DWORD err = openAt(handleOf(dir.handle()), tmp, GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES, 0, FILE_CREATE,
                         FILE_NON_DIRECTORY_FILE | FILE_DELETE_ON_CLOSE, false, h))
    return win::error("open", shown, err);
  Error e = win::infoOf(h, "stat", shown, false, out);
  ::CloseHandle(h);
  return e;
}

Error Dir::list(std::vector<DirEntry>& out) const {
  out.clear();
  static const auto query =
      reinterpret_cast<NtQueryDirectoryFileFn>(reinterpret_cast<void*>(ntdll("NtQueryDirectoryFile")));
  if (query == nullptr) return win::error("readdirent", path(), ERROR_CALL_NOT_IMPLEMENTED);
  // A handle of its own to the same directory (an empty name relative to this one): a listing
  // starts afresh, with nothing a listing through another handle left behind.
  HANDLE fresh = INVALID_HANDLE_VALUE;
  if (DWORD err = openAt(handleOf(h_), "", FILE_LIST_DIRECTORY, kShareAll, FILE_OPEN, FILE_DIRECTORY_FILE, false, fresh))
    return win::error("open", path(), err);
  struct Closer {
    HANDLE h;
    ~Closer() { ::CloseHandle(h); }
  } closer{fresh};
  std::vector<unsigned char> buf(64 * 1024);
  bool first = true;
  for (;;) {
    IO_STATUS_BLOCK io;
    std::memset(&io, 0, sizeof io);
    const LONG status = query(fresh, nullptr, nullptr, nullptr, &io, buf.data(), static_cast<ULONG>(buf.size()),
                              kFileIdBothDirectoryInformation, FALSE, nullptr, first ? TRUE : FALSE);
    if (status == kStatusNoMoreFiles || (first && status == kStatusNoSuchFile)) break;
    if (status < 0) {
      out.clear();
      return win::error("readdirent", path(), errorOf(status));
    }
    first = false;
    std::size_t at = 0;
    for (;;) {
      const auto* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buf.data() + at);
      const std::string name = win::narrow(std::wstring_view(e->FileName, e->FileNameLength / sizeof(wchar_t)));
      if (name != "." && name != "..") {
        DirEntry de;
        de.name = name;
        // For a reparse point the extended-attribute size holds its tag.
        de.type = win::entryType(e->FileAttributes, (e->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? e->EaSize : 0);
        out.push_back(std::move(de));
      }
      if (e->NextEntryOffset == 0) break;
      at += e->NextEntryOffset;
    }
  }
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return {};
}

Error Dir::keepsName(std::string_view name, bool& kept) const {
  kept = false;
  if (!isEntryName(name)) return sys::notName("readdirent", *this, name);
  const std::wstring w = widen(name);
  // The query reads these as wildcards; no name Windows keeps holds one.
  if (w.find_first_of(L"*?<>\"") != std::wstring::npos) return {};
  static const auto query =
      reinterpret_cast<NtQueryDirectoryFileFn>(reinterpret_cast<void*>(ntdll("NtQueryDirectoryFile")));
  if (query == nullptr) return win::error("readdirent", pathOf(name), ERROR_CALL_NOT_IMPLEMENTED);
  // A handle of its own, as for a listing: the name given to a query holds for its handle's life.
  HANDLE fresh = INVALID_HANDLE_VALUE;
  if (DWORD err = openAt(handleOf(h_), "", FILE_LIST_DIRECTORY, kShareAll, FILE_OPEN, FILE_DIRECTORY_FILE, false, fresh))
    return win::error("open", path(), err);
  UNICODE_STRING filter;
  std::wstring asked = w;
  filter.Buffer = asked.data();
  filter.Length = filter.MaximumLength = static_cast<USHORT>(asked.size() * sizeof(wchar_t));
  // Room for one entry of the longest name a directory keeps.
  std::vector<unsigned char> buf(sizeof(FILE_ID_BOTH_DIR_INFO) + 1024 * sizeof(wchar_t));
  IO_STATUS_BLOCK io;
  std::memset(&io, 0, sizeof io);
  const LONG status = query(fresh, nullptr, nullptr, nullptr, &io, buf.data(), static_cast<ULONG>(buf.size()),
                            kFileIdBothDirectoryInformation, TRUE, &filter, TRUE);
  ::CloseHandle(fresh);
  if (status == kStatusNoSuchFile || status == kStatusNoMoreFiles) return {};  // no entry of that name
  if (status < 0) return win::error("readdirent", pathOf(name), errorOf(status));
  const auto* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buf.data());
  kept = std::wstring_view(e->FileName, e->FileNameLength / sizeof(wchar_t)) == w;
  return {};
}

Error Dir::remove(std::string_view name) const {
  if (!isEntryName(name)) return sys::notName("remove", *this, name);
  HANDLE h = INVALID_HANDLE_VALUE;
  if (DWORD err = openAt(handleOf(h_), name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll, FILE_OPEN,
                         0, false, h))
    return win::error("remove", pathOf(name), err);
  if (Error e = sys::change("remove", pathOf(name))) {
    ::CloseHandle(h);
    return e;
  }
  const bool ok = deleteByHandle(h);
  const DWORD err = ::GetLastError();
  ::CloseHandle(h);
  if (!ok) return win::error("remove", pathOf(name), err);
  return {};
}

Error Dir::removeIfSame(std::string_view name, const FileInfo& seen) const {
  if (!isEntryName(name)) return sys::notName("remove", *this, name);
  // Opened (never through a reparse point), checked and removed through one handle: what is
  // removed is what was checked. A directory's removal takes it only while it is empty.
  HANDLE h = INVALID_HANDLE_VALUE;
  if (DWORD err = openAt(handleOf(h_), name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll, FILE_OPEN,
                         0, false, h))
    return win::error("remove", pathOf(name), err);
  FileInfo now;
  Error e = win::infoOf(h, "remove", pathOf(name), false, now);
  if (!e && !now.sameEntry(seen)) e = sys::notTheSame(pathOf(name));
  if (!e) e = sys::change("remove", pathOf(name));
  if (!e && !deleteByHandle(h)) e = win::lastError("remove", pathOf(name));
  ::CloseHandle(h);
  return e;
}

Error Dir::placeIn(const Dir& top, bool& inside, std::string& rel) const {
  inside = false;
  rel.clear();
  // Both handles' final paths, as the system reads them: the same folder has the same one, and
  // a folder below another has that one's path and a separator at the head of its own.
  std::string mine, theirs;
  if (Error e = win::finalPath(handleOf(h_), path(), mine)) return e;
  if (Error e = win::finalPath(handleOf(top.h_), top.path(), theirs)) return e;
  if (mine == theirs) {
    inside = true;
    return {};
  }
  if (theirs.empty() || theirs.back() != '\\') theirs += '\\';
  if (mine.size() <= theirs.size() || mine.compare(0, theirs.size(), theirs) != 0) return {};
  inside = true;
  rel = toSlash(mine.substr(theirs.size()));
  return {};
}

Error Dir::info(FileInfo& out) const { return win::infoOf(handleOf(h_), "stat", path(), false, out); }

namespace {

// Opens the entry name in dir to change its attributes (no link followed: a link there is
// refused) and runs change on it.
template <typename Change>
Error changeEntry(const Dir& dir, std::string_view name, const char* op, Change change) {
  if (!isEntryName(name)) return sys::notName(op, dir, name);
  HANDLE h = INVALID_HANDLE_VALUE;
  if (DWORD err = openAt(handleOf(dir.handle()), name, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll,
                         FILE_OPEN, 0, false, h))
    return win::error(op, dir.pathOf(name), err);
  DWORD attrs = 0;
  Error e;
  if (!attributesOf(h, attrs)) e = win::lastError(op, dir.pathOf(name));
  else if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) e = opError(op, dir.pathOf(name), "is a link");
  else e = change(h);
  ::CloseHandle(h);
  return e;
}

}  // namespace

Error Dir::chmod(std::string_view name, std::uint32_t mode) const {
  return changeEntry(*this, name, "chmod", [&](HANDLE h) {
    Error e = sys::change("chmod", pathOf(name));
    if (!e && !setReadOnly(h, (mode & 0200) == 0)) e = win::lastError("chmod", pathOf(name));
    return e;
  });
}

Error Dir::setModTime(std::string_view name, std::int64_t mtimeNanos) const {
  return changeEntry(*this, name, "chtimes", [&](HANDLE h) { return win::setModTime(h, pathOf(name), mtimeNanos); });
}

Error Dir::rename(std::string_view from, const Dir& dest, std::string_view to) const {
  return moveAt(*this, from, dest, to, true);
}

Error Dir::renameNoReplace(std::string_view from, const Dir& dest, std::string_view to) const {
  Error e = moveAt(*this, from, dest, to, false);
  if (e && e.kind() != Error::Kind::Exist) {
    FileInfo fi;
    if (!dest.stat(to, fi)) return systemError("open", dest.pathOf(to), EEXIST);
  }
  return e;
}

bool sameFile(const Dir& dir, std::string_view name, std::string_view path) {
  if (!isEntryName(name) || path.empty()) return false;
  HANDLE a = INVALID_HANDLE_VALUE;
  if (openAt(handleOf(dir.handle()), name, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, 0, true, a) != 0) return false;
  HANDLE b = ::CreateFileW(win::widePath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  BY_HANDLE_FILE_INFORMATION ia, ib;
  const bool same = b != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(a, &ia) &&
                    ::GetFileInformationByHandle(b, &ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
                    ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
  ::CloseHandle(a);
  if (b != INVALID_HANDLE_VALUE) ::CloseHandle(b);
  return same;
}

// ---- files in a held directory ----

Error FileReader::open(const Dir& dir, std::string_view name, bool followLink) {
  close();
  path_ = dir.pathOf(name);
  if (!isEntryName(name)) return sys::notName("open", dir, name);
  HANDLE h = INVALID_HANDLE_VALUE;
  if (DWORD err = openAt(handleOf(dir.handle()), name, GENERIC_READ, kShareAll, FILE_OPEN, FILE_SEQUENTIAL_ONLY,
                         followLink, h))
    return win::error("open", path_, err);
  DWORD attrs = 0;
  if (::GetFileType(h) != FILE_TYPE_DISK || !attributesOf(h, attrs) ||
      (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))) {
    ::CloseHandle(h);
    return Error::make("read " + path_ + ": not a regular file");
  }
  FileInfo seen;
  if (Error e = win::infoOf(h, "stat", path_, true, seen)) {
    ::CloseHandle(h);
    return e;
  }
  const int fd = win::descriptorOf(h, _O_RDONLY);
  if (fd < 0) return systemError("open", path_, errno);
  fd_ = fd;
  info_ = seen;
  size_ = seen.size;
  return {};
}

Error FileReader::info(FileInfo& out) const {
  out = info_;
  if (info_.type != FileType::Missing) return {};
  return win::infoOf(win::handleOf(fd_), "stat", path_, true, out);
}

Error FileReader::owner(FileOwner& out) const {
  out = FileOwner{};
  if (fd_ < 0) return Error::make("stat " + path_ + ": file not open");
  return sys::ownerOfOpen(fd_, path_, out);
}

namespace {

// A SID named for messages: "DOMAIN\user (S-1-5-...)", the SID alone where no account is found.
std::string sidName(PSID sid) {
  std::string text;
  LPWSTR str = nullptr;
  if (::ConvertSidToStringSidW(sid, &str)) {
    text = win::narrow(str);
    ::LocalFree(str);
  }
  wchar_t name[256], domain[256];
  DWORD nameLen = 256, domainLen = 256;
  SID_NAME_USE use;
  if (::LookupAccountSidW(nullptr, sid, name, &nameLen, domain, &domainLen, &use)) {
    std::string account = win::narrow(std::wstring_view(domain, domainLen));
    if (!account.empty()) account += "\\";
    account += win::narrow(std::wstring_view(name, nameLen));
    return text.empty() ? account : account + " (" + text + ")";
  }
  return text.empty() ? std::string("an account without a name") : text;
}

// One piece of the process token's information (TokenUser, TokenOwner), in buf.
bool tokenInfo(TOKEN_INFORMATION_CLASS what, std::vector<char>& buf) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD need = 0;
  (void)::GetTokenInformation(token, what, nullptr, 0, &need);
  bool ok = false;
  if (need > 0) {
    buf.assign(need, 0);
    ok = ::GetTokenInformation(token, what, buf.data(), need, &need) != 0;
  }
  ::CloseHandle(token);
  return ok;
}

}  // namespace

std::string thisAccount() {
  std::vector<char> user;
  if (!tokenInfo(TokenUser, user)) return "this process's account";
  return sidName(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid);
}

Error sys::infoOfOpen(int fd, std::string_view name, FileInfo& out) {
  return win::infoOf(win::handleOf(fd), "stat", name, true, out);
}

Error sys::ownerOfOpen(int fd, std::string_view name, FileOwner& out) {
  out = FileOwner{};
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  const DWORD err = ::GetSecurityInfo(win::handleOf(fd), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                      nullptr, nullptr, &sd);
  if (err != ERROR_SUCCESS) return win::error("stat", name, err);
  std::vector<char> user, made;
  if (owner != nullptr) {
    out.mine = (tokenInfo(TokenUser, user) && ::EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid)) ||
               (tokenInfo(TokenOwner, made) && ::EqualSid(owner, reinterpret_cast<TOKEN_OWNER*>(made.data())->Owner));
    out.name = sidName(owner);
  } else {
    out.name = "no owner";
  }
  ::LocalFree(sd);
  return {};
}

Error sys::createNewAt(std::intptr_t dir, const std::string& tmp, std::uint32_t, std::string_view shown, int& fd) {
  fd = -1;
  if (Error e = change("create", shown)) return e;
  HANDLE h = INVALID_HANDLE_VALUE;
  if (DWORD err = openAt(handleOf(dir), tmp, GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, 0,
                         FILE_CREATE, FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY, false, h))
    return win::error("open", shown, err);
  fd = win::descriptorOf(h, _O_WRONLY);
  if (fd < 0) return systemError("open", shown, errno);
  return {};
}

Error sys::commitAt(std::intptr_t dir, int fd, const std::string& tmp, const std::string& name, std::uint32_t mode,
                    bool exact, bool replace, std::string_view shown, const std::function<Error()>& beforeRename) {
  // Everything happens through the file's own handle, the removal on a failure too.
  const HANDLE h = win::handleOf(fd);
  Error e = change("sync", shown);
  if (!e && !::FlushFileBuffers(h)) e = win::lastError("sync", shown);
  if (!e && exact) e = change("chmod", shown);
  if (!e && exact && !setReadOnly(h, (mode & 0200) == 0)) e = win::lastError("chmod", shown);
  if (!e && beforeRename) e = beforeRename();
  if (!e) e = change("rename", shown);
  if (!e && replace) e = clearForReplace(handleOf(dir), name, std::string(shown));
  if (!e && !renameByHandle(h, handleOf(dir), name, replace)) {
    const DWORD err = ::GetLastError();
    HANDLE probe = INVALID_HANDLE_VALUE;
    if (!replace && openAt(handleOf(dir), name, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, 0, false, probe) == 0) {
      ::CloseHandle(probe);
      e = systemError("open", shown, EEXIST);
    } else {
      e = win::error("rename", std::string(dirName(shown)) + "\\" + tmp + " " + std::string(shown), err);
    }
  }
  if (e && !change("remove", tmp)) deleteByHandle(h);
  if (::_close(fd) != 0 && !e) e = systemError("close", shown, errno);
  return e;
}

void sys::discardAt(std::intptr_t, int fd, const std::string& tmp) {
  if (!change("remove", tmp)) deleteByHandle(win::handleOf(fd));
  ::_close(fd);
}

}  // namespace platform
