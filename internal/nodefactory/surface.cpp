// The factory API surface (era140): the nine node-factory verbs declared stable, gated on the
// newest era139 certification record, and its freeze.
#include "internal/nodefactory/certification.h"
#include "internal/nodefactory/chain.h"
#include "internal/textutil/textutil.h"

namespace nodefactory {

namespace {

using chain::boolText;
using textutil::lineValue;

// Any of these ten keys found true in the era139 record becomes a finding, such as
// "era139_creates_vms_true", and a finding makes the plan FAIL. The same ten names stand in
// kPlanFlags as false.
const chain::Source& era139Source() {
  static const chain::Source source{
      "era139-tavrinctl-factory-ux-*",
      "ERA139_TAVRINCTL_FACTORY_UX.json",
      "Era139 tavrinctl factory UX PASS evidence is required before API surface can mark ready",
      "Era139 tavrinctl factory UX evidence is unreadable",
      "Era139 tavrinctl factory UX JSON is invalid",
      "era139_",
      {"manual_script_hunting_required", "mutates_runtime", "mutates_template", "creates_vms", "uses_ca_private_key",
       "public_exposure_allowed", "bridge_control_mode", "ai_direct_mutation", "automatic_admission",
       "source_deployment_to_runtime_nodes"}};
  return source;
}

// The values are matched to FreezeNames by position, and all six are plain strings, so the
// compiler would not notice two of them swapped. The freeze passes this one object to each step
// that needs a file name.
const chain::FreezeNames kNames{"era140-factory-api-surface-",
                                "ERA140_FACTORY_API_SURFACE_REPORT.md",
                                "ERA140_FACTORY_API_SURFACE.json",
                                "ERA140_FACTORY_API_SURFACE.tsv",
                                "connection-log-era140-factory-api-surface.tsv",
                                "build_era140_factory_api_surface"};

// Shared by all nine surfaces, so changing the word changes it in the text, the report, the table
// and the JSON together.
const char* const kStability = "frozen_v1";

// The plan's flags, the same in every outcome: name and value in the record's order.
const std::pair<const char*, bool> kPlanFlags[] = {
    {"stable_api_surface", true},       {"deny_by_default", true},
    {"breaking_changes_allowed", false}, {"manual_script_hunting_required", false},
    {"mutates_runtime", false},          {"mutates_template", false},
    {"creates_vms", false},              {"uses_ca_private_key", false},
    {"public_exposure_allowed", false},  {"bridge_control_mode", false},
    {"ai_direct_mutation", false},       {"automatic_admission", false},
    {"source_deployment_to_runtime_nodes", false}};

}  // namespace

EraEvidence readLatestEra139Status(std::string_view root) { return chain::readNewest(root, era139Source()); }

// Only the name, scope, stability and approval flag come from the entry. The other flags are
// written as constants, so no entry can claim, for instance, that it creates VMs.
jsonx::Value FactoryAPISurfaceEntry::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("name", name);
  v.add("scope", scope);
  v.add("stability", stability);
  v.add("deny_by_default", true);
  v.add("requires_operator_approval", requires_operator_approval);
  for (const char* key : {"mutates_runtime", "mutates_template", "creates_vms", "uses_ca_private_key",
                          "automatic_admission", "source_deployment_to_runtime_nodes"})
    v.add(key, false);
  return v;
}

// The last value of each row is requires_operator_approval: true for plan-admission, clone and
// firstboot, false for the other six. The order of the rows is the order in every rendering.
std::vector<FactoryAPISurfaceEntry> factoryAPISurfaces() {
  return {
      {"node-factory plan-admission", "legacy_plan_only", kStability, true},
      {"node-factory evidence", "legacy_local_evidence_only", kStability, false},
      {"node-factory validate", "candidate_filesystem_readonly_validation", kStability, false},
      {"node-factory clone", "proxmox_clone_plan_only", kStability, true},
      {"node-factory firstboot", "firstboot_plan_only", kStability, true},
      {"node-factory certify-plan", "era126_era147_factory_command_map", kStability, false},
      {"node-factory certify-freeze", "era139_local_evidence_freeze", kStability, false},
      {"node-factory api-surface", "era140_api_surface_plan", kStability, false},
      {"node-factory api-freeze", "era140_api_surface_evidence_freeze", kStability, false},
  };
}

jsonx::Value FactoryAPISurfacePlan::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("schema", schema);
  v.add("created_utc", created_utc);
  v.add("status", status);
  v.add("root", root);
  v.add("era139_status", era139_status);
  // The key is left out when there is no evidence path, whereas the report prints its
  // era139_evidence line in either case.
  if (!era139_evidence.empty()) v.add("era139_evidence", era139_evidence);
  // The report loops over the same table, so a flag changed there changes in both. apiSurfaceText
  // spells out three of the flags by hand and has to be changed with it.
  for (const auto& [key, value] : kPlanFlags) v.add(key, value);
  v.add("surface_count", static_cast<std::int64_t>(surfaces.size()));
  v.add("surfaces", jsonx::listOf(surfaces));
  v.add("findings", jsonx::Value::strings(findings));
  return v;
}

jsonx::Value FactoryAPISurfaceFreezeResult::toJSON() const {
  jsonx::Value v = plan.toJSON();
  chain::addFreezeKeys(v, paths, "surface_path");
  return v;
}

