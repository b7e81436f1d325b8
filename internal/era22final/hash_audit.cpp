// The final hash audit: each closeout directory against its own SHA256SUMS.txt.
//
// The manifest reader is this audit's own: it numbers every line of the file (blank ones
// included) and reads each line as every verifier of the kit does (evidencekit::parseSumsLine,
// as `sha256sum --strict -c` reads it: CR-LF, upper-case digests, the binary form
// "<digest> *name", the escaped form, the name to the end of the line), refuses names that
// leave the directory, and counts what it covered so the walk can name every file left out
// (passing over what no manifest writer lists: the directory's manifest, a nested folder's,
// each spelt exactly SHA256SUMS.txt, and a killed writer's leftovers). Every line is a claim and
// checked, one that names a manifest included.
// A listed name is opened only as a regular file reached through real directories, so a
// link cannot make the audit vouch for a file elsewhere and a FIFO cannot stop it, and only
// under exactly the name listed, so that no file counts twice under two spellings.
#include <algorithm>
#include <functional>
#include <utility>

#include "internal/era22final/era22final.h"
#include "internal/era22final/frozen.h"
#include "internal/evidencekit/approved_root.h"
#include "internal/evidencekit/sums.h"
#include "internal/evidencerules/era_freeze.h"
#include "internal/evidencerules/rules.h"
#include "internal/jsonx/reader.h"
#include "internal/platform/dirs.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/textutil/textutil.h"

namespace era22final {

namespace rules = evidencerules;
using platform::Error;

namespace {

constexpr const char* kSums = evidencekit::kSumsName;

// Calls line with each line of the manifest at path and its number (from 1; blank lines
// counted), reading it a piece at a time: only the line at hand is held. False when the
// manifest is no regular file, is not spelt exactly SHA256SUMS.txt on disk (on Windows, a
// "sha256sums.txt" is no manifest here, as on Linux), is larger than a JSON document may be, or
// cannot be read to its end; the lines seen before then were passed on all the same, and the
// caller forgets them.
bool eachManifestLine(const std::string& path, const std::function<void(std::size_t, std::string_view)>& line) {
  platform::Dir folder;
  bool kept = false;
  if (folder.open(platform::dirName(path)) || folder.keepsName(kSums, kept) || !kept) return false;
  platform::FileReader in;
  platform::FileInfo info;
  if (in.open(path, true) || in.info(info) || info.size > jsonx::kMaxDocumentBytes) return false;
  std::vector<char> buf(1 << 16);
  std::string pending;
  std::size_t number = 0;
  std::int64_t total = 0;
  for (;;) {
    std::size_t got = 0;
    if (in.read(buf.data(), buf.size(), got)) return false;
    if (got == 0) break;
    total += static_cast<std::int64_t>(got);
    if (total > jsonx::kMaxDocumentBytes) return false;
    pending.append(buf.data(), got);
    std::size_t start = 0;
    for (std::size_t stop; (stop = pending.find('\n', start)) != std::string::npos; start = stop + 1)
      line(++number, std::string_view(pending).substr(start, stop - start));
    pending.erase(0, start);
  }
  line(++number, pending);
  return true;
}

// The names a manifest covered, each kept once in one buffer and found by a binary search.
class Covered {
 public:
  void add(std::string_view name) {
    at_.push_back({text_.size(), name.size()});
    text_.append(name);
  }
  void seal() {
    std::sort(at_.begin(), at_.end(), [this](const Span& a, const Span& b) { return view(a) < view(b); });
  }
  bool has(std::string_view name) const {
    return std::binary_search(at_.begin(), at_.end(), name, Less{this});
  }

 private:
  struct Span {
    std::size_t offset, size;
  };
  std::string_view view(const Span& s) const { return std::string_view(text_).substr(s.offset, s.size); }
  struct Less {
    const Covered* c;
    bool operator()(const Span& a, std::string_view b) const { return c->view(a) < b; }
    bool operator()(std::string_view a, const Span& b) const { return a < c->view(b); }
  };
  std::string text_;
  std::vector<Span> at_;
};

void addIfAny(jsonx::Value& v, const std::vector<std::string>& findings) {
  rules::addFindings(v, findings, rules::EmptyFindings::LeftOut);
}

const char* boolText(bool b) { return b ? "true" : "false"; }

}  // namespace

jsonx::Value FinalHashDirectory::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("dir", dir);
  v.add("status", status);
  if (!sha256sums.empty()) v.add("sha256sums", sha256sums);
  v.add("verified_files", verifiedFiles);
  addIfAny(v, findings);
  return v;
}

