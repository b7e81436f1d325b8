#include "internal/evidencekit/held_walk.h"

#include <algorithm>
#include <cerrno>
#include <deque>

#include "internal/evidencekit/approved_root.h"
#include "internal/platform/paths.h"
#include "internal/platform/process.h"

namespace evidencekit {

namespace {

constexpr std::uint32_t kDirMode = 0755;
// Times a name is looked at again when a make finds it taken meanwhile.
constexpr int kMakeRetries = 4;

// Whether a step back is read by its text before the path is opened, as Win32 reads every path
// (and a link's text) it is given: "x\..\y" is "y" there, whatever x is. Elsewhere a step back is
// one step up from the folder reached, as the system reads it.
#ifdef _WIN32
constexpr bool kStepsBackByText = true;
#else
constexpr bool kStepsBackByText = false;
#endif

// One name a walk has still to go down: from the path given (link -1), or from the text of the
// link met on the way that gave it (its index among the links followed). rootName marks the
// root's own names, gone down from the folder above a root that was not there at the hold;
// rootEnd the last of them, which reaches the root.
struct Step {
  std::string name;
  int link = -1;
  bool rootName = false;
  bool rootEnd = false;
  // (Not a name: the end of the text of link, a link met outside the root, where the walk must be
  // at the root itself or still outside it.)
  bool textEnd = false;
};

// The names of text (either separator where the platform has two), empty ones and "." left out.
std::vector<std::string> namesOf(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = start;
    while (end < text.size() && !platform::isSeparator(text[end]) && text[end] != '/') end++;
    const std::string_view name = text.substr(start, end - start);
    if (!name.empty() && name != ".") out.emplace_back(name);
    start = end + 1;
  }
  return out;
}

// Puts the names of text before those still to go, marked as given by link.
void pushFront(std::deque<Step>& todo, std::string_view text, int link) {
  const std::vector<std::string> names = namesOf(text);
  for (auto it = names.rbegin(); it != names.rend(); ++it) todo.push_front({*it, link});
}

// Whether a link's text names its place from the top (of a volume, or the whole tree) rather than
// from the folder that holds the link.
bool fromTheTop(std::string_view text) {
  return platform::isAbs(text) || platform::isDriveRelative(text) || (!text.empty() && platform::isSeparator(text[0]));
}

// The top of the tree a text from the top starts at ("/"; on Windows its volume, the text read as
// Win32 reads it, its steps back taken by their text), held for search alone, with the names
// to go down from it.
Error openTop(std::string_view text, platform::Dir& top, std::string& names) {
  std::string full(text);
  if (kStepsBackByText || platform::isDriveRelative(text))
    if (Error e = platform::absPath(text, full)) return e;
  std::string at = full;
  for (std::string up = platform::dirName(at); up != at; up = platform::dirName(at)) at = up;
  names = full.substr(std::min(at.size(), full.size()));
  return top.openSearch(at);
}

// One folder down from at, no link followed: name opened to list and write where the run may,
// held for search alone where it may only search.
Error stepDown(const platform::Dir& at, const std::string& name, platform::Dir& out) {
  Error e = at.openDir(name, out);
  if (e && e.kind() == Error::Kind::Permission && !at.searchDir(name, out)) return {};
  return e;
}

// The walk itself (see held_walk.h). root is null for the program's own names: no link is
// followed then, and no step back taken. from is where it starts: the root held, or, where the
// root was not there at its hold (floor > 0), the nearest folder above it, the first floor names
// being the root's own.
//
// The folders held on the way are the system's own chain: each one opened from the one before
// it, a step back the folder above as the system reads it (the one held before, or, at the first,
// its real parent). The root is told among them by its identity alone (device and file number,
// volume serial and file index), never by its name: where the walk has stepped above it, or a
// link's text has led elsewhere, it is inside again only at a folder that is the root, or at the
// end at one that lies below it (told by the handles, placeIn).
//
// With fromTop (an absolute path; root and from the root held), the walk starts at the top of the
// tree instead and goes down the path's names as the system reads them, the root known all the
// same: an operator's path that names the root by another spelling (its real path, or a link to
// it) comes inside where it reaches the root itself.
Error walkFrom(const RootHold* root, const platform::Dir& from, std::size_t floor, std::string_view names,
               const WalkWay& way, platform::Dir& out, std::string_view fromTop = {}) {
  if (way.rest != nullptr) way.rest->clear();
  if (way.outside != nullptr) *way.outside = false;
  std::vector<platform::Dir> held(1);
  if (Error e = from.openDir("", held[0])) return e;
  // The root, once the walk knows it (held, or reached by its own names), and where it is among
  // the folders held (-1: the walk is not at or below it).
  platform::Dir rootSelf;
  platform::FileInfo rootInfo;
  std::ptrdiff_t rootAt = -1;
  const auto knowRoot = [&](const platform::Dir& dir) {
    if (dir.openDir("", rootSelf) || rootSelf.info(rootInfo)) rootSelf.close();
  };
  if (root != nullptr && floor == 0) {
    knowRoot(held[0]);
    rootAt = 0;
  }
  // Whether a folder is the root, by its identity (by the handles where the system gives none).
  const auto isRoot = [&](const platform::Dir& dir) { return rootSelf.isOpen() && sameFolder(dir, rootSelf); };
  // Whether a folder lies at or below the root, told by the handles.
  const auto below = [&](const platform::Dir& dir) {
    bool inside = false;
    std::string rel;
    return rootSelf.isOpen() && !dir.placeIn(rootSelf, inside, rel) && inside;
  };
  struct Link {
    std::string path, text;
  };
  std::vector<Link> links;
  int outLink = -1;  // the link whose text last led the walk out of the root (-1: the path's own names)
  std::deque<Step> todo;
  pushFront(todo, names, -1);
  if (!fromTop.empty()) {
    platform::Dir top;
    std::string rest;
    if (openTop(fromTop, top, rest)) {
      if (way.outside != nullptr) *way.outside = true;
      return Error::make(std::string(fromTop) + " lies outside the approved root " + root->path());
    }
    held.clear();
    held.push_back(std::move(top));
    rootAt = -1;
    pushFront(todo, rest, -1);
  }
  for (std::size_t i = 0; i < floor && i < todo.size(); i++) {
    todo[i].rootName = true;
    todo[i].rootEnd = i + 1 == floor;
  }
  int retries = 0;

  // A way out of the root: named by the link whose text leads there, or by the place the path
  // itself comes to.
  const auto outside = [&](int link, const std::string& where) {
    if (way.outside != nullptr) *way.outside = true;
    if (link >= 0)
      return Error::make(links[link].path + " is a link to " + links[link].text +
                         ", which leads outside the approved root " + root->path());
    return Error::make(where + " lies outside the approved root " + root->path());
  };
  // A name a link's text gives that cannot be gone down, named by what stops it.
  const auto stopped = [&](int link, const platform::Dir& at, const std::string& name, const Error& e) {
    if (link < 0) return e;
    const std::string head = "open " + links[link].path + ": a link to " + links[link].text + "; ";
    if (e.notExist()) return Error::make(head + "the folder " + at.pathOf(name) + " is missing", e.kind());
    if (e.kind() == Error::Kind::Permission)
      return Error::make(head + "the folder " + at.path() + " cannot be searched (permission denied)", e.kind());
    if (platform::FileInfo fi; !at.stat(name, fi) && !fi.isDir() && fi.type != platform::FileType::Symlink)
      return Error::make(head + at.pathOf(name) + " is not a directory", e.kind());
    return e;
  };
  // A link met outside the root whose text ends at where, below the root and not at the root
  // itself: refused as a way out of it.
  const auto notAtRoot = [&](int link, const std::string& where) {
    if (way.outside != nullptr) *way.outside = true;
    return Error::make(links[link].path + " is a link to " + links[link].text + ", which leads to " + where +
                       " below the approved root " + root->path() + ", not to the root itself");
  };
  // After a move: the walk is back at the root where the folder reached is the root.
  const auto cameTo = [&] {
    if (rootAt < 0 && isRoot(held.back())) rootAt = static_cast<std::ptrdiff_t>(held.size() - 1);
  };
  cameTo();  // (a walk from the top may start at the root itself)

  while (!todo.empty()) {
    Step s = std::move(todo.front());
    todo.pop_front();
    if (s.textEnd) {
      // A link met outside the root comes back in only at the root itself: a folder below it
      // reached so (through a name swapped for a link since, to a folder inside the root) is not
      // the place the names meant.
      if (!isRoot(held.back()) && (rootAt >= 0 || below(held.back()))) return notAtRoot(s.link, held.back().path());
      continue;
    }
    if (s.name == "..") {
      if (root == nullptr) {
        if (held.size() > 1) {
          held.pop_back();
          continue;
        }
        return platform::opError("open", held.back().pathOf(".."), "a step back is not taken here");
      }
      // One step up as the system takes it: the folder held before, or the first one's real
      // parent (at the root: the folder above where the root really is, whatever its name).
      const bool wasIn = rootAt >= 0;
      if (held.size() > 1) {
        held.pop_back();
      } else {
        platform::Dir up;
        if (Error e = held[0].openParent(up)) return e;
        held[0] = std::move(up);
        if (rootAt == 0) rootAt = -1;
      }
      if (rootAt >= static_cast<std::ptrdiff_t>(held.size())) rootAt = -1;
      if (wasIn && rootAt < 0) outLink = s.link;
      cameTo();
      continue;
    }
    const platform::Dir& at = held.back();
    if (root != nullptr) {
      platform::FileInfo fi;
      if (!at.stat(s.name, fi) && fi.type == platform::FileType::Symlink) {
        const std::string linkPath = at.pathOf(s.name);
        if (links.size() >= static_cast<std::size_t>(kMaxWalkLinks))
          return Error::make("open " + linkPath + ": too many links on the way (more than " +
                             std::to_string(kMaxWalkLinks) + "); not followed");
        std::string text;
        // (A link that cannot be read outside the root leads nowhere inside it.)
        if (Error e = at.readLink(s.name, text))
          return rootAt >= 0 || s.rootName || below(at) ? e : outside(outLink, linkPath);
        links.push_back({linkPath, text});
        const int link = static_cast<int>(links.size() - 1);
        if (rootAt < 0 && !s.rootName) {
          Step end;
          end.link = link;
          end.textEnd = true;
          todo.push_front(std::move(end));
        }
        if (!fromTheTop(text)) {
          // (Where steps back are read by their text, they are taken within the text first.)
          pushFront(todo, kStepsBackByText ? platform::clean(text) : text, link);
          continue;
        }
        // From the top of the tree, as the system reads it: back in only at the root itself.
        platform::Dir top;
        std::string rest;
        if (Error e = openTop(text, top, rest)) return outside(link, linkPath);
        held.clear();
        held.push_back(std::move(top));
        if (rootAt >= 0) outLink = link;
        rootAt = -1;
        cameTo();
        pushFront(todo, rest, link);
        continue;
      }
    }
    platform::Dir child;
    // (A name a step back follows is never made: "x/.." is where x leads, and nowhere without x.
    // Nor one outside the root: the root's own names, or one below it, only.)
    const bool inside = root == nullptr || rootAt >= 0 || s.rootName || below(at);
    const bool makes = way.made != nullptr && s.link < 0 && inside &&
                       std::none_of(todo.begin(), todo.end(), [](const Step& t) { return t.name == ".."; });
    // Something else than a folder in the way of a make: in the make's own words (a name a link's
    // text gives: named by the link).
    const auto inTheWay = [&](Error e) {
      if (s.link >= 0) return stopped(s.link, at, s.name, e);
      if (platform::FileInfo fi; way.made != nullptr && !at.stat(s.name, fi) &&
                                 (fi.type == platform::FileType::Regular || fi.type == platform::FileType::Other))
        return platform::systemError("mkdir", at.pathOf(s.name), ENOTDIR);
      return e;
    };
    const Error e = stepDown(at, s.name, child);
    if (e && !inside && !(e.notExist() && way.rest != nullptr)) return outside(outLink, at.pathOf(s.name));
    if (e && !(e.notExist() && (makes || way.rest != nullptr))) return inTheWay(e);
    if (!child.isOpen() && way.rest != nullptr) {
      // Where a step back after a missing name leads cannot be told.
      std::string rest = s.name;
      for (const Step& t : todo) {
        // (A link met outside whose text goes on below a missing name ends at no root.)
        if (t.textEnd) {
          if (rootAt >= 0 || below(at)) return notAtRoot(t.link, at.pathOf(s.name));
          continue;
        }
        if (t.name == "..") return stopped(s.link, at, s.name, e);
        rest += "/" + t.name;
      }
      *way.rest = std::move(rest);
      break;
    }
    if (!child.isOpen()) {
      const Error made = at.makeDir(s.name, kDirMode);
      if (made && made.kind() != Error::Kind::Exist) return made;
      if (made) {
        // Taken meanwhile (by a folder, or a link): looked at again as it is now.
        if (++retries > kMakeRetries) return inTheWay(e);
        todo.push_front(std::move(s));
        continue;
      }
      if (Error open = stepDown(at, s.name, child)) return inTheWay(open);
      platform::Dir parent;
      if (Error dup = at.openDir("", parent)) return dup;
      if (Error noted = noteMade(parent, s.name, child, *way.made)) return noted;
    }
    held.push_back(std::move(child));
    if (s.rootEnd) {
      knowRoot(held.back());
      rootAt = static_cast<std::ptrdiff_t>(held.size() - 1);
    }
    cameTo();
  }
  // Where the walk left the root and never came back to it (at the root itself, by its identity):
  // outside, also at a folder below the root reached another way.
  if (root != nullptr && rootAt < 0 && rootSelf.isOpen()) return outside(outLink, held.back().path());
  // The folder reached where the walk began: opened afresh to list and write where the run may.
  if (held.size() == 1 && !held[0].reopen(out)) return {};
  out = std::move(held.back());
  return {};
}

}  // namespace

