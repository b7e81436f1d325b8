// File and directory copies. Copies take regular files only, so a FIFO or a device can never
// block a run; every destination goes through a temporary file renamed over the name.
#include <functional>
#include <vector>

#include "internal/evidencekit/copies.h"
#include "internal/platform/paths.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/process.h"

namespace evidencekit {

namespace {

constexpr std::uint32_t kFileMode = 0644;

}  // namespace

namespace {

// The flat copy: srcDir's files (not subdirectories, nor leftover temporary files), in name
// order, each read through the directory held for the listing (one swapped for a link since is
// refused, never read through it); prepare runs once the listing is taken, put for each file.
Error flatCopy(std::string_view srcDir, const std::function<Error()>& prepare,
               const std::function<Error(const std::string& name, const std::string& data)>& put) {
  platform::Dir src;
  if (Error e = src.open(srcDir)) return e;
  std::vector<platform::DirEntry> entries;
  if (Error e = src.list(entries)) return e;
  platform::testPause("copy-listed");
  if (Error e = prepare()) return e;
  std::string data;
  for (const auto& en : entries) {
    // Subdirectories are not copied, and neither are links, FIFOs, devices or the temporary
    // files that a killed writer left behind.
    if (en.type != platform::FileType::Regular || platform::isTempName(en.name)) continue;
    if (Error e = platform::readRegularFile(src, en.name, data)) return e;
    if (Error e = put(en.name, data)) return e;
  }
  return {};
}

}  // namespace

Error copyFlatDir(std::string_view srcDir, OutputDir& out, std::string_view rel) {
  const std::string folder(rel);
  return flatCopy(
      srcDir,
      [&]() -> Error {
        platform::Dir made;
        return out.makeDirs(folder, made);
      },
      [&](const std::string& name, const std::string& data) { return out.write(folder + "/" + name, data, kFileMode); });
}

namespace {

// Where a copy goes: a name in a held directory.
struct Destination {
  const platform::Dir* dir = nullptr;
  std::string_view name;

  Error open(platform::AtomicWriter& out, std::uint32_t mode) const { return out.open(*dir, name, mode); }
};

// How a copy opens its source: by its path as the operator names it (links followed), or
// through its directory with no link at its own name.
enum class SourceLink { Follow, Refuse };

// Streams the open file in to dst.
Error streamedCopy(platform::FileReader& in, std::string_view src, const Destination& dst, std::uint32_t mode,
                   bool exact, platform::Sha256* hash = nullptr, std::string_view expected = {},
                   std::string* written = nullptr) {
  platform::AtomicWriter out;
  // (The atomic writer keeps the permission bits only: no set-user-ID, set-group-ID or sticky.)
  if (Error e = dst.open(out, mode)) return e;
  if (exact) out.keepExactMode();
  std::vector<char> buf(1 << 16);
  for (;;) {
    std::size_t got = 0;
    if (Error e = in.read(buf.data(), buf.size(), got)) return e;  // the writer removes its temporary file
    if (got == 0) break;
    if (Error e = out.write(std::string_view(buf.data(), got))) return e;
    if (hash != nullptr) hash->update(std::string_view(buf.data(), got));
  }
  if (hash != nullptr) {
    *written = hash->hexDigest();
    if (*written != expected) {
      out.abandon();
      return Error::make("sha256_changed_while_copying:" + std::string(src));
    }
  }
  return out.commit();
}

Error streamedCopy(std::string_view src, SourceLink link, const Destination& dst, std::uint32_t mode, bool exact,
                   platform::Sha256* hash = nullptr, std::string_view expected = {}, std::string* written = nullptr) {
  platform::FileReader in;
  if (Error e = link == SourceLink::Follow ? in.open(src, true) : platform::openFileNoFollow(src, in)) return e;
  return streamedCopy(in, src, dst, mode, exact, hash, expected, written);
}

}  // namespace

Error copyStreamedWithMode(std::string_view src, const platform::Dir& dir, std::string_view name, std::uint32_t mode) {
  return streamedCopy(src, SourceLink::Follow, {&dir, name}, mode, false);
}

Error copyStreamedExactMode(std::string_view src, const platform::Dir& dir, std::string_view name,
                            std::uint32_t mode) {
  return streamedCopy(src, SourceLink::Refuse, {&dir, name}, mode, true);
}

Error copyStreamedExactMode(platform::FileReader& in, const platform::Dir& dir, std::string_view name,
                            std::uint32_t mode) {
  return streamedCopy(in, {}, {&dir, name}, mode, true);
}

Error copyStreamedExactModeVerified(std::string_view src, const platform::Dir& dir, std::string_view name,
                                    std::uint32_t mode, std::string_view expectedSHA256, std::string& written) {
  platform::Sha256 hash;
  written.clear();
  return streamedCopy(src, SourceLink::Follow, {&dir, name}, mode, true, &hash, expectedSHA256, &written);
}

}  // namespace evidencekit
