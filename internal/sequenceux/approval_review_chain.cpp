/*
 * Builds the records of three successive approval stages and pairs each builder with its report
 * layout in a static Stage. The stages hand data on through evidence on disk: the review finds the
 * newest proposal report and reads its fill command back, and the preflight parses the JSON of the
 * newest or a named review. They therefore have to run in the order proposal, review, preflight.
 * Each builder works out the candidate scope digest afresh, so evidence made for a different
 * candidate stops matching. Problems become findings in the record instead of returned errors; the
 * review and the preflight start blocked and turn ready only when there are none.
 */
#include "internal/sequenceux/approval_review_chain.h"

#include "internal/evidencekit/choosers.h"
#include "internal/evidencekit/sums.h"
#include "internal/jsonx/reader.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/sequenceux/helpers.h"
#include "internal/textutil/textutil.h"

namespace sequenceux {

namespace {

using evidencekit::plainLine;

// Patterns are relative to the root and written with forward slashes; newest() converts them for
// the platform. The directory part has to follow the stem of the stage that writes the evidence,
// as in approvalIDProposalStage(), or the review no longer finds it.
constexpr const char* kProposalPattern =
    "deploy-logs/era69-operator-approval-id-proposal-*/ERA69_OPERATOR_APPROVAL_ID_PROPOSAL_REPORT.md";
constexpr const char* kActionPreflightPattern =
    "deploy-logs/era69-operator-action-preflight-*/ERA69_OPERATOR_ACTION_PREFLIGHT_REPORT.md";
constexpr const char* kApprovalPreflightPattern =
    "deploy-logs/era69-operator-approval-preflight-*/ERA69_OPERATOR_APPROVAL_PREFLIGHT_REPORT.md";
constexpr const char* kHandoffPattern = "deploy-logs/era69-era88-operator-handoff-*/ERA69_ERA88_OPERATOR_HANDOFF.md";
// The directory wildcard also matches names that begin with the preflight stage's own stem,
// "era69-operator-approval-review-preflight", so the exact report file name is what singles out a
// review.
constexpr const char* kReviewPattern =
    "deploy-logs/era69-operator-approval-review-*/ERA69_OPERATOR_APPROVAL_REVIEW_REPORT.md";
// Has to equal the file name at the end of kReviewPattern: the preflight keeps only the directory
// of the match and joins this name to it again.
constexpr const char* kReviewReport = "ERA69_OPERATOR_APPROVAL_REVIEW_REPORT.md";
constexpr const char* kReviewJSON = "ERA69_OPERATOR_APPROVAL_REVIEW.json";
// Must stay in lower case, because it is searched for in text that has been lowered first.
constexpr const char* kLiveRunnerScript = "tavrin-era69-era72-first-live-readonly-canary.ps1";

// Plain "key: value" lines of the keys given, in order.
std::vector<std::string> plainLines(std::initializer_list<const char*> keys) {
  std::vector<std::string> out;
  for (const char* key : keys) out.push_back(plainLine(key));
  return out;
}

// A digest that names a candidate: not blank, not the placeholder.
bool usableDigest(std::string_view digest) {
  // The placeholder is recognised by its "<", which no hex digest contains, so its exact wording
  // does not matter here.
  return !textutil::trimSpace(digest).empty() && !textutil::contains(digest, "<");
}

std::string newest(const std::string& root, const char* pattern) {
  return evidencekit::newestByTimeMatch(root, platform::fromSlash(pattern));
}

// The newest report of an input, judged: its path relative to the root, its word and whether
// its directory's manifest verifies. The full path is handed back for further reading.
std::string judge(const std::string& root, const char* pattern, std::string& evidence, std::string& status,
                  bool& sha256OK) {
  // All three outputs come from this one path, so a newer report that appears meanwhile cannot mix
  // its status with the older one's manifest result.
  const std::string report = newest(root, pattern);
  const evidencekit::EvidenceStatus st = evidenceStatus(report);
  evidence = trimRoot(root, report);
  status = st.word;
  sha256OK = st.manifestVerified;
  return report;
}

// The review packet's JSON as the preflight takes it: the judged keys only.
struct ReviewPacket {
  // The defaults are the harmless values, but the blank status and digest still keep an unfilled
  // packet from passing the preflight.
  std::string status, candidateScopeSHA256, nextCommand;
  bool approvalGranted = false, approvedScopeWritten = false, canonicalScopePresent = false;
  Boundaries boundaries;
};

// The key names have to match those written by OperatorApprovalReview::toJSON() and its
// boundaries. The result tests true on failure, and the caller then drops the packet whole, so a
// half-filled one is not judged.
Error parseReviewPacket(std::string_view text, ReviewPacket& out) {
  jsonx::RecordReader r("OperatorApprovalReview");
  r.field("status", &out.status)
      .field("candidate_scope_sha256", &out.candidateScopeSHA256)
      .field("next_command", &out.nextCommand)
      .field("approval_granted", &out.approvalGranted)
      .field("approved_scope_written", &out.approvedScopeWritten)
      .field("canonical_scope_present", &out.canonicalScopePresent)
      .field("network_contact_performed", &out.boundaries.networkContactPerformed)
      .field("live_run_performed", &out.boundaries.liveRunPerformed)
      .field("runtime_write_operations", &out.boundaries.writeOperations)
      .field("automatic_admissions", &out.boundaries.automaticAdmissions)
      .field("public_exposure", &out.boundaries.publicExposure)
      .field("bridge_control_mode", &out.boundaries.bridgeControlMode)
      .field("ai_direct_mutation", &out.boundaries.aiDirectMutation);
  return r.readText(text);
}

// Covers the same seven boundary values that parseReviewPacket reads; a new boundary has to be
// added in both places to count. The two counters must be exactly zero, so a single automatic
// admission fails the packet.
bool boundariesSafe(const Boundaries& b) {
  return !b.networkContactPerformed && !b.liveRunPerformed && !b.publicExposure && !b.bridgeControlMode &&
         !b.aiDirectMutation && b.writeOperations == 0 && b.automaticAdmissions == 0;
}

}  // namespace

// ---- the approval ID proposal ----

jsonx::Value OperatorApprovalIDProposal::toJSON() const {
  // The head shared by the records comes first and the findings last; an empty findings list is
  // written as null, not as an empty array.
  jsonx::Value v = recordHead(*this);
  v.add("candidate_scope_sha256", candidateScopeSHA256);
  v.add("operator_approval_id", ids.operatorApprovalID);
  v.add("guardian_validation_id", ids.guardianValidationID);
  v.add("quorum_id", ids.quorumID);
  v.add("rollback_plan_id", ids.rollbackPlanID);
  v.add("revocation_plan_id", ids.revocationPlanID);
  v.add("emergency_freeze_id", ids.emergencyFreezeID);
  v.add("approval_granted", approvalGranted);
  v.add("approved_scope_written", approvedScopeWritten);
  v.add("operator_must_review", operatorMustReview);
  v.add("fill_command", fillCommand);
  boundaries.addTo(v);
  v.add("findings", jsonx::Value::stringsOrNull(findings));
  return v;
}

// Starts from the ready status and falls back to blocked when the digest is a placeholder.
// Identifiers and fill command are produced even then, so the record is complete in both cases.
OperatorApprovalIDProposal BuildOperatorApprovalIDProposal(std::string_view rootText, const timeutil::Time& now) {
  OperatorApprovalIDProposal p;
  p.root = settleRoot(rootText);
  // One settled time feeds both the creation time and the identifier stamp, so the two describe
  // the same moment.
  const timeutil::Time at = settleTime(now);
  p.createdUTC = createdUTC(at);
  p.candidateScopeSHA256 = candidateScopeSHAForCommand(p.root);
  // A digest beginning "0123456789abcdef" gives "0123456789ab", and so the approval ID
  // "op-0123456789ab-" followed by the stamp. Taking a prefix of a shorter or empty string is
  // fine; an empty one, or one with "<" in it, is replaced so that no angle bracket gets into an
  // identifier.
  std::string shortSHA = p.candidateScopeSHA256.substr(0, 12);
  if (shortSHA.empty() || textutil::contains(shortSHA, "<")) shortSHA = "missing-sha";
  const std::string tail = shortSHA + "-" + timeutil::compactStamp(at);
  // The order has to follow the member order of FillIdentifiers, since the values are assigned by
  // position. The shared tail makes the six recognisable as one set.
  p.ids = {"op-" + tail, "guard-" + tail, "quorum-" + tail, "rollback-" + tail, "revoke-" + tail, "freeze-" + tail};
  // Built from the full digest, not the twelve-digit prefix, because the review later compares the
  // command with the full digest.
  p.fillCommand = boundFillCommand(p.candidateScopeSHA256, p.ids);
  if (textutil::contains(p.candidateScopeSHA256, "<")) {
    p.status = OperatorApprovalIDProposal::kBlockedWord;
    p.findings.push_back("candidate scope SHA unavailable");
  }
  return p;
}

// The stage is built on the first call and lives until the program ends, so the reference can be
// kept. The review reads "operator_approval_id" and "fill_command" back from the written report,
// so those two keys have to stay in this layout.
const evidencekit::Stage<OperatorApprovalIDProposal>& approvalIDProposalStage() {
  static const evidencekit::Stage<OperatorApprovalIDProposal> stage{
      {"era69-operator-approval-id-proposal",
       "Tavrin Era69 Operator Approval ID Proposal",
       {{"Proposed IDs",
         plainLines({"candidate_scope_sha256", "operator_approval_id", "guardian_validation_id", "quorum_id",
                     "rollback_plan_id", "revocation_plan_id", "emergency_freeze_id"})},
        {"Review State", plainLines({"approval_granted", "approved_scope_written", "operator_must_review", "fill_command"})},
        Boundaries{}.plainSection()}},
      BuildOperatorApprovalIDProposal};
  return stage;
}

// ---- the approval review ----

jsonx::Value OperatorApprovalReview::toJSON() const {
  // The preflight reads "candidate_scope_sha256", "next_command", "approval_granted",
  // "approved_scope_written" and "canonical_scope_present" back from this JSON; renaming one here
  // means renaming it in parseReviewPacket too.
  jsonx::Value v = recordHead(*this);
  v.add("candidate_scope_sha256", candidateScopeSHA256);
  v.add("proposal_evidence", proposalEvidence);
  v.add("proposal_status", proposalStatus);
  v.add("proposal_sha256_ok", proposalSHA256OK);
  v.add("proposal_fill_command", proposalFillCommand);
  v.add("proposed_operator_approval_id", proposedOperatorApprovalID);
  v.add("action_preflight_evidence", actionPreflightEvidence);
  v.add("action_preflight_status", actionPreflightStatus);
  v.add("action_preflight_sha256_ok", actionPreflightSHA256OK);
  v.add("approval_preflight_evidence", approvalPreflightEvidence);
  v.add("approval_preflight_status", approvalPreflightStatus);
  v.add("approval_preflight_sha256_ok", approvalPreflightSHA256OK);
  v.add("handoff_evidence", handoffEvidence);
  v.add("handoff_status", handoffStatus);
  v.add("handoff_sha256_ok", handoffSHA256OK);
  v.add("canonical_scope_path", canonicalScopePath);
  v.add("canonical_scope_present", canonicalScopePresent);
  v.add("approval_granted", approvalGranted);
  v.add("approved_scope_written", approvedScopeWritten);
  v.add("operator_must_review", operatorMustReview);
  v.add("ready_for_operator_decision", readyForOperatorDecision);
  v.add("next_command", nextCommand);
  boundaries.addTo(v);
  v.add("findings", jsonx::Value::stringsOrNull(findings));
  return v;
}

// Gathers all the evidence first and judges it afterwards in one table, so a single run reports
// every failed check and not just the first.
OperatorApprovalReview BuildOperatorApprovalReview(std::string_view rootText, const timeutil::Time& now) {
  OperatorApprovalReview r;
  r.root = settleRoot(rootText);
  r.createdUTC = createdUTC(settleTime(now));
  // Taken from the scope as it is now, not from the proposal; this is what exposes a proposal made
  // for another candidate.
  r.candidateScopeSHA256 = candidateScopeSHAForCommand(r.root);
  const std::string proposal =
      judge(r.root, kProposalPattern, r.proposalEvidence, r.proposalStatus, r.proposalSHA256OK);
  judge(r.root, kActionPreflightPattern, r.actionPreflightEvidence, r.actionPreflightStatus,
        r.actionPreflightSHA256OK);
  judge(r.root, kApprovalPreflightPattern, r.approvalPreflightEvidence, r.approvalPreflightStatus,
        r.approvalPreflightSHA256OK);
  judge(r.root, kHandoffPattern, r.handoffEvidence, r.handoffStatus, r.handoffSHA256OK);
  const std::string canonical = canonicalScopePath(r.root);
  r.canonicalScopePath = trimRoot(r.root, canonical);
  // An existing canonical scope blocks the review: a decision packet makes sense only while no
  // approved scope is in place.
  r.canonicalScopePresent = platform::exists(canonical);
  // Without a proposal both fields stay empty, which yields the two "missing" findings below.
  if (!proposal.empty()) {
    r.proposalFillCommand = readReportField(proposal, "fill_command");
    r.proposedOperatorApprovalID = readReportField(proposal, "operator_approval_id");
  }
  // The operator's next step is the proposal's command word for word; the preflight tests this
  // same text for its binding to the digest.
  r.nextCommand = r.proposalFillCommand;

  const auto blank = [](const std::string& s) { return textutil::trimSpace(s).empty(); };
  // Each row pairs a failure condition with its finding, and findings appear in row order. An
  // evidence row needs a verified manifest as well as the expected status: a PASS report whose
  // manifest does not verify still fails.
  const struct {
    bool fails;
    const char* finding;
  } checks[] = {
      {blank(r.proposalFillCommand), "proposal fill command missing"},
      {blank(r.proposedOperatorApprovalID), "proposed operator approval ID missing"},
      {!usableDigest(r.candidateScopeSHA256), "candidate scope SHA unavailable"},
      {!r.proposalSHA256OK || r.proposalStatus != words::kReadyForOperatorReview, "approval ID proposal is not ready"},
      // Bound only in the one known form, the placeholder included as the digest.
      {!commandBoundTo(r.proposalFillCommand, r.candidateScopeSHA256),
       "proposal fill command is not bound to candidate scope SHA"},
      {!r.actionPreflightSHA256OK || r.actionPreflightStatus != words::kPass, "operator action preflight is not PASS"},
      {!r.approvalPreflightSHA256OK || r.approvalPreflightStatus != words::kReadyForOperatorScopeCommit,
       "operator approval preflight is not ready for scope commit"},
      {!r.handoffSHA256OK || r.handoffStatus != "BLOCKED_READY_FOR_OPERATOR_INPUT",
       "operator handoff is not ready for operator input"},
      {r.canonicalScopePresent, "canonical operator-approved scope already exists"},
  };
  for (const auto& c : checks)
    if (c.fails) r.findings.push_back(c.finding);
  // The only place where the review leaves its blocked default, so the status word and
  // readyForOperatorDecision cannot disagree.
  if (r.findings.empty()) {
    r.status = OperatorApprovalReview::kReadyWord;
    r.readyForOperatorDecision = true;
  }
  return r;
}

const evidencekit::Stage<OperatorApprovalReview>& approvalReviewStage() {
  static const evidencekit::Stage<OperatorApprovalReview> stage{
      {"era69-operator-approval-review",
       "Tavrin Era69 Operator Approval Review",
       {{"Decision Inputs",
         plainLines({"candidate_scope_sha256", "proposal_status", "proposal_sha256_ok", "proposal_evidence",
                     "action_preflight_status", "action_preflight_sha256_ok", "action_preflight_evidence",
                     "approval_preflight_status", "approval_preflight_sha256_ok", "approval_preflight_evidence",
                     "handoff_status", "handoff_sha256_ok", "handoff_evidence", "canonical_scope_present",
                     "canonical_scope_path"})},
        {"Review State",
         plainLines({"proposed_operator_approval_id", "approval_granted", "approved_scope_written",
                     "operator_must_review", "ready_for_operator_decision", "next_command", "proposal_fill_command"})},
        Boundaries{}.plainSection()}},
      BuildOperatorApprovalReview};
  return stage;
}

// ---- the approval review preflight ----

jsonx::Value OperatorApprovalReviewPreflight::toJSON() const {
  // "candidate_scope_sha256" is what the packet claims and "actual_candidate_scope_sha256" what
  // was computed in this run; both are kept so that a mismatch can be read from the record.
  jsonx::Value v = recordHead(*this);
  v.add("review_dir", reviewDir);
  v.add("review_report", reviewReport);
  v.add("review_json", reviewJSON);
  v.add("review_sha256_ok", reviewSHA256OK);
  v.add("review_status", reviewStatus);
  v.add("candidate_scope_sha256", candidateScopeSHA256);
  v.add("actual_candidate_scope_sha256", actualCandidateScopeSHA256);
  v.add("candidate_scope_sha256_matches", candidateScopeSHA256Matches);
  v.add("next_command", nextCommand);
  v.add("next_command_sha_bound", nextCommandSHABound);
  v.add("approval_granted", approvalGranted);
  v.add("approved_scope_written", approvedScopeWritten);
  v.add("canonical_scope_present", canonicalScopePresent);
  v.add("review_runs_live_runner", reviewRunsLiveRunner);
  v.add("review_uses_curl", reviewUsesCurl);
  boundaries.addTo(v);
  v.add("findings", jsonx::Value::stringsOrNull(findings));
  return v;
}

// Copies the packet's claims into the record, then judges them against the current candidate
// digest. A missing or unreadable file adds a finding but does not stop the run, so the later
// checks still report on what is there.
OperatorApprovalReviewPreflight BuildOperatorApprovalReviewPreflight(std::string_view rootText,
                                                                     const timeutil::Time& now,
                                                                     const std::string& reviewDirOption) {
  OperatorApprovalReviewPreflight p;
  p.root = settleRoot(rootText);
  p.createdUTC = createdUTC(settleTime(now));
  std::string dir = reviewDirOption;
  if (textutil::trimSpace(dir).empty()) {
    const std::string report = newest(p.root, kReviewPattern);
    dir = report.empty() ? std::string() : platform::dirName(report);
  }
  // With no review directory the bare file names are used, so the record still says which files
  // were expected. Such a run stays blocked, because the manifest check below fails without a
  // directory.
  const std::string reportPath = dir.empty() ? std::string(kReviewReport) : platform::join(dir, kReviewReport);
  const std::string jsonPath = dir.empty() ? std::string(kReviewJSON) : platform::join(dir, kReviewJSON);
  p.actualCandidateScopeSHA256 = candidateScopeSHAForCommand(p.root);
  p.reviewDir = trimRoot(p.root, dir);
  p.reviewReport = trimRoot(p.root, reportPath);
  p.reviewJSON = trimRoot(p.root, jsonPath);
  p.reviewSHA256OK = !dir.empty() && evidencekit::sumsBooleanCheck(dir);

  if (!p.reviewSHA256OK) p.findings.push_back("review SHA256SUMS verification failed or missing");
  std::string jsonText;
  if (readInput(jsonPath, jsonText)) {
    p.findings.push_back("review JSON missing");
  } else {
    // Parsed into a local packet and copied only on success. After a failure the record keeps its
    // blank digest, so the match check below fails as well.
    ReviewPacket packet;
    if (parseReviewPacket(jsonText, packet)) {
      p.findings.push_back("review JSON could not be parsed");
    } else {
      p.reviewStatus = packet.status;
      p.candidateScopeSHA256 = packet.candidateScopeSHA256;
      p.nextCommand = packet.nextCommand;
      p.approvalGranted = packet.approvalGranted;
      p.approvedScopeWritten = packet.approvedScopeWritten;
      p.canonicalScopePresent = packet.canonicalScopePresent;
      p.boundaries = packet.boundaries;
    }
  }
  std::string reportText;
  if (readInput(reportPath, reportText)) {
    p.findings.push_back("review report missing");
    // Drops whatever a failed read may have left behind; the scan then covers the command alone.
    reportText.clear();
  }
  // Lowering the text makes the searches ignore case, so "Curl.exe" is found. The command is added
  // because it comes from the JSON and may differ from what the report shows; the line break keeps
  // the end of one and the start of the other from forming a false match.
  const std::string scan = textutil::toLowerASCII(reportText + "\n" + p.nextCommand);
  // An exact comparison, with neither case nor surrounding blanks ignored. The usableDigest test
  // is needed because a packet and a current scope that both carry the placeholder would otherwise
  // count as equal.
  p.candidateScopeSHA256Matches = !textutil::trimSpace(p.candidateScopeSHA256).empty() &&
                                  usableDigest(p.actualCandidateScopeSHA256) &&
                                  p.candidateScopeSHA256 == p.actualCandidateScopeSHA256;
  // Bound only in the one known form of the fill command.
  p.nextCommandSHABound =
      usableDigest(p.actualCandidateScopeSHA256) && commandBoundTo(p.nextCommand, p.actualCandidateScopeSHA256);
  p.reviewRunsLiveRunner = textutil::contains(scan, kLiveRunnerScript);
  p.reviewUsesCurl = textutil::contains(scan, "curl");

  // These findings follow those from reading the files. The approval, scope and boundary rows
  // judge the values the packet recorded, so they describe the moment the review was built.
  const struct {
    bool fails;
    const char* finding;
  } checks[] = {
      {p.reviewStatus != words::kReadyForOperatorDecision, "review packet is not ready for operator decision"},
      {!p.candidateScopeSHA256Matches, "review candidate scope SHA does not match current candidate scope"},
      {!p.nextCommandSHABound, "review next command is not bound to current candidate scope SHA"},
      {p.approvalGranted, "review packet grants approval"},
      {p.approvedScopeWritten, "review packet writes approved scope"},
      {p.canonicalScopePresent, "canonical operator-approved scope already exists"},
      {p.reviewRunsLiveRunner, "review packet references live runner execution"},
      {p.reviewUsesCurl, "review packet references curl"},
      {!boundariesSafe(p.boundaries), "review packet boundary flags are not safe"},
  };
  for (const auto& c : checks)
    if (c.fails) p.findings.push_back(c.finding);
  // Read and manifest findings count here too, so a packet whose values all pass is still blocked
  // when its manifest does not verify.
  if (p.findings.empty()) p.status = OperatorApprovalReviewPreflight::kReadyWord;
  return p;
}

// The second type argument is the extra input, the review directory, which reaches the builder as
// its third parameter.
const evidencekit::Stage<OperatorApprovalReviewPreflight, std::string>& approvalReviewPreflightStage() {
  static const evidencekit::Stage<OperatorApprovalReviewPreflight, std::string> stage{
      {"era69-operator-approval-review-preflight",
       "Tavrin Era69 Operator Approval Review Preflight",
       {{"Review Packet",
         plainLines({"review_dir", "review_report", "review_json", "review_sha256_ok", "review_status",
                     "candidate_scope_sha256", "actual_candidate_scope_sha256", "candidate_scope_sha256_matches",
                     "next_command_sha_bound", "next_command"})},
        {"Safety State",
         plainLines({"approval_granted", "approved_scope_written", "canonical_scope_present", "review_runs_live_runner",
                     "review_uses_curl"})},
        Boundaries{}.plainSection()}},
      BuildOperatorApprovalReviewPreflight};
  return stage;
}

}  // namespace sequenceux