FinalHashDirectory auditFinalHashDir(std::string_view root, std::string_view dir) {
  FinalHashDirectory d;
  const std::string arg = textutil::trim(dir);
  d.dir = textutil::replaceAll(arg, "\\", "/");
  d.status = "pass";
  if (arg.empty()) {
    d.status = "missing";
    d.findings.push_back("empty directory argument");
    return d;
  }
  std::string resolved = platform::fromSlash(arg);
  if (!platform::isAbs(resolved)) resolved = platform::resolveFrom(root, resolved);
  platform::FileInfo info;
  if (platform::stat(resolved, info) || !info.isDir()) {
    d.status = "missing";
    d.findings.push_back("directory missing");
    return d;
  }
  d.sha256sums = platform::toSlash(platform::clean(platform::join(arg, kSums)));
  platform::DirTree tree;
  (void)tree.open(resolved);  // one that cannot be opened: every listed file is missing
  Covered covered, unchecked;
  // The listed names that could not be read, with why, in line order.
  std::vector<std::pair<std::string, std::string>> unread;
  evidencekit::SumsForm form = evidencekit::SumsForm::Open;
  auto check = [&](std::size_t lineNumber, std::string_view line) {
    const std::string n = std::to_string(lineNumber);
    std::string want, name;
    switch (evidencekit::parseSumsLine(line, form, want, name)) {
      case evidencekit::SumsLineKind::Listed: break;
      case evidencekit::SumsLineKind::Nothing: return;
      case evidencekit::SumsLineKind::BadDigest: d.findings.push_back("invalid hash on line " + n); return;
      case evidencekit::SumsLineKind::Malformed: d.findings.push_back("invalid SHA256SUMS line " + n); return;
    }
    // A name that leads out of the directory or names the directory itself ("." or "sub/.."),
    // told by its text with "/" its only separator on every system: a backslash or a drive's
    // colon is part of a name, which no file of a Windows folder bears, so such a line is missing
    // on every system alike, as on Linux.
    std::string inside;
    if (evidencekit::listedNameLeaves(name) || !evidencekit::cleanListedName(name, inside)) {
      d.findings.push_back("unsafe path on line " + n);
      return;
    }
    // The file the listed name reaches as the system reads it (never cleaned by its text), "/"
    // its only separator, on every system: a name that Windows would read as another (letter
    // case, a trailing dot, a backslash) is missing there too, and so is one that reaches no file
    // ("a.txt/", "absent/../a.txt"), named as listed. A line that names a manifest, a nested
    // folder's or the directory's own, is a claim like any other and checked as such.
    std::string shown;
    if (Error e = evidencekit::readListedName(tree, name, shown)) {
      unread.push_back({name, e.text()});
      return;
    }
    std::string got;
    bool unasked = false;
    if (Error e = evidencekit::hashListedFile(tree, shown, got, &unasked)) {
      // A directory that could not say how it keeps a name: the file is unchecked, not missing.
      // Any other failure is told once the walk has shown whether the file is there.
      if (unasked) {
        d.findings.push_back("listed file unchecked: " + evidencekit::findingName(shown) + ": " + e.text());
        unchecked.add(shown);
      } else {
        unread.push_back({shown, e.text()});
      }
      return;
    }
    if (got != want) {
      d.findings.push_back("hash mismatch: " + evidencekit::findingName(shown));
      return;
    }
    covered.add(shown);
    d.verifiedFiles++;
  };
  if (!eachManifestLine(platform::join(resolved, kSums), check)) {
    d.findings.clear();
    d.verifiedFiles = 0;
    d.status = "missing_sha256sums";
    d.findings.push_back(std::string(kSums) + " missing");
    return d;
  }
  covered.seal();
  unchecked.seal();
  Covered unreadNames;
  for (const auto& [name, why] : unread) unreadNames.add(name);
  unreadNames.seal();
  // The files no writer lists (the manifest, anything temporary a killed run left) are no
  // more uncovered here than they are listed there. A regular file that a line lists but that
  // could not be read (a path longer than this system opens, a file it may not read) is there
  // all the same: its line could not be checked, which is said once, not as a missing file and
  // again as an uncovered one.
  Covered there;
  const Error walked = evidencekit::walkSumsTree(
      resolved, [&](const platform::Dir&, const std::string& rel, const platform::DirEntry& entry) -> Error {
        if (entry.isDir() || covered.has(rel) || unchecked.has(rel)) return {};
        if (entry.type == platform::FileType::Regular && unreadNames.has(rel)) {
          there.add(rel);
          return {};
        }
        d.findings.push_back("uncovered file: " + evidencekit::findingName(rel));
        return {};
      });
  there.seal();
  for (const auto& [name, why] : unread)
    d.findings.push_back(there.has(name) ? "listed file unchecked: " + evidencekit::findingName(name) + ": " + why
                                         : "listed file missing: " + evidencekit::findingName(name));
  if (walked) d.findings.push_back("walk failed: " + walked.text());
  if (d.verifiedFiles == 0) d.findings.push_back("no files verified");
  if (!d.findings.empty()) d.status = "fail";
  std::sort(d.findings.begin(), d.findings.end());
  return d;
}

