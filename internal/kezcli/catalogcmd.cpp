/*
 * Answers the catalog command, either with an inventory of the domains and their verbs or with a
 * verdict on whether the catalog keeps its normalization rules. Both answers start from the record
 * stamped on the invocation, overwrite its status and safety fields, and build Data afresh. The
 * verb picks the branch, and the verify branch takes the record over by move. The verdict itself
 * takes its catalog as an argument, so a list other than the built-in one can be judged too.
 */
#include "internal/kezcli/catalog.h"
#include "internal/kezcli/middleware.h"
#include "internal/kezcli/toplevel.h"

namespace kezcli {

namespace {

// Sets the five fields together, so nothing the stamped record held in them shows through in
// either answer.
void setReadOnlyAnswer(Result& r) {
  r.SafetyMode = "read-only";
  r.ReadOnly = true;
  r.DryRun = false;
  r.RequiresApproval = false;
  r.CanExecute = false;
}

// The number of verbs over all domains.
long long commandCount(const std::vector<Domain>& catalog) {
  // An empty catalog gives 0, and domains with 3 and 2 verbs give 5. A verb name that two domains
  // share counts twice.
  long long n = 0;
  for (const auto& d : catalog) n += static_cast<long long>(d.verbs.size());
  return n;
}

}  // namespace

Result catalogResult(const Invocation& call) {
  Result r = call.stamped;
  r.Status = "PASS";
  r.Domain = "catalog";
  r.Verb = call.shownWord(1, "list");
  // Domain and Verb must be set before this hand-over, because the verify step sets the status
  // again but not those two. The record is moved from here, so it must not be read after the call.
  if (r.Verb == "verify") return catalogVerifyResult(std::move(r));

  setReadOnlyAnswer(r);
  r.Message = "Local kez command catalog inventory rendered without contacting runtime nodes or external services.";
  // One list feeds the loop and both totals, so domain_count is the length of domains and the
  // verb_count values add up to command_count.
  std::vector<Domain> catalog = Catalog();
  jsonx::Value domains = jsonx::Value::array();
  for (const auto& d : catalog) {
    jsonx::Value entry = jsonx::Value::map();
    entry.set("name", d.name);
    entry.set("purpose", d.purpose);
    entry.set("safety_mode", d.safetyMode);
    entry.set("implemented", d.implemented);
    entry.set("verbs", jsonx::Value::strings(d.verbs));
    entry.set("verb_count", static_cast<long long>(d.verbs.size()));
    domains.push(std::move(entry));
  }
  r.Data = jsonx::Value::map();
  r.Data.set("domains", std::move(domains));
  r.Data.set("domain_count", static_cast<long long>(catalog.size()));
  r.Data.set("command_count", commandCount(catalog));
  r.Data.set("source", "internal/kezcli.Catalog");
  r.Data.set("live_runtime", false);
  return r;
}

// The second argument selects the overload below, so this does not call itself.
Result catalogVerifyResult(Result prepared) { return catalogVerifyResult(std::move(prepared), Catalog()); }

// Assumes a pass and turns to BLOCKED when validation returns at least one finding.
Result catalogVerifyResult(Result r, const std::vector<Domain>& catalog) {
  r.Status = "PASS";
  setReadOnlyAnswer(r);
  r.Message = "Local kez command catalog satisfies the Phase 2 CLI normalization contract.";
  Words findings = validateCatalogNormalization(catalog);
  long long implemented = 0;
  for (const auto& d : catalog)
    if (d.implemented) ++implemented;
  if (!findings.empty()) {
    r.Status = "BLOCKED";
    r.Message = "Local kez command catalog does not satisfy the Phase 2 CLI normalization contract.";
    // Appended rather than assigned, so blockers already on the record stay ahead of the findings.
    r.Blockers.insert(r.Blockers.end(), findings.begin(), findings.end());
  }
  const long long domainCount = static_cast<long long>(catalog.size());
  r.Data = jsonx::Value::map();
  r.Data.set("normalization_pass", findings.empty());
  r.Data.set("output_schema", "kez.cli.result.v1");
  r.Data.set("command_shape", "kez <domain> <action> [target] [flags]");
  r.Data.set("declarative_shape", "kez <apply|plan|diff|delete> -f <file> [flags]");
  r.Data.set("domain_count", domainCount);
  r.Data.set("command_count", commandCount(catalog));
  r.Data.set("implemented_domain_count", implemented);
  // Derived from the implemented flags alone, not from the findings: 10 domains with 7 implemented
  // give 3.
  r.Data.set("blocked_domain_count", domainCount - implemented);
  r.Data.set("safety_modes", jsonx::Value::strings({"read-only", "dry-run-first", "approval-gated", "local-only"}));
  r.Data.set("global_flags", jsonx::Value::strings(globalFlagNames()));
  r.Data.set("error_codes", jsonx::Value::strings(errorCodes()));
  r.Data.set("dangerous_control_flags", jsonx::Value::strings({"reason", "ticket", "approval", "trace-id", "dry-run",
                                                                "break-glass", "yes", "force"}));
  r.Data.set("compatibility_backend", "tavrinctl");
  r.Data.set("runtime_contact", false);
  r.Data.set("live_execution_enabled", false);
  r.Data.set("normalization_violations", jsonx::Value::stringsOrNull(findings));
  r.Data.set("phase2_required_documents",
             jsonx::Value::strings({"kez-cli-contract.md", "kez-command-styleguide.md", "kez-error-codes.md",
                                    "kez-output-contract.md", "kez-global-flags.md", "kez-governance-refactor-map.md"}));
  return r;
}

}  // namespace kezcli
