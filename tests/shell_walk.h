// Runs the operator's shell lines of the README and the Era22 guide as written, on both
// builds: a small, closed part of the shell that the documents keep to, read here without a
// shell so that the Windows programs run it under wine as the Linux ones run it natively.
//
// The lines it reads (leading blanks ignored; blank lines and "# ..." comments skipped):
//   NAME=value
//   mkdir -p dir
//   cat > file <<'EOF'   (the lines up to "EOF" taken as written)
//   cat > file <<EOF     (the same with $NAME and ${NAME} replaced)
//   (cd dir && sha256sum name... > SHA256SUMS.txt)
//   (cd dir && sha256sum --strict -c SHA256SUMS.txt)
//   : "${NAME:?message}"   (stops the walk when NAME is empty or unset, as a shell stops)
//   tavrinctl words...   (or "../run tavrinctl words...")
//   kez words...         (or "../run kez words...")
// Words may be quoted with "..." (expanded) or '...' (as written) and use $NAME, ${NAME},
// three date forms: $(date -u +%Y%m%dT%H%M%SZ), $(date -u +%Y-%m-%dT%H:%M:%SZ) and
// $(date -u -d '+24 hours' +%Y-%m-%dT%H:%M:%SZ), and the value of one line of a tavrinctl answer,
// $(tavrinctl words... | sed -n 's/^key: //p') (its exit code not asked, as in a shell's
// pipeline). Anything else fails the walk, naming the line.
// Every tavrinctl line must exit 0; so must every kez line, and its answer must not be
// BLOCKED. The comment "# 24 hours later" is the soak's wait: the
// walk's clock, which the test may start early, reaches the present there.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/testsupport.h"
#include "internal/timeutil/timeutil.h"

namespace shellwalk {

// The text of a markdown document's section headed "## <title>", up to the next section of that
// level ("" when there is none).
inline std::string section(const std::string& text, const std::string& title) {
  const std::string head = "\n## " + title + "\n";
  const std::size_t at = text.find(head);
  if (at == std::string::npos) return "";
  const std::size_t end = text.find("\n## ", at + head.size());
  return text.substr(at + head.size(), end == std::string::npos ? std::string::npos : end - at - head.size());
}

// The words of a line between backquotes, in order.
inline std::vector<std::string> backquoted(const std::string& line) {
  std::vector<std::string> out;
  for (std::size_t a = line.find('`'); a != std::string::npos; a = line.find('`', a + 1)) {
    const std::size_t b = line.find('`', a + 1);
    if (b == std::string::npos) break;
    out.push_back(line.substr(a + 1, b - a - 1));
    a = b;
  }
  return out;
}

class Walk {
 public:
  explicit Walk(std::string root, std::int64_t clockOffsetSeconds = 0)
      : root_(std::move(root)), offset_(clockOffsetSeconds) {}

  // Runs the lines of one block; false (with a test failure naming the line) at the first line
  // that it cannot read or that fails.
  bool run(const std::string& block) {
    std::vector<std::string> ls;
    std::istringstream in(block);
    for (std::string l; std::getline(in, l);) {
      if (!l.empty() && l.back() == '\r') l.pop_back();
      ls.push_back(l);
    }
    for (std::size_t i = 0; i < ls.size(); ++i) {
      const std::string line = trim(ls[i]);
      if (line.rfind("# 24 hours later", 0) == 0) offset_ = 0;
      if (line.empty() || line[0] == '#') continue;
      if (!step(line, ls, i)) return false;
    }
    return true;
  }

  // Folders below the root that got a SHA256SUMS.txt from a tavrinctl --output or a
  // sha256sum line, relative, with "/".
  const std::set<std::string>& manifestFolders() const { return manifests_; }
  const std::string& var(const std::string& name) { return vars_[name]; }
  // Every tavrinctl line run, with its words expanded.
  const std::vector<std::vector<std::string>>& commands() const { return commands_; }
  // What each kez line printed, in order.
  const std::vector<std::string>& kezAnswers() const { return kezAnswers_; }

