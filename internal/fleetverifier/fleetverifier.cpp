// The fleet verifiers.
#include "internal/fleetverifier/fleetverifier.h"

#include "internal/evidencekit/choosers.h"
#include "internal/evidencekit/sums.h"
#include "internal/jsonx/reader.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/textutil/textutil.h"

namespace fleetverifier {

namespace {

// The reader keeps pointers into n, so n must outlive it. Fields that a node leaves out keep their
// defaults: an empty object reads as an inactive node without a repository.
jsonx::RecordReader nodeReader(NodeState& n) {
  jsonx::RecordReader r("fleetverifier.NodeState");
  r.field("node_id", &n.node_id)
      .field("management_ip", &n.management_ip)
      .field("role", &n.role)
      .field("runtime_sha", &n.runtime_sha)
      .field("repo_present", &n.repo_present)
      .field("service_active", &n.service_active);
  return r;
}

// One expected report: the glob matches its directory under deploy-logs, the report is a file name
// inside it, and all the markers must occur in its text.
struct EvidenceRow {
  const char* name;
  const char* dirGlob;
  const char* report;
  std::vector<std::string> markers;
};

// The table is built once, on first use. Its order is the order of the evidence and the findings
// in the report, so moving a row changes the output.
const std::vector<EvidenceRow>& rowsAJ() {
  static const std::vector<EvidenceRow> rows = {
      {"boundary_security", "post-soak-boundary-security-audit-*", "POST_SOAK_BOUNDARY_SECURITY_AUDIT_REPORT.md",
       {"status: PASS", "node-a", "node-j", "none"}},
      {"real_id_functional_probe", "node-a-j-real-id-functional-probe-*", "REAL_ID_FUNCTIONAL_PROBE_REPORT.md",
       {"status: PASS", "fail_count: 0"}},
      {"memory_socket_freeze", "node-a-j-memory-socket-audit-freeze-*", "NODE_A_J_MEMORY_SOCKET_AUDIT_REPORT.md",
       {"status:", "node-a", "node-j", "active/enabled", "OK"}},
      {"trust_runtime_freeze", "node-a-j-trust-runtime-freeze-*", "NODE_A_J_TRUST_RUNTIME_FREEZE_REPORT.md",
       {"status:", "node-a", "node-j", "OK", kExpectedRuntimeBuildDigest}},
      {"era0_era88_evidence_audit", "era0-era88-evidence-audit-*", "ERA0_ERA88_EVIDENCE_AUDIT_REPORT.md",
       {"status: PASS", "legacy_audit_count", "## Findings", "- none"}},
  };
  return rows;
}

}  // namespace

Error parseFleetInput(std::string_view text, FleetInput& out) {
  out = FleetInput{};
  jsonx::RecordReader r("fleetverifier.FleetInput");
  r.field("expected_runtime_sha", &out.expected_runtime_sha)
      .custom("nodes", [&out](const jsonx::Value& v, const std::string& path) -> Error {
        // Refuses an object such as {"nodes":{}} with a type error instead of reading it as an
        // empty list.
        if (!v.isArray()) return jsonx::typeError(v, path, "[]fleetverifier.NodeState");
        std::vector<NodeState> nodes;
        for (const auto& item : v.items()) {
          NodeState n;
          if (Error e = nodeReader(n).read(item)) return e;
          nodes.push_back(std::move(n));
        }
        // Nodes are gathered in a local list and handed over only when all of them were read, so
        // one bad node does not leave half a list behind.
        out.nodes = std::move(nodes);
        return {};
      }, [&out] { out.nodes.clear(); });
  return r.readText(text);
}

jsonx::Value FleetReport::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("status", status);
  v.add("nodes_checked", nodes_checked);
  v.add("runtime_sha_drift", runtime_sha_drift);
  v.add("repo_boundary_drift", repo_boundary_drift);
  v.add("service_drift", service_drift);
  v.add("findings", jsonx::Value::stringsOrNull(findings));
  return v;
}

// The three checks are independent, so one node can count in each. A runtime-only node with
// another SHA, a repository and an inactive service adds one to all three counters and three
// findings, in the order of the checks.
FleetReport VerifyFleet(std::string_view expectedRuntimeSHA, const std::vector<NodeState>& nodes) {
  FleetReport r;
  r.nodes_checked = static_cast<std::int64_t>(nodes.size());
  for (const auto& n : nodes) {
    // An empty expected SHA turns the comparison off. An empty SHA on the node does not: it
    // differs from the expected one and counts as drift. Letter case matters too.
    if (!expectedRuntimeSHA.empty() && n.runtime_sha != expectedRuntimeSHA) {
      r.runtime_sha_drift++;
      r.findings.push_back(n.node_id + " runtime SHA drift");
    }
    // The role must match exactly, so "Runtime-Only" or "builder" may have a repository without a
    // finding.
    if (n.role == "runtime-only" && n.repo_present) {
      r.repo_boundary_drift++;
      r.findings.push_back(n.node_id + " runtime-only repo leak");
    }
    if (!n.service_active) {
      r.service_drift++;
      r.findings.push_back(n.node_id + " service inactive");
    }
  }
  // The status starts as PASS and is only ever lowered, so an empty node list passes.
  if (r.runtime_sha_drift || r.repo_boundary_drift || r.service_drift) r.status = "FAIL";
  return r;
}

