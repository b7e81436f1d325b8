/*
 * Decides where evidence may be written and how files named in a list are opened and hashed. A
 * path is placed against an approved root by its text, by its resolved links or by directories
 * held open, and comes out Inside, Outside or Frozen. placeEvidenceDir ties this together: it
 * settles the root, picks the given or default folder and accepts only Inside. An Error tests true
 * when something failed, and the yes-or-no checks turn such a failure into the refusing answer.
 */
#include "internal/evidencekit/approved_root.h"

#include <cerrno>
#include <vector>

#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/platform/process.h"
#include "internal/textutil/textutil.h"

namespace evidencekit {

namespace {

// Release areas that nothing may write into; the last two have no trailing "/", so any
// name that begins with them is frozen too.
const char* const kFrozenAreas[] = {"dist/releases/", "dist/release/", "docs/tavrin-platform/releases/",
                                    "deploy-logs/kez-first-beta-full-release",
                                    "deploy-logs/kez-v1.0.0-rc1-ember-vale"};

bool blank(std::string_view s) { return textutil::trimSpace(s).empty(); }

}  // namespace

// Tries the whole path, then drops one name at a time from the end until the rest exists,
// collecting the dropped names in rest. With /a/link leading to /b and no "new" in it,
// /a/link/new/x fails twice, rest becomes "new/x", and the result is /b/new/x.
Error resolveOnDisk(std::string_view path, std::string& out) {
  // The path is handed to the system as given (on Windows cleaned first, as the system itself
  // cleans a path before it looks up a name): a step back after a link is then one step up from
  // where the link leads. Only the names past the deepest one there are cleaned, joined below it.
  const bool windows = platform::separator() == '\\';
  std::string at = windows ? platform::clean(path) : std::string(path);
  if (at.empty()) at = ".";
  std::string rest;
  for (;;) {
    std::string real;
    const Error e = platform::realPath(at, real);
    if (!e) {
      out = rest.empty() ? real : platform::join(real, rest);
      return {};
    }
    // Only a missing name sends the walk upwards; a refusal such as denied access is returned,
    // since going on would hide it.
    if (!e.notExist()) return e;
    // Separators at the end are skipped, so "/a/b//" gives the name "b" and not an empty one.
    std::size_t end = at.size();
    while (end > 1 && platform::isSeparator(at[end - 1])) end--;
    const std::size_t sep = at.find_last_of(windows ? "\\/" : "/", end - 1);
    std::string parent, name;
    if (sep == std::string::npos) {
      parent = ".";
      name = at.substr(0, end);
    } else {
      parent = at.substr(0, sep);
      name = at.substr(sep + 1, end - sep - 1);
      // (the file system's root, or a drive's)
      if (parent.empty() || parent.back() == ':') parent = at.substr(0, sep + 1);
    }
    // Ends the loop: the root of the file system and "." are their own parents, and there is
    // nothing further up to try.
    if (parent == at || name.empty()) return Error::make("realpath " + std::string(path) + ": no existing ancestor");
    rest = rest.empty() ? name : name + platform::separator() + rest;
    at = std::move(parent);
  }
}

// Goes down rel one name at a time without following links and stops at the first entry that is no
// directory. path and info then describe that entry, and last tells whether it was the end of rel.
// If a/b is a file, "a/b/c" stops at b with last false.
Error lstatDown(std::string_view dir, std::string_view rel, std::string& path, platform::FileInfo& info, bool& last) {
  path = std::string(dir);
  std::size_t start = 0;
  for (;;) {
    std::size_t end = start;
    while (end < rel.size() && !platform::isSeparator(rel[end])) end++;
    // For "." the directory itself is looked at, with nothing joined on.
    if (rel != ".") path = platform::join(path, rel.substr(start, end - start));
    last = end >= rel.size();
    info = platform::FileInfo{};
    if (Error e = platform::lstat(path, info)) return e;
    if (last || !info.isDir()) return {};
    start = end + 1;
  }
}

// Settles "." , ".." and empty pieces by text alone: "a/./b//../c" gives a and c. It returns false
// as soon as ".." has nothing left to take back, as in "a/../../b". The parts are views into name,
// so its text must outlive them.
bool listedNameByText(std::string_view name, std::vector<std::string_view>& parts) {
  parts.clear();
  for (std::size_t start = 0; start <= name.size();) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part != "..") {
      parts.push_back(part);
      continue;
    }
    if (parts.empty()) return false;
    parts.pop_back();
  }
  return true;
}

// On refusal rel is left empty. A name that cancels itself out, such as "a/..", is refused too, as
// it names no file.
bool cleanListedName(std::string_view name, std::string& rel) {
  rel.clear();
  std::vector<std::string_view> parts;
  if (name.empty() || name[0] == '/' || !listedNameByText(name, parts)) return false;
  for (std::string_view part : parts) {
    if (!rel.empty()) rel += '/';
    rel += part;
  }
  return !rel.empty();
}

