/*
 * Tests the built-in records, their independence from the adapters they come from, and the rules
 * that judge them. The status test fixes a time and checks the verdict, counts and size of the
 * map. The broken-record test changes a default-built Records value, then expects exact findings
 * from Validate and FAIL from Status. Indexes into the built-in lists decide which ids appear in
 * the findings.
 */
#include <gtest/gtest.h>

#include "internal/epfpreexecution/epfpreexecution.h"
#include "internal/testsupport/json_helpers.h"

namespace {

using namespace epfpreexecution;
using Words = std::vector<std::string>;

TEST(EpfPreExecution, StatusIsBlockedByConstruction) {
  timeutil::Time t;
  // 01:30 at -03:00 is 04:30 UTC on the same day, which is the form expected in created_utc.
  ASSERT_FALSE(timeutil::parseRFC3339("2026-05-01T01:30:00-03:00", t));
  const jsonx::Value s = Status(t);
  EXPECT_EQ(s.getString("status"), "BLOCKED_BEFORE_REAL_EXECUTION");
  EXPECT_EQ(s.getString("created_utc"), "2026-05-01T04:30:00Z");
  EXPECT_EQ(testsupport::compact(*s.find("findings")), "null");
  EXPECT_EQ(testsupport::compact(*s.find("adapter_readiness_count")), "8");
  EXPECT_EQ(testsupport::compact(*s.find("approval_packet_count")), "5");
  // Eleven named entries and nine boundary flags make 20, so adding a key to Status means changing
  // this number.
  EXPECT_EQ(s.members().size(), 20u);
  EXPECT_EQ(s.find("final_gate")->getString("status"), "BLOCKED_BEFORE_REAL_EXECUTION");
}

TEST(EpfPreExecution, ReadinessRecordsExtendACopyOfTheAdapterEvidence) {
  const auto adapters = epfextension::OfficialChannelAdapters();
  const auto records = AdapterReadiness(adapters);
  ASSERT_EQ(records.size(), 8u);
  for (std::size_t i = 0; i < records.size(); ++i) {
    // Matching by index also proves that the records keep the adapters' order.
    EXPECT_EQ(records[i].ID, "ready-" + adapters[i].ID);
    EXPECT_EQ(records[i].RequiredEvidence,
              (Words{"adapter_contract", "approved_scope", "simulation_result", "operator_note", "target_manifest",
                     "rollback_plan", "monitoring_plan", "final_operator_phrase"}));
    // The source still has 4 entries although the record has 8, so the additions went to a copy.
    EXPECT_EQ(adapters[i].RequiredEvidence.size(), 4u);
  }
  // Two calls share no list.
  auto first = ApprovalPackets();
  first[0].RollbackSteps.clear();
  EXPECT_EQ(ApprovalPackets()[0].RollbackSteps.size(), 4u);
}

TEST(EpfPreExecution, ValidateFindsBrokenRecords) {
  struct Case {
    const char* name;
    void (*breakIt)(Records&);
    Words want;
  };
  const std::vector<Case> cases = {
      {"readiness that contacts a target with too little evidence",
       [](Records& r) {
         r.readiness[0].LiveTargetContact = true;
         // Three entries are one below the minimum of four.
         r.readiness[0].RequiredEvidence.resize(3);
       },
       {"readiness_boundary_violation:ready-adapter-windows-mdm-official-v1",
        "readiness_evidence_missing:ready-adapter-windows-mdm-official-v1"}},
      {"packet authorised, phrase lower-cased, no monitoring",
       [](Records& r) {
         r.packets[4].ExecutionAuthorized = true;
         // Same letters in lower case: the comparison must reject it, as letter case counts.
         r.packets[4].RequiredFuturePhrase = "cezacxu_mlu_sbm_hsnz_bqaqodksl_glewb_dg";
         r.packets[4].MonitoringPlan.clear();
       },
       {"approval_packet_executable:packet-security-tool-controlled-v1",
        "approval_packet_future_phrase_missing:packet-security-tool-controlled-v1",
        "approval_packet_operational_plan_missing:packet-security-tool-controlled-v1"}},
      {"final gate without a separate contract",
       [](Records& r) { r.finalGate.SeparateExecutionContractRequired = false; },
       {"final_gate_boundary_violation:gate-epf-real-execution-final-pre-go-v1"}},
  };
  for (const auto& c : cases) {
    Records records;
    c.breakIt(records);
    // The whole list is compared, so an extra finding or a different order fails as well.
    EXPECT_EQ(Validate(records), c.want) << c.name;
    // The zero time makes Status read the clock, which is harmless because only the verdict is
    // checked.
    EXPECT_EQ(Status(timeutil::Time{}, records).getString("status"), "FAIL") << c.name;
  }
}

}  // namespace
