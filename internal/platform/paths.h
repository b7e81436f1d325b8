// Path arithmetic with the platform separator.
#pragma once

#include "internal/platform/error.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace platform {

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

}  // namespace platform
