/*
 * Decides whether a candidate scope may become the canonical operator-approved scope and, when it
 * may, writes it. The stage runs approveAndCommit, which takes the decision from
 * buildOperatorScopeApproval and passes the judged bytes on to writeApprovedScope, so what is
 * written is built from what was hashed. Findings drive the status; the write step then fills in
 * the digest and the written flag, or its failure turns a PASS into a blocked status. toJSON gives
 * the record its keys, which the stage's report layout refers to by name.
 */
#include "internal/sequenceux/scope_approval.h"

#include "internal/evidencekit/output_dir.h"
#include "internal/jsonx/reader.h"
#include "internal/textutil/textutil.h"
#include "internal/platform/paths.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"

namespace sequenceux {

namespace {

// An asset object in its generic form: one value per key, keys sorted at every level,
// every number a double.
Error genericForm(const jsonx::Value& v, jsonx::Value& out) {
  // Encodes the value compactly and parses the text back with the generic option, which sorts the
  // keys and turns numbers into doubles: 2.50 comes back as 2.5. HTML escapes are off because this
  // text is only read back here.
  std::string text;
  jsonx::EncodeOptions compact;
  compact.escapeHTML = false;
  compact.indent = "";
  compact.finalNewline = false;
  if (Error e = jsonx::encode(v, compact, text)) return e;
  jsonx::ParseOptions generic;
  generic.generic = true;
  return jsonx::parse(text, out, generic);
}

}  // namespace

jsonx::Value OperatorScopeApproval::toJSON() const {
  jsonx::Value v = recordHead(*this);
  v.add("candidate_scope_path", candidateScopePath);
  v.add("output_scope_path", outputScopePath);
  addDigestBinding(v, *this);
  addUnlessEmpty(v, "output_scope_sha256", outputScopeSHA256);
  v.add("approved_scope_written", approvedScopeWritten);
  approval.addTo(v);
  boundaries.addTo(v);
  v.add("findings", jsonx::Value::stringsOrNull(findings));
  return v;
}

OperatorScopeApproval buildOperatorScopeApproval(std::string_view root, const timeutil::Time& now,
                                                 const OperatorScopeApprovalInput& input, std::string* candidate) {
  OperatorScopeApproval a;
  a.createdUTC = createdUTC(now);
  a.root = std::string(root);
  const std::string candidatePath = candidateScopePath(root);
  a.candidateScopePath = trimRoot(root, candidatePath);
  a.outputScopePath = trimRoot(root, canonicalScopePath(root));

  ScopeFileReview review = reviewScopeFile(candidatePath, false);
  a.candidateScopeSHA256 = review.sha256;
  a.declaredCandidateScopeSHA256 = textutil::trim(input.candidateScopeSHA256);
  // Blanks around the digest are already gone, and the comparison ignores case. With commit off, a
  // declaration of two blanks trims to nothing and counts as a match, while the placeholder fails
  // with the switch on or off.
  const std::string& declared = a.declaredCandidateScopeSHA256;
  // A missing declaration is tolerated while the commit switch is off.
  a.candidateScopeSHA256Match = (!input.commitApprovedScope && declared.empty()) ||
                                (declared != kRequiredPlaceholder && textutil::equalFold(declared, review.sha256));
  a.approval = ApprovalFields::of(input);

  // These three steps set the order of the findings: candidate, digest, approval values. None of
  // them stops the others, so one run reports faults of each kind together.
  if (!candidateReady(review.word)) a.findings.push_back(candidateFinding(review.word));
  if (!a.candidateScopeSHA256Match) a.findings.push_back(digestFinding(declared));
  // An off commit switch adds no finding here. It is judged below, once the list has proved empty,
  // so a run with other faults keeps the missing-inputs status.
  a.approval.addFindings(a.findings, false);

  if (!a.findings.empty()) {
    a.status = words::kBlockedRequiredInputsMissing;
  } else if (input.commitApprovedScope) {
    a.status = OperatorScopeApproval::kReadyWord;
  } else {
    a.status = words::kBlockedCommitSwitchRequired;
    a.findings.push_back("CommitApprovedScope switch is required before writing operator-approved scope");
  }
  if (candidate) *candidate = std::move(review.content);
  return a;
}

Error buildApprovedScopeBody(std::string_view candidate, const OperatorScopeApprovalInput& input, std::string& out) {
  out.clear();
  std::string schema, scopeID;
  std::vector<std::string> operations;
  // Both flags are read for their type alone: a text in either place fails the decode, while a
  // candidate's true is dropped and the body gets false.
  bool wildcard = false, publicNetwork = false;
  jsonx::Value assets = jsonx::Value::array();
  jsonx::RecordReader r("ScopeCandidate");
  r.field("schema", &schema)
      .field("scope_id", &scopeID)
      .field("allowed_operations", &operations)
      .field("wildcard_allowed", &wildcard)
      .field("public_network_allowed", &publicNetwork)
      .custom("assets", [&assets](const jsonx::Value& v, const std::string& path) -> Error {
        if (!v.isArray()) return jsonx::typeError(v, path, "[]map[string]interface {}");
        jsonx::Value list = jsonx::Value::array();
        for (const auto& item : v.items()) {
          if (item.isNull()) {
            list.push(jsonx::Value());
            continue;
          }
          if (!item.isObject()) return jsonx::typeError(item, path, "map[string]interface {}");
          // The range check comes before the conversion, because the generic form stores doubles
          // and a number too large for one has to be refused first.
          if (Error e = jsonx::checkNumberRange(item, path)) return e;
          jsonx::Value generic;
          if (Error e = genericForm(item, generic)) return e;
          list.push(std::move(generic));
        }
        assets = std::move(list);
        return {};
      }, [&assets] { assets = jsonx::Value::array(); });
  if (Error e = r.readText(candidate)) return e;

  jsonx::Value body = jsonx::Value::object();
  body.add("schema", schema);
  body.add("scope_id", scopeID);
  body.add("approved", true);
  body.add("wildcard_allowed", false);
  body.add("public_network_allowed", false);
  body.add("operator_approval_id", input.operatorApprovalID);
  body.add("guardian_validation_id", input.guardianValidationID);
  body.add("quorum_id", input.quorumID);
  body.add("rollback_plan_id", input.rollbackPlanID);
  body.add("revocation_plan_id", input.revocationPlanID);
  body.add("emergency_freeze_id", input.emergencyFreezeID);
  body.add("execute_switch", true);
  body.add("allowed_operations", jsonx::Value::strings(operations));
  body.add("assets", std::move(assets));
  return jsonx::encode(body, jsonx::EncodeOptions{}, out);
}

Error writeApprovedScope(std::string_view root, std::string_view candidate, OperatorScopeApproval& record,
                         const OperatorScopeApprovalInput& input) {
  std::string body;
  // Built first, so that a candidate that does not decode returns before the folder or an existing
  // canonical scope is touched.
  if (Error e = buildApprovedScopeBody(candidate, input, body)) return e;
  // Written through its folder held as an output folder: one run at a time, a killed run's
  // leftovers of the name removed, the folder synced after the rename.
  const std::string target = canonicalScopePath(root);
  evidencekit::OutputDir docs(evidencekit::OutputDir::Manifest::None);
  if (Error e = docs.make(era69DocsFolder(root))) return e;
  if (Error e = docs.write(platform::baseName(target), body, 0644)) return e;
  // Renamed into place, the scope is in force: a failed sync after it does not undo that.
  record.outputScopeSHA256 = platform::sha256Hex(body);
  record.approvedScopeWritten = true;
  // An error from here reaches the caller with approvedScopeWritten already true, which is how
  // approveAndCommit tells a doubtful sync from a write that did not take place.
  return docs.sync();
}

namespace {

OperatorScopeApproval approveAndCommit(std::string_view root, const timeutil::Time& now,
                                       const OperatorScopeApprovalInput& input) {
  std::string candidate;
  OperatorScopeApproval a = buildOperatorScopeApproval(root, now, input, &candidate);
  // The status is tested first, so a blocked decision does not reach the writer. The error's own
  // text is dropped; the record carries a status and one finding.
  if (a.status == OperatorScopeApproval::kReadyWord && writeApprovedScope(root, candidate, a, input)) {
    a.status = words::kBlockedApprovedScopeWriteFailed;
    if (a.approvedScopeWritten) {
      // In place, but perhaps not durable yet.
      a.findings.push_back("approved_scope_sync_failed");
    } else {
      a.findings.push_back("approved_scope_write_failed");
      // Set where nothing was put in place. After a failed sync the scope is in force, so
      // scopeStopped stays empty and scopeWritten names the file.
      a.stoppedBy = a.findings.back();
    }
  }
  return a;
}

std::string scopeWritten(const OperatorScopeApproval& a) {
  return a.approvedScopeWritten ? "the operator-approved scope was written (" + a.outputScopePath + ")" : std::string();
}

std::string scopeStopped(const OperatorScopeApproval& a) { return a.stoppedBy; }

}  // namespace

const evidencekit::Stage<OperatorScopeApproval, OperatorScopeApprovalInput>& scopeApprovalStage() {
  // Built once on first use and kept for the life of the program, so the returned reference stays
  // valid. Names in the Scope lines are keys that toJSON writes and have to change along with
  // them.
  static const evidencekit::Stage<OperatorScopeApproval, OperatorScopeApprovalInput> stage{
      {"era69-operator-scope-approval",
       "Tavrin Era69 Operator Scope Approval",
       {{"Scope", lines({{"candidate_scope_path"},
                         kDigestBindingLines,
                         {"output_scope_path", "output_scope_sha256", "approved_scope_written"}})},
        {"Gate Inputs", ApprovalFields::keys()},
        OperatorScopeApproval{}.boundaries.section()}},
      approveAndCommit,
      nullptr,
      era69DocsBeside,
      scopeWritten,
      scopeStopped};
  return stage;
}

}  // namespace sequenceux
