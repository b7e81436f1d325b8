/*
 * Decides whether a live canary run may start, from files under one root. BuildReadyGate judges
 * the approved scope file, then the newest mTLS preflight report with its manifest, then the
 * absence of the latest aliases, and records each result as a flag before it turns the flags into
 * findings and a status. toJSON writes the record in a fixed key order, and readyGateStage hands
 * the builder and the report layout to the evidence kit.
 */
#include "internal/sequenceux/ready_gate.h"

#include "internal/evidencekit/choosers.h"
#include "internal/evidencekit/held_reads.h"
#include "internal/evidencekit/sums.h"
#include "internal/sequenceux/helpers.h"
#include "internal/platform/paths.h"
#include "internal/platform/files.h"

namespace sequenceux {

namespace {

// There is no hyphen before the star, so a folder named just era69-mtls-material-preflight matches
// as well as one with a stamp.
const char* const kMTLSReportPattern =
    "deploy-logs/era69-mtls-material-preflight*/ERA69_MTLS_MATERIAL_PREFLIGHT_REPORT.md";

}  // namespace

jsonx::Value ReadyGate::toJSON() const {
  jsonx::Value v = recordHead(*this);
  v.add("approved_scope_path", approvedScopePath);
  v.add("approved_scope_sha256", approvedScopeSHA256);
  v.add("approved_scope_ok", approvedScopeOK);
  v.add("canonical_scope_ok", canonicalScopeOK);
  v.add("mtls_preflight_evidence", mtlsPreflightEvidence);
  v.add("mtls_preflight_sha256_ok", mtlsPreflightSHA256OK);
  v.add("mtls_preflight_ok", mtlsPreflightOK);
  v.add("no_latest_aliases", noLatestAliases);
  v.add("ready_for_live_runner", readyForLiveRunner);
  boundaries.addTo(v);
  v.add("findings", jsonx::Value::stringsOrNull(findings));
  return v;
}

// One alias is enough for false. A stat that succeeds means the alias exists, whether it is a file
// or a folder; a link whose target is gone does not count.
bool noEra69LatestAliases(std::string_view root) {
  static const char* const kEraFolders[] = {"era69-operator-scope-freeze", "era70-guardian-quorum-runner-gate",
                                            "era71-live-readonly-canary-execution", "era72-live-canary-closeout"};
  const std::string r = settleRoot(root);
  for (const char* folder : kEraFolders) {
    platform::FileInfo info;
    if (!evidencekit::held::stat(platform::join({r, "deploy-logs", folder, "latest"}), info)) return false;
  }
  return true;
}

ReadyGate BuildReadyGate(std::string_view rootText, const timeutil::Time& now) {
  const std::string root = settleRoot(rootText);
  ReadyGate g;
  g.createdUTC = createdUTC(settleTime(now));
  g.root = root;

  // The scope is judged and digested from one read, so both describe the same bytes.
  const std::string scopePath = canonicalScopePath(root);
  const ScopeFileReview scope = reviewScopeFile(scopePath, true);
  g.approvedScopePath = trimRoot(root, scopePath);
  // The digest is kept even when the scope is not approved, so a blocked record still shows which
  // bytes were judged.
  g.approvedScopeSHA256 = scope.sha256;
  g.approvedScopeOK = scope.word == words::kPass;

  const std::string report = evidencekit::newestByTimeMatch(root, kMTLSReportPattern);
  bool mtlsStatusPass = false;
  // Without a report there is nothing to read, and both mTLS flags stay false, which blocks the
  // gate.
  if (!report.empty()) {
    mtlsStatusPass = readStatus(report) == words::kPass;
    g.mtlsPreflightSHA256OK = evidencekit::sumsBooleanCheck(platform::dirName(report));
  }
  g.mtlsPreflightEvidence = trimRoot(root, report);
  g.mtlsPreflightOK = mtlsStatusPass && g.mtlsPreflightSHA256OK;
  g.noLatestAliases = noEra69LatestAliases(root);

  if (!g.approvedScopeOK) g.findings.push_back("operator-approved scope missing or invalid");
  // A missing report gives one finding only. With a report, the status and the manifest are named
  // separately, so two findings can appear for the same evidence.
  if (report.empty()) {
    g.findings.push_back("mTLS preflight evidence missing");
  } else {
    if (!mtlsStatusPass) g.findings.push_back("mTLS preflight status is not PASS");
    if (!g.mtlsPreflightSHA256OK) g.findings.push_back("mTLS preflight SHA256SUMS validation failed");
  }
  if (!g.noLatestAliases) g.findings.push_back("Era69-Era72 latest aliases already exist before PASS live run");

  // Each flag that is false here has added a finding above, so ready is true exactly when findings
  // is empty. Keep the two in step when a check is added.
  const bool ready = g.approvedScopeOK && g.mtlsPreflightOK && g.noLatestAliases;
  g.status = ready ? ReadyGate::kReadyWord : words::kBlocked;
  g.readyForLiveRunner = ready;
  return g;
}

const evidencekit::Stage<ReadyGate>& readyGateStage() {
  static const evidencekit::Stage<ReadyGate> stage{
      {"era69-live-canary-ready-gate",
       "Tavrin Era69 Live Canary Ready Gate",
       {{"Gate Inputs",
         {"approved_scope_path", "approved_scope_sha256", "approved_scope_ok", "canonical_scope_ok",
          "mtls_preflight_evidence", "mtls_preflight_ok", "mtls_preflight_sha256_ok", "no_latest_aliases",
          "ready_for_live_runner"}},
        ReadyGate{}.boundaries.section()}},
      BuildReadyGate};
  return stage;
}

}  // namespace sequenceux
