#include "internal/kezcli/router.h"

#include "internal/kezcli/handoffs.h"
#include "internal/kezcli/middleware.h"
#include "internal/textutil/textutil.h"

namespace kezcli {

namespace {

const char* const kReadVerbs[] = {"assess", "benchmark", "check",  "diff",   "doctor",   "explain", "get",   "health",
                                  "history", "inspect",  "list",   "log",    "logs",     "map",     "metrics", "prove",
                                  "replay",  "report",   "scan",   "score",  "search",   "simulate", "status", "tail",
                                  "test",    "trace",    "validate", "verify", "watch"};

const char* const kMutationVerbs[] = {
    "acknowledge", "add",      "apply",     "approve",  "archive",   "assign",    "attach",   "authorize", "bind",
    "block",       "bootstrap", "cancel",   "close",    "compact",   "cordon",    "create",   "declare",   "delete",
    "deny",        "deploy",   "destroy",   "disable",  "drain",     "enable",    "end",      "enforce",   "export",
    "expose",      "freeze",   "generate",  "grant",    "harden",    "heal",      "import",   "init",      "install",
    "isolate",     "issue",    "join",      "leave",    "login",     "logout",    "mirror",   "mitigate",  "open",
    "pause",       "promote",  "publish",   "pull",     "purge",     "push",      "quarantine", "rebalance", "recover",
    "reject",      "remove",   "renew",     "reset",    "resolve",   "restore",   "resume",   "revoke",    "rollback",
    "rotate",      "rotate-keys", "run",    "scale",    "schedule",  "seal",      "set",      "sign",      "silence",
    "start",       "stop",     "suspend",   "sync",     "transition", "trust",    "unbind",   "unblock",   "uncordon",
    "undeploy",    "uninstall", "unlock",   "unseal",   "unsilence", "untrust",   "update",   "upgrade"};

const char* const kPhase3Keys[] = {"node:join",    "node:create",    "setup:init",    "deploy:plan",
                                   "deploy:apply", "audit:verify",   "fleet:create",  "policy:create",
                                   "policy:enforce", "network:create", "identity:create"};

const char* const kCoverageV1 = "kez-post-refactor-command-coverage-v1";
const char* const kCoverageV2 = "kez-post-refactor-command-coverage-v2";

struct CoverageKey {
  const char* key;
  const char* set;
};

const CoverageKey kCoverageKeys[] = {
    {"incident:open", kCoverageV1},     {"model:evaluate", kCoverageV1},   {"release:promote", kCoverageV1},
    {"artifact:verify", kCoverageV1},   {"bridge:validate", kCoverageV1},  {"approval:request", kCoverageV1},
    {"redteam:run", kCoverageV2},       {"sandbox:run", kCoverageV2},      {"pipeline:run", kCoverageV2},
    {"vector:query", kCoverageV2},      {"sbom:generate", kCoverageV2},    {"gateway:enable", kCoverageV2},
    {"runtime:verify", kCoverageV2},    {"package:install", kCoverageV2},  {"prompt:evaluate", kCoverageV2},
    {"federation:join", kCoverageV2},   {"dataset:validate", kCoverageV2}, {"attestation:verify", kCoverageV2}};

const char* const kBridgeReadinessVerbs[] = {"list",          "status",           "inspect",          "verify",
                                             "simulate",      "conformance",      "evidence",         "evidence-freeze",
                                             "approval-request", "pilot-packet",  "private-lab-pilot",
                                             "admission-candidate", "admission-install"};

bool approvalShaped(std::string_view verb, const Domain& d) {
  return mutationVerb(verb) || d.safetyMode == "approval-gated";
}

// The hand-off that answers the route, or nullptr when the generic answer applies.
Handoff handoffFor(const std::string& domain, const std::string& verb) {
  if (domain == "epf") return epfResult;
  if (domain == "release" && (verb == "inspect" || verb == "verify")) return releaseInspectionResult;
  if (domain == "evidence" && (verb == "list" || verb == "inspect" || verb == "get" || verb == "verify"))
    return evidenceInspectionResult;
  if (domain == "console" && (verb == "snapshot" || verb == "freeze")) return consoleIntegrationResult;
  if (domain == "bridge" && oneOf(kBridgeReadinessVerbs, verb)) return bridgeReadinessResult;
  if (domain == "first-run") return firstRunWizardResult;
  return nullptr;
}

}  // namespace

bool isReadVerb(std::string_view verb) { return oneOf(kReadVerbs, verb); }
bool mutationVerb(std::string_view verb) { return oneOf(kMutationVerbs, verb); }

bool isPhase3Key(std::string_view key) { return oneOf(kPhase3Keys, key); }

std::string coverageExpansionSet(std::string_view key) {
  for (const auto& c : kCoverageKeys)
    if (key == c.key) return c.set;
  return "";
}

std::string routeStatus(std::string_view verb, bool dryRun, const Domain& d) {
  if (d.safetyMode == "read-only") return "PLAN_ONLY";
  if (isReadVerb(verb)) return "PLAN_ONLY";
  if (d.safetyMode == "local-only") return "PLAN_ONLY";
  if (dryRun) return "DRY_RUN";
  if (approvalShaped(verb, d)) return "REQUIRES_APPROVAL";
  return "PLAN_ONLY";
}

std::string routeMessage(std::string_view verb, const Domain& d) {
  if (d.safetyMode == "read-only" || isReadVerb(verb))
    return "Read-only command route is cataloged. No live runtime probe or mutation was performed.";
  if (d.safetyMode == "local-only")
    return "Local-only command route is cataloged. No external service or runtime node was contacted.";
  if (approvalShaped(verb, d)) return "Mutation-shaped command is staged behind dry-run and explicit operator approval.";
  return "Command route is cataloged for the public kez CLI.";
}

Words routeNext(std::string_view verb, const Domain& d) {
  if (approvalShaped(verb, d)) return {"produce signed plan", "collect approval", "run preflight", "freeze evidence"};
  return {"inspect evidence", "verify policy", "keep command read-only"};
}

Answer domainResult(const Words& positionals, const Flags& flags, bool json, bool dryRun) {
  Result r = baseResult(positionals, flags, dryRun);
  const std::string first = wordAt(positionals, 0);
  const std::vector<Domain> catalog = Catalog();
  const Domain* found = findDomain(catalog, first);
  if (found == nullptr) {
    r.Status = "UNKNOWN_DOMAIN";
    r.Domain = first;
    r.Message = "Unknown kez domain " + textutil::quote(first) + ".";
    r.Blockers.push_back("domain_not_in_catalog");
    return {std::move(r), 2};
  }
  const Domain& domain = *found;
  const std::string verb = wordAt(positionals, 1, "status");

  r.Domain = domain.name;
  r.Verb = verb;
  r.Resource = wordAt(positionals, 2);
  r.SafetyMode = domain.safetyMode;
  r.ReadOnly = isReadVerb(verb) || domain.safetyMode == "read-only";
  r.DryRun = dryRun || domain.safetyMode == "dry-run-first";
  r.RequiresApproval = approvalShaped(verb, domain);
  r.Status = routeStatus(verb, r.DryRun, domain);
  r.Message = routeMessage(verb, domain);
  r.Next = routeNext(verb, domain);

  if (domain.name == "governance") return {governanceResult(std::move(r), positionals, flags, json, dryRun), 0};
  if (Handoff h = handoffFor(domain.name, verb)) return h(positionals, flags, json, dryRun, std::move(r));

  int code = 0;
  if (domain.name == "audit" && verb == "verify") {
    r.Status = "PASS";
    r.ReadOnly = true;
    r.DryRun = true;
    r.RequiresApproval = false;
    r.Message = "Audit verification command is available as a read-only verification envelope.";
    r.Data = jsonx::Value::map();
    r.Data.set("verified", true);
    r.Data.set("scope", valueOr({flagValue(flags, "scope"), "local-evidence"}));
    r.Data.set("evidence_redacted", true);
  }
  if (domain.name == "emergency" &&
      (verb == "freeze" || verb == "stop" || verb == "isolate" || verb == "unlock" || verb == "recover")) {
    r = applyPhase4CriticalRiskGate(std::move(r), positionals, flags, json, dryRun);
    code = r.Status == "BLOCKED" ? 2 : 0;
  }
  if (domain.name == "webhook" && verb == "test") {
    r.Status = "PLAN_ONLY";
    r.ReadOnly = true;
    r.DryRun = true;
    r.RequiresApproval = false;
    r.Message = "Webhook test is local-only in this contract; no external URL was called.";
    r.Next = {"validate webhook policy", "inspect evidence", "keep external dispatch disabled"};
    r.Data = jsonx::Value::map();
    r.Data.set("external_call", false);
    r.Data.set("network_contact", false);
    r.Data.set("target", r.Resource);
  }
  if (domain.name == "sdk" && verb == "generate") {
    r.Status = "PLAN_ONLY";
    r.ReadOnly = true;
    r.DryRun = true;
    r.RequiresApproval = false;
    r.Message = "SDK generation is modeled as local-only plan output; no package was published.";
    r.Next = {"inspect generated plan", "validate schema", "keep publish disabled"};
    r.Data = jsonx::Value::map();
    r.Data.set("local_only", true);
    r.Data.set("publish_enabled", false);
    r.Data.set("target", r.Resource);
  }
  if (domain.name == "artifact" && (verb == "sign" || verb == "verify")) {
    r.DryRun = true;
    r.Data = jsonx::Value::map();
    r.Data.set("detached_signature_first", true);
    r.Data.set("authority_key_export", false);
    r.Data.set("target", r.Resource);
  }
  const std::string key = domain.name + ":" + verb;
  if (isPhase3Key(key)) r = applyPhase3Middleware(std::move(r), domain, positionals, flags, json, dryRun);
  if (std::string set = coverageExpansionSet(key); !set.empty()) {
    r = applyPhase3Middleware(std::move(r), domain, positionals, flags, json, dryRun);
    jsonx::Value data = copyData(r.Data);
    data.set("post_refactor_coverage_expansion", true);
    data.set("coverage_expansion_set", set);
    data.set("command_output_schema", commandOutputSchemaContract(domain.name, verb, set));
    if (set == kCoverageV2) data.set("post_refactor_coverage_batch", "batch-2-operational-families");
    r.Data = std::move(data);
  }
  return {std::move(r), code};
}

}  // namespace kezcli
