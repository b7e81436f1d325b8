// Replays a fuzz target's corpus: every file of the given folders (or the given files) goes
// through the target once. A failed check or a crash ends the program abnormally.
//
//   <target>_replay [--skip LIST] PATH...
//
// LIST names inputs (as "corpus/<target>/<file>", one a line, "#" starts a comment) that
// still break code whose mend is under way; they are reported and left out.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"

namespace {

int replay(const std::string& path) {
  std::string data;
  if (platform::Error e = platform::readFile(path, data)) {
    std::fprintf(stderr, "%s\n", e.text().c_str());
    return 1;
  }
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  return 0;
}

std::vector<std::string> skipList(const std::string& path) {
  std::string text;
  std::vector<std::string> out;
  if (platform::Error e = platform::readFile(path, text)) {
    std::fprintf(stderr, "%s\n", e.text().c_str());
    std::exit(1);
  }
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] != '#') out.push_back(line);
    start = end + 1;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int inputs = 0, failures = 0;
  std::vector<std::string> skip;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (arg == "--skip" && i + 1 < argc) {
      skip = skipList(argv[++i]);
      continue;
    }
    platform::FileInfo info;
    if (platform::Error e = platform::stat(arg, info)) {
      std::fprintf(stderr, "%s\n", e.text().c_str());
      return 1;
    }
    std::vector<std::string> files;
    if (info.isDir()) {
      std::vector<platform::DirEntry> entries;
      if (platform::Error e = platform::listDir(arg, entries)) {
        std::fprintf(stderr, "%s\n", e.text().c_str());
        return 1;
      }
      for (const auto& en : entries) {
        if (en.type != platform::FileType::Regular) continue;
        if (std::find(skip.begin(), skip.end(), platform::toSlash(platform::join(arg, en.name))) != skip.end()) {
          std::fprintf(stderr, "known to fail, left out: %s\n", en.name.c_str());
          continue;
        }
        files.push_back(platform::join(arg, en.name));
      }
    } else {
      files.push_back(arg);
    }
    for (const std::string& f : files) {
      std::fprintf(stderr, "replay %s\n", f.c_str());
      failures += replay(f);
      inputs++;
    }
  }
  std::fprintf(stderr, "%d inputs replayed\n", inputs);
  return failures == 0 && inputs > 0 ? 0 : 1;
}