jsonx::Value FinalHashAuditReport::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("status", status);
  v.add("verified_dirs", verifiedDirs);
  v.add("verified_files", verifiedFiles);
  v.add("open_directories", openDirectories);
  rules::addGivenNow(v, givenNow);
  v.add("network_connection", "none");
  v.add("runtime_mutation", "none");
  v.add("source_copied_to_runtime_nodes", false);
  v.add("public_exposure_approved", false);
  v.add("bridge_control_approved", false);
  v.add("ai_direct_mutation_approved", false);
  v.add("directories", anyDirectory ? jsonx::listOf(directories) : jsonx::Value());
  addIfAny(v, findings);
  return v;
}

FinalHashAuditReport AuditFinalHashes(std::string_view root, const std::vector<std::string>& dirs) {
  FinalHashAuditReport r;
  if (dirs.empty()) {
    r.status = "FAIL";
    r.openDirectories = 1;
    r.findings.push_back("no evidence directories supplied");
    return r;
  }
  const std::string at = rules::auditRoot(root);
  r.anyDirectory = true;
  for (const std::string& dir : dirs) {
    FinalHashDirectory d = auditFinalHashDir(at, dir);
    if (d.status == "pass") {
      r.verifiedDirs++;
      r.verifiedFiles += d.verifiedFiles;
    } else {
      r.openDirectories++;
      r.findings.push_back(d.dir + ": " + textutil::joinStrings(d.findings, "; "));
    }
    r.directories.push_back(std::move(d));
  }
  if (r.openDirectories > 0) r.status = "FAIL";
  return r;
}

std::string renderFinalHashAudit(const FinalHashAuditReport& r) {
  std::string s = "# Era22 Final Hash Audit\n\n";
  s += "status: " + r.status + "\n";
  s += "verified_dirs: " + std::to_string(r.verifiedDirs) + "\n";
  s += "verified_files: " + std::to_string(r.verifiedFiles) + "\n";
  s += "open_directories: " + std::to_string(r.openDirectories) + "\n";
  s += rules::givenNowLines(r.givenNow);
  s += "network_connection: none\n"
       "runtime_mutation: none\n";
  s += std::string("source_copied_to_runtime_nodes: ") + boolText(false) + "\n";
  s += std::string("public_exposure_approved: ") + boolText(false) + "\n";
  s += std::string("bridge_control_approved: ") + boolText(false) + "\n";
  s += std::string("ai_direct_mutation_approved: ") + boolText(false) + "\n";
  s += "\n## Directories\n\n";
  for (const auto& d : r.directories) {
    s += "- " + textutil::lineValue(d.dir) + ": status=" + d.status + " verified_files=" +
         std::to_string(d.verifiedFiles) + " sha256sums=" + textutil::lineValue(d.sha256sums) + "\n";
    for (const auto& f : d.findings) s += "  - finding: " + textutil::lineValue(f) + "\n";
  }
  if (!r.findings.empty()) {
    s += "\n## Findings\n\n";
    for (const auto& f : r.findings) s += "- " + textutil::lineValue(f) + "\n";
  }
  return s;
}

std::string finalHashConnectionLog(const timeutil::Time& now) { return rules::eraConnectionLog("final-hash-audit", now); }

Error FreezeFinalHashAudit(std::string_view root, std::string_view output, const std::vector<std::string>& dirs,
                           const timeutil::Time& now, FinalHashFreezeResult& out) {
  out = FinalHashFreezeResult{};
  std::string dir;
  if (Error e = rules::requireOutput(output, dir)) return e;
  FinalHashAuditReport r = AuditFinalHashes(root, dirs);
  r.givenNow = rules::givenNow(now);
  return writeFrozen(dir, r.status,
                     {"ERA22_FINAL_HASH_AUDIT_REPORT.md", "ERA22_FINAL_HASH_AUDIT.json",
                      "connection-log-final-hash-audit.tsv", "final-hash-audit"},
                     renderFinalHashAudit(r), r.toJSON(), now, out);
}

}  // namespace era22final
