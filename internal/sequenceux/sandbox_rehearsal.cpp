/*
 * Runs the approval stages against a throwaway evidence root and records whether they pass. The
 * freeze function makes and holds the output folder, has rehearse() build the sandbox inside it,
 * and then writes the report, record, manifest, connection log and sums from the record it gets
 * back. Problems met on the way are gathered as strings in the record's findings, and a single
 * finding turns the status to blocked. The stages start only when the preparation left no finding.
 * The real canonical scope is looked at before the first step and again after the last.
 */
#include "internal/sequenceux/sandbox_rehearsal.h"

#include "internal/evidencekit/choosers.h"
#include "internal/evidencekit/copies.h"
#include "internal/evidencekit/glob.h"
#include "internal/evidencekit/hashes.h"
#include "internal/evidencekit/output_dir.h"
#include "internal/evidencekit/plain_copy.h"
#include "internal/evidencekit/sums.h"
#include "internal/platform/dirs.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/sequenceux/approval_apply.h"
#include "internal/sequenceux/approval_fill.h"
#include "internal/sequenceux/approval_lifecycle.h"
#include "internal/sequenceux/pre_live_audit.h"
#include "internal/sequenceux/secret_scan.h"

namespace sequenceux {

namespace {

// Serves twice: as the stem of the report frame and, with "-" added, as the prefix handed over for
// a default output folder.
constexpr const char* kStem = "era69-operator-approval-sandbox-rehearsal";
constexpr const char* kManifestName = "ERA69_OPERATOR_APPROVAL_SANDBOX_REHEARSAL_MANIFEST.tsv";
// Matches the report file, not its folder; rehearse() takes the folder from the match with dirName
// to check its sums and copy it.
constexpr const char* kMTLSReportPattern =
    "deploy-logs/era69-mtls-material-preflight*/ERA69_MTLS_MATERIAL_PREFLIGHT_REPORT.md";

// What stands at the real canonical scope's path: whether anything does, and the digest of
// what can be read there.
struct ScopeState {
  bool present = false;
  std::string sha256;

  // lstat does not follow links, so a link at the path counts as present even when its target is
  // gone. When nothing is there, the digest stays empty.
  static ScopeState of(const std::string& path) {
    ScopeState s;
    platform::FileInfo info;
    s.present = !platform::lstat(path, info);
    if (s.present) s.sha256 = evidencekit::quietFileHash(path);
    return s;
  }
  // Compares presence and digest together. A scope that appears, vanishes or changes its bytes is
  // unequal; one rewritten with identical bytes is equal.
  bool operator==(const ScopeState&) const = default;
};

// The rehearsed stages, each with an explicit directory below the sandbox's deploy-logs. The
// sandbox is the folder the run holds (held), lent under its path for the stages' whole run: the
// folders they write (their own, those of the stages they run in turn, the documents folder)
// are made and opened through it, and what they judge (the inputs, the scopes, the reports and
// their manifests, the trees the secret scan walks) and the final check of the sandbox's
// manifests are read through it, whatever stands at the path meanwhile.
struct Rehearsal {
  // The members are references into rehearse()'s arguments and locals, so a Rehearsal must not
  // outlive that call.
  const std::string& root;  // the real root
  const std::string& sandbox;
  const platform::Dir& held;
  const timeutil::Time& now;
  // Filled in place: what one stage records stays there even if a later stage fails.
  OperatorApprovalSandboxRehearsal& r;

  // The names passed here begin with "era69-", which is what lets the glob in
  // sandboxEvidenceSHA256OK find the stages' sums afterwards.
  evidencekit::FolderPath dir(const char* name) const { return evidencekit::deployLogsFolder(sandbox, name); }
  // Trims the real root, not the sandbox, so a recorded path still shows that the evidence lies
  // inside the sandbox.
  std::string evidence(const evidencekit::FreezePaths& p) const { return trimRoot(root, p.reportPath); }
  void failed(const char* what, const Error& e) { r.findings.push_back(std::string(what) + "=" + e.text()); }
  // Adds nothing when the status equals one of the accepted words exactly; otherwise the finding
  // carries the status itself, for instance "sandbox_apply_status=" followed by the word the stage
  // gave.
  void unless(const char* what, const std::string& status, std::initializer_list<const char*> accepted) {
    for (const char* a : accepted)
      if (status == a) return;
    r.findings.push_back(std::string(what) + "=" + status);
  }

