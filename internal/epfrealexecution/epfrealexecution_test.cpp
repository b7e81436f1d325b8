/*
 * Drives the gate through tables of cases, from a manifest's own findings up to the final decision
 * and the file reader. The first two tests start from one complete manifest and spoil chosen parts
 * of it, so a finding can be traced to the edit that caused it. The decision test also checks the
 * execution flags and the map form of every answer. The reader test writes real files to a
 * temporary directory and loads them back.
 */
#include <gtest/gtest.h>

#include "internal/epfrealexecution/epfrealexecution.h"
#include "internal/testsupport/json_helpers.h"
#include "internal/testsupport/testsupport.h"

namespace {

using namespace epfrealexecution;
using Words = std::vector<std::string>;

// Fills every text field and gives each of the four lists one entry, while the boundary flags keep
// their defaults. It must validate without findings, because the cases below expect exactly the
// findings of their own edit.
TargetManifest validManifest() {
  TargetManifest m;
  m.Schema = kManifestSchema;
  m.ManifestID = "m-1";
  m.ContractID = "c-1";
  m.TargetID = "t-1";
  m.AdapterID = "adapter-linux-ssh-systemd-official-v1";
  m.Platform = "linux";
  m.Environment = "lab";
  m.Scope = "one host";
  m.Operator = "op";
  m.ChangeTicket = "CHG-1";
  m.TargetRef = "host-1";
  m.RollbackPlan = Words{"restore"};
  m.MonitoringPlan = Words{"watch"};
  m.PostExecutionFreezePlan = Words{"freeze"};
  m.EvidenceRefs = Words{"ref"};
  return m;
}

TEST(EpfRealExecution, ValidateManifest) {
  struct Case {
    const char* name;
    // A plain function pointer is enough since the lambdas capture nothing.
    void (*edit)(TargetManifest&);
    Words want;
  };
  // The schema cases separate two findings: blanks count as missing and also as a mismatch, a
  // cleared schema is reported as missing alone, and the right schema with blanks around it is a
  // mismatch, so the comparison does not trim.
  const std::vector<Case> cases = {
      {"valid", [](TargetManifest&) {}, {}},
      {"blank-only rollback plan", [](TargetManifest& m) { m.RollbackPlan = Words{" ", ""}; }, {"rollback_plan_missing"}},
      {"absent and empty lists",
       [](TargetManifest& m) {
         // An absent list and an empty one lead to the same kind of finding. The expected order is
         // alphabetical, so evidence_refs comes before monitoring_plan although it is edited
         // second.
         m.MonitoringPlan.reset();
         m.EvidenceRefs = Words{};
       },
       {"evidence_refs_missing", "monitoring_plan_missing"}},
      {"schema of blanks", [](TargetManifest& m) { m.Schema = "  "; }, {"missing_field:schema", "schema_mismatch"}},
      {"right schema with blanks", [](TargetManifest& m) { m.Schema = std::string(" ") + kManifestSchema + " "; },
       {"schema_mismatch"}},
      {"empty schema is only missing", [](TargetManifest& m) { m.Schema.clear(); }, {"missing_field:schema"}},
      {"two true flags sort after the missing fields",
       [](TargetManifest& m) {
         // The flags are set in the reverse of the expected order, which shows that the result is
         // sorted and does not follow the edits.
         m.Boundary.RuntimeMutation = true;
         m.Boundary.AIDirectMutation = true;
         // A lone tab trims to nothing, so it counts as a missing field just like the cleared
         // operator.
         m.TargetRef = "\t";
         m.Operator.clear();
       },
       {"missing_field:operator", "missing_field:target_ref", "unsafe_boundary:ai_direct_mutation",
        "unsafe_boundary:runtime_mutation"}},
  };
  for (const auto& c : cases) {
    TargetManifest m = validManifest();
    c.edit(m);
    EXPECT_EQ(validateManifest(m), c.want) << c.name;
  }
}

TEST(EpfRealExecution, Evaluate) {
  struct Case {
    const char* name;
    bool withManifest;
    bool brokenManifest;
    const char* phrase;
    const char* status;
    Words findings;
    // Kept apart from the status because the phrase is judged on its own: a broken manifest with
    // the exact phrase is blocked, yet the phrase is still accepted.
    bool accepted;
  };
  const std::string exact = kRequiredPhrase;
  // The cases fix the precedence of the statuses. A missing manifest comes before a wrong phrase
  // and then yields its single finding; a wrong phrase comes before an invalid manifest, but the
  // findings of both are listed.
  const std::vector<Case> cases = {
      {"ready", true, false, kRequiredPhrase, "READY_FOR_OPERATOR_HANDOFF", {}, true},
      {"phrase with blanks around it", true, false, " CEZACXU_MLU_SBM_HSNZ_BQAQODKSL_GLEWB_DG\t",
       "READY_FOR_OPERATOR_HANDOFF", {}, true},
      {"phrase in lower case", true, false, "cezacxu_mlu_sbm_hsnz_bqaqodksl_glewb_dg", "BLOCKED_APPROVAL_PHRASE_INVALID",
       {"approval_phrase_invalid"}, false},
      {"wrong phrase wins over manifest findings", true, true, "", "BLOCKED_APPROVAL_PHRASE_INVALID",
       {"approval_phrase_invalid", "missing_field:manifest_id"}, false},
      {"broken manifest, exact phrase", true, true, kRequiredPhrase, "BLOCKED_TARGET_MANIFEST_INVALID",
       {"missing_field:manifest_id"}, true},
      {"no manifest, wrong phrase", false, false, "nope", "BLOCKED_TARGET_MANIFEST_MISSING",
       {"target_manifest_missing"}, false},
  };
  for (const auto& c : cases) {
    std::optional<TargetManifest> m;
    if (c.withManifest) {
      m = validManifest();
      // One cleared field gives exactly one finding, missing_field:manifest_id.
      if (c.brokenManifest) m->ManifestID.clear();
    }
    const GateResult r = Evaluate(m, c.phrase, timeutil::Time{});
    EXPECT_EQ(r.Status, c.status) << c.name;
    EXPECT_EQ(r.Findings, c.findings) << c.name;
    EXPECT_EQ(r.ApprovalPhraseAccepted, c.accepted) << c.name;
    EXPECT_EQ(r.ReadyForOperatorHandoff, std::string(c.status) == "READY_FOR_OPERATOR_HANDOFF") << c.name;
    // Checked for the ready cases too, since readiness must never turn on an execution flag.
    EXPECT_FALSE(r.RealExecutionAuthorized || r.ExecutionPerformed || r.CanExecute || r.LiveTargetContact) << c.name;
    const jsonx::Value map = AsMap(r);
    EXPECT_EQ(map.members().size(), 24u);
    // The key is present even without a manifest and then holds null, so the map keeps its 24
    // members in every case.
    EXPECT_EQ(testsupport::compact(*map.find("target_manifest")) == "null", !c.withManifest) << c.name;
  }
  // No findings must be written as an empty list, not as null.
  EXPECT_EQ(testsupport::compact(*AsMap(Evaluate(validManifest(), exact, timeutil::Time{})).find("findings")), "[]");
}

TEST(EpfRealExecution, LoadManifest) {
  testsupport::TempDir t;
  const std::string doc = testsupport::compact(validManifest().toJSON());
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"plain", doc, true},
      {"with a byte-order mark", "\xEF\xBB\xBF" + doc, true},
      {"unknown keys and case-insensitive names",
       R"({"Schema":"kez.epf.real_execution.target_manifest.v1","other":[1],"boundary_flags":{"RUNTIME_MUTATION":true}})",
       true},
      {"wrong type of a flag", R"({"boundary_flags":{"runtime_mutation":"yes"}})", false},
      {"trailing text", doc + " x", false},
      {"not an object", "[]", false},
  };
  for (const auto& c : cases) {
    // The case name becomes the file name, so names have to stay unique and valid as file names.
    const std::string path = t.write(std::string(c.name) + ".json", c.text);
    TargetManifest m;
    const jsonx::Error e = LoadManifest(path, m);
    // An error converts to true when something failed, hence the negation.
    EXPECT_EQ(!e, c.ok) << c.name << ": " << e.text();
  }
  TargetManifest m;
  // An upper-case flag name and an empty list are loaded together, to see what survives a round
  // trip through toJSON.
  ASSERT_FALSE(LoadManifest(t.write("flags.json", R"({"boundary_flags":{"RUNTIME_MUTATION":true},"rollback_plan":[]})"), m));
  EXPECT_TRUE(m.Boundary.RuntimeMutation);
  // The empty rollback plan stays [] while the lists that were not given become null, so the two
  // states remain distinct in the output.
  EXPECT_EQ(testsupport::compact(m.toJSON()),
            R"({"schema":"","manifest_id":"","contract_id":"","target_id":"","adapter_id":"","platform":"",)"
            R"("environment":"","scope":"","operator":"","change_ticket":"","target_ref":"","rollback_plan":[],)"
            R"("monitoring_plan":null,"post_execution_freeze_plan":null,"evidence_refs":null,"boundary_flags":{)"
            R"("public_exposure":false,"public_route_changed":false,"customer_system_access":false,)"
            R"("bridge_control_mode":false,"ai_direct_mutation":false,"automatic_admission":false,)"
            R"("source_to_runtime_movement":false,"ca_private_key_movement":false,"authority_key_export":false,)"
            R"("live_service_mutation":false,"runtime_mutation":true}})");
  EXPECT_TRUE(LoadManifest(t.at("missing.json"), m));
}

}  // namespace