// Asks only whether the name gets out, so "a/.." is false here although cleanListedName refuses
// it. A NUL counts as leaving because system calls end a path at it.
bool listedNameLeaves(std::string_view name) {
  if (!name.empty() && name[0] == '/') return true;
  if (name.find('\0') != std::string_view::npos) return true;
  std::vector<std::string_view> parts;
  return !listedNameByText(name, parts);
}

std::string listedPath(const platform::DirTree& tree, std::string_view rel) {
  std::string out = platform::clean(tree.rootPath());
  if (rel.empty() || rel == ".") return out;
  if (!out.empty() && !platform::isSeparator(out.back())) out += platform::separator();
  return out + platform::fromSlash(rel);
}

// Opens the file first and then checks that the directories keep each name just as listed; if not,
// the reader is closed again. unasked, when given, becomes true only if that check itself could
// not be made, so a caller can tell this from a missing file.
Error openListedFile(platform::DirTree& tree, std::string_view rel, platform::FileReader& in, bool* unasked) {
  if (unasked != nullptr) *unasked = false;
  platform::testPause("listed-file-open");
  const std::string native = platform::fromSlash(rel);
  // A name the system reads as another is missing, in the words of a file that is not there,
  // named as listed.
  auto missing = [&] { return platform::systemError("lstat", listedPath(tree, rel), ENOENT); };
  if (rel != ".")  // (the directory itself: refused below as no regular file)
    for (const std::string& name : textutil::split(rel, "/"))
      if (!platform::isEntryName(name)) return missing();
  const Error opened = tree.openFile(native, in);
  if (!opened) {
    // Each name as the directory above it keeps it, asked through the directories held.
    bool kept = false;
    Error asked = tree.keepsPath(native, kept);
    if (!asked && kept) return {};
    in.close();
    if (!asked) return missing();
    if (unasked != nullptr) *unasked = true;
    return asked;
  }
  // The look down by path tells what was in the way, in the words every reader has used.
  std::string path;
  platform::FileInfo info;
  bool last = false;
  // Reached only after a failed open, to find the reason. If the entry now looks like a regular
  // file, the error of the open itself is returned.
  if (Error e = lstatDown(tree.rootPath(), native, path, info, last)) return e;
  if (!last) return platform::opError("open", path, "not a directory");
  if (!info.isRegular()) return platform::opError("open", path, "not a regular file");
  return opened;
}

// hex is filled only on success; whatever a broken read left in it is cleared.
Error hashListedFile(platform::DirTree& tree, std::string_view rel, std::string& hex, bool* unasked) {
  hex.clear();
  platform::FileReader in;
  if (Error e = openListedFile(tree, rel, in, unasked)) return e;
  if (Error e = platform::sha256Reader(in, hex)) {
    hex.clear();
    return e;
  }
  return {};
}

// Judged by text, and base counts as inside itself. The third character tells a step up from a
// name that merely begins with dots: "../x" is outside, "..x/y" is inside.
bool isSubpath(std::string_view base, std::string_view target) {
  std::string rel;
  if (platform::relPath(base, target, rel)) return false;
  if (rel == ".") return true;
  return !(rel == ".." || (rel.size() > 2 && rel[0] == '.' && rel[1] == '.' && platform::isSeparator(rel[2])));
}

namespace {

// Whether rel ("/"-separated, below an approved root) lies in one of its frozen release areas.
bool frozenRel(std::string_view slashed) {
  // Lowered so that "Dist/Releases/x" is caught as well; the entries of the table must therefore
  // stay in lower case.
  const std::string rel = textutil::toLowerASCII(slashed);
  for (std::string_view area : kFrozenAreas) {
    if (textutil::hasPrefix(rel, area)) return true;
    // The area's own directory, without the slash, is frozen too: "dist/releases" matches,
    // "dist/releases-old" does not.
    if (area.back() == '/' && rel == area.substr(0, area.size() - 1)) return true;
  }
  return false;
}

}  // namespace

bool isFrozenPath(std::string_view base, std::string_view target) {
  std::string rel;
  // When no relative path can be formed the target counts as frozen, so doubt never permits a
  // write.
  if (platform::relPath(base, target, rel)) return true;
  return frozenRel(textutil::replaceAll(rel, "\\", "/"));
}

// Compares directories held open and not path texts. out is set to Outside first and stays so on
// an error.
Error placeOfHeld(const platform::Dir& root, const platform::Dir& folder, Place& out) {
  out = Place::Outside;
  bool inside = false;
  std::string rel;
  if (Error e = folder.placeIn(root, inside, rel)) return e;
  if (inside) out = frozenRel(rel) ? Place::Frozen : Place::Inside;
  return {};
}

