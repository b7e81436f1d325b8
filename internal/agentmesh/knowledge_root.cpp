/*
 * Finds the directory that holds the rollup document and lists what lies under it. A root is
 * resolved first, by climbing from the given path, and the index builders then take the result and
 * return entries sorted by path, each with an id, a "/" path and a digest. Files that cannot be
 * hashed are dropped without an error, so an index holds only what was read. The presence helpers
 * use a plain stat instead and can count things that the indexes leave out.
 */
#include "internal/agentmesh/knowledge_root.h"

#include <algorithm>
#include <set>

#include "internal/agentmesh/registry.h"
#include "internal/evidencekit/hashes.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/textutil/textutil.h"

namespace agentmesh {

namespace {

// Only the direct contents of these directories are read, and their order here does not matter
// because the results are sorted.
const char* const kRunbookDirs[] = {"workshop/runbooks", "docs/tavrin-platform/ops"};

// Used twice: as the contracts counted for the current-truth report and as the first candidates of
// the evidence index.
const char* const kContracts[] = {
    kRollupDocument,
    "docs/tavrin-platform/roadmap/TAVRIN_ERA24_ERA30_STRATEGIC_ROADMAP_CONTRACT.md",
    "docs/tavrin-platform/era24/TAVRIN_ERA24_AGENT_MESH_FOUNDATION_CONTRACT.md",
};

// Matched by exact path, so the same report in a directory with another stamp is not found. These
// are evidence candidates but not contracts.
const char* const kReports[] = {
    "deploy-logs/era24-agentmesh-source-mvp-20260610T112533Z/ERA24_AGENTMESH_SOURCE_MVP_REPORT.md",
    "deploy-logs/era24-foundation-closeout-20260610T113317Z/ERA24_FOUNDATION_CLOSEOUT_REPORT.md",
    "deploy-logs/era25-agent-mission-runtime-20260610T113828Z/ERA25_AGENT_MISSION_RUNTIME_REPORT.md",
    "deploy-logs/rollup-gap-audit-20260610T112946Z/ROLLUP_GAP_AUDIT_REPORT.md",
};

bool exists(std::string_view path) {
  platform::FileInfo fi;
  // stat returns an error that tests true on failure, hence the negation.
  return !platform::stat(path, fi);
}

// A relative path written with "/" under the knowledge root, with the platform's separators.
std::string under(std::string_view root, std::string_view rel) { return platform::join(root, platform::fromSlash(rel)); }

// The base name without its extension (the text from the last ".").
std::string stem(std::string_view path) {
  std::string base = platform::baseName(path);
  const auto dot = base.rfind('.');
  // Only the last extension goes: "a.b.md" gives "a.b", and ".md" gives an empty string.
  return dot == std::string::npos ? base : base.substr(0, dot);
}

std::string extension(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

}  // namespace

jsonx::Value RunbookEntry::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("runbook_id", runbook_id);
  v.add("path", path);
  v.add("sha256", sha256);
  return v;
}

jsonx::Value RunbookIndex::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("schema", schema);
  v.add("runbooks", listOrNull(runbooks));
  return v;
}

jsonx::Value EvidenceEntry::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("evidence_id", evidence_id);
  v.add("path", path);
  v.add("sha256", sha256);
  return v;
}

jsonx::Value EvidenceIndex::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("schema", schema);
  v.add("evidence", listOrNull(evidence));
  return v;
}

std::string resolveKnowledgeRoot(std::string_view root) {
  const std::string cleaned = platform::clean(root);
  // Tried before the path is made absolute, so a root that already holds the document keeps the
  // form the caller gave, relative or not.
  if (exists(platform::join(cleaned, kRollupDocument))) return cleaned;
  std::string current;
  // Climbing needs an absolute path, since a relative one such as "." has no further parents in
  // its text.
  if (platform::absPath(cleaned, current)) return cleaned;
  for (;;) {
    if (exists(platform::join(current, kRollupDocument))) return current;
    std::string parent = platform::dirName(current);
    // At the top of the file system the parent is the directory itself; without this test the loop
    // would not end.
    if (parent == current) return cleaned;
    current = std::move(parent);
  }
}

