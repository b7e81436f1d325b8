#include "internal/kezcli/middleware.h"

#include "internal/kezcli/audit/audit.h"
#include "internal/kezcli/context.h"
#include "internal/kezcli/policy/policy.h"
#include "internal/kezcli/router.h"

namespace kezcli {

registry::Registry registryFromCatalog() {
  registry::Registry reg = registry::New();
  for (const auto& d : Catalog()) {
    for (const auto& verb : d.verbs) {
      registry::Command c;
      c.Domain = d.name;
      c.Action = verb;
      c.SafetyMode = d.safetyMode;
      c.Implemented = d.implemented;
      c.ReadOnly = readOnlyRoute(verb, d);
      c.MutationShaped = mutationVerb(verb);
      reg.Register(std::move(c));
    }
  }
  return reg;
}

Words middlewarePipeline() { return {"registry", "request-context", "policy", "audit", "output", "errors"}; }

Words errorCodes() {
  return {"KEZ_INVALID_ARGUMENT",     "KEZ_NOT_FOUND",         "KEZ_ALREADY_EXISTS",    "KEZ_PERMISSION_DENIED",
          "KEZ_POLICY_DENIED",        "KEZ_APPROVAL_REQUIRED", "KEZ_BREAK_GLASS_REQUIRED", "KEZ_CONFLICT",
          "KEZ_TIMEOUT",              "KEZ_UNAVAILABLE",       "KEZ_VALIDATION_FAILED", "KEZ_SIGNATURE_INVALID",
          "KEZ_AUDIT_REQUIRED",       "KEZ_STATE_LOCKED",      "KEZ_DEPENDENCY_FAILED", "KEZ_INTERNAL_ERROR"};
}

Result applyPhase3Middleware(const Invocation& call, Result r, const Domain& domain) {
  const registry::Registry reg = registryFromCatalog();
  const auto [command, found] = reg.Lookup(r.Domain, r.Verb);
  const Request request = newRequest(r.Domain, r.Verb, r.Resource, call.flags);
  const policy::Decision decision = policy::Evaluate(command, request);
  const audit::Event event = audit::Record(decision, request);

  jsonx::Value requestContext = jsonx::Value::map();
  requestContext.set("cli_name", request.CLIName);
  requestContext.set("compatibility_backend", request.CompatibilityBackend);
  requestContext.set("domain", request.Domain);
  requestContext.set("action", request.Action);
  requestContext.set("resource", request.Resource);
  requestContext.set("has_audit_intent", request.HasAuditIntent());
  requestContext.set("runtime_contact", false);
  requestContext.set("live_execution_enabled", false);

  jsonx::Value data = copyData(r.Data);
  data.set("phase3_registry_middleware", true);
  data.set("middleware_pipeline", jsonx::Value::strings(middlewarePipeline()));
  data.set("registry_match", found);
  data.set("registry_command_key", registry::Key(r.Domain, r.Verb));
  data.set("registry_command_count", static_cast<long long>(reg.Count()));
  data.set("registry_safety_mode", domain.safetyMode);
  data.set("request_context", std::move(requestContext));
  data.set("policy_decision", decision.Word);
  data.set("policy_reason", decision.Reason);
  data.set("policy_can_execute", decision.CanExecute);
  data.set("policy_requires_approval", decision.RequiresApproval);
  data.set("audit_event_id", event.ID);
  data.set("audit_required", event.Required);
  data.set("audit_trace_id", event.TraceID);
  data.set("output_schema", "kez.cli.result.v1");
  data.set("error_codes", jsonx::Value::strings(errorCodes()));

  r.Data = std::move(data);
  r.CanExecute = false;
  r.Boundary = BoundaryFlags{};
  r.EvidenceRefs.push_back("TAVRIN_ERA681_ERA720_KEZ_5_PHASE_REFACTOR_CONTRACT.md");
  if (decision.Word == "ALLOW_DRY_RUN" && r.Status == "PLAN_ONLY") r.Status = "DRY_RUN";
  return r;
}

jsonx::Value commandOutputSchemaContract(std::string_view domain, std::string_view verb, std::string_view setName) {
  const std::string d(domain), v(verb);
  jsonx::Value c = jsonx::Value::map();
  c.set("schema_id", "kez.command.output." + d + "." + v + ".v1");
  c.set("schema_version", "kez.cli.result.v1");
  c.set("golden_snapshot_id", d + "-" + v + "-golden-v1");
  c.set("coverage_set", std::string(setName));
  c.set("required_top_level_fields",
        jsonx::Value::strings({"schema", "cli_name", "compatibility_backend", "status", "domain", "verb", "safety_mode",
                               "read_only", "dry_run", "requires_approval", "can_execute", "boundary_flags", "data",
                               "created_utc"}));
  c.set("required_data_fields",
        jsonx::Value::strings({"phase3_registry_middleware", "middleware_pipeline", "registry_match",
                               "registry_command_key", "policy_decision", "policy_reason", "audit_event_id",
                               "output_schema", "error_codes", "post_refactor_coverage_expansion",
                               "coverage_expansion_set"}));
  c.set("boundary_false_fields",
        jsonx::Value::strings({"runtime_mutation", "public_exposure", "ai_direct_mutation", "public_route_changed",
                               "customer_system_access", "bridge_control_mode", "automatic_admission",
                               "source_to_runtime_movement", "ca_private_key_movement", "authority_key_export",
                               "live_service_mutation"}));
  c.set("volatile_fields", jsonx::Value::strings({"created_utc"}));
  return c;
}

}  // namespace kezcli
