// The node-factory command: the node admission plan and its evidence bundle, the candidate
// check, the clone and first-boot plans, and the certification chain's plans and freezes.
#include <ostream>

#include "cmd/tavrinctl/families.h"
#include "cmd/tavrinctl/verb_table.h"
#include "internal/evidencekit/journal.h"
#include "internal/evidencekit/seal_watch.h"
#include "internal/nodefactory/certification.h"
#include "internal/nodefactory/nodefactory.h"
#include "internal/textutil/textutil.h"

namespace tavrinctl {

namespace {

namespace nf = nodefactory;

// Shared by plan-admission and evidence, so both describe a node in the same words. A new option
// needs its line in planInput too, or its value is parsed and goes nowhere. Options left out reach
// the plan builder as 0 or an empty string, apart from the template and storage, which have
// defaults.
std::vector<OptionSpec> planOptions() {
  return {switchOption("json", "emit JSON"),
          integerOption("template", nf::kDefaultTemplateVMID, "template VMID"),
          integerOption("vmid", 0, "target VMID"),
          textOption("node-id", "", "Tavrin node ID"),
          textOption("name", "", "VM/node name"),
          textOption("mgmt-ip", "", "management IP"),
          textOption("tavrin-ip", "", "Tavrin lab IP"),
          textOption("region", "", "region"),
          textOption("cell", "", "cell"),
          textOption("storage", nf::kDefaultStorage, "storage"),
          textOption("runtime-sha", "", "expected runtime SHA")};
}

// Only for verbs whose row was made from planOptions, because it reads every one of those options
// except "json" by name.
nf::PlanInput planInput(const Values& v) {
  nf::PlanInput in;
  in.TemplateVMID = v.integer("template");
  in.VMID = v.integer("vmid");
  in.NodeID = v.text("node-id");
  in.Name = v.text("name");
  in.ManagementIP = v.text("mgmt-ip");
  in.TavrinIP = v.text("tavrin-ip");
  in.Region = v.text("region");
  in.Cell = v.text("cell");
  in.Storage = v.text("storage");
  in.RuntimeSHA = v.text("runtime-sha");
  return in;
}

// Returns early on an error, so the JSON and the text are made only from a plan the builder
// accepted. runEvidence builds its plan from the same input but reports the error itself.
Outcome planAdmission(const Values& v) {
  nf::NodeFactoryPlan plan;
  if (platform::Error e = nf::BuildAdmissionPlan(planInput(v), plan)) {
    Outcome o;
    o.failure = "plan-admission failed: " + e.text();
    return o;
  }
  Outcome o{plan.toJSON()};
  o.text = nf::planText(plan);
  return o;
}

// Starts from a fresh copy of the plan options, so adding "output" here does not give it to
// plan-admission.
std::vector<OptionSpec> evidenceOptions() {
  std::vector<OptionSpec> options = planOptions();
  options.push_back(textOption("output", "", "evidence output directory"));
  return options;
}

// A verb's answer: its failure line, or the record and its text form.
template <class Record>
Outcome answer(platform::Error e, const char* failurePrefix, const Record& record,
               std::string (*text)(const Record&)) {
  // The error is looked at first, so on failure neither toJSON nor the text function touches a
  // record that may be half filled. The text function must match the record's type, which the
  // template checks when compiling.
  Outcome o;
  if (e) {
    o.failure = failurePrefix + e.text();
    return o;
  }
  o.result = record.toJSON();
  o.text = text(record);
  return o;
}

// The root defaults to an empty string here, unlike the "." of the certification verbs, and is
// handed on as it is.
Outcome validate(const Values& v) {
  nf::RuntimeCandidateValidation result;
  platform::Error e = nf::ValidateRuntimeCandidate(v.text("root"), result);
  return answer(e, "validate failed: ", result, nf::validationText);
}

// Template and target are both integers, so swapping them would still compile. "--vmid 210" alone
// passes the default template first and 210 second, with an empty name and the default storage.
Outcome clone(const Values& v) {
  nf::ClonePlan plan;
  platform::Error e = nf::BuildClonePlan(v.integer("template"), v.integer("vmid"), v.text("name"), v.text("storage"), plan);
  return answer(e, "clone plan failed: ", plan, nf::cloneText);
}

// The braces build the builder's input by position: the target VMID, then the switch, which is
// false unless it was given.
Outcome firstboot(const Values& v) {
  nf::FirstbootPlan plan;
  platform::Error e = nf::BuildFirstbootPlan({v.integer("vmid"), v.on("require-link-down")}, plan);
  return answer(e, "firstboot plan failed: ", plan, nf::firstbootText);
}

// The certification chain's verbs use the clock; each exits 0 only on PASS (the row's ready
// word), and a freeze writes its directory whatever the status.
Outcome certifyPlan(const Values& v) {
  // This builder reports no error, so an empty one is passed and the failure prefix is never
  // printed. A plan that is not ready shows through its status alone.
  const nf::CertificationUXPlan plan = nf::BuildCertificationUXPlan(v.text("root"), {});
  return answer({}, "", plan, nf::certificationPlanText);
}

Outcome certifyFreeze(const Values& v) {
  // There are two ways to fail: an error while writing gives the failure line, and a freeze that
  // was written but whose status is not PASS prints its record and still exits with a failure
  // through the ready word.
  nf::CertificationUXFreezeResult result;
  platform::Error e = nf::WriteCertificationUXEvidence(v.text("root"), v.text("output"), {}, result);
  return answer(e, "certify-freeze failed: ", result, nf::certificationFreezeText);
}

// Follows certifyPlan: no error to report, so the row's ready word alone decides between success
// and failure.
Outcome apiSurface(const Values& v) {
  const nf::FactoryAPISurfacePlan plan = nf::BuildFactoryAPISurfacePlan(v.text("root"), {});
  return answer({}, "", plan, nf::apiSurfaceText);
}

// Reads "output", which chainOptions declares only when called with true, as this verb's row does.
Outcome apiFreeze(const Values& v) {
  nf::FactoryAPISurfaceFreezeResult result;
  platform::Error e = nf::WriteFactoryAPISurfaceEvidence(v.text("root"), v.text("output"), {}, result);
  return answer(e, "api-freeze failed: ", result, nf::apiFreezeText);
}

// The flag adds "output" for the verbs that write a directory. It goes between the other two so
// that the options keep the order root, output, json.
std::vector<OptionSpec> chainOptions(bool freeze) {
  std::vector<OptionSpec> options = {rootOption(".", "evidence root")};
  if (freeze) options.push_back(textOption("output", "", "output evidence directory"));
  options.push_back(switchOption("json", "emit JSON"));
  return options;
}

// Every row but "evidence" has a call. That row serves to describe its options to parseVerb, and
// nodeFactoryFront attaches the handler that does the work.
const VerbTable& nodeFactoryTable() {
  static const VerbTable table{
      "node-factory",
      {},
      {
          {.name = "plan-admission", .options = planOptions(), .call = planAdmission},
          // Answered by runEvidence below: it accepts --json and ignores it.
          {.name = "evidence", .options = evidenceOptions()},
          // (A candidate root that is not there is a blank candidate.)
          {.name = "validate",
           .options = {rootOption("", "candidate filesystem root", OptionSpec::Root::NotURL),
                       switchOption("json", "emit JSON")},
           .call = validate,
           .failsAs = "validate"},
          {.name = "clone",
           .options = {switchOption("json", "emit JSON"),
                       integerOption("template", nf::kDefaultTemplateVMID, "template VMID"),
                       integerOption("vmid", 0, "target VMID"), textOption("name", "", "clone name"),
                       textOption("storage", nf::kDefaultStorage, "storage")},
           .call = clone},
          {.name = "firstboot",
           .options = {switchOption("json", "emit JSON"), integerOption("vmid", 0, "target VMID"),
                       switchOption("require-link-down", "require isolated NICs")},
           .call = firstboot},
          {.name = "certify-plan",
           .options = chainOptions(false),
           .readyWord = "PASS",
           .call = certifyPlan,
           .failsAs = "certify-plan"},
          {.name = "certify-freeze",
           .options = chainOptions(true),
           .readyWord = "PASS",
           .call = certifyFreeze,
           .failsAs = "certify-freeze"},
          {.name = "api-surface", .options = chainOptions(false), .readyWord = "PASS", .call = apiSurface, .failsAs = "api-surface"},
          {.name = "api-freeze", .options = chainOptions(true), .readyWord = "PASS", .call = apiFreeze, .failsAs = "api-freeze"},
      }};
  return table;
}

// The evidence bundle: three files, each named once written.
int runEvidence(const Args& args, std::ostream& out, std::ostream& err) {
  const VerbTable& table = nodeFactoryTable();
  Values values;
  // A non-zero code ends the run at once, before any plan is built. The row is looked up by name
  // and dereferenced, so "evidence" must stay in the table.
  if (int rc = parseVerb(table, *findVerb(table, "evidence"), "node-factory evidence", args, values, err)) return rc;
  nf::NodeFactoryPlan plan;
  // The plan comes before any writing, so a refused one returns here and WriteEvidenceBundle is
  // never called.
  if (platform::Error e = nf::BuildAdmissionPlan(planInput(values), plan)) {
    err << "evidence failed: " << textutil::lineValue(e.text()) << "\n";
    return 1;
  }
  // Set up before the bundle is written and asked afterwards whether the folder moved; keep the
  // three steps in this order.
  const evidencekit::SealWatch sealed;
  platform::Error e = nf::WriteEvidenceBundle(values.text("output"), plan);
  // Its output's path still leads to the folder it sealed, as every verb asks (runVerb).
  if (!e) e = sealed.moved();
  // What the run mended of an interrupted run's act (the kit's journals): a warning line each,
  // as every verb says it.
  const std::vector<std::string> mended = evidencekit::recoveredNotes();
  // The notes were collected before this test so that both outcomes can report them. On failure
  // they go to the error stream ahead of the error; on success they follow the file names on the
  // output stream.
  if (e) {
    for (const std::string& note : mended) err << "warning: " << textutil::lineValue(note) << "\n";
    err << "write evidence: " << textutil::lineValue(e.text()) << "\n";
    return 1;
  }
  // Printed only after the write and the moved-folder check both succeeded. The three names are
  // fixed text, so they have to be kept in step with the files WriteEvidenceBundle produces.
  out << "wrote NODE_FACTORY_REPORT.md\nwrote NODE_FACTORY_PLAN.json\nwrote SHA256SUMS.txt\n";
  for (const std::string& note : mended) out << "warning: " << textutil::lineValue(note) << "\n";
  return 0;
}

}  // namespace

// The lambda runs once, on the first call, and edits a copy of the table's front. Without its loop
// the "evidence" entry would have no handler able to write the bundle.
std::shared_ptr<const Front> nodeFactoryFront() {
  static const std::shared_ptr<const Front> front = [] {
    auto f = std::make_shared<Front>(*frontOf(nodeFactoryTable()));
    for (auto& e : f->entries)
      if (e.word == "evidence") e.handler = runEvidence;
    // Converted to a pointer to const, so the handler can no longer be replaced through the shared
    // front.
    return std::shared_ptr<const Front>(f);
  }();
  return front;
}

}  // namespace tavrinctl
