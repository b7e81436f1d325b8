// File and directory copies. Copies take regular files only, so a FIFO or a device can never
// block a run; every destination goes through a temporary file renamed over the name.
#include <vector>

#include "internal/evidencekit/copies.h"
#include "internal/platform/paths.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"

namespace evidencekit {

namespace {

constexpr std::uint32_t kFileMode = 0644;
constexpr std::uint32_t kDirMode = 0755;

}  // namespace

Error copyWholeFile(std::string_view src, std::string_view dst) {
  std::string data;
  if (Error e = platform::readRegularFile(src, data)) return e;
  if (Error e = platform::mkdirAll(platform::dirName(dst), kDirMode)) return e;
  return platform::writeFileAtomic(dst, data, kFileMode);
}

Error copyFlatDir(std::string_view srcDir, std::string_view dstDir) {
  std::vector<platform::DirEntry> entries;
  if (Error e = platform::listDir(srcDir, entries)) return e;
  if (Error e = platform::mkdirAll(dstDir, kDirMode)) return e;
  for (const auto& en : entries) {
    // Subdirectories are not copied, and neither are links, FIFOs, devices or the temporary
    // files that a killed writer left behind.
    if (en.type != platform::FileType::Regular || platform::isTempName(en.name)) continue;
    if (Error e = copyWholeFile(platform::join(srcDir, en.name), platform::join(dstDir, en.name))) return e;
  }
  return {};
}

namespace {

// Where a copy goes: a path (its parents made), or a name in a held directory.
struct Destination {
  std::string_view path;
  const platform::Dir* dir = nullptr;
  std::string_view name;

  Error open(platform::AtomicWriter& out, std::uint32_t mode) const {
    if (dir != nullptr) return out.open(*dir, name, mode);
    if (Error e = platform::mkdirAll(platform::dirName(path), kDirMode)) return e;
    return out.open(path, mode);
  }
};

Error streamedCopy(std::string_view src, const Destination& dst, std::uint32_t mode, bool exact,
                   platform::Sha256* hash = nullptr, std::string_view expected = {}, std::string* written = nullptr) {
  platform::FileReader in;
  if (Error e = in.open(src, true)) return e;
  platform::AtomicWriter out;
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

}  // namespace

Error copyStreamedWithMode(std::string_view src, std::string_view dst, std::uint32_t mode) {
  return streamedCopy(src, {dst, nullptr, {}}, mode, false);
}

Error copyStreamedExactMode(std::string_view src, std::string_view dst, std::uint32_t mode) {
  return streamedCopy(src, {dst, nullptr, {}}, mode, true);
}

Error copyStreamedExactModeVerified(std::string_view src, std::string_view dst, std::uint32_t mode,
                                    std::string_view expectedSHA256, std::string& written) {
  platform::Sha256 hash;
  written.clear();
  return streamedCopy(src, {dst, nullptr, {}}, mode, true, &hash, expectedSHA256, &written);
}

Error copyStreamedExactModeVerified(std::string_view src, const platform::Dir& dir, std::string_view name,
                                    std::uint32_t mode, std::string_view expectedSHA256, std::string& written) {
  platform::Sha256 hash;
  written.clear();
  return streamedCopy(src, {{}, &dir, name}, mode, true, &hash, expectedSHA256, &written);
}

}  // namespace evidencekit
