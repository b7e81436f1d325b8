/*
 * Joins three kinds of frozen evidence into one go or no-go record for a live run.
 * BuildPreLiveAudit picks the newest report for each row of kGates, asks evidenceStatus for its
 * word and manifest result, and copies both into the matching members of the record. A row that
 * fails adds a finding, and the ready status is set only when no row failed. toJSON turns the
 * record into ordered keys, and preLiveAuditStage pairs those keys with a report layout and the
 * builder.
 */
#include "internal/sequenceux/pre_live_audit.h"

#include "internal/evidencekit/choosers.h"
#include "internal/sequenceux/commands.h"
#include "internal/sequenceux/helpers.h"

namespace sequenceux {

namespace {

// One gate: its name, the glob of its newest report under the root and the word that passes.
struct Gate {
  const char* name;
  const char* pattern;
  const char* passes;
};
// The row order is shared with the fields table in BuildPreLiveAudit, which is matched by index,
// and it also sets the order of the findings. A new gate needs a row in both tables.
const Gate kGates[] = {
    {"ready_gate", "deploy-logs/era69-live-canary-ready-gate*/ERA69_LIVE_CANARY_READY_GATE_REPORT.md", words::kPass},
    {"lifecycle", "deploy-logs/era69-operator-approval-lifecycle-*/ERA69_OPERATOR_APPROVAL_LIFECYCLE_REPORT.md",
     words::kReadyForLiveReadonlyRunner},
    {"secret_scan", "deploy-logs/era69-evidence-secret-scan-*/ERA69_EVIDENCE_SECRET_SCAN_REPORT.md", words::kPass},
};

}  // namespace

jsonx::Value PreLiveAudit::toJSON() const {
  jsonx::Value v = recordHead(*this);
  v.add("ready_gate_evidence", readyGateEvidence);
  v.add("ready_gate_status", readyGateStatus);
  v.add("ready_gate_sha256_ok", readyGateSHA256OK);
  v.add("lifecycle_evidence", lifecycleEvidence);
  v.add("lifecycle_status", lifecycleStatus);
  v.add("lifecycle_sha256_ok", lifecycleSHA256OK);
  v.add("secret_scan_evidence", secretScanEvidence);
  v.add("secret_scan_status", secretScanStatus);
  v.add("secret_scan_sha256_ok", secretScanSHA256OK);
  v.add("ready_for_live_runner", readyForLiveRunner);
  v.add("live_runner_command", liveRunnerCommand);
  boundaries.addTo(v);
  v.add("findings", jsonx::Value::stringsOrNull(findings));
  return v;
}

PreLiveAudit BuildPreLiveAudit(std::string_view rootText, const timeutil::Time& now) {
  PreLiveAudit a;
  a.root = settleRoot(rootText);
  a.createdUTC = createdUTC(settleTime(now));
  a.liveRunnerCommand = commands::kLiveReadonlyCanary;
  struct Fields {
    std::string* evidence;
    std::string* status;
    bool* sha256OK;
  } fields[] = {
      {&a.readyGateEvidence, &a.readyGateStatus, &a.readyGateSHA256OK},
      {&a.lifecycleEvidence, &a.lifecycleStatus, &a.lifecycleSHA256OK},
      {&a.secretScanEvidence, &a.secretScanStatus, &a.secretScanSHA256OK},
  };
  bool allHold = true;
  for (std::size_t i = 0; i < std::size(kGates); ++i) {
    const std::string report = evidencekit::newestByTimeMatch(a.root, kGates[i].pattern);
    // The kit's judgement: the status from a regular file only, counted only when the
    // directory's manifest verifies with names kept inside the directory.
    const evidencekit::EvidenceStatus st = evidenceStatus(report);
    *fields[i].evidence = trimRoot(a.root, report);
    *fields[i].status = st.word;
    *fields[i].sha256OK = st.manifestVerified;
    // Both conditions are needed: a passing word without a verifying manifest does not hold, nor
    // does a verified report with another word. The comparison is exact, so a lower-case pass
    // gives the finding secret_scan=pass.
    if (st.manifestVerified && st.word == kGates[i].passes) continue;
    allHold = false;
    a.findings.push_back(std::string(kGates[i].name) + "=" + st.word);
  }
  a.readyForLiveRunner = allHold;
  // Up to here the status is still its default, the blocked word, so status, readyForLiveRunner
  // and an empty findings list agree.
  if (allHold) a.status = PreLiveAudit::kReadyWord;
  return a;
}

const evidencekit::Stage<PreLiveAudit>& preLiveAuditStage() {
  // Built once, on the first call. The keys in the layout must be ones that toJSON writes.
  static const evidencekit::Stage<PreLiveAudit> stage{
      {"era69-pre-live-audit",
       "Tavrin Era69 Pre-Live Audit",
       {{"Gates",
         {"ready_gate_status", "ready_gate_sha256_ok", "ready_gate_evidence", "lifecycle_status", "lifecycle_sha256_ok",
          "lifecycle_evidence", "secret_scan_status", "secret_scan_sha256_ok", "secret_scan_evidence"}},
        {"Decision", {"ready_for_live_runner", "live_runner_command"}},
        PreLiveAudit{}.boundaries.section()}},
      BuildPreLiveAudit};
  return stage;
}

}  // namespace sequenceux