std::size_t firstStepBack(std::string_view path) {
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = start;
    while (end < path.size() && !platform::isSeparator(path[end]) && path[end] != '/') end++;
    if (path.substr(start, end - start) == "..") return start;
    start = end + 1;
  }
  return std::string_view::npos;
}

bool hasStepBack(std::string_view path) { return firstStepBack(path) != std::string_view::npos; }

bool sameFolder(const platform::Dir& a, const platform::Dir& b) {
  platform::FileInfo x, y;
  if (a.info(x) || b.info(y)) return false;
  if (x.device != 0 || x.inode != 0 || y.device != 0 || y.inode != 0) return x.sameEntry(y);
  bool inside = false;
  std::string rel;
  return !a.placeIn(b, inside, rel) && inside && rel.empty();
}

Error noteMade(platform::Dir& parent, const std::string& name, const platform::Dir& child,
               std::vector<platform::MadeDir>& made) {
  platform::MadeDir m;
  if (Error e = child.info(m.info)) return e;
  if (Error e = child.openDir("", m.self)) return e;
  m.name = name;
  m.parent = std::move(parent);
  made.push_back(std::move(m));
  return {};
}

Error downOwnNames(const platform::Dir& from, std::string_view names, std::vector<platform::MadeDir>* made,
                   platform::Dir& out) {
  WalkWay way;
  way.made = made;
  return walkFrom(nullptr, from, 0, names, way, out);
}