// Reports no error of its own: whatever is wrong with the era139 record shows up in the status and
// the findings. This only reads, and the freeze calls it to get the plan it writes.
FactoryAPISurfacePlan BuildFactoryAPISurfacePlan(std::string_view rootText, const timeutil::Time& now) {
  FactoryAPISurfacePlan p;
  p.schema = "tavrin.era140.factory_api_surface.v1";
  p.created_utc = timeutil::formatRFC3339UTC(chain::settleTime(now));
  // The settled root is used for the lookup, kept in the record and later passed to freezePaths,
  // so all three speak of the same place.
  p.root = chain::settleRoot(rootText);
  EraEvidence era139 = readLatestEra139Status(p.root);
  p.era139_status = era139.status;
  p.era139_evidence = era139.path;
  p.findings = std::move(era139.findings);
  p.surfaces = factoryAPISurfaces();
  // Findings are judged before the status word. A record that says PASS but has mutates_runtime
  // true gives FAIL; one that says UNKNOWN with no finding gives
  // BLOCKED_PENDING_ERA139_FACTORY_UX_PASS.
  if (!p.findings.empty()) {
    p.status = "FAIL";
  } else if (p.era139_status == "PASS") {
    p.status = "PASS";
  } else {
    p.status = "BLOCKED_PENDING_ERA139_FACTORY_UX_PASS";
  }
  return p;
}

// Works on a local result and moves it to out at the end, so out stays empty after an error. The
// plan's status does not stop the freeze: a FAIL or blocked plan is written as evidence too.
Error WriteFactoryAPISurfaceEvidence(std::string_view root, std::string_view output, const timeutil::Time& now,
                                     FactoryAPISurfaceFreezeResult& out) {
  out = FactoryAPISurfaceFreezeResult{};
  FactoryAPISurfaceFreezeResult result;
  result.plan = BuildFactoryAPISurfacePlan(root, now);
  const timeutil::Time writerTime = chain::settleTime(now);
  result.paths = chain::freezePaths(result.plan.root, output, kNames, writerTime);
  evidencekit::OutputDir dir;
  // Has to run before toJSON below, since it can change the paths to name the directory really
  // made, and the JSON record carries those paths.
  if (Error e = chain::holdFrozen(result.paths, kNames, dir)) return e;
  if (Error e = chain::writeFrozenRecord(dir, kNames, writerTime, renderFactoryAPISurfaceReport(result),
                                         renderFactoryAPISurfaceTSV(result.plan.surfaces), result.toJSON()))
    return e;
  out = std::move(result);
  return {};
}

std::string apiSurfaceText(const FactoryAPISurfacePlan& p) {
  std::string s = "Tavrin Node Factory API Surface\nstatus: " + p.status + "\nera139_status: " +
                  lineValue(p.era139_status) +
                  "\nstable_api_surface: true\ndeny_by_default: true\nbreaking_changes_allowed: false\n";
  for (const auto& e : p.surfaces)
    s += "surface: " + e.name + " stability=" + e.stability + " deny_by_default=true scope=" + e.scope + "\n";
  for (const auto& f : p.findings) s += "finding: " + lineValue(f) + "\n";
  return s;
}

std::string apiFreezeText(const FactoryAPISurfaceFreezeResult& r) {
  return chain::freezeText("Tavrin Node Factory API Surface Freeze", r.plan.status, r.paths, "surface");
}

std::string renderFactoryAPISurfaceReport(const FactoryAPISurfaceFreezeResult& r) {
  const FactoryAPISurfacePlan& p = r.plan;
  std::string s = "# Tavrin Era140 Factory API Surface\n\nstatus: " + p.status + "\ncreated_utc: " + p.created_utc +
                  "\nera139_status: " + lineValue(p.era139_status) +
                  "\nera139_evidence: " + lineValue(p.era139_evidence) + "\n";
  // The key is turned into a std::string because two plain character pointers cannot be joined
  // with a plus sign.
  for (const auto& [key, value] : kPlanFlags) s += std::string(key) + ": " + boolText(value) + "\n";
  s += "surface_count: " + std::to_string(p.surfaces.size()) + "\n\n## Surfaces\n";
  for (const auto& e : p.surfaces)
    s += "- " + e.name + ": stability=" + e.stability + " deny_by_default=true requires_operator_approval=" +
         boolText(e.requires_operator_approval) + " scope=" + e.scope + "\n";
  return s + chain::findingsSection(p.findings);
}

// Eight columns in each row, in the header's order. The fourth and the last three are constants.
// Names and scopes are written as they are, so a tab in a new entry would shift the columns after
// it.
std::string renderFactoryAPISurfaceTSV(const std::vector<FactoryAPISurfaceEntry>& surfaces) {
  std::string s = "name\tscope\tstability\tdeny_by_default\trequires_operator_approval\tmutates_runtime\t"
                  "mutates_template\tcreates_vms\n";
  for (const auto& e : surfaces)
    s += e.name + "\t" + e.scope + "\t" + e.stability + "\ttrue\t" + boolText(e.requires_operator_approval) +
         "\tfalse\tfalse\tfalse\n";
  return s;
}

}  // namespace nodefactory
