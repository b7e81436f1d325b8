// The names a manifest lists, leaves out or cannot hold, and the walk that the recursive
// writers and the readers that look for unlisted files share.
#include "internal/evidencekit/sums.h"
#include "internal/platform/paths.h"
#include "internal/textutil/textutil.h"

namespace evidencekit {

namespace {

Error walkBelow(const std::string& path, const std::string& rel,
                const std::function<Error(const std::string&, const std::string&, const platform::DirEntry&)>& visit) {
  std::vector<platform::DirEntry> entries;
  if (Error e = platform::listDir(path, entries)) return e;
  for (const platform::DirEntry& en : entries) {
    if (platform::isTempName(en.name)) continue;
    if (!en.isDir() && isSumsName(en.name)) continue;
    const std::string p = platform::join(path, en.name);
    const std::string r = rel.empty() ? en.name : rel + "/" + en.name;
    if (Error e = visit(p, r, en)) return e;
    if (en.isDir())
      if (Error e = walkBelow(p, r, visit)) return e;
  }
  return {};
}

}  // namespace

bool isSumsName(std::string_view name) { return platform::sameFileName(name, kSumsName); }

bool listableInSums(std::string_view name, bool afterDotSlash) {
  // The readers end a line at a line feed (a carriage return before it goes with it) and
  // drop the white space around the name.
  return !name.empty() && name.find_first_of("\r\n") == std::string_view::npos && textutil::trimSpace(name) == name &&
         (afterDotSlash || name != "-");
}

Error unlistableInSums(std::string_view name) {
  return Error::make("list " + textutil::quote(name) + ": file name cannot be listed in " + kSumsName);
}

Error walkSumsTree(std::string_view dir,
                   const std::function<Error(const std::string&, const std::string&, const platform::DirEntry&)>& visit) {
  return walkBelow(std::string(dir), std::string(), visit);
}

}  // namespace evidencekit