  // Runs the five stages in a fixed order. A stage that returns an error adds a finding and leaves
  // its fields at their defaults, and the next stage still runs, so one rehearsal can show several
  // problems. No stage's result is passed to the next as an argument; what they share is the
  // sandbox.
  void run() {
    // Must stay alive until run() returns, since the sums check at the end reads through it as
    // well as the stages.
    const evidencekit::LentFolder lent(held, sandbox);
    evidencekit::FreezeResult<OperatorApprovalInputsFill> fill;
    // The digest is the one taken when the real candidate was reviewed, so the synthetic approval
    // is bound to those bytes and not to a fresh read of the sandbox copy.
    if (Error e = evidencekit::freezeAt(inputsFillStage(), sandbox, dir("era69-operator-approval-inputs-fill-rehearsal"),
                                        now, fill, sandboxApprovalInput(r.candidateScopeSHA256))) {
      failed("sandbox_fill_error", e);
    } else {
      r.sandboxInputsFillEvidence = evidence(fill.paths);
      r.sandboxInputsFillStatus = fill.record.status;
      // Two outcomes are accepted here; each later stage has just one.
      unless("sandbox_fill_status", fill.record.status,
             {words::kReadyForVerifyGatedApply, words::kReadyForOperatorScopeCommit});
    }

    evidencekit::FreezeResult<OperatorApprovalApply> apply;
    if (Error e = evidencekit::freezeAt(approvalApplyStage(), sandbox, dir("era69-operator-approval-apply-rehearsal"),
                                        now, apply, std::string())) {
      failed("sandbox_apply_error", e);
    } else {
      // The fields are copied before the status is judged, so a refused apply still shows its
      // evidence path and gate status in the record.
      r.sandboxApplyEvidence = evidence(apply.paths);
      r.sandboxApplyStatus = apply.record.status;
      r.sandboxReadyGateStatus = apply.record.readyGateStatus;
      // This flag and the one below are recorded for the reader; the finding for this stage
      // depends on the status word alone.
      r.sandboxReadyForLiveRunner = apply.record.readyForLiveRunner;
      r.sandboxScopeWritten = apply.record.approvedScopeWritten;
      unless("sandbox_apply_status", apply.record.status, {words::kPass});
    }

    evidencekit::FreezeResult<ApprovalLifecycle> lifecycle;
    if (Error e = evidencekit::freezeAt(approvalLifecycleStage(), sandbox,
                                        dir("era69-operator-approval-lifecycle-rehearsal"), now, lifecycle)) {
      failed("sandbox_lifecycle_error", e);
    } else {
      r.sandboxApprovalLifecycleEvidence = evidence(lifecycle.paths);
      r.sandboxApprovalLifecycleStatus = lifecycle.record.status;
      unless("sandbox_lifecycle_status", lifecycle.record.status, {words::kReadyForLiveReadonlyRunner});
    }

    evidencekit::FreezeResult<EvidenceSecretScan> scan;
    // Placed after the fill, apply and lifecycle stages, so the folders they wrote already stand
    // in the sandbox when the scan walks it.
    if (Error e = evidencekit::freezeAt(evidenceSecretScanStage(), sandbox, dir("era69-evidence-secret-scan-rehearsal"),
                                        now, scan)) {
      failed("sandbox_secret_scan_error", e);
    } else {
      r.sandboxEvidenceSecretScanEvidence = evidence(scan.paths);
      r.sandboxEvidenceSecretScanStatus = scan.record.status;
      unless("sandbox_secret_scan_status", scan.record.status, {words::kPass});
    }

    evidencekit::FreezeResult<PreLiveAudit> preLive;
    // Last of the stages, so it runs with the evidence of the four before it in place.
    if (Error e = evidencekit::freezeAt(preLiveAuditStage(), sandbox, dir("era69-pre-live-audit-rehearsal"), now, preLive)) {
      failed("sandbox_pre_live_error", e);
    } else {
      r.sandboxPreLiveAuditEvidence = evidence(preLive.paths);
      r.sandboxPreLiveAuditStatus = preLive.record.status;
      r.sandboxPreLiveReady = preLive.record.readyForLiveRunner;
      unless("sandbox_pre_live_status", preLive.record.status, {words::kReadyForLiveReadonlyRunner});
    }

    // Runs even if stages failed, and after them all, so it covers the folders they wrote. The
    // copied mTLS folder also matches the "era69-*" pattern and is verified again here, as a copy.
    r.sandboxEvidenceSHA256OK = sandboxEvidenceSHA256OK(sandbox);
    if (!r.sandboxEvidenceSHA256OK) r.findings.push_back("sandbox_evidence_sha256_failed");
  }
};

// The sandbox below the output folder, and its folders the rehearsal fills itself.
constexpr const char* kSandboxName = "sandbox-root";
// Relative to the held output folder, not to the real root; both paths must begin with
// kSandboxName to land in the same sandbox.
constexpr const char* kSandboxDocs = "sandbox-root/docs/tavrin-platform/era69";
// Keeps the prefix that kMTLSReportPattern asks for: "era69-mtls-material-preflight-rehearsal"
// matches "era69-mtls-material-preflight*", so the same pattern works below the sandbox.
constexpr const char* kSandboxMTLS = "sandbox-root/deploy-logs/era69-mtls-material-preflight-rehearsal";

// The rehearsal in the output folder held for the whole run (out): the sandbox is made below it.
OperatorApprovalSandboxRehearsal rehearse(const std::string& root, const std::string& outputDir,
                                          evidencekit::OutputDir& out, const timeutil::Time& now) {
  // Failures from here on become findings, not early returns, so the caller gets a record to write
  // whatever went wrong.
  OperatorApprovalSandboxRehearsal r;
  r.createdUTC = createdUTC(now);
  r.root = root;
  r.outputDir = outputDir;
  const std::string sandbox = platform::join(outputDir, kSandboxName);
  r.sandboxRoot = trimRoot(root, sandbox);

  const std::string canonical = canonicalScopePath(root);
  r.realCanonicalScopePath = trimRoot(root, canonical);
  // Taken before the sandbox exists and before any stage runs; taken later, a change made by those
  // steps would be part of the baseline and go unnoticed.
  const ScopeState before = ScopeState::of(canonical);
  r.realCanonicalScopePresentBefore = before.present;

  // The real candidate, judged and digested from one read.
  const std::string candidate = candidateScopePath(root);
  const ScopeFileReview review = reviewScopeFile(candidate, false);
  r.candidateScopePath = trimRoot(root, candidate);
  r.candidateScopeStatus = review.word;
  if (review.present) {
    r.candidateScopeSHA256 = review.sha256;
  } else {
    r.findings.push_back("candidate_scope_missing");
  }
  // Judged apart from presence, so one candidate may add both this finding and the missing one.
  if (!candidateReady(review.word)) r.findings.push_back(candidateFinding(review.word));

  // The newest real mTLS preflight.
  const std::string mtls = evidencekit::newestByTimeMatch(root, kMTLSReportPattern);
  if (mtls.empty()) {
    r.findings.push_back("mtls_preflight_missing");
  } else {
    r.sourceMTLSEvidence = trimRoot(root, mtls);
    // The sums are checked over the folder the report lies in, the same folder that is copied into
    // the sandbox below.
    r.sourceMTLSSHA256OK = evidencekit::sumsBooleanCheck(platform::dirName(mtls));
    const std::string status = readStatus(mtls);
    // Status and sums are reported separately: a report that did not pass and whose folder does
    // not verify gives two findings.
    if (status != words::kPass) r.findings.push_back("mtls_preflight_status=" + status);
    if (!r.sourceMTLSSHA256OK) r.findings.push_back("mtls_preflight_sha256_failed");
  }

  // The sandbox: its documents folder with the candidate copied as a plain file (a link at
  // the candidate's path is not carried over), and the mTLS directory's top-level files, each
  // written through the output folder held. The sandbox itself is held from here on, for the
  // stages.
  platform::Dir sandboxDir, sandboxDocs;
  // Only the base name of this path is used, so the copy bears the name candidateScopePath gives
  // for a root, here the sandbox.
  const std::string sandboxCandidate = candidateScopePath(sandbox);
  // If the first folder fails, the second is not tried. The copy is attempted only when both were
  // made, and an absent candidate is skipped without a second finding, since it was reported
  // above.
  if (out.makeDirs(kSandboxName, sandboxDir) || out.makeDirs(kSandboxDocs, sandboxDocs)) {
    r.findings.push_back("sandbox_docs_create_failed");
  } else if (review.present && evidencekit::copyPlainFile(candidate, out, std::string(kSandboxDocs) + "/" +
                                                                             platform::baseName(sandboxCandidate))) {
    r.findings.push_back("sandbox_candidate_copy_failed");
  }
  // Tried even when the documents folder or the candidate copy failed, so both kinds of trouble
  // show in one run.
  if (!mtls.empty() && evidencekit::copyFlatDir(platform::dirName(mtls), out, kSandboxMTLS))
    r.findings.push_back("sandbox_mtls_copy_failed");

  // Any finding so far, from the candidate, the mTLS evidence or the copying, skips the stages
  // altogether; their statuses and evidence paths then stay empty and their flags false. The
  // temporary lives until run() has returned, which is as long as its references are needed.
  if (r.findings.empty()) Rehearsal{root, sandbox, sandboxDir, now, r}.run();

  // The real canonical scope must be the very file it was: present or not, and its bytes.
  const ScopeState after = ScopeState::of(canonical);
  // Read again even when the stages were skipped, so the before and after values in the record are
  // both real observations.
  r.realCanonicalScopePresentAfter = after.present;
  // For example, absent before and present after gives this finding, as does the same path with
  // another digest.
  if (!(after == before)) r.findings.push_back("real_canonical_scope_mutated");

  // Must follow the scope comparison, which can add the last finding. The status starts as the
  // passing word and is changed only here.
  if (!r.findings.empty()) r.status = OperatorApprovalSandboxRehearsal::kBlockedWord;
  return r;
}

}  // namespace

OperatorScopeApprovalInput sandboxApprovalInput(std::string_view digest) {
  // A digest beginning "abcdef0123456789" gives "abcdef012345", hence "sandbox-op-abcdef012345". A
  // shorter digest is used whole, because substr from position 0 stops at the end and does not
  // throw.
  const std::string p(digest.substr(0, 12));
  OperatorScopeApprovalInput in;
  // The full digest is declared here; only the identifiers use the shortened form.
  in.candidateScopeSHA256 = std::string(digest);
  in.operatorApprovalID = "sandbox-op-" + p;
  in.guardianValidationID = "sandbox-guard-" + p;
  in.quorumID = "sandbox-quorum-" + p;
  in.rollbackPlanID = "sandbox-rollback-" + p;
  in.revocationPlanID = "sandbox-revoke-" + p;
  in.emergencyFreezeID = "sandbox-freeze-" + p;
  in.approve = in.executeSwitch = in.commitApprovedScope = true;
  return in;
}

bool sandboxEvidenceSHA256OK(std::string_view sandboxRoot) {
  std::vector<std::string> matches;
  // A failed glob and an empty result both count as false, so a sandbox without any sums file is
  // never reported as verified.
  if (evidencekit::glob(sandboxRoot, platform::join({"deploy-logs", "era69-*", evidencekit::kSumsName}), matches) ||
      matches.empty())
    return false;
  // Each match is the sums file itself, so its folder is what gets checked; the first one that
  // fails ends the loop.
  for (const auto& m : matches)
    if (!evidencekit::sumsBooleanCheck(platform::dirName(m))) return false;
  return true;
}

// The keys added here are the names the report frame refers to, as plainLine arguments or in
// braces. Renaming one means changing sandboxRehearsalFrame() too.
jsonx::Value OperatorApprovalSandboxRehearsal::toJSON() const {
  jsonx::Value v = recordHead(*this);
  v.add("output_dir", outputDir);
  v.add("sandbox_root", sandboxRoot);
  v.add("real_canonical_scope_path", realCanonicalScopePath);
  v.add("real_canonical_scope_present_before", realCanonicalScopePresentBefore);
  v.add("real_canonical_scope_present_after", realCanonicalScopePresentAfter);
  v.add("candidate_scope_path", candidateScopePath);
  v.add("candidate_scope_status", candidateScopeStatus);
  v.add("candidate_scope_sha256", candidateScopeSHA256);
  v.add("source_mtls_evidence", sourceMTLSEvidence);
  v.add("source_mtls_sha256_ok", sourceMTLSSHA256OK);
  v.add("sandbox_inputs_fill_evidence", sandboxInputsFillEvidence);
  v.add("sandbox_inputs_fill_status", sandboxInputsFillStatus);
  v.add("sandbox_apply_evidence", sandboxApplyEvidence);
  v.add("sandbox_apply_status", sandboxApplyStatus);
  v.add("sandbox_ready_gate_status", sandboxReadyGateStatus);
  v.add("sandbox_ready_for_live_runner", sandboxReadyForLiveRunner);
  v.add("sandbox_scope_written", sandboxScopeWritten);
  v.add("sandbox_approval_lifecycle_evidence", sandboxApprovalLifecycleEvidence);
  v.add("sandbox_approval_lifecycle_status", sandboxApprovalLifecycleStatus);
  v.add("sandbox_evidence_secret_scan_evidence", sandboxEvidenceSecretScanEvidence);
  v.add("sandbox_evidence_secret_scan_status", sandboxEvidenceSecretScanStatus);
  v.add("sandbox_pre_live_audit_evidence", sandboxPreLiveAuditEvidence);
  v.add("sandbox_pre_live_audit_status", sandboxPreLiveAuditStatus);
  v.add("sandbox_pre_live_ready", sandboxPreLiveReady);
  v.add("sandbox_evidence_sha256_ok", sandboxEvidenceSHA256OK);
  boundaries.addTo(v);
  v.add("findings", jsonx::Value::stringsOrNull(findings));
  return v;
}

// Rows are fixed, so a stage that was skipped or failed still has its line, with whatever the
// record holds for it, possibly empty.
std::string renderOperatorApprovalSandboxRehearsalManifest(const OperatorApprovalSandboxRehearsal& r) {
  const struct {
    const char* id;
    // Held by value because the source_mtls status is put together on the spot, such as
    // "sha256_ok_true"; the evidence can be a reference since it always names a string of r.
    std::string status;
    const std::string& evidence;
  } rows[] = {
      {"candidate_scope", r.candidateScopeStatus, r.candidateScopePath},
      {"source_mtls", std::string("sha256_ok_") + (r.sourceMTLSSHA256OK ? "true" : "false"), r.sourceMTLSEvidence},
      {"sandbox_inputs_fill", r.sandboxInputsFillStatus, r.sandboxInputsFillEvidence},
      {"sandbox_apply", r.sandboxApplyStatus, r.sandboxApplyEvidence},
      {"sandbox_approval_lifecycle", r.sandboxApprovalLifecycleStatus, r.sandboxApprovalLifecycleEvidence},
      {"sandbox_evidence_secret_scan", r.sandboxEvidenceSecretScanStatus, r.sandboxEvidenceSecretScanEvidence},
      {"sandbox_pre_live_audit", r.sandboxPreLiveAuditStatus, r.sandboxPreLiveAuditEvidence},
  };
  std::string out = "id\tstatus\tevidence\n";
  for (const auto& row : rows)
    out += std::string(row.id) + "\t" + evidencekit::lineValue(row.status) + "\t" +
           evidencekit::lineValue(row.evidence) + "\n";
  return out;
}

const evidencekit::StageSpec& sandboxRehearsalFrame() {
  using evidencekit::plainLine;
  // Built once on first use and kept for the life of the program, so the returned reference stays
  // valid. The boundaries section comes from a default-constructed record, as the layout does not
  // depend on a particular run.
  static const evidencekit::StageSpec frame{
      kStem,
      "Tavrin Era69 Operator Approval Sandbox Rehearsal",
      {{"Scope",
        {plainLine("sandbox_root"), plainLine("candidate_scope_path"), plainLine("candidate_scope_status"),
         plainLine("candidate_scope_sha256"), plainLine("real_canonical_scope_path"),
         plainLine("real_canonical_scope_present_before"), plainLine("real_canonical_scope_present_after")}},
       {"Source Evidence", {plainLine("source_mtls_evidence"), plainLine("source_mtls_sha256_ok")}},
       {"Sandbox Results",
        {"sandbox_inputs_fill_status: {sandbox_inputs_fill_status} evidence={sandbox_inputs_fill_evidence}",
         "sandbox_apply_status: {sandbox_apply_status} evidence={sandbox_apply_evidence}",
         plainLine("sandbox_ready_gate_status"), plainLine("sandbox_ready_for_live_runner"),
         plainLine("sandbox_scope_written"),
         "sandbox_approval_lifecycle_status: {sandbox_approval_lifecycle_status} "
         "evidence={sandbox_approval_lifecycle_evidence}",
         "sandbox_evidence_secret_scan_status: {sandbox_evidence_secret_scan_status} "
         "evidence={sandbox_evidence_secret_scan_evidence}",
         "sandbox_pre_live_audit_status: {sandbox_pre_live_audit_status} evidence={sandbox_pre_live_audit_evidence}",
         plainLine("sandbox_pre_live_ready"), plainLine("sandbox_evidence_sha256_ok")}},
       OperatorApprovalSandboxRehearsal{}.boundaries.plainSection()},
      {"manifest"}};
  return frame;
}

Error FreezeOperatorApprovalSandboxRehearsal(std::string_view rootText, std::string_view output,
                                             const timeutil::Time& now,
                                             evidencekit::FreezeResult<OperatorApprovalSandboxRehearsal>& out) {
  const std::string root = settleRoot(rootText);
  const timeutil::Time time = settleTime(now);
  // Clears whatever the caller's result held, so nothing from an earlier run survives an early
  // return.
  out = {};
  out.paths.outputDirInRecord = true;
  const evidencekit::FolderPath at = evidencekit::outputDirOrDefault(root, output, std::string(kStem) + "-");
  out.paths.outputDir = at.path();
  const evidencekit::StageSpec& frame = sandboxRehearsalFrame();
  // Until the files are written, the result lists the rehearsal's own extra files as unwritten;
  // the real manifest path replaces this at the end.
  out.paths.extra = evidencekit::ownFilesUnwritten(frame);
  // The sandbox lies in the output folder: the folder is held from before the sandbox is made
  // until after the manifest.
  evidencekit::OutputDir evidenceDir;
  if (Error e = evidenceDir.make(at)) return e;
  out.paths.outputDir = evidenceDir.path();  // (a default folder: the one its hold made)
  const evidencekit::EvidenceWriter w(evidenceDir);
  // Comes before any of the rehearsal's own files, since each of them is written from this record
  // or beside it.
  out.record = rehearse(root, out.paths.outputDir, evidenceDir, time);

  // The rehearsal's own files: report, record, manifest, connection log, and last the sums
  // over the top-level files (the sandbox tree below is not listed).
  const evidencekit::StageFiles names = frame.files();
  // One value feeds both the report and the JSON record, so the two cannot disagree.
  const jsonx::Value record = out.record.toJSON();
  // Collected apart from out.paths and moved there only after every write succeeded. If a write
  // fails, the caller keeps the paths set earlier together with the finished record, though some
  // files may already be on disk.
  evidencekit::FreezePaths p;
  p.outputDir = out.paths.outputDir;
  p.outputDirInRecord = true;
  std::string manifest;
  if (Error e = w.write(names.report, frame.report(record), &p.reportPath)) return e;
  if (Error e = w.writeRecord(names.json, record, &p.jsonPath)) return e;
  if (Error e = w.write(kManifestName, renderOperatorApprovalSandboxRehearsalManifest(out.record), &manifest)) return e;
  if (Error e = w.writeConnectionLog(names.connection, out.record.createdUTC, &p.connectionLog)) return e;
  // Sealing must stay the last write: a file added or changed afterwards would not agree with the
  // sums.
  if (Error e = w.seal(&p.sha256sums)) return e;
  // The key is the same "manifest" that the frame names for its extra file.
  p.extra = {{"manifest", manifest}};
  out.paths = std::move(p);
  // The answer names the folder by its path: one that no longer leads there is said.
  return evidencekit::stillNamedAs(evidenceDir, out.paths.outputDir);
}

}  // namespace sequenceux
