/*
 * Turns the operator's approved scope file into a judged record for a freeze stage. Reading and
 * judging are separate: the JSON becomes an approvedBridgeScope, judgeBridgeScope lists each
 * broken rule, and approvedBridgeScopeStatus condenses both into a verdict that judgeScope copies
 * into the record. makeScope describes the stage as data, including the bridge plan it depends on,
 * and scopeStage holds the one shared copy. The build, freeze and render functions at the end hand
 * that same stage to the stagegate engine, so a change in makeScope reaches them all.
 */
#include "internal/bridgeux/scope.h"

#include "internal/evidencekit/stage.h"
#include "internal/jsonx/reader.h"
#include "internal/platform/paths.h"
#include "internal/textutil/textutil.h"

namespace bridgeux {

namespace {

using stagegate::Prerequisite;
using stagegate::RootUse;
using stagegate::Stage;

// Schema the operator's own file must carry. It differs from the schema makeScope gives the
// record, so the two are not interchangeable.
const char* const kScopeSchema = "tavrin.era81.readonly_bridge.scope.v1";
const char* const kMissing = "Approved read-only bridge scope file is missing";
// Also the finding for well-formed JSON with a value of the wrong type, because
// approvedBridgeScopeStatus gives one message for every read error.
const char* const kNotJSON = "Approved read-only bridge scope file is not valid JSON";

bool blank(std::string_view s) { return textutil::trimSpace(s).empty(); }

// One explicit address: not blank, and no wildcard, no range or path, and no white space
// anywhere (by the same definition the trimming uses, so a tab fails like a space).
bool explicitAddress(std::string_view a) {
  if (blank(a) || textutil::contains(a, "*") || textutil::contains(a, "/")) return false;
  // The comparison catches outer white space that the count would let through: " cam1" splits into
  // the single word "cam1", which no longer equals the input. "cam 1" fails on the count, with two
  // words.
  const std::vector<std::string> words = textutil::fields(a);
  return words.size() == 1 && words[0] == a;
}

// The list is closed and the match exact, so "get" is refused just like "POST". A new operation
// must be added here before a scope naming it can pass.
bool readOnlyOperation(std::string_view op) {
  return op == "GET" || op == "HEAD" || op == "read_probe" || op == "topology_refresh";
}

// A null entry is no error: it stays an empty asset, and judgeBridgeScope then gives three
// findings for it, on the id, the address and the empty operations.
Error readAsset(const jsonx::Value& v, bridgeAssetScope& out) {
  out = bridgeAssetScope{};
  if (v.isNull()) return {};
  return jsonx::RecordReader("bridgeAssetScope")
      .field("asset_id", &out.assetID)
      .field("address", &out.address)
      .field("allowed_operations", &out.allowedOperations)
      .read(v);
}

// makeScope and latestBridgePlanStatus share this description, so both look for the plan in the
// same way. Its name is the prefix of bridge_plan_status and bridge_plan_evidence, the keys used
// by the stage's check and report.
Prerequisite bridgePlanReport() {
  return {"bridge_plan", "era81-readonly-bridge-plan-*", "ERA81_READONLY_BRIDGE_PLAN_REPORT.md", RootUse::Settled};
}

// Judges the scope file into the record's scope fields and leaves its findings for the
// judged check. Nothing of the file's own values is kept.
void judgeScope(const stagegate::Roots& roots, stagegate::Record& r) {
  // The settled root is also the one bridgePlanReport asks for, so scope and plan are looked up
  // from the same place.
  const ScopeVerdict v = approvedBridgeScopeStatus(roots.settled);
  r.setField("bridge_scope_evidence", v.path);
  r.setField("bridge_scope_approved", v.passed);
  r.setField("credentialref_present", v.credentialRefPresent);
  r.setField("credential_secret_logged", v.secretLogged);
  // A pass already rules out a logged secret, since judgeBridgeScope turns that flag into a
  // finding.
  r.setField("control_mode_denial_ready", v.passed && !v.secretLogged);
  r.judged = v.findings;
}

Stage makeScope() {
  Stage s;
  s.schema = "tavrin.era81_era84.readonly_bridge_scope.v1";
  stagegate::nameFiles(s, "era81-readonly-bridge-scope");
  s.checklist = {"ERA81_READONLY_BRIDGE_SCOPE_CHECKLIST.md",
                 "Era81 Read-Only Bridge Scope Checklist",
                 {"status", "bridge_plan_status"},
                 {"Confirm operator approval names the exact bridge profile and authorized asset scope.",
                  "Confirm CredentialRef exists and secrets are never logged.",
                  "Confirm read-only mode is the only allowed execution mode.",
                  "Confirm PTZ, write, configuration, and control operations are denied.",
                  "Confirm control-mode denial proof is planned before closeout.",
                  "Confirm no automatic admission, no public exposure, no bridge control-mode, and no AI direct "
                  "mutation."}};
  s.prerequisites = {bridgePlanReport()};
  // judgeScope sets five of these seven by name, so a key renamed here must be renamed there too.
  // It leaves read_only_mode_required and can_probe_bridge alone.
  s.fields = {stagegate::optionalText("bridge_scope_evidence"),
              stagegate::constant("bridge_scope_approved", false),
              stagegate::constant("credentialref_present", false),
              stagegate::constant("credential_secret_logged", false),
              stagegate::constant("read_only_mode_required", true),
              stagegate::constant("control_mode_denial_ready", false),
              stagegate::readyFlag("can_probe_bridge")};
  // The plan check comes first: without a PASS plan the scope's own findings are not listed.
  s.checks = {{"bridge_plan_status",
               {kPass},
               kScopePlanBlocked,
               "Era81 bridge plan PASS evidence and explicit operator-approved bridge scope with CredentialRef are "
               "required before any read-only bridge probe"},
              stagegate::judgedCheck(kScopeBlocked)};
  s.readyWord = kPass;
  s.commands = bridgeCommands;
  s.reportTitle = "Tavrin Era81 Read-Only Bridge Scope Freeze";
  s.reportKeys = {"bridge_plan_status",       "bridge_plan_evidence",      "bridge_scope_evidence",
                  "bridge_scope_approved",    "credentialref_present",     "credential_secret_logged",
                  "read_only_mode_required",  "control_mode_denial_ready", "can_probe_bridge"};
  s.judge = judgeScope;
  return s;
}

}  // namespace

Error readApprovedBridgeScope(std::string_view bytes, approvedBridgeScope& out) {
  out = approvedBridgeScope{};
  jsonx::Value doc;
  if (Error e = jsonx::parse(bytes, doc)) return e;  // a byte-order mark or trailing text included
  if (doc.isNull()) return {};                        // null leaves every field empty
  return jsonx::RecordReader("approvedBridgeScope")
      .field("schema", &out.schema)
      .field("approved", &out.approved)
      .field("bridge_profile_id", &out.bridgeProfileID)
      .field("credential_ref", &out.credentialRef)
      .field("credential_secret_logged", &out.credentialSecretLogged)
      .field("read_only_mode", &out.readOnlyMode)
      .field("control_mode", &out.controlMode)
      .custom("asset_scope",
              [&out](const jsonx::Value& v, const std::string& path) -> Error {
                if (!v.isArray()) return jsonx::typeError(v, path, "array");
                // Entries are read into a local list first, so an error in one of them returns
                // before out.assetScope has changed.
                std::vector<bridgeAssetScope> assets(v.items().size());
                for (std::size_t i = 0; i < assets.size(); i++)
                  if (Error e = readAsset(v.items()[i], assets[i])) return e;
                out.assetScope = std::move(assets);  // a later duplicate replaces the list whole
                return {};
              },
              [&out] { out.assetScope.clear(); })
      .read(doc);
}

std::string bridgeScopePath(std::string_view root) {
  return platform::join({root, "docs", "tavrin-platform", "era81", "readonly-bridge-scope.operator-approved.json"});
}

std::vector<std::string> judgeBridgeScope(const approvedBridgeScope& s) {
  // An empty scope, as read from a file holding only null, gives six findings: schema, approval,
  // profile, CredentialRef, read-only mode and assets. The logged-secret and control-mode rules
  // stay quiet because both fields start false.
  std::vector<std::string> f;
  if (s.schema != kScopeSchema) f.push_back("bridge scope schema mismatch");
  if (!s.approved) f.push_back("bridge scope approved must be true");
  if (blank(s.bridgeProfileID)) f.push_back("bridge_profile_id is required");
  if (blank(s.credentialRef)) f.push_back("CredentialRef is required");
  if (s.credentialSecretLogged) f.push_back("credential secrets must not be logged");
  if (!s.readOnlyMode) f.push_back("read_only_mode must be true");
  if (s.controlMode) f.push_back("control_mode must be false");
  if (s.assetScope.empty()) f.push_back("asset_scope must include at least one explicit asset");
  // The sentences carry no index or value, which keeps the operator's data out of the findings, so
  // the same one can repeat: operations GET, POST and PUT give the non-read-only finding twice.
  for (const bridgeAssetScope& a : s.assetScope) {
    if (blank(a.assetID)) f.push_back("asset_scope asset_id is required");
    if (!explicitAddress(a.address)) f.push_back("asset_scope address must be explicit");
    if (a.allowedOperations.empty()) f.push_back("asset_scope allowed_operations must not be empty");
    for (const std::string& op : a.allowedOperations)
      if (!readOnlyOperation(op)) f.push_back("asset_scope allowed_operations contains non-read-only operation");
  }
  return f;
}

ScopeVerdict approvedBridgeScopeStatus(std::string_view root) {
  ScopeVerdict v;
  const std::string path = bridgeScopePath(root);
  std::string bytes;
  // Regular files only: a pipe or a device at the path reads as missing and never blocks.
  if (evidencekit::readInput(path, bytes)) {
    v.findings = {kMissing};
    return v;
  }
  // Set only once the read has succeeded: a file that does not parse still names its path as
  // evidence, while a missing one leaves it empty.
  v.path = path;
  approvedBridgeScope scope;
  if (readApprovedBridgeScope(bytes, scope)) {
    v.findings = {kNotJSON};
    return v;
  }
  v.findings = judgeBridgeScope(scope);
  v.passed = v.findings.empty();
  // Reported apart from the verdict: a scope with a reference but approved false gives
  // credentialRefPresent true and passed false.
  v.credentialRefPresent = !blank(scope.credentialRef);
  v.secretLogged = scope.credentialSecretLogged;
  return v;
}

evidencekit::ReportStatus latestBridgePlanStatus(std::string_view root) {
  return stagegate::readPrerequisite(bridgePlanReport(), root);
}

// Built on the first call and kept until the program ends, so references to it stay valid. C++
// guarantees that threads arriving together still build it only once.
const Stage& scopeStage() {
  static const Stage s = makeScope();
  return s;
}

ScopePackage BuildScopePackage(std::string_view root, const timeutil::Time& now) {
  return stagegate::build(scopeStage(), root, now);
}

Error FreezeScope(std::string_view root, std::string_view output, const timeutil::Time& now, ScopeFreezeResult& out) {
  return stagegate::freeze(scopeStage(), root, output, now, out);
}

// ScopePackage is a plain alias of stagegate::Record, so the compiler would accept another stage's
// record here. Pass one that was built from scopeStage.
std::string renderScopeReport(const ScopePackage& r) { return stagegate::renderReport(scopeStage(), r); }
std::string renderScopeChecklist(const ScopePackage& r) { return stagegate::renderChecklist(scopeStage(), r); }
std::string scopeConnectionLog(std::string_view createdUTC) {
  return stagegate::connectionLog(scopeStage(), createdUTC);
}

}  // namespace bridgeux