Error holdNearest(std::string_view path, platform::Dir& out, std::string& below) {
  below.clear();
  const Error missing = out.openSearch(path);
  if (!missing || !missing.notExist()) return missing;
  for (std::string at = platform::clean(path);;) {
    const std::string up = platform::dirName(at);
    if (up == at) return missing;
    below = below.empty() ? platform::baseName(at) : platform::baseName(at) + "/" + below;
    at = up;
    if (Error e = out.openSearch(at); !e || !e.notExist()) return e;
  }
}

Error RootHold::hold() {
  if (held_) return {};
  std::string below;
  platform::Dir nearest;
  if (Error e = holdNearest(path_, nearest, below)) return e;
  if (below.empty()) {
    dir_ = std::move(nearest);
  } else {
    // A root named by a link that leads nowhere: refused, naming what is missing where it leads.
    const std::string first = below.substr(0, below.find('/'));
    platform::FileInfo fi;
    platform::Dir probe;
    if (!nearest.stat(first, fi) && fi.type == platform::FileType::Symlink)
      if (Error e = nearest.openLinked(first, probe, true)) return e;
    above_ = std::move(nearest);
    below_ = std::move(below);
  }
  held_ = true;
  // (Tests can hold a run here, the root held: the pause point "root-held".)
  if (!quiet_) platform::testPause("root-held");
  return {};
}