std::string knowledgeRootOf(std::string_view root) {
  std::string t = textutil::trim(root);
  return resolveKnowledgeRoot(t.empty() ? "." : t);
}

std::vector<std::string> collectMarkdownFiles(std::string_view knowledgeRoot, const std::vector<std::string>& dirs) {
  std::vector<std::string> out;
  for (const auto& dir : dirs) {
    const std::string rel = platform::fromSlash(dir);
    std::vector<platform::DirEntry> entries;
    if (platform::listDir(platform::join(knowledgeRoot, rel), entries)) continue;
    for (const auto& en : entries)
      if (!en.isDir() && textutil::toLowerASCII(extension(en.name)) == ".md") out.push_back(platform::join(rel, en.name));
  }
  // Gives a fixed order across the directories, whatever order the listing came in.
  std::sort(out.begin(), out.end());
  return out;
}

RunbookIndex buildRunbookIndex(std::string_view knowledgeRoot) {
  RunbookIndex idx;
  idx.schema = kRunbookIndexSchema;
  for (const auto& rel : collectMarkdownFiles(knowledgeRoot, {std::begin(kRunbookDirs), std::end(kRunbookDirs)})) {
    std::string digest;
    if (evidencekit::checkedFileHash(platform::join(knowledgeRoot, rel), digest)) continue;
    // The platform's separator becomes "/"; on POSIX a backslash is part of a name and stays.
    idx.runbooks.push_back({stem(rel), platform::toSlash(rel), digest});
  }
  // Sorted again on the "/" form. A backslash sorts after capital letters and "/" before them, so
  // an order made with the platform's separator need not hold here.
  std::sort(idx.runbooks.begin(), idx.runbooks.end(),
            [](const RunbookEntry& a, const RunbookEntry& b) { return a.path < b.path; });
  return idx;
}

EvidenceIndex buildEvidenceIndex(std::string_view knowledgeRoot) {
  EvidenceIndex idx;
  idx.schema = kEvidenceIndexSchema;
  std::vector<std::string> candidates(std::begin(kContracts), std::end(kContracts));
  candidates.insert(candidates.end(), std::begin(kReports), std::end(kReports));
  std::set<std::string> seen;
  for (const auto& c : candidates) {
    // Cleaned before the duplicate check, so two spellings of one path count as one.
    const std::string rel = platform::clean(platform::fromSlash(c));
    if (!seen.insert(rel).second) continue;
    std::string digest;
    if (evidencekit::checkedFileHash(platform::join(knowledgeRoot, rel), digest)) continue;
    idx.evidence.push_back({stem(rel), platform::toSlash(rel), digest});
  }
  // The comparison is by bytes, so capitals come first: the rollup document, starting with "T",
  // sorts before "deploy-logs".
  std::sort(idx.evidence.begin(), idx.evidence.end(),
            [](const EvidenceEntry& a, const EvidenceEntry& b) { return a.path < b.path; });
  return idx;
}

std::vector<std::string> contractCandidates() { return {std::begin(kContracts), std::end(kContracts)}; }

// A path listed twice is counted twice; the result lies between 0 and the size of the list.
int countExisting(std::string_view knowledgeRoot, const std::vector<std::string>& rels) {
  int n = 0;
  for (const auto& rel : rels)
    if (exists(under(knowledgeRoot, rel))) ++n;
  return n;
}

std::vector<std::string> evidenceRefs(std::string_view knowledgeRoot, const std::vector<std::string>& candidates) {
  std::vector<std::string> refs;
  for (const auto& c : candidates)
    if (exists(under(knowledgeRoot, c))) refs.push_back(c);
  // Keeps the result from being empty, so callers get at least one entry, which may be this marker
  // and not a path.
  if (refs.empty()) refs.push_back(kEvidenceMissing);
  return refs;
}

}  // namespace agentmesh
