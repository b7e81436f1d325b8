// The changes a program made on disk, in their order, as the test builds trace them
// (TAVRIN_TEST_TRACE_CHANGES=<file>: one line "<op> <name>" per change), and the questions a
// test of durability asks of them: was the folder that a rename or a new folder changed synced
// afterwards, before a given later change?
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/testsupport.h"

namespace testsupport {

// One change: op is the word (create, write, sync, rename, remove, mkdir, chmod, ...), name
// the path it names (a rename: the final path; a sync: the file's final path or the folder's
// path), with "/" separators. A change that failed keeps the mark in failed.
struct Change {
  std::string op, name;
  bool failed = false;
};

// The environment entry that makes a program append its changes to file.
inline std::string traceChangesEnv(const std::string& file) { return "TAVRIN_TEST_TRACE_CHANGES=" + file; }

// The changes traced in file (none when the program made none and so never created it).
inline std::vector<Change> readChanges(const std::string& file) {
  std::vector<Change> out;
  if (!platform::exists(file)) return out;
  const std::string text = readAll(file);
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();  // (written in text mode on Windows)
    Change c;
    const std::string failedMark = " (failed)";
    if (line.size() >= failedMark.size() && line.compare(line.size() - failedMark.size(), failedMark.size(), failedMark) == 0) {
      c.failed = true;
      line.resize(line.size() - failedMark.size());
    }
    const std::size_t space = line.find(' ');
    c.op = line.substr(0, space);
    c.name = space == std::string::npos ? std::string() : platform::toSlash(line.substr(space + 1));
    out.push_back(std::move(c));
  }
  return out;
}

// A path in the trace's form ("/" separators, no trailing separator), to compare names with.
inline std::string traceName(std::string_view path) {
  std::string s = platform::toSlash(path);
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

inline std::string traceFolderOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

// Whether name is dir itself or a path below it (both in the trace's form).
inline bool traceWithin(const std::string& name, const std::string& dir) {
  return name == dir || (name.size() > dir.size() && name.compare(0, dir.size(), dir) == 0 && name[dir.size()] == '/');
}

inline constexpr std::size_t kNoChange = static_cast<std::size_t>(-1);

// The index of the first (or last) change at or after from with this op and name; kNoChange
// when there is none.
inline std::size_t firstChange(const std::vector<Change>& t, std::string_view op, std::string_view name,
                               std::size_t from = 0) {
  for (std::size_t i = from; i < t.size(); ++i)
    if (t[i].op == op && t[i].name == name && !t[i].failed) return i;
  return kNoChange;
}
inline std::size_t lastChange(const std::vector<Change>& t, std::string_view op, std::string_view name) {
  for (std::size_t i = t.size(); i-- > 0;)
    if (t[i].op == op && t[i].name == name && !t[i].failed) return i;
  return kNoChange;
}

// Whether the folder dir is synced by a change in (after, before).
inline bool syncedBetween(const std::vector<Change>& t, const std::string& dir, std::size_t after,
                          std::size_t before = kNoChange) {
  if (before == kNoChange || before > t.size()) before = t.size();
  for (std::size_t i = after + 1; i < before; ++i)
    if (t[i].op == "sync" && t[i].name == dir && !t[i].failed) return true;
  return false;
}

// The changes in [from, to) that put a name in a folder (a rename, a folder made) and that
// which picks, whose folder is not synced after them and before the change at to: each as
// "<op> <name>". Empty when every such folder was synced in time.
inline std::vector<std::string> unsyncedBefore(const std::vector<Change>& t, std::size_t from, std::size_t to,
                                               const std::function<bool(const Change&)>& which) {
  std::vector<std::string> out;
  if (to == kNoChange || to > t.size()) to = t.size();
  for (std::size_t i = from; i < to; ++i) {
    const Change& c = t[i];
    if (c.failed || (c.op != "rename" && c.op != "mkdir") || !which(c)) continue;
    if (!syncedBetween(t, traceFolderOf(c.name), i, to)) out.push_back(c.op + " " + c.name);
  }
  return out;
}

// Change i of a trace as a failure's message names it: "change <i+1>: <op> <name>".
inline std::string changeAt(const std::vector<Change>& t, std::size_t i) {
  return "change " + std::to_string(i + 1) + ": " + t[i].op + " " + t[i].name;
}

// The trace from the change at from on, one change a line, for a failure's message.
inline std::string traceText(const std::vector<Change>& t, std::size_t from = 0) {
  std::string s;
  for (std::size_t i = from; i < t.size(); ++i) s += t[i].op + " " + t[i].name + (t[i].failed ? " (failed)\n" : "\n");
  return s;
}

}  // namespace testsupport
