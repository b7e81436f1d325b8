/*
 * Exercises the shared map helpers directly and the verb routing through kezcli::Run. The tests
 * walk tables of cases and stream the case name or verb into the expectations, so a failure says
 * which row broke. Maps are compared as compact JSON text, which works because their keys come out
 * sorted: a new key changes the expected text at its sorted place, not at the end.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "internal/epf/epf.h"
#include "internal/jsonx/value.h"
#include "internal/kezcli/epf_front.h"
#include "internal/kezcli/kezcli.h"
#include "internal/kezcli/result.h"
#include "internal/testsupport/json_helpers.h"

using testsupport::compact;

namespace {

using jsonx::Value;

// The sorted start shared by the expected texts. It has no opening brace and ends in a comma, so
// each case puts "{" before it and its remaining keys after. A new frontier key that sorts before
// "public_exposure" belongs in here.
const char* const kFrontier =
    R"("can_execute":false,"customer_system_access":false,"frontier":"ONE_STEP_BEFORE_REAL_EXECUTION",)"
    R"("live_enforcement":false,)";

// The input claims the opposite of what the frontier states, which proves that the keys are
// overwritten and not merely filled in when absent. "zeta" shows that an unrelated key survives.
TEST(EpfFront, FrontierKeysOverride) {
  Value extension = Value::map();
  extension.set("status", "FAIL");
  extension.set("live_enforcement", true);
  extension.set("can_execute", true);
  extension.set("zeta", 1);
  // Taken before the helpers run, for the comparison at the end.
  const std::string before = compact(extension);

  struct Case {
    std::string name;
    Value got;
    std::string want;
  };
  // The first two rows share one input and differ in status: FAIL is kept by the plain frontier
  // and replaced by the pre-execution one. The last row starts from a null value and must yield
  // the frontier keys alone.
  const std::vector<Case> cases = {
      {"frontier over a map that claims execution", kezcli::withFrontier(extension),
       std::string("{") + kFrontier +
           R"("public_exposure":false,"runtime_mutation":false,"separate_execution_contract_required":true,)"
           R"("status":"FAIL","zeta":1})"},
      {"pre-execution frontier over a failed status", kezcli::withPreExecutionFrontier(extension),
       std::string("{") + kFrontier +
           R"("public_exposure":false,"real_execution_blocked":true,)"
           R"("required_future_phrase":"CEZACXU_MLU_SBM_HSNZ_BQAQODKSL_GLEWB_DG","runtime_mutation":false,)"
           R"("separate_execution_contract_required":true,"status":"BLOCKED_BEFORE_REAL_EXECUTION","zeta":1})"},
      {"frontier over nothing", kezcli::withFrontier(Value()),
       std::string("{") + kFrontier +
           R"("public_exposure":false,"runtime_mutation":false,"separate_execution_contract_required":true})"},
  };
  for (const auto& c : cases) EXPECT_EQ(compact(c.got), c.want) << c.name;
  EXPECT_EQ(compact(extension), before);  // the given map is left as it was
}

TEST(EpfFront, StructToGenericMap) {
  // A record with optional fields left empty: the command core's answer record.
  const Value result = kezcli::toJSON(kezcli::baseResult({}, {}, false));
  // Keys are added out of order on purpose, here and in the outer record, so sorted output can't
  // come from insertion order.
  Value nested = Value::object();
  nested.add("z", 1);
  nested.add("half", 1.5);
  // Too large for 32 bits but well below 2^53, so a double holds it exactly and it must print with
  // all its digits.
  nested.add("big", 12345678901LL);
  nested.add("list", Value::strings({"b", "a"}));
  Value ordered = Value::object();
  ordered.add("b", std::move(nested));
  ordered.add("a", Value::stringsOrNull({}));
  Value withNaN = Value::object();
  // The record itself is well formed; it's the encoding step that has to fail.
  withNaN.add("x", std::nan(""));

  struct Case {
    std::string name;
    Value record;
    std::string want;  // compact form of the map, or the single error key it must hold
  };
  const std::vector<Case> cases = {
      {"keys sorted at every depth, numbers in their shortest form", ordered,
       R"({"a":null,"b":{"big":12345678901,"half":1.5,"list":["b","a"],"z":1}})"},
      {"an unencodable number", withNaN, "marshal_error"},
      {"not an object", Value::strings({"x"}), "unmarshal_error"},
  };
  for (const auto& c : cases) {
    const Value m = kezcli::structToGenericMap(c.record);
    // Holds for the error maps as well, not just for converted records.
    EXPECT_TRUE(m.sortedKeys()) << c.name;
    // An opening brace marks a full expected text; anything else is the name of the error key.
    if (c.want.front() == '{') {
      EXPECT_EQ(compact(m), c.want) << c.name;
    } else {
      // ASSERT leaves the test at once, so members()[0] below is not read from an empty map.
      ASSERT_EQ(m.members().size(), 1u) << c.name;
      EXPECT_EQ(m.members()[0].key, c.want) << c.name;
      EXPECT_FALSE(m.members()[0].value.asString().empty()) << c.name;
    }
  }

  const Value m = kezcli::structToGenericMap(result);
  // Fields the encoder leaves out must be missing altogether, not present as null.
  for (const char* absent : {"domain", "verb", "resource", "next", "data", "global_flags", "positionals"})
    EXPECT_EQ(m.find(absent), nullptr) << absent;
  // Stops the test before the pointer is dereferenced on the next line.
  ASSERT_NE(m.find("command_family_count"), nullptr);
  EXPECT_EQ(m.find("command_family_count")->kind(), Value::Kind::Double);
  // The value is a double, yet it must print as 140 and not 140.0; the comma in the searched text
  // also rules out a longer number such as 1400.
  EXPECT_NE(compact(m).find(R"("command_family_count":140,)"), std::string::npos) << compact(m);
  // Written again, the record's keys come out sorted, nested records too.
  EXPECT_TRUE(compact(m).starts_with(
      R"({"blockers":[],"boundary_flags":{"ai_direct_mutation":false,"authority_key_export":false,)"))
      << compact(m);

  // A policy record keeps every field; its integers read back without a fraction.
  const Value policy = kezcli::structToGenericMap(epf::ReferencePolicies()[0].toJSON());
  EXPECT_NE(compact(policy).find(R"("approval":{"class":"operator-field-test","operator_required":true,"quorum":1,)"),
            std::string::npos)
      << compact(policy);
}

// Runs the verbs with no further words, so the ones that need a manifest or a rollback pack must
// report its lack through their status and still exit 0.
TEST(EpfFront, PendingVerbsRefuseAndViewsExitZero) {
  const std::string kFoundation = "TAVRIN_ERA1181_ERA1200_KEZ_EPF_FOUNDATION_CONTRACT.md";
  const std::string kGate = "TAVRIN_ERA1321_ERA1340_KEZ_EPF_REAL_EXECUTION_GATE_CONTRACT.md";
  const std::string kBlocked = "BLOCKED_BEFORE_REAL_EXECUTION";
  const std::string kNoManifest = "BLOCKED_TARGET_MANIFEST_MISSING";
  const std::string kPrivate = "KEZ_EPF_CONTROLLED_EXECUTION_PRIVATE_CONTRACT.md";
  const std::string kNoControlledManifest = "BLOCKED_CONTROLLED_MANIFEST_INVALID";
  const std::string kNoPack = "BLOCKED_ROLLBACK_PACK_INVALID";
  const std::string kNoTarget = "BLOCKED_TARGET_MANIFEST_INVALID";
  const std::string kCertContract = "KEZ_EPF_CERTIFIED_ENFORCEMENT_ADAPTER_CONTRACT.md";
  const std::string kTargetSchema = "schemas/kez/epf/certified_enforcement_target_manifest.schema.json";
  const std::string kAdapterSchema = "schemas/kez/epf/certified_enforcement_adapter_manifest.schema.json";
  struct Case {
    std::string verb;
    int code;
    std::string status;
    // The default serves rows that list three values: they expect the foundation contract as the
    // last reference, with nothing appended after it.
    std::vector<std::string> refsAfterRouter = {"TAVRIN_ERA1181_ERA1200_KEZ_EPF_FOUNDATION_CONTRACT.md"};
  };
  // "list", "Status" and the empty verb have no branch of their own and pin the PLAN_ONLY
  // fallback, "Status" also the case-sensitive match.
  const std::vector<Case> cases = {
      {"status", 0, "PASS"},          {"closeout", 0, "PASS"},      {"profiles", 0, "PASS"},
      {"inventory", 0, "PASS"},       {"simulate", 0, "PASS"},      {"recommend", 0, "PASS"},
      {"passport", 0, "PASS"},        {"approval", 0, "PASS"},      {"list", 0, "PLAN_ONLY"},
      {"Status", 0, "PLAN_ONLY"},     {"", 0, "PLAN_ONLY"},         {"extension", 0, "PASS"},
      {"adapters", 0, "PASS"},        {"conformance", 0, "PASS"},   {"gate", 0, "PASS"},
      {"final-gate", 0, kBlocked},    {"preexecution", 0, kBlocked}, {"approval-packet", 0, kBlocked},
      {"policy", 0, "PASS"},
      {"real-execution", 0, kNoManifest, {kFoundation, kGate}},
      {"real-execution-gate", 0, kNoManifest, {kFoundation, kGate}},
      {"real-execution-packet", 0, kNoManifest, {kFoundation, kGate}},
      {"controlled-execution", 0, kNoControlledManifest,
       {kFoundation, kPrivate, "schemas/kez/epf/controlled_execution_manifest.schema.json"}},
      {"controlled-rollback", 0, kNoPack, {kFoundation, kPrivate}},
      {"adapter-sign-target", 0, kNoTarget, {kFoundation, kCertContract, kTargetSchema}},
      {"sign-target", 0, kNoTarget, {kFoundation, kCertContract, kTargetSchema}},
      {"adapter-certify", 0, kNoTarget, {kFoundation, kCertContract, kAdapterSchema, kTargetSchema}},
      {"certify-adapter", 0, kNoTarget, {kFoundation, kCertContract, kAdapterSchema, kTargetSchema}},
      {"certified-adapter", 0, kNoTarget, {kFoundation, kCertContract, kAdapterSchema, kTargetSchema}},
  };
  for (const auto& c : cases) {
    const kezcli::Answer a = kezcli::Run({"epf", c.verb});
    EXPECT_EQ(a.code, c.code) << c.verb;
    EXPECT_EQ(a.result.Status, c.status) << c.verb;
    const auto& refs = a.result.EvidenceRefs;
    // Guards the iterator arithmetic below, which would step before begin() if there were fewer
    // references than expected.
    ASSERT_GE(refs.size(), c.refsAfterRouter.size()) << c.verb;
    // Compares just the tail, since the router may have put references of its own in front. For
    // "real-execution" that is the last two entries, in order.
    EXPECT_EQ(std::vector<std::string>(refs.end() - static_cast<std::ptrdiff_t>(c.refsAfterRouter.size()), refs.end()),
              c.refsAfterRouter)
        << c.verb;
    if (c.code == 1) {
      EXPECT_EQ(a.result.Blockers, std::vector<std::string>{"not_implemented_yet"}) << c.verb;
      EXPECT_TRUE(a.result.Data.isNull()) << c.verb;
    } else {
      // The four statuses for a missing or invalid input. kBlocked is left out on purpose:
      // "final-gate" and its like are blocked by status yet must list no blockers.
      const bool refused =
          c.status == kNoManifest || c.status == kNoControlledManifest || c.status == kNoPack || c.status == kNoTarget;
      EXPECT_EQ(a.result.Blockers.empty(), !refused) << c.verb;
      EXPECT_TRUE(a.result.Data.sortedKeys()) << c.verb;
    }
  }
}

}  // namespace