bool RootHold::namesBelow(std::string_view path, std::string& names) const {
  names.clear();
  // (Where steps back are read by their text, the path's are taken with it, as the system takes
  // them before it opens anything, whatever the names before them are: its head is all of it.)
  const std::size_t back = kStepsBackByText ? std::string_view::npos : firstStepBack(path);
  std::string_view head = path.substr(0, back == std::string_view::npos ? path.size() : back);
  if (head.empty()) head = ".";
  std::string full, rel;
  if (platform::absPath(head, full) || platform::relPath(path_, full, rel)) return false;
  if (rel == ".." || (rel.size() > 2 && rel[0] == '.' && rel[1] == '.' && platform::isSeparator(rel[2]))) return false;
  if (rel != ".") names = platform::toSlash(rel);
  if (back != std::string_view::npos) {
    std::string steps;
    for (const std::string& name : namesOf(path.substr(back))) steps += (steps.empty() ? "" : "/") + name;
    names = names.empty() ? steps : names + "/" + steps;
  }
  return true;
}

Error RootHold::walk(std::string_view names, platform::Dir& out, const WalkWay& way) {
  if (Error e = hold()) return e;
  if (dir_.isOpen()) return walkFrom(this, dir_, 0, names, way, out);
  const std::size_t floor = static_cast<std::size_t>(std::count(below_.begin(), below_.end(), '/')) + 1;
  const std::string all = names.empty() ? below_ : below_ + "/" + std::string(names);
  return walkFrom(this, above_, floor, all, way, out);
}

