// The fleet verifiers, both read-only: the drift of a fleet state snapshot (runtime build,
// source repositories on runtime-only nodes, inactive services) and the evidence of the
// ten-node A-J fleet (five outside reports, each the greatest match by name, with their
// markers and their directories' SHA256SUMS.txt).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/jsonx/value.h"
#include "internal/platform/error.h"

namespace fleetverifier {

using Error = platform::Error;

// Setting: the SHA-256 of the released runtime build that the trust-runtime report must name.
// Sixty-four zeros until a deployment sets it, so that a verifier nobody configured fails
// closed: no real report carries this value.
inline constexpr const char* kExpectedRuntimeBuildDigest =
    "0000000000000000000000000000000000000000000000000000000000000000";

// The largest report read whole; a larger one is an unreadable report.
inline constexpr std::int64_t kMaxReportBytes = std::int64_t{16} << 20;

struct NodeState {
  std::string node_id;
  std::string management_ip;  // read, never judged
  std::string role;
  std::string runtime_sha;
  bool repo_present = false;
  bool service_active = false;
};

struct FleetInput {
  std::string expected_runtime_sha;  // empty: runtime builds are not compared
  std::vector<NodeState> nodes;
};

// The snapshot's JSON text (its bytes unchanged, so a byte-order mark is an error); keys are
// matched without regard to letter case and unknown keys ignored.
Error parseFleetInput(std::string_view text, FleetInput& out);

struct FleetReport {
  std::string status = "PASS";
  std::int64_t nodes_checked = 0;
  std::int64_t runtime_sha_drift = 0;
  std::int64_t repo_boundary_drift = 0;
  std::int64_t service_drift = 0;
  std::vector<std::string> findings;  // null in JSON when there is none
  jsonx::Value toJSON() const;
};

FleetReport VerifyFleet(std::string_view expectedRuntimeSHA, const std::vector<NodeState>& nodes);

struct EvidenceCheck {
  std::string name;
  std::string pattern;      // the row's directory glob
  std::string report_path;  // the report judged; "" when none was found
  std::string status = "PASS";
  bool sha_ok = false;
  bool markers_ok = false;
  std::vector<std::string> findings;
  jsonx::Value toJSON() const;
};

struct EvidenceFleetReport {
  std::string status = "PASS";
  std::string scope;
  std::int64_t missing_evidence_count = 0;
  std::int64_t sha_failure_count = 0;
  std::int64_t report_failure_count = 0;
  std::vector<EvidenceCheck> evidence;
  std::vector<std::string> findings;  // null in JSON when there is none
  jsonx::Value toJSON() const;
};

// The greatest match of a glob pattern under root by name (byte order), or "" for none or a
// malformed pattern. Modification times play no part.
std::string latestReport(std::string_view root, std::string_view pattern);

// Judges the five A-J reports under root/deploy-logs. The one error is a scope other than
// exactly "A-J": "unsupported fleet verify scope %q".
Error VerifyFleetEvidence(std::string_view root, std::string_view scope, EvidenceFleetReport& out);

}  // namespace fleetverifier
