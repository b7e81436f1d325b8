#include "internal/kezcli/args.h"
#include "internal/kezcli/kezcli.h"
#include "internal/kezcli/router.h"
#include "internal/kezcli/toplevel.h"

namespace kezcli {

const std::string& HelpText() {
  static const std::string kText = R"(KEZ Solvane CLI Authority

Usage:
  kez help
  kez version
  kez status [--json]
  kez doctor [--verbose] [--json]
  kez catalog list [--json]
  kez catalog verify [--json]
  kez <domain> <verb> <resource> [flags]

Examples:
  kez governance status --json
  kez catalog list --json
  kez catalog verify --json
  kez first-run run --dry-run --json
  kez governance model inspect orrin-5-governed-profile --json
  kez node create edge-node-01 --fleet alpha --region us-east --dry-run --json
  kez plan -f kez.yaml --json
  kez apply -f kez.yaml --dry-run --reason maintenance --ticket KEZ-641 --json
  kez package install bridge-pack --dry-run --json
  kez policy simulate ai-safety-v1 --scope fleet:alpha --json
  kez audit verify --scope network:mainnet --json
  kez emergency freeze --scope fleet:alpha --json

Core domains:
  setup
  core
  identity
  key
  cert
  secret
  policy
  capability
  epf
  node
  micronode
  network
  fleet
  bridge
  first-run
  governance
  risk
  compliance
  approval
  guardrail
  model
  agent
  orchestrator
  audit
  evidence
  security
  emergency
  logs
  metrics
  snapshot
  backup
  simulate

Platform expansion domains:
  manifest
  schema
  resource
  registry
  artifact
  package
  module
  blueprint
  template
  plugin
  extension
  hook
  webhook
  api
  sdk
  runtime
  executor
  queue
  worker
  endpoint
  gateway
  ingress
  egress
  dataset
  prompt
  tool
  knowledge
  vector
  eval
  redteam
  provenance
  sbom
  attestation
  alert
  runbook
  release
  pipeline
  quota
  usage
  budget
  federation
  mesh
  sovereignty
  dev
  sandbox
  test
  fixture
  mock

Global flags:
  --profile --env --region --zone --namespace --scope --config --output --format --json --yaml
  --verbose --quiet --dry-run --force --yes --trace-id --policy --identity --timeout
  --reason --ticket --approval --break-glass --expires --selector --label --since --until --watch
  --as --tenant --project --idempotency-key --lock --commit --no-commit

Safety:
  This slice is read-only/dry-run. Mutating commands return DRY_RUN or REQUIRES_APPROVAL.
)";
  return kText;
}

namespace {

const char* const kVersion = "era621-solvane-cli-authority-v1";

}  // namespace

Answer Run(const std::vector<std::string>& args) {
  ParsedArgs p = parseArgs(args);
  Result r = baseResult(p.positionals, p.flags, p.dryRun);
  if (p.positionals.empty()) {
    r.Status = "HELP";
    r.Message = "Use kez help or kez <domain> <verb> <resource> [flags].";
    return {std::move(r), 2};
  }
  const std::string& word = p.positionals[0];
  if (word == "help" || word == "-h") {
    r.Status = "PASS";
    r.Message = "KEZ help rendered.";
    return {std::move(r), 0};
  }
  if (word == "version") {
    r.Status = "PASS";
    r.Message = std::string("kez version ") + kVersion;
    r.Data = jsonx::Value::map();
    r.Data.set("version", kVersion);
    return {std::move(r), 0};
  }
  if (word == "login" || word == "logout") {
    r.Status = "PLAN_ONLY";
    r.Domain = word;
    r.Verb = "session";
    r.RequiresApproval = true;
    r.Message = "Interactive auth flow is cataloged but not enabled in this private command slice.";
    return {std::move(r), 0};
  }
  if (word == "whoami" || word == "info") {
    r.Status = "PASS";
    r.Domain = word;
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
  if (word == "status") return {statusResult(p.positionals, p.flags, p.dryRun), 0};
  if (word == "doctor") return {doctorResult(p.positionals, p.flags, p.dryRun), 0};
  if (word == "config" || word == "profile") return {configProfileResult(word, p.positionals, p.flags, p.dryRun), 0};
  if (word == "catalog") return {catalogResult(p.positionals, p.flags, p.dryRun), 0};
  if (word == "get" || word == "explain" || word == "describe")
    return declarativeResourceResult(word, p.positionals, p.flags, p.dryRun);
  if (word == "diff" || word == "plan" || word == "apply" || word == "delete")
    return declarativeManifestResult(word, p.positionals, p.flags, p.dryRun);
  return domainResult(p.positionals, p.flags, p.json, p.dryRun);
}

}  // namespace kezcli
