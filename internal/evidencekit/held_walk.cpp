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

// One name a walk has still to go down: from the path given (link -1), or from the text of the
// link met on the way that gave it (its index among the links followed).
struct Step {
  std::string name;
  int link = -1;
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

// Where the first ".." among the names of path begins (npos when there is none).
std::size_t firstStepBack(std::string_view path) {
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = start;
    while (end < path.size() && !platform::isSeparator(path[end]) && path[end] != '/') end++;
    if (path.substr(start, end - start) == "..") return start;
    start = end + 1;
  }
  return std::string_view::npos;
}

// Whether a link's text names its place from the top (of a volume, or the whole tree) rather than
// from the folder that holds the link.
bool fromTheTop(std::string_view text) {
  return platform::isAbs(text) || platform::isDriveRelative(text) || (!text.empty() && platform::isSeparator(text[0]));
}

// One folder down from at, no link followed: name opened to list and write where the run may,
// held for search alone where it may only search.
Error stepDown(const platform::Dir& at, const std::string& name, platform::Dir& out) {
  Error e = at.openDir(name, out);
  if (e && e.kind() == Error::Kind::Permission && !at.searchDir(name, out)) return {};
  return e;
}

// The walk itself (see held_walk.h). root is null for the program's own names: no link is
// followed then. from is where it starts, floor the depth of the root below it (0: from is the
// root), rootNames the names from it down to the root.
Error walkFrom(const RootHold* root, const platform::Dir& from, std::size_t floor, std::string_view rootNames,
               std::string_view names, const WalkWay& way, platform::Dir& out) {
  if (way.rest != nullptr) way.rest->clear();
  if (way.outside != nullptr) *way.outside = false;
  // The folders on the way down, from (a second handle to it) first: a step back lets the last go.
  std::vector<platform::Dir> held(1);
  if (Error e = from.openDir("", held[0])) return e;
  struct Link {
    std::string path, text;
  };
  std::vector<Link> links;
  std::deque<Step> todo;
  pushFront(todo, names, -1);
  int retries = 0;
  const auto depth = [&] { return held.size() - 1; };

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
    const std::string head = "open " + links[link].path + ": a link to " + links[link].text + "; the folder ";
    if (e.notExist()) return Error::make(head + at.pathOf(name) + " is missing", e.kind());
    if (e.kind() == Error::Kind::Permission)
      return Error::make(head + at.path() + " cannot be searched (permission denied)", e.kind());
    return e;
  };
  // Back at the root held, with below to go down from it (the root's own names first, where the
  // walk began above it).
  const auto fromRoot = [&](std::string_view below, int link) {
    held.resize(1);
    pushFront(todo, below, link);
    pushFront(todo, rootNames, link);
  };

  while (!todo.empty()) {
    Step s = std::move(todo.front());
    todo.pop_front();
    if (s.name == "..") {
      if (depth() > floor) {
        held.pop_back();
        continue;
      }
      if (root == nullptr) return platform::opError("open", held.back().pathOf(".."), "a step back is not taken here");
      // Above the root: read by its text from the root as named, until the names come back to it.
      std::string at = root->path();
      for (std::size_t d = depth(); d < floor; d++) at = platform::dirName(at);
      at = platform::dirName(at);
      int link = s.link;
      for (;;) {
        std::string below;
        if (root->namesBelow(at, below)) {
          fromRoot(below, link);
          break;
        }
        if (!isSubpath(at, root->path()) || todo.empty()) return outside(link, at);
        Step next = std::move(todo.front());
        todo.pop_front();
        if (next.link >= 0) link = next.link;
        at = next.name == ".." ? platform::dirName(at) : platform::join(at, next.name);
      }
      continue;
    }
    const platform::Dir& at = held.back();
    if (root != nullptr) {
      platform::FileInfo fi;
      if (!at.stat(s.name, fi) && fi.type == platform::FileType::Symlink) {
        const std::string linkPath = at.pathOf(s.name);
        if (links.size() >= static_cast<std::size_t>(kMaxWalkLinks))
          return Error::make("open " + linkPath + ": a loop of links (more than " + std::to_string(kMaxWalkLinks) +
                             " links on the way); not followed");
        std::string text;
        if (Error e = at.readLink(s.name, text)) return e;
        links.push_back({linkPath, text});
        const int link = static_cast<int>(links.size() - 1);
        if (!fromTheTop(text)) {
          pushFront(todo, text, link);
          continue;
        }
        std::string full, below;
        const std::size_t back = firstStepBack(text);
        if (platform::absPath(text.substr(0, back == std::string::npos ? text.size() : back), full) ||
            !root->namesBelow(back == std::string::npos ? full : full + "/" + text.substr(back), below))
          return outside(link, linkPath);
        fromRoot(below, link);
        continue;
      }
    }
    platform::Dir child;
    // (A name a step back follows is never made: "x/.." is where x leads, and nowhere without x.)
    const bool makes = way.made != nullptr && s.link < 0 &&
                       std::none_of(todo.begin(), todo.end(), [](const Step& t) { return t.name == ".."; });
    // Something else than a folder in the way of a make: in the make's own words.
    const auto inTheWay = [&](Error e) {
      if (platform::FileInfo fi; way.made != nullptr && !at.stat(s.name, fi) &&
                                 (fi.type == platform::FileType::Regular || fi.type == platform::FileType::Other))
        return platform::systemError("mkdir", at.pathOf(s.name), ENOTDIR);
      return stopped(s.link, at, s.name, e);
    };
    const Error e = stepDown(at, s.name, child);
    if (e && !(e.notExist() && (makes || way.rest != nullptr))) return inTheWay(e);
    if (!child.isOpen() && way.rest != nullptr) {
      // Where a step back after a missing name leads cannot be told.
      std::string rest = s.name;
      for (const Step& t : todo) {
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
  }
  // The folder reached where the walk began: opened afresh to list and write where the run may.
  if (held.size() == 1 && !held[0].reopen(out)) return {};
  out = std::move(held.back());
  return {};
}

}  // namespace

