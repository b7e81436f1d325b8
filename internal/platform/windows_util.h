// Helpers shared by the Windows sources of the platform layer (and of the tests' support; never
// included elsewhere).
#pragma once

// The system's headers as every Windows source of the layer takes them: Windows 10 on, without
// the rarely used parts, no min and max macros. Included first, before any other header.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>

#include "internal/platform/compress.h"
#include "internal/platform/error.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/platform/process.h"

namespace platform::win {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
// A path for the wide file API: UTF-16, with the verbatim prefix when it is too long otherwise.
std::wstring widePath(std::string_view path);
// "<op> <path>: <reason>" for a Windows error code, with the same reasons (and kinds) as the
// Unix build where the two systems have the same failure.
Error error(std::string_view op, std::string_view path, DWORD code);
Error lastError(std::string_view op, std::string_view path);

// What an open handle is, as stat (followLinks) or lstat tell it for a path.
Error infoOf(HANDLE h, std::string_view op, std::string_view path, bool followLinks, FileInfo& out);
// The final path of the file open as h, as the system resolves it (every link and short name
// read; the verbatim prefix taken away); path names it in an error, and gives its volume where
// the system has no final path that long (wine).
Error finalPath(HANDLE h, std::string_view path, std::string& out);
// Sets the modification time of the file open as h (path for the error).
Error setModTime(HANDLE h, std::string_view path, std::int64_t mtimeNanos);
// The type of a directory entry from its attributes and reparse tag.
FileType entryType(DWORD attrs, DWORD reparseTag);
// A C runtime descriptor's handle, and a descriptor that takes a handle over (closing the
// handle when it cannot: -1).
HANDLE handleOf(int fd);
int descriptorOf(HANDLE h, int flags);

}  // namespace platform::win
