#include "internal/evidencekit/held_reads.h"

#include "internal/evidencekit/output_dir.h"

namespace evidencekit::held {

namespace {

// The folder that holds the entry rel ("/"-separated, below the lent folder), gone down to
// through the lent folder, and the entry's name there.
Error parentOf(const platform::Dir& lent, std::string_view rel, platform::Dir& parent, std::string& name) {
  const std::size_t slash = rel.rfind('/');
  name = std::string(slash == std::string_view::npos ? rel : rel.substr(slash + 1));
  return lent.openDir(slash == std::string_view::npos ? std::string_view() : rel.substr(0, slash), parent);
}

// follow: a link at the last name is followed to what it names (only looked at, never read).
Error statBelow(const platform::Dir& lent, std::string_view rel, bool follow, platform::FileInfo& out) {
  out = {};
  if (rel.empty()) {
    out.type = platform::FileType::Directory;
    return {};
  }
  platform::Dir parent;
  std::string name;
  if (Error e = parentOf(lent, rel, parent, name)) return e;
  return follow ? parent.statFollow(name, out) : parent.stat(name, out);
}

}  // namespace

Error stat(std::string_view path, platform::FileInfo& out) {
  std::string rel;
  const platform::Dir* lent = lentFolderOf(path, rel);
  return lent ? statBelow(*lent, rel, true, out) : platform::stat(path, out);
}

Error lstat(std::string_view path, platform::FileInfo& out) {
  std::string rel;
  const platform::Dir* lent = lentFolderOf(path, rel);
  return lent ? statBelow(*lent, rel, false, out) : platform::lstat(path, out);
}

Error listDir(std::string_view dir, std::vector<platform::DirEntry>& out) {
  std::string rel;
  const platform::Dir* lent = lentFolderOf(dir, rel);
  if (!lent) return platform::listDir(dir, out);
  out.clear();
  platform::Dir at;
  if (Error e = lent->openDir(rel, at)) return e;
  return at.list(out);
}

Error readRegularFile(std::string_view path, std::string& out, std::int64_t maxBytes) {
  std::string rel;
  const platform::Dir* lent = lentFolderOf(path, rel);
  if (!lent)
    return maxBytes < 0 ? platform::readRegularFile(path, out) : platform::readRegularFile(path, out, maxBytes);
  out.clear();
  platform::Dir parent;
  std::string name;
  if (Error e = parentOf(*lent, rel, parent, name)) return e;
  return platform::readRegularFile(parent, name, out, maxBytes);
}

Error openDir(std::string_view path, platform::Dir& out) {
  std::string rel;
  const platform::Dir* lent = lentFolderOf(path, rel);
  return lent ? lent->openDir(rel, out) : out.open(path);
}

Error openTree(std::string_view path, platform::DirTree& out) {
  std::string rel;
  const platform::Dir* lent = lentFolderOf(path, rel);
  if (!lent) return out.open(path);
  platform::Dir at;
  if (Error e = lent->openDir(rel, at)) return e;
  return out.open(at);
}

Error openFile(std::string_view path, platform::FileReader& in) {
  std::string rel;
  const platform::Dir* lent = lentFolderOf(path, rel);
  if (!lent) return in.open(path, true);
  platform::Dir parent;
  std::string name;
  if (Error e = parentOf(*lent, rel, parent, name)) return e;
  return in.open(parent, name);
}

Error sha256File(std::string_view path, std::string& hex) {
  hex.clear();
  platform::FileReader in;
  if (Error e = openFile(path, in)) return e;
  return platform::sha256Reader(in, hex);
}

}  // namespace evidencekit::held
