// The glob matcher over a small folder of names, several of them outside ASCII. The input
// is a pattern, looked up below that folder as its base; the folder's own name holds pattern
// characters, which must count as plain ones. Whatever the pattern, matching ends and every
// match lies under the folder (a pattern that would leave it is refused); for a pattern of
// literal characters, "*" and "?" only, the matches are exactly the names a
// character-by-character matcher finds ("?" one UTF-8 character, "*" any run of them).
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_target.h"
#include "internal/evidencekit/glob.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/platform/process.h"
#include "internal/textutil/textutil.h"

namespace {

struct Folder {
  std::string root;
  std::vector<std::string> names;  // valid UTF-8 names of the folder's top level
};

std::string tempRoot() {
  for (const char* name : {"TMPDIR", "TEMP", "TMP"})
    if (platform::hasEnv(name)) return platform::getEnv(name);
  return platform::separator() == '/' ? "/tmp" : ".";
}

const Folder& folder() {
  // Never destroyed: the removal at exit still needs the path.
  static const Folder& f = *[] {
    auto* fp = new Folder;
    Folder& f = *fp;
    // "?" and "*" cannot stand in a name on Windows; "[" and "]" can.
    const char* mark = platform::separator() == '/' ? "[x]?*-" : "[x]-";
    f.root = platform::join(tempRoot(),
                            std::string("tavrin-glob-fuzz-") + mark + std::to_string(platform::nowUnixNanos()));
    for (const char* name : {"\xE2\x82\xAC.txt", "a.txt", "ab", ".hidden", "\xE6\x97\xA5\xE6\x9C\xAC.md",
                             "e\xCC\x81.md", "x\xF0\x9F\x98\x80y", "[a].txt", "sub/x.md", "sub/y.txt"}) {
      std::string path = platform::join(f.root, platform::fromSlash(name));
      if (platform::Error e = platform::mkdirAll(platform::dirName(path))) fuzz::fail(__FILE__, __LINE__, e.text().c_str());
      if (platform::Error e = platform::writeFileAtomic(path, "x"))
        fuzz::fail(__FILE__, __LINE__, e.text().c_str());
    }
    // A name that is not UTF-8, where the system allows one.
    (void)platform::writeFileAtomic(platform::join(f.root, "\xFF.txt"), "x");
    std::vector<platform::DirEntry> entries;
    if (platform::Error e = platform::listDir(f.root, entries)) fuzz::fail(__FILE__, __LINE__, e.text().c_str());
    for (const auto& en : entries)
      if (textutil::validUTF8(en.name)) f.names.push_back(en.name);
    std::atexit([] { (void)platform::removeAll(folder().root); });
    return fp;
  }();
  return f;
}

std::vector<char32_t> runes(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = 0;
    out.push_back(textutil::decodeRune(s, i, len));
    i += len;
  }
  return out;
}

// Wildcard matching over characters, by dynamic programming.
bool matches(const std::vector<char32_t>& p, const std::vector<char32_t>& n) {
  std::vector<bool> row(n.size() + 1, false), next(n.size() + 1);
  row[0] = true;
  for (char32_t c : p) {
    next.assign(n.size() + 1, false);
    if (c == U'*') {
      bool any = false;
      for (std::size_t j = 0; j <= n.size(); j++) next[j] = any = any || row[j];
    } else {
      for (std::size_t j = 1; j <= n.size(); j++) next[j] = row[j - 1] && (c == U'?' || c == n[j - 1]);
    }
    row.swap(next);
  }
  return row[n.size()];
}

bool simplePattern(std::string_view p) {
  if (p.empty() || !textutil::validUTF8(p)) return false;
  if (p.find_first_of("*?") == std::string_view::npos) return false;
  return p.find_first_of("[\\/") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Folder& f = folder();
  const std::string_view pattern = fuzz::bytes(data, size);
  if (pattern.find('\0') != std::string_view::npos) return 0;

  std::vector<std::string> found;
  if (evidencekit::glob(f.root, pattern, found)) return 0;
  for (const std::string& m : found)
    FUZZ_CHECK(m.size() > f.root.size() && m.compare(0, f.root.size(), f.root) == 0 &&
               platform::isSeparator(m[f.root.size()]));

  if (simplePattern(pattern)) {
    std::vector<std::string> want;
    for (const std::string& name : f.names)
      if (matches(runes(pattern), runes(name))) want.push_back(platform::join(f.root, name));
    std::vector<std::string> got;
    for (const std::string& m : found)
      if (textutil::validUTF8(platform::baseName(m))) got.push_back(m);
    FUZZ_CHECK(got == want);
  }
  return 0;
}
