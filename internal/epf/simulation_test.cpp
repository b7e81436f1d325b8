/*
 * Checks how a policy is judged, from the list of findings through the decision to the digests
 * derived from it. Most tests take a fresh reference policy, change one or two fields and compare
 * the outcome with a table. The validation table settles which texts count as blank, equal or
 * prohibited, and the decision table builds on those findings. The digest tests then pin the exact
 * hashed text, so they fail on a change of field order or escaping that the other tables would
 * miss.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "internal/epf/epf.h"
#include "internal/jsonx/value.h"
#include "internal/platform/hashing.h"

namespace {

using Strings = std::vector<std::string>;

// Leaves escapeHTML at its default, unlike stableHash, so its text is for reading records and not
// for rebuilding a digest.
std::string compact(const jsonx::Value& v) {
  jsonx::EncodeOptions o;
  o.indent = "";
  o.finalNewline = false;
  return jsonx::encodeOrDie(v, o);
}

// Returns a copy that a test may change freely. An unknown id marks the test as failed but does
// not stop it, so the caller goes on with an empty policy.
epf::PolicyObject reference(std::string_view id) {
  for (auto& p : epf::ReferencePolicies())
    if (p.PolicyID == id) return p;
  ADD_FAILURE() << "no reference policy " << id;
  return {};
}

// Ids of the four reference policies. The unix one belongs to the vault profile and has no
// mutating rules, which makes it the base for vault and observe cases.
const char* const kSolmetric = "policy-solmetric-field-usb-managed-v1";
const char* const kLinux = "policy-linux-service-hardening-managed-v1";
const char* const kUnix = "policy-unix-sudoers-audit-vault-v1";
const char* const kSolaris = "policy-solaris-smf-audit-managed-v1";

// The resource is a fixed "r", because validation does not look at it.
epf::PolicyRule rule(std::string domain, std::string action, std::string effect, bool mutating, bool approval) {
  return epf::PolicyRule{std::move(domain), std::move(action), std::move(effect), "r", mutating, approval};
}

// Rows start from a valid policy, as the first four confirm with no findings, so what a row
// reports comes from its own change.
TEST(EpfValidate, FindingsTable) {
  struct Case {
    std::string name;
    std::string base;
    // Applied to the row's own copy of the base policy, so no row affects the next.
    std::function<void(epf::PolicyObject&)> change;
    Strings want;
  };
  // The blank cases follow from trimming the joined key: " MFA" and "Bypass" become "mfa.bypass",
  // but "mfa " and "bypass" become "mfa .bypass", which is not on the prohibited list.
  const std::vector<Case> cases = {
      {"reference solmetric", kSolmetric, [](auto&) {}, {}},
      {"reference linux", kLinux, [](auto&) {}, {}},
      {"reference unix", kUnix, [](auto&) {}, {}},
      {"reference solaris", kSolaris, [](auto&) {}, {}},
      {"MFA and Bypass behind a leading blank", kSolmetric,
       [](auto& p) { p.Rules.push_back(rule(" MFA", "Bypass", "deny", false, false)); },
       {"prohibited_action:mfa.bypass"}},
      {"action with a trailing blank", kSolmetric,
       [](auto& p) { p.Rules.push_back(rule("Credential", "DUMP\t", "deny", false, false)); },
       {"prohibited_action:credential.dump"}},
      {"blank kept before the point", kSolmetric,
       [](auto& p) { p.Rules.push_back(rule("mfa ", "bypass", "deny", false, false)); }, {}},
      {"blank kept after the point", kSolmetric,
       [](auto& p) { p.Rules.push_back(rule("mfa", " bypass", "deny", false, false)); }, {}},
      {"vault policy with a mutating ALLOW rule and no approval", kUnix,
       [](auto& p) { p.Rules.push_back(rule("usb", "Mount", "ALLOW", true, false)); },
       {"mutating_rule_without_approval:usb.mount", "vault_profile_mutation_requested:usb.mount"}},
      {"vault policy with an approved mutating allow rule", kUnix,
       [](auto& p) { p.Rules.push_back(rule("usb", "mount", "Allow", true, true)); },
       {"vault_profile_mutation_requested:usb.mount"}},
      {"vault policy with a mutating deny rule", kUnix,
       [](auto& p) { p.Rules.push_back(rule("usb", "mount", "deny", true, true)); }, {}},
      {"managed policy with a mutating ALLOW rule", kLinux,
       [](auto& p) { p.Rules.push_back(rule("usb", "mount", "ALLOW", true, false)); },
       {"mutating_rule_without_approval:usb.mount"}},
      {"profile compared exactly", kUnix,
       [](auto& p) {
         // "Vault" is neither a known profile nor equal to "vault", so the mutating allow rule
         // brings no vault finding. It is approved as well, which leaves the unknown profile as
         // the single result.
         p.Profile = "Vault";
         p.Rules.push_back(rule("usb", "mount", "allow", true, true));
       },
       {"profile_unknown:Vault"}},
      {"one prohibited, mutating rule in a vault", kUnix,
       [](auto& p) { p.Rules.push_back(rule("runtime", "mutate", "allow", true, false)); },
       {"mutating_rule_without_approval:runtime.mutate", "prohibited_action:runtime.mutate",
        "vault_profile_mutation_requested:runtime.mutate"}},
      {"duplicates kept in sorted order", kSolmetric,
       [](auto& p) {
         // "EDR" is lowered to the same key as "edr", so that finding appears twice. The dlp rule
         // is added second but sorts first.
         p.Rules.push_back(rule("edr", "disable", "deny", false, false));
         p.Rules.push_back(rule("dlp", "disable", "deny", false, false));
         p.Rules.push_back(rule("EDR", "disable", "deny", false, false));
       },
       {"prohibited_action:dlp.disable", "prohibited_action:edr.disable", "prohibited_action:edr.disable"}},
      {"expiry behind a leading blank", kSolmetric, [](auto& p) { p.ExpiresUTC = " 2026-07-05T00:00:00Z"; },
       {"expiry_invalid"}},
      {"expiry not a time", kSolmetric, [](auto& p) { p.ExpiresUTC = "2026-07-05"; }, {"expiry_invalid"}},
      {"expiry with an offset", kSolmetric, [](auto& p) { p.ExpiresUTC = "2026-07-05T02:00:00+02:00"; }, {}},
      {"empty expiry", kSolmetric, [](auto& p) { p.ExpiresUTC = ""; }, {"expiry_missing"}},
      {"blank expiry", kSolmetric, [](auto& p) { p.ExpiresUTC = " \t"; }, {"expiry_missing"}},
      {"ticket without an approval class", kSolmetric, [](auto& p) { p.Approval.Class = "  "; },
       {"approval_class_missing"}},
      {"no ticket, no approval class needed", kUnix, [](auto& p) { p.Approval.Class = ""; }, {}},
      {"blank rollback strategy", kLinux, [](auto& p) { p.Rollback.Strategy = " "; }, {"rollback_plan_missing"}},
      {"rollback not required", kLinux, [](auto& p) { p.Rollback.Required = false; }, {"rollback_plan_missing"}},
      {"blank policy id and empty profile", kLinux,
       [](auto& p) {
         // A tab and a blank count as a missing id, while the empty profile leaves nothing after
         // the colon of its finding.
         p.PolicyID = "\t ";
         p.Profile = "";
       },
       {"policy_id_missing", "profile_unknown:"}},
      {"profile with a trailing blank", kLinux, [](auto& p) { p.Profile = "managed "; },
       {"profile_unknown:managed "}},
      {"an empty policy", kLinux, [](auto& p) { p = epf::PolicyObject{}; },
       {"evidence_plan_missing", "expiry_missing", "operator_approval_missing", "policy_id_missing",
        "profile_unknown:", "rollback_plan_missing", "rules_missing", "target_selectors_missing"}},
  };
  // The whole list is compared, so an extra finding, a missing one or a wrong order fails the row.
  for (const auto& c : cases) {
    epf::PolicyObject p = reference(c.base);
    c.change(p);
    EXPECT_EQ(epf::ValidatePolicy(p), c.want) << c.name;
  }
}

// Covers the three outcomes: a valid mutating policy waits for approval, a valid observing one is
// allowed, and a policy with findings is denied whether or not it mutates.
TEST(EpfSimulate, DecisionTable) {
  struct Case {
    std::string name;
    std::string base;
    std::function<void(epf::PolicyObject&)> change;
    std::string status, decision, nextState;
    // Kept apart from the decision because they can vary on their own: a quorum of 2 sets
    // requiresQuorum on the observing policy and leaves its decision unchanged.
    bool wouldMutate, requiresApproval, requiresQuorum;
  };
  // The denied rows show that denial does not reset the approval flag. Without operator approval
  // the unix policy reports false, and one added rule that needs approval turns it to true.
  const std::vector<Case> cases = {
      {"solmetric", kSolmetric, [](auto&) {}, "PASS", "REQUIRE_APPROVAL", "PENDING_APPROVAL", true, true, false},
      {"linux", kLinux, [](auto&) {}, "PASS", "REQUIRE_APPROVAL", "PENDING_APPROVAL", true, true, false},
      {"unix", kUnix, [](auto&) {}, "PASS", "ALLOW_OBSERVE", "OBSERVED", false, false, false},
      {"solaris", kSolaris, [](auto&) {}, "PASS", "REQUIRE_APPROVAL", "PENDING_APPROVAL", true, true, false},
      {"quorum of two", kUnix, [](auto& p) { p.Approval.Quorum = 2; }, "PASS", "ALLOW_OBSERVE", "OBSERVED", false,
       false, true},
      {"denied observer without approval", kUnix, [](auto& p) { p.Approval.OperatorRequired = false; }, "DENY",
       "DENY", "POLICY_FAILED", false, false, false},
      {"denied observer with a rule needing approval", kUnix,
       [](auto& p) {
         // Dropping operator approval causes the denial, so the added rule is the sole source of
         // requiresApproval here.
         p.Approval.OperatorRequired = false;
         p.Rules.push_back(rule("audit", "read", "allow", false, true));
       },
       "DENY", "DENY", "POLICY_FAILED", false, true, false},
      {"denied mutating policy", kLinux, [](auto& p) { p.ExpiresUTC = ""; }, "DENY", "DENY", "POLICY_FAILED", true,
       true, false},
  };
  // Besides the table values, checks what must hold for all rows: nothing is enforced, and id and
  // profile are carried over from the changed policy.
  for (const auto& c : cases) {
    epf::PolicyObject p = reference(c.base);
    c.change(p);
    const epf::SimulationResult r = epf::SimulatePolicy(p);
    EXPECT_EQ(r.Status, c.status) << c.name;
    EXPECT_EQ(r.Decision, c.decision) << c.name;
    EXPECT_EQ(r.NextState, c.nextState) << c.name;
    EXPECT_EQ(r.WouldMutate, c.wouldMutate) << c.name;
    EXPECT_EQ(r.RequiresApproval, c.requiresApproval) << c.name;
    EXPECT_EQ(r.RequiresQuorum, c.requiresQuorum) << c.name;
    EXPECT_FALSE(r.EnforcementPerformed) << c.name;
    EXPECT_EQ(r.PolicyID, p.PolicyID) << c.name;
    EXPECT_EQ(r.Profile, p.Profile) << c.name;
    // Validates the same policy again, so the simulation must report exactly these findings, in
    // this order. Denied actions repeat them for a denied policy and are empty otherwise.
    const Strings findings = epf::ValidatePolicy(p);
    EXPECT_EQ(r.Findings, findings) << c.name;
    EXPECT_EQ(r.DeniedActions, c.status == "DENY" ? findings : Strings{}) << c.name;
  }
}

// The digests below were worked out by hand: the record's compact JSON written out in full
// (fields in record order, "<" ">" "&" escaped, digest field empty) and hashed with sha256sum.
TEST(EpfDigests, ReferencePoliciesPinned) {
  struct Case {
    std::string policy, simulationHash, passportID, recommendationID;
  };
  const std::vector<Case> cases = {
      {kSolmetric, "79bd3476e4f5a594dd31c486026260b802b5b948031942d46e60385e17f8ce1e", "wap-3940df7438cdfaf9",
       "rec-d34b489094aeace0"},
      {kLinux, "93ce2713d52b7127f40c8d3dec65460dddd953345760181ee878d7b0cdc4d799", "wap-a440aa3248d29c37",
       "rec-ad117db1c928d687"},
      {kUnix, "38fb1fccafa5ea7bf28c0cafd995811c03630b5d39e9973ea28992cf00982476", "wap-329d257e51f1027a",
       "rec-687d820108ecb4a8"},
      {kSolaris, "f2c51ee6cdebd2bb3579180660a64a02722d1d36ab6a2a23a806c87c100a1822", "wap-8d3cc66d0abaff5a",
       "rec-acd26647c7e1d737"},
  };
  // Three different inputs are pinned for each policy: the full simulation record, the policy id
  // alone, and the policy id joined with the default model profiles.
  for (const auto& c : cases) {
    const epf::PolicyObject p = reference(c.policy);
    EXPECT_EQ(epf::SimulatePolicy(p).SimulationHash, c.simulationHash) << c.policy;
    EXPECT_EQ(epf::PassportFor(p).PassportID, c.passportID) << c.policy;
    EXPECT_EQ(epf::RecommendationFor({}, p).RecommendationID, c.recommendationID) << c.policy;
  }
  // The full hashes also fix the constant texts of these records, such as the required signatures
  // and the advice, which the shortened ids do not cover.
  EXPECT_EQ(epf::PassportFor(reference(kSolmetric)).PassportHash,
            "e8b15c4dda67ffce2ccf8252c2204435f55899744c6d47cecc54b5946b51f3b7");
  EXPECT_EQ(epf::RecommendationFor({}, reference(kUnix)).RecommendationHash,
            "66f8661ec94e5e29135406987863d1d79146170532ef8af86aa9f95288460b9b");
  EXPECT_EQ(epf::RecommendationFor({}, reference(kSolmetric)).RecommendationHash,
            "3a4efbd3fb547e62c42e9b6f15fe21386bf08e1dd3c8a8615acc98ba951d5605");

  // A denied record: findings as a list, and the markup characters escaped before hashing.
  epf::PolicyObject denied = reference(kSolmetric);
  // An unknown profile is the one finding here, yet its markup reaches the hashed text three
  // times: in the profile, in denied_actions and in findings.
  denied.Profile = "<x&>";
  EXPECT_EQ(epf::SimulatePolicy(denied).SimulationHash,
            "c71f83350090b2c4f644bd54dc1b0f2bc08a0801d392c1048c7f1560d037d139");
}

// Uses a valid policy, because only without findings do null and the empty list stand side by side
// in the record.
TEST(EpfSimulate, RecordFormNullFindingsEmptyDenials) {
  const epf::SimulationResult valid = epf::SimulatePolicy(reference(kUnix));
  const std::string text = compact(valid.toJSON());
  EXPECT_NE(text.find(R"("next_state":"OBSERVED","denied_actions":[],"findings":null,"boundary_flags":{)"),
            std::string::npos)
      << text;
  // Pins the end of the boundary flags and the start of what follows, so a flag added after
  // enforcement_performed would fail here.
  EXPECT_NE(text.find(R"("runtime_mutation":false,"enforcement_performed":false},"evidence_refs":[)"),
            std::string::npos)
      << text;
  // The hash must be the last field and equal the value pinned for the unix policy above.
  EXPECT_TRUE(
      text.ends_with(R"(,"simulation_hash":"38fb1fccafa5ea7bf28c0cafd995811c03630b5d39e9973ea28992cf00982476"})"))
      << text;

  // The digest covers the record with its digest field still empty.
  epf::SimulationResult blankHash = valid;
  // Clearing the field restores the state in which the digest was taken. Anyone checking a stored
  // result must do the same before hashing.
  blankHash.SimulationHash.clear();
  EXPECT_EQ(epf::stableHash(blankHash.toJSON()), valid.SimulationHash);
}

// Compares a valid and a denied policy, with default and given profiles. Only the advice follows
// the verdict; status, execution and approval flags are the same in all rows.
TEST(EpfRecommend, EnvelopeForPassAndDeny) {
  epf::PolicyObject denied = reference(kLinux);
  // The rule neither mutates nor needs approval, so the prohibited key bridge.control is the one
  // reason for denial.
  denied.Rules.push_back(rule("bridge", "control", "allow", false, false));
  struct Case {
    std::string name;
    epf::PolicyObject policy;
    Strings profiles;
    Strings wantProfiles;
    std::string recommendation;
  };
  // Repeats the built-in names on purpose, so a change to the defaults must be made here too. The
  // pinned recommendation ids depend on them as well.
  const Strings defaults = {"orrin-5-governed-profile", "vessik-5-governed-profile"};
  const std::vector<Case> cases = {
      {"valid, default profiles", reference(kLinux), {}, defaults,
       "stage for operator review after evidence and rollback verification"},
      {"denied, default profiles", denied, {}, defaults, "deny until findings are resolved"},
      {"denied, given profile", denied, {"m1"}, {"m1"}, "deny until findings are resolved"},
  };
  // WouldMutate is false even for the linux policy, whose simulation reports true: the flag speaks
  // for the envelope, not for the policy.
  for (const auto& c : cases) {
    const epf::AIRecommendationEnvelope e = epf::RecommendationFor(c.profiles, c.policy);
    EXPECT_EQ(e.Status, "PASS") << c.name;
    EXPECT_EQ(e.ModelProfiles, c.wantProfiles) << c.name;
    EXPECT_EQ(e.Recommendation, c.recommendation) << c.name;
    EXPECT_FALSE(e.CanExecute) << c.name;
    EXPECT_FALSE(e.WouldMutate) << c.name;
    EXPECT_TRUE(e.RequiresOperatorApproval) << c.name;
  }
  // The identifier names the policy and the profiles it was made for.
  EXPECT_EQ(epf::RecommendationFor({"m1"}, denied).RecommendationID,
            "rec-" + epf::stableHash(std::string_view(denied.PolicyID + ":m1")).substr(0, 16));
  // The hashed texts end in ":m1" and ":m1,m2", so adding a profile must give a different id.
  EXPECT_NE(epf::RecommendationFor({"m1"}, denied).RecommendationID,
            epf::RecommendationFor({"m1", "m2"}, denied).RecommendationID);
}

// Gives the unix policy the id of another one, so rules, profile and approval differ between the
// two while the id is equal.
TEST(EpfPassport, IdentifierFollowsThePolicyIdOnly) {
  epf::PolicyObject other = reference(kUnix);
  other.PolicyID = kSolmetric;
  other.ExpiresUTC = "2030-01-01T00:00:00Z";
  const epf::WorkAuthorizationPassport a = epf::PassportFor(reference(kSolmetric));
  // The id and the expiry are the two values a passport takes from its policy. With equal ids, the
  // different hash below can come only from the expiry.
  const epf::WorkAuthorizationPassport b = epf::PassportFor(other);
  EXPECT_EQ(a.PassportID, b.PassportID);
  EXPECT_EQ(b.ExpiresUTC, "2030-01-01T00:00:00Z");
  EXPECT_NE(a.PassportHash, b.PassportHash);  // the expiry is part of the record
  EXPECT_EQ(a.Status, "DRAFT_NOT_EXECUTABLE");
  EXPECT_EQ(a.AllowedState, "APPROVED");
  // Joined with "or", so a single flag set to true fails the check.
  EXPECT_FALSE(a.ExecutionAuthorized || a.PublicRouteAllowed || a.RuntimeMutation);
}

// Compares stableHash with the plain SHA-256 of a text written out by hand, which shows the exact
// bytes that go into a digest.
TEST(EpfStableHash, TextsAndRecords) {
  struct Case {
    std::string name;
    jsonx::Value value;
    std::string hashedText;  // what the digest must cover
  };
  // The keys are set as b, then a, but expected as a, then b, which shows that a map does not keep
  // insertion order.
  jsonx::Value unsorted = jsonx::Value::map();
  unsorted.set("b", 1);
  unsorted.set("a", "<&>");
  // Adds b before a as well, and here that order must survive. The empty list passed to
  // stringsOrNull must come out as null.
  jsonx::Value ordered = jsonx::Value::object();
  ordered.add("b", 1);
  ordered.add("a", jsonx::Value::stringsOrNull({}));
  // NaN has no JSON form, so encoding fails and the digest is that of zero bytes; a partly written
  // text must not leak into it.
  const std::vector<Case> cases = {
      {"map keys sorted, markup escaped", unsorted, R"({"a":"\u003c\u0026\u003e","b":1})"},
      {"record fields in order, absent list as null", ordered, R"({"b":1,"a":null})"},
      {"unencodable value hashes the empty input", jsonx::Value(std::nan("")), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(epf::stableHash(c.value), platform::sha256Hex(c.hashedText)) << c.name;
  }
  // A text is hashed as its bytes, not as a quoted JSON string.
  EXPECT_EQ(epf::stableHash(std::string_view("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
