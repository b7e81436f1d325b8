#include "internal/sequenceux/secret_scan.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "internal/evidencekit/glob.h"
#include "internal/evidencekit/held_reads.h"
#include "internal/evidencekit/stage_report.h"
#include "internal/platform/dirs.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/platform/process.h"

namespace sequenceux {

namespace {

// The four begin lines, in table order, each put together from its three pieces.
const std::array<std::string, 4>& markers() {
  static const std::array<std::string, 4> m = [] {
    const std::string open = std::string("-----") + "BEGIN ";
    const std::string close = "-----";
    const char* const labels[] = {"PRIVATE KEY", "RSA PRIVATE KEY", "EC PRIVATE KEY", "OPENSSH PRIVATE KEY"};
    std::array<std::string, 4> out;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = open + labels[i] + close;
    return out;
  }();
  return m;
}

// The word inside every marker after its five hyphens, searched for first.
const std::string& anchor() {
  static const std::string a = markers()[0].substr(5, 6);  // the word and its space
  return a;
}

constexpr std::size_t kHyphens = 5;

// The markers that stand whole inside the window.
unsigned markersIn(std::string_view window) {
  const auto& m = markers();
  const std::string& a = anchor();
  unsigned found = 0;
  for (std::size_t p = window.find(a, kHyphens); p != std::string_view::npos; p = window.find(a, p + 1)) {
    const std::string_view at = window.substr(p - kHyphens);
    for (std::size_t i = 0; i < m.size(); ++i)
      if (at.size() >= m[i].size() && at.compare(0, m[i].size(), m[i]) == 0) found |= 1u << i;
    if (found == (1u << m.size()) - 1) break;
  }
  return found;
}

std::size_t longestMarker() {
  std::size_t n = 0;
  for (const auto& m : markers()) n = std::max(n, m.size());
  return n;
}

}  // namespace

namespace {

// Reads an open file once and looks for all four markers in the same pass.
MarkerScan scanOpenFile(platform::FileReader& in) {
  MarkerScan out;
  // Each window is the tail of the bytes before it (one byte short of the longest marker)
  // and the bytes read next, so every marker stands whole in some window.
  static thread_local std::vector<char> buf;
  const std::size_t keep = longestMarker() - 1;
  const std::size_t chunk = 256 * 1024;
  buf.resize(keep + chunk);
  std::size_t carried = 0;
  unsigned found = 0;
  for (;;) {
    std::size_t got = 0;
    if (in.read(buf.data() + carried, chunk, got)) {
      out.unreadable = true;
      return out;
    }
    if (got == 0) break;
    if (std::memchr(buf.data() + carried, 0, got)) return out;  // not text: neither counted nor searched
    const std::size_t len = carried + got;
    found |= markersIn(std::string_view(buf.data(), len));
    carried = std::min(keep, len);
    std::memmove(buf.data(), buf.data() + len - carried, carried);
  }
  out.counted = true;
  out.markers = found;
  return out;
}

}  // namespace

MarkerScan scanFileForMarkers(const std::string& path) {
  platform::FileReader in;
  if (evidencekit::held::openFile(path, in)) {
    MarkerScan out;
    out.unreadable = true;
    return out;
  }
  return scanOpenFile(in);
}

jsonx::Value EvidenceSecretScanFinding::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("path", path);
  v.add("pattern_id", patternID);
  return v;
}

jsonx::Value EvidenceSecretScan::toJSON() const {
  jsonx::Value v = recordHead(*this);
  v.add("scanned_roots", jsonx::Value::stringsOrNull(scannedRoots));
  v.add("scanned_file_count", scannedFileCount);
  v.add("finding_count", findingCount);
  v.add("findings", findings.empty() ? jsonx::Value() : jsonx::listOf(findings));
  boundaries.addTo(v);
  return v;
}

std::vector<std::string> evidenceSecretScanRoots(std::string_view rootText) {
  const std::string root = settleRoot(rootText);
  std::vector<std::string> roots;
  std::vector<std::string> matches;
  if (!evidencekit::glob(root, platform::join({"deploy-logs", "era69*"}), matches)) {
    for (const auto& m : matches) {
      platform::FileInfo info;
      if (!evidencekit::held::stat(m, info) && info.isDir()) roots.push_back(m);
    }
  }
  const std::string docs = platform::join({root, "docs", "tavrin-platform", "era69"});
  platform::FileInfo info;
  if (!evidencekit::held::stat(docs, info) && info.isDir()) roots.push_back(docs);
  std::sort(roots.begin(), roots.end());
  return roots;
}

namespace {

// The walk goes through directory handles: each directory is opened once, without following
// a link, and each entry is opened in the directory that listed it, so a folder swapped for a
// link in the middle of the scan is never walked into.
struct Scanner {
  const std::string& root;
  EvidenceSecretScan& scan;

  void unreadable(const std::string& path) { scan.findings.push_back({trimRoot(root, path), kUnreadablePattern}); }

  void scanned(const platform::Dir& dir, const std::string& name, platform::FileReader& in) {
    const MarkerScan m = scanOpenFile(in);
    if (m.unreadable) unreadable(dir.pathOf(name));
    if (!m.counted) return;
    ++scan.scannedFileCount;
    for (std::size_t i = 0; i < markers().size(); ++i)
      if (m.markers & (1u << i)) scan.findings.push_back({trimRoot(root, dir.pathOf(name))});
  }