jsonx::Value EvidenceCheck::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("name", name);
  v.add("pattern", pattern);
  // Path and findings are left out when empty, unlike the findings of the whole report, which are
  // written as null.
  if (!report_path.empty()) v.add("report_path", report_path);
  v.add("status", status);
  v.add("sha_ok", sha_ok);
  v.add("markers_ok", markers_ok);
  if (!findings.empty()) v.add("findings", jsonx::Value::strings(findings));
  return v;
}

jsonx::Value EvidenceFleetReport::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("schema", "tavrin.era91.fleet_verifier.v1");
  v.add("status", status);
  v.add("scope", scope);
  // A fixed number, not a count of what was found; it stays 10 when all reports are missing.
  v.add("nodes_expected", std::int64_t{10});
  v.add("mutates_runtime", false);
  v.add("requires_network", false);
  v.add("missing_evidence_count", missing_evidence_count);
  v.add("sha_failure_count", sha_failure_count);
  v.add("report_failure_count", report_failure_count);
  jsonx::Value list = jsonx::Value::array();
  for (const auto& c : evidence) list.push(c.toJSON());
  v.add("evidence", std::move(list));
  v.add("findings", jsonx::Value::stringsOrNull(findings));
  return v;
}

// Names are compared as bytes, so the latest run wins only if the stamps have equal width:
// 20260103 beats 20260102, but "9" would beat "10".
std::string latestReport(std::string_view root, std::string_view pattern) {
  return evidencekit::lastByNameMatch(root, pattern);
}

Error VerifyFleetEvidence(std::string_view root, std::string_view scope, EvidenceFleetReport& out) {
  out = EvidenceFleetReport{};
  // Compared exactly, without trimming or lowering, so "a-j" and " A-J" are both refused.
  if (scope != "A-J") return Error::make("unsupported fleet verify scope " + textutil::quote(scope));
  out.scope = std::string(scope);
  for (const EvidenceRow& row : rowsAJ()) {
    EvidenceCheck c;
    c.name = row.name;
    c.pattern = row.dirGlob;
    const std::string name(row.name);
    // The report name is part of the pattern, so the result is the path of the report and not of
    // its directory.
    const std::string found =
        latestReport(root, platform::join({"deploy-logs", std::string(row.dirGlob), std::string(row.report)}));
    // A missing report ends the row here: sha_ok and markers_ok keep their false defaults, and
    // only the missing counter grows.
    if (found.empty()) {
      c.status = "MISSING";
      c.findings.push_back("missing evidence report");
      out.missing_evidence_count++;
      out.findings.push_back(name + " missing evidence report");
      out.evidence.push_back(std::move(c));
      // The check was moved into the report just above, so the row must not go on with it.
      continue;
    }
    c.report_path = found;
    std::string text;
    // A path that matched but cannot be read, for example a directory or a file above 16 MiB,
    // counts as a report failure and not as missing. Its sums are not checked.
    if (Error e = platform::readRegularFile(found, text, kMaxReportBytes)) {
      c.status = "FAIL";
      c.findings.push_back("read report: " + e.text());
      out.report_failure_count++;
      out.findings.push_back(name + " report unreadable");
      out.evidence.push_back(std::move(c));
      continue;
    }
    c.markers_ok = true;
    for (const std::string& marker : row.markers) {
      // A plain substring search that goes on after a miss, so the findings name all the absent
      // markers and not just the first.
      if (textutil::contains(text, marker)) continue;
      c.markers_ok = false;
      c.findings.push_back("missing marker: " + marker);
    }
    if (!c.markers_ok) {
      c.status = "FAIL";
      out.report_failure_count++;
      out.findings.push_back(name + " report markers failed");
    }
    std::vector<std::string> sumsFindings;
    // This runs even when markers failed, so one row can raise both counters and carry both kinds
    // of findings.
    c.sha_ok = evidencekit::missingAwareSumsCheck(platform::dirName(found), sumsFindings);
    if (!c.sha_ok) {
      c.status = "FAIL";
      c.findings.insert(c.findings.end(), sumsFindings.begin(), sumsFindings.end());
      out.sha_failure_count++;
      out.findings.push_back(name + " SHA256SUMS failed");
    }
    out.evidence.push_back(std::move(c));
  }
  // One failure of any kind fails the fleet. The function still returns no error, so callers learn
  // of it from the status.
  if (out.missing_evidence_count || out.sha_failure_count || out.report_failure_count) out.status = "FAIL";
  return {};
}

}  // namespace fleetverifier