Error RootHold::reach(std::string_view path, platform::Dir& out, const WalkWay& way) {
  std::string names;
  if (namesBelow(path, names)) return walk(names, out, way);
  if (way.rest != nullptr) way.rest->clear();
  if (way.outside != nullptr) *way.outside = false;
  const auto notBelow = [&] {
    if (way.outside != nullptr) *way.outside = true;
    return Error::make(std::string(path) + " does not lie below the approved root " + path_);
  };
  // Not below the root by its names: read from the top as the system reads it, inside only
  // where it reaches the root held, by its identity. (A root not there is reached by no other
  // name.)
  const platform::Dir* root = nullptr;
  if (Error e = dir(root)) return e.notExist() ? notBelow() : e;
  std::string full(path);
  if (!platform::isAbs(path) && !platform::isDriveRelative(path) && !(!path.empty() && platform::isSeparator(path[0]))) {
    // (relative to the working folder, its names and steps back kept as given)
    std::string wd;
    if (Error e = platform::workingDir(wd)) return e;
    if (wd.empty() || !platform::isSeparator(wd.back())) wd += platform::separator();
    full = wd + std::string(path);
  }
  return walkFrom(this, *root, 0, "", way, out, full);
}

Error RootHold::openBelow(std::string_view path, platform::Dir& out, bool* outside) {
  WalkWay way;
  way.outside = outside;
  return reach(path, out, way);
}

