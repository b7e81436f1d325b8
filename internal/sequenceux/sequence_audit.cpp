/*
 * Judges a fixed table of evidence ranges under one root and turns the outcome into a record, a
 * report layout and a frozen evidence set. BuildAudit settles root and time, passes the table's
 * rows to rangeStatus in order and collects a finding for each one left open. The toJSON methods
 * then produce the keys that the layout in auditStage refers to by name, so the two must change
 * together. Freeze picks the output directory and leaves the rest to the evidence kit.
 */
#include "internal/sequenceux/sequence_audit.h"

#include "internal/evidencekit/choosers.h"
#include "internal/evidencekit/sums.h"
#include "internal/platform/paths.h"
#include "internal/sequenceux/helpers.h"
#include "internal/textutil/textutil.h"

namespace sequenceux {

namespace {

constexpr const char* kStem = "era69-era88-sequence-audit";
constexpr const char* kCompleteWord = "COMPLETE";
constexpr const char* kMissingSums = "missing";  // lower case: no report, so no manifest either

bool blank(std::string_view s) { return textutil::trimSpace(s).empty(); }

}  // namespace

// Row order carries through to the record, the report lines and the findings, and the tests pick
// rows by index, so inserting or moving a row shifts all of these.
const std::vector<AuditRange>& auditRanges() {
  static const std::vector<AuditRange> ranges = {
      {"era69_era72", "First Live Read-Only Canary Run", "era69-era72-final-verifier-*",
       "ERA69_ERA72_FINAL_VERIFIER_REPORT.md", true},
      {"era73_era76", "tavrinctl Operator UX Automation", "era73-tavrinctl-canary-plan-*",
       "ERA73_TAVRINCTL_CANARY_PLAN_REPORT.md", false},
      {"era77_era80", "Continuous Live Read-Only Canary Monitor", "era77-continuous-canary-monitor-plan-*",
       "ERA77_CONTINUOUS_CANARY_MONITOR_PLAN_REPORT.md", false},
      {"era77_monitor_check", "Continuous Canary Monitor Check", "era77-continuous-canary-monitor-check-*",
       "ERA77_CONTINUOUS_CANARY_MONITOR_CHECK_REPORT.md", false},
      {"era81_era84", "First Real Read-Only Bridge", "era81-readonly-bridge-plan-*",
       "ERA81_READONLY_BRIDGE_PLAN_REPORT.md", false},
      {"era81_bridge_scope", "Read-Only Bridge Scope and CredentialRef", "era81-readonly-bridge-scope-*",
       "ERA81_READONLY_BRIDGE_SCOPE_REPORT.md", false},
      {"era85_era88", "AI Recommendation Loop With Real Inputs", "era85-ai-recommendation-plan-*",
       "ERA85_AI_RECOMMENDATION_PLAN_REPORT.md", false},
      {"era85_recommendation_evidence", "AI Recommendation Evidence Ingestion", "era85-ai-recommendation-evidence-*",
       "ERA85_AI_RECOMMENDATION_EVIDENCE_REPORT.md", false},
  };
  return ranges;
}

jsonx::Value RangeStatus::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("range_id", rangeID);
  v.add("name", name);
  v.add("status", status);
  // The key is dropped when no report matched, yet the report line still prints, ending in a bare
  // "evidence=".
  addUnlessEmpty(v, "evidence", evidence);
  v.add("sha256_status", sha256Status);
  v.add("open", open);
  return v;
}

jsonx::Value Audit::toJSON() const {
  jsonx::Value v = recordHead(*this);
  v.add("open_gate_count", openGateCount);
  jsonx::Value list = jsonx::Value::array();
  for (const RangeStatus& r : ranges) list.push(r.toJSON());
  v.add("ranges", std::move(list));
  boundaries.addTo(v);
  v.add("findings", jsonx::Value::stringsOrNull(findings));
  return v;
}

RangeStatus rangeStatus(std::string_view root, const AuditRange& range) {
  RangeStatus r;
  r.rangeID = range.id;
  r.name = range.name;
  r.evidence =
      evidencekit::newestByTimeMatch(root, platform::join({"deploy-logs", range.directoryPattern, range.report}));
  // Returning here leaves open at its default of true, so a range without a report counts as an
  // open gate.
  if (r.evidence.empty()) {
    r.status = evidencekit::kMissing;
    r.sha256Status = kMissingSums;
    return r;
  }
  // The status line is read from a regular file only, and the manifest's names are looked
  // up inside the report's directory only (the kit's readers).
  r.status = readStatus(r.evidence);
  // Checked whatever the status says, so the record shows both results: a PASS report with a
  // failing manifest gives status PASS, sha256_status FAIL and open true.
  const bool sumsPass = evidencekit::sumsBooleanCheck(platform::dirName(r.evidence));
  r.sha256Status = sumsPass ? words::kPass : "FAIL";
  // The comparison is exact: "pass" in lower case does not close a range, and COMPLETE does so
  // just for a row with completeCloses set.
  const bool passed = r.status == words::kPass || (range.completeCloses && r.status == kCompleteWord);
  r.open = !(passed && sumsPass);
  return r;
}

Audit BuildAudit(std::string_view rootText, const timeutil::Time& now) {
  Audit a;
  a.root = settleRoot(rootText);
  a.createdUTC = createdUTC(settleTime(now));
  for (const AuditRange& range : auditRanges()) {
    RangeStatus r = rangeStatus(a.root, range);
    if (r.open) {
      a.openGateCount++;
      // Must stay ahead of the move below, after which r can no longer be relied on.
      a.findings.push_back(r.rangeID + "=" + r.status);
    }
    a.ranges.push_back(std::move(r));
  }
  // One blocked word serves for whichever range is open. If era85_era88 alone is open, the status
  // still names ERA69_ERA72, and the findings tell which range it was.
  a.status = a.openGateCount == 0 ? Audit::kReadyWord : Audit::kBlockedWord;
  return a;
}

const evidencekit::Stage<Audit>& auditStage() {
  // The last string of the "Ranges" section names the record's array, and the braces in its line
  // are filled from the keys of RangeStatus::toJSON. A default Audit is built just to get its
  // boundaries section, so the write count's name is spelled in one place.
  static const evidencekit::Stage<Audit> stage{
      {kStem,
       "Tavrin Era69-Era88 Sequence Audit",
       {{"", {evidencekit::plainLine("open_gate_count")}},
        {"Ranges",
         {"- {range_id}: status={status} sha256={sha256_status} open={open} evidence={evidence}"},
         "ranges"},
        Audit{}.boundaries.section()}},
      BuildAudit};
  return stage;
}

Error Freeze(std::string_view root, std::string_view output, const timeutil::Time& now,
             evidencekit::FreezeResult<Audit>& out) {
  if (!blank(output)) return evidencekit::freeze(auditStage(), root, output, now, out);
  return evidencekit::freezeAt(auditStage(), root,
                               evidencekit::defaultOutputDir(std::string(root), std::string(kStem) + "-"), now, out);
}

}  // namespace sequenceux
