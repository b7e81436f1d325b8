// The operator console, the agent mesh's Era30 record: a local, read-only summary of the mesh
// (the "civilization dashboard") in one snapshot, assembled in process from the registry, the
// knowledge factory, the security immune review, the scale intelligence, the marketplace
// review and the evidence index of the knowledge root; its static page; and its freeze.
//
// The snapshot is what the console gate chain builds, prints and judges: its keys, its ten
// views, its three status buckets and three approval items, and its status rule are that
// chain's contract. It carries no time: two builds over one tree are equal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/agentmesh/freeze.h"
#include "internal/agentmesh/knowledge_root.h"
#include "internal/agentmesh/registry.h"
#include "internal/jsonx/value.h"
#include "internal/timeutil/timeutil.h"

namespace agentmesh {

inline constexpr const char* kOperatorConsoleSchema = "tavrin.operator.console_snapshot.v1";

struct ConsoleView {
  std::string view_id;
  std::string title;
  std::string status;
  std::vector<std::string> evidence_refs;  // written always; null when there is none
  jsonx::Value toJSON() const;
};

struct ConsoleStatusBucket {
  std::string status;
  std::int64_t count = 0;
  jsonx::Value toJSON() const;
};

struct ApprovalQueueItem {
  std::string approval_id;
  std::string title;
  std::string status;
  bool mutating_control = false;
  bool requires_approval = false;
  jsonx::Value toJSON() const;
};

struct OperatorConsoleSnapshot {
  std::string schema;
  std::string status;
  std::string mode;
  bool local_only = false;
  bool cloud_dependency = false;
  bool mutating_controls_enabled = false;
  bool secrets_displayed = false;
  bool redaction_enforced = false;
  std::vector<ConsoleView> views;
  std::vector<ConsoleStatusBucket> status_buckets;
  std::vector<EvidenceEntry> evidence_timeline;  // null in the JSON when empty
  std::vector<ApprovalQueueItem> approval_queue;
  std::int64_t agent_count = 0;
  std::int64_t skill_count = 0;
  std::int64_t guardian_verdict_count = 0;
  std::string gate_simulation_digest;
  std::string expansion_planning_status;
  std::string recovery_status;
  std::vector<std::string> findings;  // left out of the JSON when empty

  jsonx::Value toJSON() const;
};

// The five console evidence candidates that exist under the knowledge root, or
// "evidence_missing".
std::vector<std::string> consoleEvidenceRefs(std::string_view knowledgeRoot);

// Never fails: missing files change the content and the status. The time goes to the
// builders that take one and does not enter the snapshot.
OperatorConsoleSnapshot BuildOperatorConsole(std::string_view root, const timeutil::Time& t);
ValidationReport ValidateOperatorConsole(const OperatorConsoleSnapshot& s);

// The snapshot as one static HTML5 page on one line: no script, form, link or control. Every
// text from the snapshot is escaped; a status used as a class name keeps only [a-z0-9_-] of
// its lower-cased form.
std::string RenderOperatorConsoleHTML(const OperatorConsoleSnapshot& s);

// The snapshot JSON, the page, the Era30 report and SHA256SUMS.txt. A snapshot that fails
// its validation is frozen all the same: the result carries FAIL and its findings, no error.
Error FreezeOperatorConsole(std::string_view root, std::string_view outputDir, const timeutil::Time& t,
                            EvidenceFreezeResult& out);

}  // namespace agentmesh