Error RootHold::openReached(std::string_view path, platform::Dir& out) {
  bool outside = false;
  const Error e = openBelow(path, out, &outside);
  if (!outside) return e;
  if (Error k = keptOutside(path, e)) return k;
  if (Error o = out.open(path)) return o;
  if (Error k = keptOutside(out, e)) {
    out.close();
    return k;
  }
  return {};
}

Error RootHold::placeOf(std::string_view path, Place& out) {
  out = Place::Outside;
  const platform::Dir* root = nullptr;
  if (Error e = dir(root)) return e;
  std::string rest;
  platform::Dir nearest;
  bool outside = false;
  WalkWay way;
  way.rest = &rest;
  way.outside = &outside;
  if (Error e = reach(path, nearest, way)) return outside ? Error() : e;
  return placeOfNearest(*root, nearest, rest, out);
}

Error RootHold::nameOf(const platform::Dir& folder, std::string& out) {
  const platform::Dir* root = nullptr;
  if (Error e = dir(root)) return e;
  bool inside = false;
  std::string rel;
  if (Error e = folder.placeIn(*root, inside, rel)) return e;
  if (!inside) return Error::make(folder.path() + " lies outside the approved root " + path_);
  out = rel.empty() ? path_ : platform::join(path_, platform::fromSlash(rel));
  return {};
}

Error RootHold::recordedName(std::string_view path, const platform::Dir& folder, std::string& out) {
  std::string names;
  if (!hasStepBack(path) && namesBelow(path, names)) {
    out = std::string(path);
    return {};
  }
  return nameOf(folder, out);
}

Error RootHold::stillNamed(bool& same) {
  same = false;
  const platform::Dir* root = nullptr;
  if (Error e = dir(root)) return e;
  platform::Dir now;
  if (now.openSearch(path_)) return {};  // (nothing there that leads to it)
  same = sameFolder(now, *root);
  return {};
}

Error RootHold::keptOutside(const platform::Dir& folder, const Error& walked) {
  const platform::Dir* root = nullptr;
  if (Error e = dir(root)) return e;
  Place place = Place::Outside;
  if (Error e = placeOfHeld(*root, folder, place)) return e;
  return place == Place::Outside ? Error() : walked;
}

Error RootHold::keptOutside(std::string_view path, const Error& walked) {
  const platform::Dir* root = nullptr;
  if (Error e = dir(root)) return e;
  platform::Dir nearest;
  std::string below;
  if (holdNearest(path, nearest, below)) return {};
  Place place = Place::Outside;
  if (Error e = placeOfNearest(*root, nearest, below, place)) return e;
  return place == Place::Outside ? Error() : walked;
}

std::string rootMovedFinding(RootHold& root, std::string_view where) {
  bool same = false;
  if (Error e = root.stillNamed(same); !e && same) return "";
  return std::string(kRootMovedFinding) + root.path() + " no longer leads to the folder this run held: " + std::string(where);
}

Error RootHold::dir(const platform::Dir*& out) {
  out = nullptr;
  if (Error e = hold()) return e;
  if (!dir_.isOpen()) {
    // Made by the run since its hold: reached from the folder held above it.
    if (Error e = above_.searchDir(below_, dir_)) return e;
    above_.close();
  }
  out = &dir_;
  return {};
}

}  // namespace evidencekit
