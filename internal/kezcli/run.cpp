/*
 * Turns the command's arguments into one answer: a result record plus an exit code. The arguments
 * are parsed into an Invocation, its options are checked first, then its first word is looked up
 * in a table of top-level words, and whatever the table does not hold goes on to the catalogue of
 * domains. The handlers start from the invocation's stamped record and fill in their own copy, so
 * the parsed call stays unchanged throughout. The help text kept here is also data: the help
 * answers in toplevel.cpp cut single usage lines out of it.
 */
#include "internal/kezcli/args.h"
#include "internal/kezcli/kezcli.h"
#include "internal/kezcli/router.h"
#include "internal/kezcli/toplevel.h"

namespace kezcli {

// Built on the first call and kept until the program ends, so callers may hold the reference.
// helpLineOf searches this text, which fixes part of its layout: the heading "Acting flows" must
// start a line, and each flow needs its whole usage on one line after that heading, beginning with
// its command and a space. A flow line that is wrapped, renamed or moved above the heading no
// longer reaches the --help answers.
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

Acting flows (each reads only these words, a name with "_" for "-" in any letter case, and
refuses any other option or word, naming it by its place and never by its text, before it
reads, writes or contacts anything):
  kez epf controlled-execution --manifest|--target-manifest <file> --approval|--operator-phrase <phrase> --root <dir> --output|--evidence-output <dir> --dry-run
  kez epf controlled-rollback --rollback|--rollback-pack|--pack <file> --approval|--operator-phrase <phrase> --root <dir> --output|--evidence-output <dir> --dry-run
  kez first-run run --dry-run --evidence-dir <dir> --install-root <dir> --root <dir> --home <dir>
  kez bridge private-lab-pilot <bridge> --approval|--operator-phrase <phrase> --target-url <url> --output <dir> --root <dir> --dry-run
  kez bridge admission-candidate <bridge> --approval|--operator-phrase <phrase> --pilot-evidence <dir> --output <dir> --root <dir> --dry-run
  kez bridge admission-install <bridge> --approval|--operator-phrase <phrase> --candidate <dir> --package <file> --package-sha256 <sha256> --install-root <dir> --output <dir> --root <dir> --dry-run
  A word in <> is what its option is given: <dir> a folder, <file> a file, <phrase> the flow's approval
  phrase, <url> the target's URL, <sha256> the package's SHA-256, <key> a signing key, <label> its label;
  --dry-run is given nothing. The bridge flows read a relative path under --root (default: the current folder).
  Each also takes --json, --format json|text, --reason, --ticket, --trace-id, --quiet and --verbose, and
  refuses --yaml: they answer in text or JSON. The controlled execution, the rollback and the admission
  install refuse --dry-run and act only without it; the pilot probes its target and the candidate writes
  its package under --dry-run too. The bridge flows run in the order listed: the pilot's output_dir is
  the candidate's --pilot-evidence, and the candidate's output_dir the install's --candidate.
  The signing verbs read their words so too, and show no word beyond theirs: it may be the key.
  kez epf adapter-sign-target --target-manifest|--manifest <file> --key-file|--signature-key-file <file> --signature-key|--local-signature-key <key> --signature-key-id <label> --output|--signed-output <file>
  kez epf adapter-certify --root <dir> --adapter-manifest|--adapter <file> --target-manifest|--manifest <file> --key-file|--signature-key-file <file> --signature-key|--local-signature-key <key> --approval|--operator-phrase <phrase> --output|--evidence-output <dir>
  Every one of them refuses one option given twice, under any of its names, with two values,
  naming the option. A key id is written only as a label. --help or -h on any of them gives its line.

Safety:
  This slice is read-only/dry-run. Mutating commands return DRY_RUN or REQUIRES_APPROVAL.
)";
  return kText;
}

namespace {

using TopLevel = Answer (*)(const Invocation& call);

// Adapts a handler that returns only a Result to the TopLevel signature. The handler is a template
// argument, so each use is a plain function whose pointer fits in the table. The exit code is 0
// whatever Status the record carries, so a caller of these words has to read the record to learn
// the outcome.
template <Result (*answer)(const Invocation&)>
Answer exitZero(const Invocation& call) {
  return {answer(call), 0};
}

// The words Run answers before the catalogue, each with its answer.
struct TopLevelWord {
  // Views a string literal from the table, which outlives every lookup.
  std::string_view word;
  TopLevel answer;
};

// The match is exact and covers the whole first word. A word added here is taken before
// domainResult sees it, so it would hide a catalogue domain of the same name. Several words may
// share one handler, which then tells them apart by the first positional.
const TopLevelWord kTopLevelWords[] = {
    {"help", helpResult},
    {"-h", helpResult},
    {"version", versionResult},
    {"login", sessionResult},
    {"logout", sessionResult},
    {"whoami", identityResult},
    {"info", identityResult},
    {"status", exitZero<statusResult>},
    {"doctor", exitZero<doctorResult>},
    {"config", exitZero<configProfileResult>},
    {"profile", exitZero<configProfileResult>},
    {"catalog", exitZero<catalogResult>},
    {"get", declarativeResourceResult},
    {"explain", declarativeResourceResult},
    {"describe", declarativeResourceResult},
    {"diff", declarativeManifestResult},
    {"plan", declarativeManifestResult},
    {"apply", declarativeManifestResult},
    {"delete", declarativeManifestResult},
};

}  // namespace

namespace {

// The order of the steps matters: options are judged first, then the missing command, then the
// table, then the catalogue. For example, "kez status" passes the option check, matches its row
// and returns statusResult's record with exit code 0.
Answer answer(const Invocation& call) {
  // Every option's value is judged before any route runs, whatever the route and whether it
  // reads the option: an answer that runs nothing (help, an unknown domain, a verb near an
  // acting flow's) shows the options it was given too. An acting flow judges its own words.
  if (!readsItsOwnWords(call))
    if (const std::optional<NotShown> refused = firstOptionNotShown(call)) {
      Result r = call.stamped;
      // The first word has not been matched against anything yet, so it goes into the record
      // through shownWord and not as typed.
      if (!call.positionals.empty()) r.Domain = call.shownWord(0);
      return notShownAnswer(std::move(r), *refused);
    }
  // No command at all is a usage error: it gives a short hint and exit code 2, while "kez help"
  // exits with 0. This must come before the loop, which reads positionals[0] without a check.
  if (call.positionals.empty()) {
    Result r = call.stamped;
    r.Status = "HELP";
    r.Message = "Use kez help or kez <domain> <verb> <resource> [flags].";
    return {std::move(r), 2};
  }
  for (const TopLevelWord& w : kTopLevelWords) {
    if (call.positionals[0] != w.word) continue;
    // Every word the top-level verb uses is judged by its slot before it runs.
    if (const std::optional<NotShown> refused = firstWordNotShown(call, 1)) {
      Result r = call.stamped;
      // Here the word can be copied as typed, because it has just compared equal to one of the
      // table's own words.
      r.Domain = call.positionals[0];
      return notShownAnswer(std::move(r), *refused);
    }
    return w.answer(call);
  }
  // Reached by every first word outside the table. The acting flows come this way too, as epf,
  // bridge and first-run have no row above.
  return domainResult(call);
}

}  // namespace

Answer Run(const std::vector<std::string>& args) {
  return answer(parseArgs(args));
}

}  // namespace kezcli
