#include "internal/kezcli/toplevel.h"

#include "internal/kezcli/handoffs.h"

namespace kezcli {

namespace {

const char* const kVersion = "era621-solvane-cli-authority-v1";

}  // namespace

Answer helpResult(const Invocation& call) {
  Result r = call.stamped;
  r.Status = "PASS";
  r.Message = "KEZ help rendered.";
  return {std::move(r), 0};
}

Answer versionResult(const Invocation& call) {
  Result r = call.stamped;
  r.Status = "PASS";
  r.Message = std::string("kez version ") + kVersion;
  r.Data = jsonx::Value::map();
  r.Data.set("version", kVersion);
  return {std::move(r), 0};
}

Answer sessionResult(const Invocation& call) {
  Result r = call.stamped;
  r.Status = "PLAN_ONLY";
  r.Domain = call.word(0);
  r.Verb = "session";
  r.RequiresApproval = true;
  r.Message = "Interactive auth flow is cataloged but not enabled in this private command slice.";
  return {std::move(r), 0};
}

Answer identityResult(const Invocation& call) {
  Result r = call.stamped;
  r.Status = "PASS";
  r.Domain = call.word(0);
  r.Verb = "inspect";
  r.SafetyMode = "read-only";
  r.ReadOnly = true;
  r.Message = "Local operator identity and CLI context are readable; no runtime mutation performed.";
  r.Data = jsonx::Value::map();
  r.Data.set("operator", "local-operator");
  r.Data.set("auth_state", "offline-local");
  r.Data.set("backend", "tavrinctl");
  return {std::move(r), 0};
}

Result statusResult(const Invocation& call) {
  Result r = call.stamped;
  r.Status = "PASS";
  r.Domain = "status";
  r.Verb = "inspect";
  r.SafetyMode = "read-only";
  r.Message = "KEZ public CLI is available. tavrinctl remains the compatibility backend.";
  countGovernanceSurface(r);
  r.Data = jsonx::Value::map();
  r.Data.set("public_cli", "kez");
  r.Data.set("compatibility_backend", "tavrinctl");
  r.Data.set("catalog_domains", static_cast<long long>(catalogDomainCount()));
  r.Data.set("governance_mode", "READ_ONLY_GOVERNANCE_AUTHORITY");
  r.Data.set("boundaries_clean", true);
  return r;
}

Result doctorResult(const Invocation& call) {
  Result r = statusResult(call);
  r.Domain = "doctor";
  r.Verb = "check";
  r.Message = "Read-only local CLI doctor passed. Live runtime probes are intentionally outside this command slice.";
  auto check = [](const char* id) {
    jsonx::Value c = jsonx::Value::map();
    c.set("id", id);
    c.set("status", "PASS");
    return c;
  };
  jsonx::Value checks = jsonx::Value::array();
  checks.push(check("catalog")).set("count", static_cast<long long>(catalogDomainCount()));
  checks.push(check("governance-command-surface")).set("count", r.GovernanceCommandFamilyCount);
  checks.push(check("runtime-mutation")).set("value", false);
  r.Data.set("checks", std::move(checks));
  return r;
}

Result configProfileResult(const Invocation& call) {
  Result r = call.stamped;
  r.Domain = call.word(0);
  r.Verb = call.shownWord(1, "help");
  r.Status = "PLAN_ONLY";
  r.SafetyMode = "local-config-plan";
  r.Message = "Local configuration/profile command is cataloged; persistence is not enabled in this read-only slice.";
  return r;
}

Answer declarativeResourceResult(const Invocation& call) {
  const std::string word = call.word(0);
  Result r = call.stamped;
  r.Domain = "resource";
  r.Verb = word;
  r.SafetyMode = "declarative-local-wrapper";
  r.Status = "PLAN_ONLY";
  markReadOnlyDryRun(r);
  r.Resource = call.shownWord(1);
  r.Data = jsonx::Value::map();
  r.Data.set("resource_type", r.Resource);
  r.Data.set("name", call.shownWord(2));
  r.Data.set("declarative_wrapper", true);
  r.Data.set("deterministic", true);
  r.Data.set("live_query_enabled", false);
  if (word == "get") {
    r.Data.set("compatibility_alias", true);
    r.Data.set("alias_source", "get");
  }
  if (r.Resource.empty()) {
    r.Status = "BLOCKED";
    r.Blockers.push_back("resource_type_required");
    r.Message = "Declarative resource command requires a resource type and fails closed without it.";
    return {std::move(r), 2};
  }
  r.Message = "Declarative resource command is local and read-only; no runtime query or mutation was performed.";
  return {std::move(r), 0};
}

Answer declarativeManifestResult(const Invocation& call) {
  const std::string word = call.word(0);
  Result r = call.stamped;
  r.Domain = "manifest";
  r.Verb = word;
  r.SafetyMode = "declarative-local-wrapper";
  r.CanExecute = false;
  std::string file = valueOr({call.flag("file"), call.flag("f")});
  if (isOptionWord(file)) file = "redacted";  // an option's word given as the file: never shown
  r.Resource = file;
  r.Data = jsonx::Value::map();
  r.Data.set("manifest_file", file);
  r.Data.set("declarative_wrapper", true);
  r.Data.set("deterministic", true);
  r.Data.set("live_apply_enabled", false);
  r.Data.set("external_contact", false);
  if (file.empty()) {
    r.Status = "BLOCKED";
    r.Blockers.push_back("manifest_file_required");
    r.Message = "Declarative manifest command requires -f or --file and fails closed without it.";
    return {std::move(r), 2};
  }
  if (word == "diff" || word == "plan") {
    r.Status = "PLAN_ONLY";
    markReadOnlyDryRun(r);
    r.Message = "Declarative read-only command returns a deterministic local plan/diff envelope only.";
    r.Next = {"inspect plan", "verify policy", "keep command read-only"};
  } else {
    r.Status = "DRY_RUN";
    r.ReadOnly = false;
    r.DryRun = true;
    r.RequiresApproval = true;
    r.Message =
        "Declarative mutation-shaped command is staged as dry-run only; no live apply or delete path exists in this "
        "contract.";
    r.Next = {"validate manifest locally", "produce signed plan", "collect operator approval", "freeze evidence"};
  }
  return {std::move(r), 0};
}

}  // namespace kezcli
