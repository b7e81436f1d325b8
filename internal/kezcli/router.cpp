#include "internal/kezcli/router.h"

#include <initializer_list>
#include <utility>
#include <vector>

#include "internal/kezcli/beta_inspection.h"
#include "internal/kezcli/first_run.h"
#include "internal/kezcli/handoffs.h"
#include "internal/kezcli/judge.h"
#include "internal/kezcli/middleware.h"
#include "internal/kezcli/toplevel.h"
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

// A word of ASCII letters, digits, "-" and "_" only, as every verb of the catalogue is.
bool plainVerb(std::string_view verb) {
  for (char c : verb)
    if (!(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9') && c != '-' && c != '_')
      return false;
  return true;
}

// Which routes a row matches: a domain ("" for every domain) and its verbs (none for every
// verb).
struct RouteMatch {
  std::string_view domain;
  std::vector<std::string_view> verbs;

  bool matches(const Result& r) const {
    if (!domain.empty() && r.Domain != domain) return false;
    if (verbs.empty()) return true;
    for (std::string_view v : verbs)
      if (r.Verb == v) return true;
    return false;
  }
};

// A hand-off row: the first that matches answers the command with what its handler returns.
struct HandoffRoute {
  RouteMatch match;
  Handoff answer;
};

Answer governanceHandoff(const Invocation& call, Result classified) {
  return {governanceResult(call, std::move(classified)), 0};
}

Answer firstRunHandoff(const Invocation& call, Result classified) {
  const bool acting = classified.Verb == "run";
  Answer a = firstRunWizardResult(call, std::move(classified), FirstRunEnvironment::process());
  // The run reads its words as an acting flow, and answers as they ask.
  if (acting) a.json = answersInJSON(call);
  return a;
}

const std::vector<HandoffRoute>& handoffRoutes() {
  static const std::vector<HandoffRoute> kRoutes = {
      {{"governance", {}}, governanceHandoff},
      {{"epf", {}}, epfResult},
      {{"release", {"inspect", "verify"}}, releaseInspectionResult},
      {{"evidence", {"list", "inspect", "get", "verify"}}, evidenceInspectionResult},
      {{"console", {"snapshot", "freeze"}}, consoleIntegrationResult},
      {{"bridge",
        {"list", "status", "inspect", "verify", "simulate", "conformance", "evidence", "evidence-freeze",
         "approval-request", "pilot-packet", "private-lab-pilot", "admission-candidate", "admission-install"}},
       bridgeReadinessResult},
      {{"first-run", {}}, firstRunHandoff},
  };
  return kRoutes;
}

// An adjustment of the generic answer: every row that matches changes it, in table order.
using Adjustment = void (*)(const Invocation& call, const Domain& domain, Answer& answer);

struct AdjustmentRoute {
  RouteMatch match;
  Adjustment adjust;
};

void auditVerify(const Invocation& call, const Domain&, Answer& a) {
  Result& r = a.result;
  r.Status = "PASS";
  markReadOnlyDryRun(r);
  r.Message = "Audit verification command is available as a read-only verification envelope.";
  r.Data = jsonx::Value::map();
  r.Data.set("verified", true);
  r.Data.set("scope", valueOr({call.flag("scope"), "local-evidence"}));
  r.Data.set("evidence_redacted", true);
}

void criticalRiskGate(const Invocation& call, const Domain&, Answer& a) {
  a.result = applyPhase4CriticalRiskGate(call, std::move(a.result));
  a.code = a.result.Status == "BLOCKED" ? 2 : 0;
}

// A route answered as a local plan about its resource: nothing leaves the machine.
void localPlan(Result& r, const char* message, Words next,
               std::initializer_list<std::pair<const char*, bool>> facts) {
  r.Status = "PLAN_ONLY";
  markReadOnlyDryRun(r);
  r.Message = message;
  r.Next = std::move(next);
  r.Data = jsonx::Value::map();
  for (const auto& [key, value] : facts) r.Data.set(key, value);
  r.Data.set("target", r.Resource);
}

void webhookTest(const Invocation&, const Domain&, Answer& a) {
  localPlan(a.result, "Webhook test is local-only in this contract; no external URL was called.",
            {"validate webhook policy", "inspect evidence", "keep external dispatch disabled"},
            {{"external_call", false}, {"network_contact", false}});
}

void sdkGenerate(const Invocation&, const Domain&, Answer& a) {
  localPlan(a.result, "SDK generation is modeled as local-only plan output; no package was published.",
            {"inspect generated plan", "validate schema", "keep publish disabled"},
            {{"local_only", true}, {"publish_enabled", false}});
}

void detachedSignature(const Invocation&, const Domain&, Answer& a) {
  Result& r = a.result;
  r.DryRun = true;
  r.Data = jsonx::Value::map();
  r.Data.set("detached_signature_first", true);
  r.Data.set("authority_key_export", false);
  r.Data.set("target", r.Resource);
}

void phase3Middleware(const Invocation& call, const Domain& domain, Answer& a) {
  if (isPhase3Key(registry::Key(a.result.Domain, a.result.Verb)))
    a.result = applyPhase3Middleware(call, std::move(a.result), domain);
}

void coverageExpansion(const Invocation& call, const Domain& domain, Answer& a) {
  const std::string set = coverageExpansionSet(registry::Key(a.result.Domain, a.result.Verb));
  if (set.empty()) return;
  Result r = applyPhase3Middleware(call, std::move(a.result), domain);
  jsonx::Value data = copyData(r.Data);
  data.set("post_refactor_coverage_expansion", true);
  data.set("coverage_expansion_set", set);
  data.set("command_output_schema", commandOutputSchemaContract(r.Domain, r.Verb, set));
  if (set == kCoverageV2) data.set("post_refactor_coverage_batch", "batch-2-operational-families");
  r.Data = std::move(data);
  a.result = std::move(r);
}

const std::vector<AdjustmentRoute>& adjustmentRoutes() {
  static const std::vector<AdjustmentRoute> kRoutes = {
      {{"audit", {"verify"}}, auditVerify},
      {{"emergency", {"freeze", "stop", "isolate", "unlock", "recover"}}, criticalRiskGate},
      {{"webhook", {"test"}}, webhookTest},
      {{"sdk", {"generate"}}, sdkGenerate},
      {{"artifact", {"sign", "verify"}}, detachedSignature},
      // Every route; the key tables above decide which pass.
      {{"", {}}, phase3Middleware},
      {{"", {}}, coverageExpansion},
  };
  return kRoutes;
}

// A verb a letter or two from an acting flow's, in a domain that hands none of its other verbs
// over (kez bridge privte-lab-pilot): nothing is read, written or contacted, so it asks for no
// approval, and the answer names the verb it was near and shows none of its words.
Answer nearActingVerbAnswer(const Invocation& call, Result r, const std::string& near) {
  r.Status = "PLAN_ONLY";
  r.SafetyMode = "read-only";
  markReadOnlyDryRun(r);
  r.Message = "Verb " + textutil::quote(r.Verb) + " is not one of kez " + r.Domain + ", so nothing was read, written "
              "or contacted; did you mean " + near + "?";
  r.Next = {"run kez " + r.Domain + " " + near + " with its options"};
  keepNoWordsNearActingVerb(r, call, near);
  return {std::move(r), 0};
}

// Fills the route fields of the record and classifies the route.
void classify(Result& r, const Domain& domain, const Invocation& call) {
  const std::string verb = call.word(1, "status");
  r.Domain = domain.name;
  r.Verb = verb;
  // An option's word shows by its place; a domain of secrets' resource up to its first "=" or ":".
  r.Resource = domain.secrets ? shownSecretResource(call.shownWord(2)) : call.shownWord(2);
  r.SafetyMode = domain.safetyMode;
  r.ReadOnly = readOnlyRoute(verb, domain);
  r.DryRun = call.dryRun || domain.safetyMode == "dry-run-first";
  r.RequiresApproval = approvalShaped(verb, domain);
  r.Status = routeStatus(verb, r.DryRun, domain);
  r.Message = routeMessage(verb, domain);
  r.Next = routeNext(verb, domain);
}

}  // namespace

bool isReadVerb(std::string_view verb) { return oneOf(kReadVerbs, verb); }

bool mutationVerb(std::string_view verb) {
  for (const char* w : kMutationVerbs)
    if (textutil::equalFold(verb, w)) return true;
  return false;
}

bool readOnlyRoute(std::string_view verb, const Domain& d) { return isReadVerb(verb) || d.safetyMode == "read-only"; }
bool approvalShaped(std::string_view verb, const Domain& d) { return mutationVerb(verb) || d.safetyMode == "approval-gated"; }

bool isPhase3Key(std::string_view key) { return oneOf(kPhase3Keys, key); }

std::string coverageExpansionSet(std::string_view key) {
  for (const auto& c : kCoverageKeys)
    if (key == c.key) return c.set;
  return "";
}

std::string routeStatus(std::string_view verb, bool dryRun, const Domain& d) {
  if (readOnlyRoute(verb, d)) return "PLAN_ONLY";
  if (d.safetyMode == "local-only") return "PLAN_ONLY";
  if (dryRun) return "DRY_RUN";
  if (approvalShaped(verb, d)) return "REQUIRES_APPROVAL";
  return "PLAN_ONLY";
}

std::string routeMessage(std::string_view verb, const Domain& d) {
  if (readOnlyRoute(verb, d))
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

Answer notShownAnswer(Result r, const NotShown& refused) {
  r.Status = "BLOCKED";
  markReadOnlyDryRun(r);  // nothing ran
  r.Message = refused.message + ", so nothing was read or written.";
  r.Next = {refused.next};
  r.Data = jsonx::Value();
  r.Blockers.push_back(notShownBlocker(refused.source, refused.why));
  return {std::move(r), 2};
}

bool readsItsOwnWords(const Invocation& call) {
  const std::vector<Domain> catalog = Catalog();
  const Domain* domain = findDomain(catalog, call.word(0));
  return domain != nullptr && actingFlowOf(domain->name, call.word(1)) && !asksForHelp(call);
}

Answer domainResult(const Invocation& call) {
  Result r = call.stamped;
  const std::string first = call.word(0);
  const std::vector<Domain> catalog = Catalog();
  const Domain* domain = findDomain(catalog, first);
  if (domain == nullptr) {
    r.Status = "UNKNOWN_DOMAIN";
    r.Blockers.push_back("domain_not_in_catalog");
    // A word that begins as an option does may be a secret given before the domain: it is named
    // by its place alone.
    if (isOptionWord(first)) {
      r.Domain = call.shownWord(0);
      r.Message = "Unknown kez domain: " + placeWord(call.places.empty() ? 0 : call.places[0]) +
                  " begins as an option does (not shown: it may be a secret); write the domain and the verb "
                  "first, then the options.";
      return {std::move(r), 2};
    }
    // The word shows in its slot where it fits it (a label), and by its place where not.
    const std::string shown = call.shownWord(0);
    r.Domain = shown;
    r.Message = "Unknown kez domain " + (shown == first ? textutil::quote(first) : shown) + ".";
    return {std::move(r), 2};
  }
  // "kez deploy -h" asks how the domain's commands are written.
  if (asksForHelpAsVerb(call)) return domainHelpResult(call, *domain);
  // So a verb, and the resource after it, are named by their places where they begin as an
  // option does.
  if (isOptionWord(call.word(1))) {
    const std::string place = call.shownWord(1);
    r.Status = "BLOCKED";
    r.Domain = domain->name;
    r.Verb = place;
    r.Resource = call.shownWord(2);
    r.SafetyMode = domain->safetyMode;
    r.Message = "The verb, " + place +
                ", begins as an option does (not shown: it may be a secret); it was not classified.";
    r.Blockers.push_back("verb_begins_as_option:" + place);
    r.Next = {"write the verb before the options, each option with two hyphens"};
    return {std::move(r), 2};
  }
  // A verb that reads otherwise than it shows (a line break, a zero-width or direction
  // character in it) is refused, never classified; so is one that is no plain ASCII word, as
  // every verb of the catalogue is: a blank, a full-width or accented letter, or a look-alike
  // from another script makes a verb that may read as a catalogued one yet is none of them.
  if (const std::string verb = call.word(1); textutil::hasControlOrFormat(verb) || !plainVerb(verb)) {
    const bool hidden = textutil::hasControlOrFormat(verb);
    const std::string shown = call.shownWord(1);  // by its place where it fits not its slot
    r.Status = "BLOCKED";
    r.Domain = domain->name;
    r.Verb = shown;
    r.Resource = call.shownWord(2);
    r.SafetyMode = domain->safetyMode;
    r.Message = "Verb " + (shown == verb ? textutil::quote(verb) : shown) +
                (hidden ? " holds a control or format character"
                        : " holds a character other than an ASCII letter, digit, - or _") +
                "; it was not classified.";
    r.Blockers.push_back(hidden ? "verb_control_or_format_character" : "verb_not_plain_ascii");
    r.Next = {hidden ? "retype the verb without hidden characters" : "retype the verb in plain ASCII letters"};
    return {std::move(r), 2};
  }
  classify(r, *domain, call);
  // An acting or signing flow asked for help reads, writes and contacts nothing.
  const std::optional<ActingFlow> flow = actingFlowOf(r.Domain, r.Verb);
  if (flow && asksForHelp(call)) return actingFlowHelpResult(call, std::move(r), *flow);
  const HandoffRoute* handoff = nullptr;
  for (const HandoffRoute& route : handoffRoutes())
    if (handoff == nullptr && route.match.matches(r)) handoff = &route;
  const std::string near = handoff == nullptr ? nearActingVerb(r.Domain, r.Verb) : "";
  // Before the route runs, each word it uses is judged by its slot (its options were judged
  // before any route: readsItsOwnWords): an acting flow judges its own words
  // (readActingOptions), and a verb near an acting flow's uses none of them.
  if (!flow && near.empty())
    if (const std::optional<NotShown> refused = firstWordNotShown(call, 2)) return notShownAnswer(std::move(r), *refused);
  if (handoff != nullptr) return handoff->answer(call, std::move(r));
  if (!near.empty()) return nearActingVerbAnswer(call, std::move(r), near);
  Answer a{std::move(r), 0};
  for (const AdjustmentRoute& route : adjustmentRoutes())
    if (route.match.matches(a.result)) route.adjust(call, *domain, a);
  return a;
}

}  // namespace kezcli