 private:
  std::string root_;
  std::int64_t offset_;
  std::map<std::string, std::string> vars_;
  std::set<std::string> manifests_;
  std::vector<std::vector<std::string>> commands_;
  std::vector<std::string> kezAnswers_;

  static std::string trim(const std::string& s) {
    const std::size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    const std::size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
  }

  bool fail(const std::string& line, const std::string& why) {
    ADD_FAILURE() << "the walk stops at: " << line << "\n" << why;
    return false;
  }

  std::string at(const std::string& rel) const { return platform::join(root_, platform::fromSlash(rel)); }

  std::string dateForm(const std::string& inner, bool& ok) const {
    timeutil::Time t = timeutil::now();
    t.unixSeconds += offset_;
    t.nanos = 0;
    ok = true;
    if (inner == "date -u +%Y%m%dT%H%M%SZ") return timeutil::compactStamp(t);
    if (inner == "date -u +%Y-%m-%dT%H:%M:%SZ") return timeutil::formatRFC3339UTC(t);
    if (inner == "date -u -d '+24 hours' +%Y-%m-%dT%H:%M:%SZ") {
      t.unixSeconds += 24 * 3600;
      return timeutil::formatRFC3339UTC(t);
    }
    ok = false;
    return "";
  }

  // The value of the key's lines in a tavrinctl answer, as $(tavrinctl ... | sed -n
  // 's/^key: //p') gives it; false (with why) for any other command.
  bool answerLine(const std::string& inner, std::string& out, std::string& why) {
    const std::string pipe = " | sed -n 's/^", tail = ": //p'";
    const std::size_t bar = inner.find(pipe);
    std::string rest = inner.substr(0, bar == std::string::npos ? 0 : bar);
    if (bar == std::string::npos || inner.size() < bar + pipe.size() + tail.size() ||
        inner.compare(inner.size() - tail.size(), tail.size(), tail) != 0 ||
        !(strip(rest, "../run tavrinctl ") || strip(rest, "tavrinctl ")))
      return why = "a command substitution the walk does not read", false;
    const std::string key = inner.substr(bar + pipe.size(), inner.size() - tail.size() - bar - pipe.size());
    std::vector<std::string> args;
    if (!words(rest, args, why)) return false;
    const auto r = testsupport::runProgram(testsupport::tavrinctlBin(), args, root_);
    std::string value;
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);)
      if (l.rfind(key + ": ", 0) == 0) value += (value.empty() ? "" : "\n") + l.substr(key.size() + 2);
    out += value;
    return true;
  }

  // Expands $NAME, ${NAME}, $(date ...) and $(tavrinctl ... | sed ...) at s[i] == '$'; i moves
  // past it.
  bool dollar(const std::string& s, std::size_t& i, std::string& out, std::string& why) {
    if (s.compare(i, 2, "$(") == 0) {
      const std::size_t end = s.find(')', i);
      if (end == std::string::npos) return why = "an unclosed $(", false;
      const std::string inner = s.substr(i + 2, end - i - 2);
      bool ok = false;
      const std::string date = dateForm(inner, ok);
      if (ok) {
        out += date;
      } else if (!answerLine(inner, out, why)) {
        return false;
      }
      i = end + 1;
      return true;
    }
    std::size_t start = i + 1, end;
    const bool braced = start < s.size() && s[start] == '{';
    if (braced) ++start;
    for (end = start; end < s.size() && (std::isalnum(static_cast<unsigned char>(s[end])) || s[end] == '_'); ++end) {
    }
    const std::string name = s.substr(start, end - start);
    if (name.empty() || (braced && (end >= s.size() || s[end] != '}'))) return why = "a $ the walk does not read", false;
    const auto v = vars_.find(name);
    if (v == vars_.end()) return why = "$" + name + " is not set", false;
    out += v->second;
    i = braced ? end + 1 : end;
    return true;
  }

  // Splits a line into words, quotes and expansions applied.
  bool words(const std::string& s, std::vector<std::string>& out, std::string& why) {
    out.clear();
    std::size_t i = 0;
    while (i < s.size()) {
      while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
      if (i >= s.size()) break;
      std::string w;
      while (i < s.size() && s[i] != ' ' && s[i] != '\t') {
        const char c = s[i];
        if (c == '\'') {
          const std::size_t end = s.find('\'', i + 1);
          if (end == std::string::npos) return why = "an unclosed '", false;
          w += s.substr(i + 1, end - i - 1);
          i = end + 1;
        } else if (c == '"') {
          for (++i; i < s.size() && s[i] != '"';) {
            if (s[i] == '$') {
              if (!dollar(s, i, w, why)) return false;
            } else if (s[i] == '\\' || s[i] == '`') {
              return why = "a \\ or ` the walk does not read", false;
            } else {
              w += s[i++];
            }
          }
          if (i >= s.size()) return why = "an unclosed \"", false;
          ++i;
        } else if (c == '$') {
          if (!dollar(s, i, w, why)) return false;
        } else if (std::string("\\`;&|<>(){}*?[]~").find(c) != std::string::npos) {
          return why = std::string("a '") + c + "' the walk does not read", false;
        } else {
          w += s[i++];
        }
      }
      out.push_back(w);
    }
    return true;
  }

  bool tavrinctl(const std::string& line, std::vector<std::string> args) {
    const auto r = testsupport::runProgram(testsupport::tavrinctlBin(), args, root_);
    if (r.code != 0) return fail(line, "exit " + std::to_string(r.code) + "\n" + r.out + r.err);
    for (std::size_t k = 0; k + 1 < args.size(); ++k)
      if (args[k] == "--output") manifests_.insert(args[k + 1]);
    commands_.push_back(std::move(args));
    return true;
  }

  bool kez(const std::string& line, const std::vector<std::string>& args) {
    const auto r = testsupport::runProgram(testsupport::kezBin(), args, root_);
    if (r.code != 0) return fail(line, "exit " + std::to_string(r.code) + "\n" + r.out + r.err);
    if (r.out.find("\nstatus: BLOCKED") != std::string::npos) return fail(line, r.out);
    kezAnswers_.push_back(r.out);
    return true;
  }

  static bool strip(std::string& s, const std::string& prefix) {
    if (s.rfind(prefix, 0) != 0) return false;
    s.erase(0, prefix.size());
    return true;
  }

  bool step(const std::string& line, const std::vector<std::string>& ls, std::size_t& i) {
    std::string why;
    std::vector<std::string> w;
    std::string rest = line;
    // : "${NAME:?message}"
    if (strip(rest, ": \"${")) {
      const std::size_t colon = rest.find(":?");
      if (colon == std::string::npos || rest.size() < 2 || rest.compare(rest.size() - 2, 2, "}\"") != 0)
        return fail(line, "a : line the walk does not read");
      const std::string name = rest.substr(0, colon);
      if (vars_[name].empty()) return fail(line, name + " is empty: " + rest.substr(colon + 2, rest.size() - colon - 4));
      return true;
    }
    // NAME=value
    std::size_t n = 0;
    while (n < line.size() && (std::isalnum(static_cast<unsigned char>(line[n])) || line[n] == '_')) ++n;
    if (n > 0 && n < line.size() && line[n] == '=' && !std::isdigit(static_cast<unsigned char>(line[0]))) {
      if (!words(line.substr(n + 1), w, why)) return fail(line, why);
      if (w.size() > 1) return fail(line, "more than one word after =");
      vars_[line.substr(0, n)] = w.empty() ? "" : w[0];
      return true;
    }
    if (strip(rest, "mkdir -p ")) {
      if (!words(rest, w, why)) return fail(line, why);
      for (const std::string& d : w)
        if (platform::Error e = platform::mkdirAll(at(d))) return fail(line, e.text());
      return true;
    }
    if (strip(rest, "cat > ")) {
      const std::size_t h = rest.find(" <<");
      if (h == std::string::npos) return fail(line, "cat > without a here-document");
      const std::string marker = rest.substr(h + 3);
      const bool literal = marker == "'EOF'";
      if (!literal && marker != "EOF") return fail(line, "a here-document not ended by EOF");
      if (!words(rest.substr(0, h), w, why) || w.size() != 1) return fail(line, why.empty() ? "one file" : why);
      std::string text;
      for (++i; i < ls.size() && ls[i] != "EOF"; ++i) {
        std::string l = ls[i];
        if (!literal) {
          std::string x;
          for (std::size_t k = 0; k < l.size();) {
            if (l[k] == '$') {
              if (!dollar(l, k, x, why)) return fail(ls[i], why);
            } else if (l[k] == '\\' || l[k] == '`') {
              return fail(ls[i], "a \\ or ` the walk does not read");
            } else {
              x += l[k++];
            }
          }
          l = x;
        }
        text += l + "\n";
      }
      if (i >= ls.size()) return fail(line, "no EOF line");
      if (platform::Error e = platform::writeFileAtomic(at(w[0]), text)) return fail(line, e.text());
      return true;
    }
    if (line.rfind("(cd ", 0) == 0 && line.back() == ')') {
      const std::string inner = line.substr(4, line.size() - 5);
      const std::size_t amp = inner.find(" && ");
      if (amp == std::string::npos) return fail(line, "a (cd ...) without &&");
      std::vector<std::string> dir;
      if (!words(inner.substr(0, amp), dir, why) || dir.size() != 1) return fail(line, why.empty() ? "one folder" : why);
      std::string cmd = inner.substr(amp + 4);
      if (cmd == "sha256sum --strict -c SHA256SUMS.txt") {
        manifests_.insert(dir[0]);
        return checkManifest(dir[0]);
      }
      const std::string into = " > SHA256SUMS.txt";
      if (strip(cmd, "sha256sum ") && cmd.size() > into.size() && cmd.substr(cmd.size() - into.size()) == into) {
        if (!words(cmd.substr(0, cmd.size() - into.size()), w, why) || w.empty())
          return fail(line, why.empty() ? "no file" : why);
        std::string sums;
        for (const std::string& name : w) {
          std::string bytes;
          if (platform::readFile(at(dir[0] + "/" + name), bytes)) return fail(line, "cannot read " + name);
          sums += platform::sha256Hex(bytes) + "  " + name + "\n";
        }
        if (platform::Error e = platform::writeFileAtomic(at(dir[0] + "/SHA256SUMS.txt"), sums))
          return fail(line, e.text());
        manifests_.insert(dir[0]);
        return true;
      }
      return fail(line, "a (cd ...) command the walk does not read");
    }
    if (strip(rest, "../run tavrinctl ") || strip(rest, "tavrinctl ")) {
      if (!words(rest, w, why)) return fail(line, why);
      return tavrinctl(line, w);
    }
    if (strip(rest, "../run kez ") || strip(rest, "kez ")) {
      if (!words(rest, w, why)) return fail(line, why);
      return kez(line, w);
    }
    return fail(line, "a line the walk does not read");
  }

  // Every line of the folder's SHA256SUMS.txt names a file there with its digest, and every
  // file there (but the manifest) is listed; natively also sha256sum --strict -c.
  bool checkManifest(const std::string& dir) {
    std::string text;
    if (platform::readFile(at(dir + "/SHA256SUMS.txt"), text)) return fail(dir, "no SHA256SUMS.txt");
    std::istringstream in(text);
    bool ok = true;
    for (std::string l; std::getline(in, l);) {
      if (l.size() < 67 || l.compare(64, 2, "  ") != 0) {
        ADD_FAILURE() << dir << ": a manifest line sha256sum --strict refuses: " << l;
        ok = false;
        continue;
      }
      std::string bytes;
      const std::string name = l.substr(66);
      if (platform::readFile(at(dir + "/" + name), bytes) || platform::sha256Hex(bytes) != l.substr(0, 64)) {
        ADD_FAILURE() << dir << ": " << name << " does not match its manifest line";
        ok = false;
      }
    }
    if (platform::separator() == '/' && testsupport::haveTool("sha256sum")) {
      const auto r = testsupport::runShell("cd '" + at(dir) + "' && sha256sum --strict -c SHA256SUMS.txt");
      if (r.code != 0) {
        ADD_FAILURE() << dir << ": sha256sum --strict -c\n" << r.out << r.err;
        ok = false;
      }
    }
    return ok;
  }
};

}  // namespace shellwalk
