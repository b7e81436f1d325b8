// The knowledge root and its indexes. The evidence root given on the command line resolves to
// the nearest directory holding the platform's development rollup document; under it, two
// runbook directories and a fixed list of evidence documents are indexed by relative path and
// SHA-256. Presence checks only stat; hashing reads regular files only, so a FIFO or a device
// named like a document is left out instead of blocking. Nothing here writes a file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/jsonx/value.h"

namespace agentmesh {

inline constexpr const char* kRollupDocument = "TAVRIN_DM_TAVRIN_DEVELOPMENT_ROLLUP.md";
inline constexpr const char* kRunbookIndexSchema = "tavrin.agent.runbook_index.v1";
inline constexpr const char* kEvidenceIndexSchema = "tavrin.agent.evidence_index.v1";
inline constexpr const char* kEvidenceMissing = "evidence_missing";

struct RunbookEntry {
  std::string runbook_id;
  std::string path;  // relative to the knowledge root, "/" between parts
  std::string sha256;

  jsonx::Value toJSON() const;
};

struct RunbookIndex {
  std::string schema;
  std::vector<RunbookEntry> runbooks;

  jsonx::Value toJSON() const;  // no runbook: null
};

struct EvidenceEntry {
  std::string evidence_id;
  std::string path;
  std::string sha256;

  jsonx::Value toJSON() const;
};

struct EvidenceIndex {
  std::string schema;
  std::vector<EvidenceEntry> evidence;

  jsonx::Value toJSON() const;  // no entry: null
};

// The root cleaned; when the rollup document is not in it, the nearest ancestor of its
// absolute form that holds the document (an absolute path), else the cleaned root. Read-only.
std::string resolveKnowledgeRoot(std::string_view root);
// The knowledge root of a command's --root: trimmed, "." when blank, then resolved.
std::string knowledgeRootOf(std::string_view root);

// The Markdown files (".md" in any letter case) directly in the relative directories, as
// relative paths with the platform's separators, sorted; a directory that cannot be listed
// gives nothing.
std::vector<std::string> collectMarkdownFiles(std::string_view knowledgeRoot, const std::vector<std::string>& dirs);

RunbookIndex buildRunbookIndex(std::string_view knowledgeRoot);
EvidenceIndex buildEvidenceIndex(std::string_view knowledgeRoot);

// The three contract candidates, relative with "/".
std::vector<std::string> contractCandidates();
// How many of the relative paths can be stat'ed under the knowledge root (links followed; a
// directory counts).
int countExisting(std::string_view knowledgeRoot, const std::vector<std::string>& rels);

// The candidates ("/"-separated, relative to the knowledge root) that exist there, in their
// order, or the single entry "evidence_missing" when none does. Presence is a stat only.
std::vector<std::string> evidenceRefs(std::string_view knowledgeRoot, const std::vector<std::string>& candidates);

}  // namespace agentmesh