  // An entry that is no directory: judged by its own size and read only when it is a regular
  // file or a link to one. A regular file is judged on the file opened.
  void file(const platform::Dir& dir, const std::string& name, platform::FileType listed) {
    if (listed == platform::FileType::Regular) {
      platform::FileReader in;
      platform::FileInfo opened;
      if (!in.open(dir, name) && !in.info(opened)) {
        if (opened.size <= kSecretScanMaxFileBytes) scanned(dir, name, in);
        return;
      }
    }
    // Anything else, or a file that could not be opened as one: what the entry is now decides.
    platform::FileInfo own;
    if (dir.stat(name, own)) {
      unreadable(dir.pathOf(name));
      return;
    }
    if (own.size > kSecretScanMaxFileBytes) return;
    const bool link = own.type == platform::FileType::Symlink;
    if (link) {
      platform::FileInfo target;
      if (dir.statFollow(name, target)) {
        unreadable(dir.pathOf(name));  // a link to nothing, or to what cannot be examined
        return;
      }
      if (!target.isRegular()) return;
    } else if (!own.isRegular()) {
      return;
    }
    platform::FileReader in;
    if (in.open(dir, name, link)) {
      unreadable(dir.pathOf(name));
      return;
    }
    scanned(dir, name, in);
  }

  // A directory that cannot be gone into or listed (or lies deeper than a walk goes) is
  // unreadable, and the scan goes on with the rest.
  void directory(const platform::Dir& dir) {
    (void)platform::walkDir(
        dir,
        [&](const platform::Dir& at, const std::string&, const platform::DirEntry& e, bool&) -> platform::Error {
          if (e.type != platform::FileType::Directory) file(at, e.name, e.type);
          else platform::testPause("secret-scan-descend");
          return {};
        },
        [&](const std::string& rel, const platform::Error&) -> platform::Error {
          unreadable(dir.pathOf(rel));
          return {};
        });
  }

  // A scan root: found as a directory (through a link, too); a root that is a link is listed
  // but not entered.
  void top(const std::string& path) {
    platform::Dir parent;
    platform::FileInfo own;
    const std::string name = platform::baseName(path);
    if (evidencekit::held::openDir(platform::dirName(path), parent) || parent.stat(name, own)) {
      unreadable(path);
      return;
    }
    if (own.type != platform::FileType::Directory) {
      file(parent, name, own.type);
      return;
    }
    platform::Dir dir;
    if (parent.openDir(name, dir)) {
      unreadable(path);
      return;
    }
    directory(dir);
  }
};

// Whether a place the roots are found in is there but cannot be examined, or (when it is
// listed for the roots) is a directory that cannot be listed. A place that is not there, or
// is no directory, hides nothing.
bool hidesRoots(const std::string& path, bool listed) {
  platform::FileInfo info;
  if (const platform::Error e = evidencekit::held::stat(path, info)) return !e.notExist();
  std::vector<platform::DirEntry> entries;
  return listed && info.isDir() && evidencekit::held::listDir(path, entries);
}

std::string renderScanReport(const jsonx::Value& record) {
  evidencekit::MarkdownReport r("Tavrin Era69 Evidence Secret Scan", record.getString("status"),
                                record.getString("created_utc"));
  r.section("Scope");
  r.line("- scanned_file_count: " + evidencekit::keyValue(record, "scanned_file_count"));
  r.line("- finding_count: " + evidencekit::keyValue(record, "finding_count"));
  r.line("- scanned_roots:");
  const jsonx::Value* roots = record.find("scanned_roots");
  if (!roots || !roots->isArray() || roots->size() == 0) r.line("  - none");
  if (roots && roots->isArray())
    for (const auto& p : roots->items()) r.line("  - " + evidencekit::lineValue(p.isString() ? p.asString() : ""));
  r.layoutSection(EvidenceSecretScan{}.boundaries.section(), record);
  std::vector<std::string> findings;
  if (const jsonx::Value* list = record.find("findings"); list && list->isArray())
    for (const auto& f : list->items())
      findings.push_back("path: " + evidencekit::lineValue(f.getString("path")) +
                         " pattern_id: " + evidencekit::lineValue(f.getString("pattern_id")));
  return r.finish(findings);
}

}  // namespace

EvidenceSecretScan BuildEvidenceSecretScan(std::string_view rootText, const timeutil::Time& now) {
  EvidenceSecretScan s;
  s.root = settleRoot(rootText);
  s.createdUTC = createdUTC(settleTime(now));
  Scanner scanner{s.root, s};
  // The two places the roots are found in: one that is there but cannot be looked into would
  // hide its roots, so it is a finding of its own.
  const std::string logs = platform::join(s.root, "deploy-logs");
  if (hidesRoots(logs, true)) scanner.unreadable(logs);
  for (const std::string& dir : evidenceSecretScanRoots(s.root)) {
    s.scannedRoots.push_back(trimRoot(s.root, dir));
    scanner.top(dir);
  }
  const std::string docs = platform::join({s.root, "docs", "tavrin-platform", "era69"});
  if (hidesRoots(docs, false)) scanner.unreadable(docs);
  s.findingCount = static_cast<std::int64_t>(s.findings.size());
  if (s.findingCount > 0) s.status = EvidenceSecretScan::kBlockedWord;
  return s;
}

const evidencekit::Stage<EvidenceSecretScan>& evidenceSecretScanStage() {
  static const evidencekit::Stage<EvidenceSecretScan> stage{
      {"era69-evidence-secret-scan", "Tavrin Era69 Evidence Secret Scan", {}, {}, renderScanReport},
      BuildEvidenceSecretScan};
  return stage;
}

Error FreezeEvidenceSecretScan(std::string_view root, std::string_view output, const timeutil::Time& now,
                               evidencekit::FreezeResult<EvidenceSecretScan>& out) {
  return evidencekit::freeze(evidenceSecretScanStage(), root, output, now, out);
}

}  // namespace sequenceux
