/*
 * Builds the records for the top-level words and for the --help answers of domains and acting
 * flows. Each handler copies the invocation's stamped record, sets status, mode and message, and
 * fills Data with keys for the output; handlers that return an Answer also choose the exit code,
 * which is 2 where a required resource type or manifest file is missing. The help answers take
 * their usage lines from HelpText, so the two cannot drift apart. The doctor answer is built on
 * top of the status answer and keeps its data.
 */
#include "internal/kezcli/toplevel.h"

#include "internal/kezcli/handoffs.h"
#include "internal/kezcli/kezcli.h"
#include "internal/textutil/textutil.h"

namespace kezcli {

namespace {

const char* const kVersion = "era621-solvane-cli-authority-v1";

}  // namespace

// The record only says that help was rendered; the help text itself is not part of it.
Answer helpResult(const Invocation& call) {
  Result r = call.stamped;
  r.Status = "PASS";
  r.Message = "KEZ help rendered.";
  return {std::move(r), 0};
}

namespace {

// The line of kez help that lists a flow's words ("kez epf controlled-execution --manifest|..."),
// in its list of the acting flows (its examples come before).
std::string helpLineOf(const std::string& command) {
  const std::string& help = HelpText();
  // Searching from the heading matters for flows that also appear as an example. "kez first-run
  // run --dry-run --json" stands higher up in the text, and a search from the top would return it
  // instead of the line with --evidence-dir and the other options.
  const std::size_t list = help.find("\nActing flows");
  for (const std::string& line : textutil::split(list == std::string::npos ? help : help.substr(list), "\n")) {
    const std::string_view words = textutil::trimSpace(line);
    // The added space makes the command match as whole words, so a longer command with the same
    // beginning is not taken for it. The result is copied because the view points into the split
    // list, which is gone after the return.
    if (textutil::hasPrefix(words, command + " ")) return std::string(words);
  }
  // Without a matching line the bare command still serves as usage text.
  return command;
}

const char* const kEveryFlowTakes = "--json, --format json|text, --reason, --ticket, --trace-id, --quiet and --verbose";

// A help answer: it reads, writes and contacts nothing.
void markHelp(Result& r, std::string message) {
  // Overwrites whatever an earlier classification put in the record, including its blockers and
  // warnings. Data is replaced by an empty map, so callers must add their own keys after this
  // call.
  r.Status = "HELP";
  r.SafetyMode = "read-only";
  r.ReadOnly = true;
  r.DryRun = true;
  r.RequiresApproval = false;
  r.CanExecute = false;
  r.Message = std::move(message);
  r.Blockers.clear();
  r.Warnings.clear();
  r.Data = jsonx::Value::map();
}

}  // namespace

// Takes the already classified record by value and turns it into a help record. The words the flow
// does not take are removed first, then markHelp resets the state, and only then are usage and
// approval_phrase added, since markHelp would wipe them.
Answer actingFlowHelpResult(const Invocation& call, Result r, ActingFlow flow) {
  const std::string command = actingCommand(flow);
  keepOnlyTakenWords(r, call, flow);
  markHelp(r, command +
                  " takes the words on the usage: line (the names joined by \"|\" are one option, a word in <> "
                  "what it is given), and " +
                  kEveryFlowTakes + "; nothing was read, written or contacted.");
  // The answer says where the phrase is written down and does not print it. A flow that does not
  // act under a phrase gets a sentence saying so, which keeps the approval_phrase key present in
  // both cases.
  const std::string phrase =
      actsUnderPhrase(flow)
          ? "give it with --approval (or --operator-phrase) exactly as the README's table of approval phrases "
            "(The acting flows of kez) writes it for " + command
          : command + " takes no approval phrase";
  r.Data.set("usage", helpLineOf(command));
  r.Data.set("approval_phrase", phrase);
  r.TextData = {"usage", "approval_phrase"};
  r.Next = {"run " + command + " with its options"};
  return {std::move(r), 0, "", answersInJSON(call)};
}

// Name, purpose and verbs come from the catalogue entry, so a change there shows up here by
// itself. The acting flows are found by the prefix "kez ", the domain's name and a space; for epf
// that picks the controlled execution, the rollback and the two signing verbs.
Answer domainHelpResult(const Invocation& call, const Domain& domain) {
  Result r = call.stamped;
  r.Domain = domain.name;
  r.Verb = "help";
  r.Resource.clear();
  markHelp(r, "kez " + domain.name + " <verb> <resource> [flags]: " + domain.purpose +
                  " The verbs are on the verbs: line; kez help lists the global flags. Nothing was read, written or "
                  "contacted.");
  r.Data.set("usage", "kez " + domain.name + " <verb> <resource> [flags]");
  r.Data.set("verbs", jsonx::Value::strings(domain.verbs));
  r.TextData = {"usage", "verbs"};
  // The acting flows of the domain, each as kez help lists it.
  std::vector<std::string> acting;
  // (The bridge flows in the order they run: each reads the folder the one before wrote.)
  for (const ActingFlow flow : {ActingFlow::ControlledExecution, ActingFlow::ControlledRollback, ActingFlow::FirstRun,
                                 ActingFlow::PrivateLabPilot, ActingFlow::AdmissionCandidate,
                                 ActingFlow::AdmissionInstall, ActingFlow::SignTarget, ActingFlow::AdapterCertify})
    if (const std::string command = actingCommand(flow); textutil::hasPrefix(command, "kez " + domain.name + " "))
      acting.push_back(helpLineOf(command));
  // A domain without acting flows gets no acting_flows key at all, and TextData must not name a
  // key that Data lacks.
  if (!acting.empty()) {
    r.Data.set("acting_flows", jsonx::Value::strings(acting));
    r.TextData.push_back("acting_flows");
  }
  r.Next = {"run kez " + domain.name + " <verb> --help for an acting flow's words"};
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

// Serves both login and logout; only Domain tells the two records apart. Copying word(0) as typed
// is fine because Run has matched it against its table.
Answer sessionResult(const Invocation& call) {
  Result r = call.stamped;
  r.Status = "PLAN_ONLY";
  r.Domain = call.word(0);
  r.Verb = "session";
  r.RequiresApproval = true;
  r.Message = "Interactive auth flow is cataloged but not enabled in this private command slice.";
  return {std::move(r), 0};
}

// Serves whoami and info. The values are constants, so the answer is the same for every caller and
// needs no lookup.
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
  // Must stay in this function: doctorResult reads GovernanceCommandFamilyCount from the record
  // returned here.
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
  // Starts from the full status record, so the doctor's Data holds all the status keys plus
  // "checks". Domain, Verb and Message are then replaced, and a key added to the status answer
  // appears here too.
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
  // push returns the entry now stored in the array, so the chained set adds its extra field to
  // that entry.
  checks.push(check("catalog")).set("count", static_cast<long long>(catalogDomainCount()));
  checks.push(check("governance-command-surface")).set("count", r.GovernanceCommandFamilyCount);
  checks.push(check("runtime-mutation")).set("value", false);
  r.Data.set("checks", std::move(checks));
  return r;
}

Result configProfileResult(const Invocation& call) {
  Result r = call.stamped;
  r.Domain = call.word(0);
  // With no second word, as in a bare "kez config", the verb falls back to "help".
  r.Verb = call.shownWord(1, "help");
  r.Status = "PLAN_ONLY";
  r.SafetyMode = "local-config-plan";
  r.Message = "Local configuration/profile command is cataloged; persistence is not enabled in this read-only slice.";
  return r;
}

// Reads the type from the second word and the name from the third: "kez get node edge-1" gives
// Resource "node" and name "edge-1". Only the type is required.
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
  // Marks records made by "get", so a reader of the output can tell them from explain and
  // describe.
  if (word == "get") {
    r.Data.set("compatibility_alias", true);
    r.Data.set("alias_source", "get");
  }
  // Data is already filled at this point, so a blocked record has the same keys as a planned one.
  // The exit code 2 lets scripts notice the missing type.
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
  // Set before the branches, so diff, plan, apply, delete and the blocked case all report that
  // nothing can be executed.
  r.CanExecute = false;
  std::string file = valueOr({call.flag("file"), call.flag("f")});
  // The replacement has to happen before the value is copied, as both Resource and manifest_file
  // take it from this variable.
  if (isOptionWord(file)) file = "redacted";  // an option's word given as the file: never shown
  r.Resource = file;
  r.Data = jsonx::Value::map();
  r.Data.set("manifest_file", file);
  // The file's name shows where the option's value shows, and is hidden whole with it.
  tagFrom(r, "resource", {"file"});
  // The file's name stands in two places of the record, and each copy needs its own tag to follow
  // the option's visibility.
  tagData(r, "manifest_file", {"file"});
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
  // The table in Run sends four words here, so the other branch means apply or delete. "kez plan
  // -f kez.yaml" ends as PLAN_ONLY and "kez apply -f kez.yaml" as DRY_RUN with approval required;
  // both exit with 0. A new word in the table would land in the stricter branch until it is named
  // here.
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
