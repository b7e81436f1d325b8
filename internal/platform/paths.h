// Path arithmetic with the platform separator.
#pragma once

#include "internal/platform/error.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace platform {

char separator();                          // '\\' on Windows, '/' elsewhere
bool isSeparator(char c);                  // '/' everywhere, also '\\' on Windows
// a and b joined and cleaned; a drive-relative a (isDriveRelative) is made absolute first, so
// that the joined path names the place below the one a names.
std::string join(std::string_view a, std::string_view b);
std::string join(std::initializer_list<std::string_view> parts);
std::string clean(std::string_view path);  // lexical clean with the platform separator
std::string baseName(std::string_view path);
std::string dirName(std::string_view path);
std::string toSlash(std::string_view path);    // platform separator to '/'
std::string fromSlash(std::string_view path);  // '/' to the platform separator
bool isAbs(std::string_view path);
// Whether the system reads path against more than the working directory: on Windows a bare drive ("Y:", that drive's current folder), a drive-relative
// path ("Z:ev", below it) and a path rooted without a drive ("\ops", "/ops", on the current
// drive). Never elsewhere.
bool isDriveRelative(std::string_view path);
// The absolute, cleaned form of path, read as the system reads it: a relative path below the
// working directory and, on Windows, a drive-relative one as isDriveRelative says. Its names are
// kept as given (a dot or a blank at a name's end stays).
Error absPath(std::string_view path, std::string& out);
// The place path names for a reader whose relative paths start at base: an absolute path
// cleaned, a drive-relative one (isDriveRelative) made absolute as absPath does, any other
// joined below base. One form, for every make, write, check and answer.
std::string resolveFrom(std::string_view base, std::string_view path);
// Relative path from base to target (both cleaned; a drive-relative one made absolute first,
// and on Windows a verbatim drive or share path, "\\?\C:\x", taken as its plain form
// "C:\x"); error when there is none.
Error relPath(std::string_view base, std::string_view target, std::string& out);
// True when the cleaned name, joined under dir, stays inside dir.
bool isLocalName(std::string_view name);

}  // namespace platform