Error placeOfPath(const platform::Dir& root, std::string_view path, Place& out) {
  out = Place::Outside;
  platform::Dir nearest;
  std::string below;
  if (Error e = holdNearest(path, nearest, below)) return e;
  return placeOfNearest(root, nearest, below, out);
}

Error placeOfNearest(const platform::Dir& root, const platform::Dir& nearest, std::string_view below, Place& out) {
  out = Place::Outside;
  bool inside = false;
  std::string rel;
  if (Error e = nearest.placeIn(root, inside, rel)) return e;
  if (!inside) return {};
  // The names below the held folder must be added before the frozen check: with rel "dist" and
  // below "releases/x", only the joined "dist/releases/x" shows the frozen area.
  if (!below.empty()) rel = rel.empty() ? std::string(below) : rel + "/" + std::string(below);
  out = frozenRel(rel) ? Place::Frozen : Place::Inside;
  return {};
}

// Both sides are resolved, so a link in either one is taken into account; if one cannot be
// resolved the answer is false.
bool isSubpathOnDisk(std::string_view base, std::string_view target) {
  std::string realBase, realTarget;
  if (resolveOnDisk(base, realBase) || resolveOnDisk(target, realTarget)) return false;
  return isSubpath(realBase, realTarget);
}

Error approvedRoot(std::string_view rootValue, std::string& out) {
  // Only an all-blank value becomes the working directory; any other is used as given, blanks
  // included.
  const std::string_view value = blank(rootValue) ? std::string_view(".") : rootValue;
  if (Error e = platform::refuseOtherNames("open", value)) return Error::make("root_invalid:" + e.text());
  if (Error e = platform::absPath(value, out)) return Error::make("root_invalid:" + e.text());
  return {};
}

// A path with a step back is joined unresolved: cleaning "link/../x" to "x" would name another
// place if link leads elsewhere. Windows cleans paths itself, so there the usual resolving is
// kept.
std::string placeNamed(std::string_view root, std::string_view path) {
  if (platform::separator() == '\\' || !hasStepBack(path)) return platform::resolveFrom(root, path);
  if (platform::isAbs(path)) return std::string(path);
  std::string out(root);
  if (out.empty() || !platform::isSeparator(out.back())) out += platform::separator();
  return out + std::string(path);
}

// With a step back, only the part ahead of it is compared: under /r, "/r/a/../x" is judged by
// "/r/a". If the path begins with the step, "/" stands for that part.
bool mayLieInside(std::string_view root, std::string_view path) {
  const std::size_t back = firstStepBack(path);
  if (back == std::string_view::npos) return isSubpath(root, path);
  std::string head;
  return !platform::absPath(back == 0 ? std::string_view("/") : path.substr(0, back), head) && isSubpath(root, head);
}

// The text is asked first. The held root is consulted only for a path whose text lies outside,
// which may still lead in through a link; if that look fails, the answer is Outside.
Place placeJudged(RootHold& root, std::string_view path) {
  if (mayLieInside(root.path(), path))
    return !hasStepBack(path) && isFrozenPath(root.path(), path) ? Place::Frozen : Place::Inside;
  Place place = Place::Outside;
  if (root.placeOf(path, place)) return Place::Outside;
  return place;
}

Place placeJudged(std::string_view root, std::string_view path) {
  RootHold held{std::string(root), true};
  return placeJudged(held, path);
}

// A blank output value means the default folder made from prefix and instant. Outside and Frozen
// give the same error, and out is written only once everything has passed.
Error placeEvidenceDir(std::string_view rootValue, std::string_view outputValue, const timeutil::Time& instant,
                       std::string_view prefix, EvidencePlacement& out) {
  std::string root;
  if (Error e = approvedRoot(rootValue, root)) return e;
  const FolderPath byDefault = defaultFolder(root, prefix, instant, true);
  if (!blank(outputValue))
    if (Error e = platform::refuseOtherNames("mkdir", outputValue)) return Error::make("output_dir_invalid:" + e.text());
  const std::string candidate = placeNamed(root, !blank(outputValue) ? std::string(outputValue) : byDefault.path());
  std::string dir = candidate;
  // A step back is left in place here, for absPath would resolve it by text and lose where a link
  // before it leads.
  if (!hasStepBack(candidate))
    if (Error e = platform::absPath(candidate, dir)) return Error::make("output_dir_invalid:" + e.text());
  if (placeJudged(root, dir) != Place::Inside) return Error::make("output_dir_outside_approved_non_frozen_root");
  out = {root, dir, !blank(outputValue) ? FolderPath(dir) : byDefault};
  return {};
}

}  // namespace evidencekit