bool hasStepBack(std::string_view path) { return firstStepBack(path) != std::string_view::npos; }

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
  return walkFrom(nullptr, from, 0, {}, names, way, out);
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
  platform::testPause("root-held");
  return {};
}

bool RootHold::namesBelow(std::string_view path, std::string& names) const {
  names.clear();
  const std::size_t back = firstStepBack(path);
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
  if (dir_.isOpen()) return walkFrom(this, dir_, 0, {}, names, way, out);
  const std::size_t floor = static_cast<std::size_t>(std::count(below_.begin(), below_.end(), '/')) + 1;
  const std::string all = names.empty() ? below_ : below_ + "/" + std::string(names);
  return walkFrom(this, above_, floor, below_, all, way, out);
}

Error RootHold::openBelow(std::string_view path, platform::Dir& out, bool* outside) {
  if (outside != nullptr) *outside = false;
  std::string names;
  if (!namesBelow(path, names)) return Error::make(std::string(path) + " does not lie below the approved root " + path_);
  WalkWay way;
  way.outside = outside;
  return walk(names, out, way);
}

Error RootHold::openReached(std::string_view path, platform::Dir& out) {
  bool outside = false;
  std::string names;
  if (namesBelow(path, names)) {
    const Error e = openBelow(path, out, &outside);
    if (!outside) return e;
  }
  return out.open(path);
}

Error RootHold::placeOf(std::string_view path, Place& out) {
  out = Place::Outside;
  const platform::Dir* root = nullptr;
  if (Error e = dir(root)) return e;
  std::string names, rest;
  if (!namesBelow(path, names)) return {};
  platform::Dir nearest;
  bool outside = false;
  WalkWay way;
  way.rest = &rest;
  way.outside = &outside;
  if (Error e = walk(names, nearest, way)) return outside ? Error() : e;
  return placeOfNearest(*root, nearest, rest, out);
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
