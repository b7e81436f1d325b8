/*
 * Pins the exact finding words that the manifest validators return and what the two loaders accept
 * or refuse. The rule tests start from a manifest that yields no finding, change a few of its
 * fields and compare the whole sorted list, so a missing, additional or misplaced word fails the
 * case. The adapter cases share one fixed run time, because a date inside a gated value is judged
 * against it. The loading test writes small JSON texts to a temporary directory and checks either
 * the error text or the decoded fields.
 */
#include "internal/epfenforcementcert/manifests.h"

#include <gtest/gtest.h>

#include "internal/epfenforcementcert/adapter_findings_fixture.h"

#include "internal/testsupport/json_helpers.h"
#include "internal/textutil/textutil.h"
#include "internal/testsupport/testsupport.h"

namespace {

namespace ec = epfenforcementcert;
using Words = std::vector<std::string>;

// Sixteen digits repeated four times make the 64 the gate wants. Cases derive bad digests from it:
// substr(1) leaves 63, an appended "0" makes 65, and "g" before substr(1) keeps 64 so that the
// letter alone is wrong.
const std::string kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// Expected in front of the matching "_invalid" word, because findings are sorted and "expected"
// comes before "invalid". A non-blank digest in the wrong form draws both; a blank one does not
// draw this hint.
const char* const kBinaryForm = "adapter_binary_sha256_expected:64 hexadecimal digits without a prefix";
const char* const kSBOMForm = "adapter_sbom_sha256_expected:64 hexadecimal digits without a prefix";

// The run's own time in these tests.
const timeutil::Time kNow = [] {
  // An Error converts to true when it holds a failure, so EXPECT_FALSE means the text parsed.
  // Cases depend on this instant: 2026-12-01 lies before it and is read as a date, while
  // 2027-01-01T00:00:01Z is one second after it and is refused.
  timeutil::Time t;
  EXPECT_FALSE(timeutil::parseRFC3339("2027-01-01T00:00:00Z", t));
  return t;
}();

// The baseline must yield no finding at all, as the "valid" case checks; otherwise every list
// expected below would need the surplus word. It is returned by value, so a case can change its
// copy without touching the next one.
ec::AdapterManifest validAdapter() {
  ec::AdapterManifest a;
  a.Schema = ec::kAdapterSchema;
  // This id selects a certified profile whose platform is "linux", so Platform below has to match
  // it byte for byte. AdapterRules also tests for this same text to decide whether a profile must
  // come back.
  a.AdapterID = "adapter-linux-ssh-systemd-official-v1";
  a.DisplayName = "Linux adapter";
  a.Platform = "linux";
  a.OfficialChannel = "ssh";
  a.SafetyClass = "CERTIFIED_CONTROL";
  a.SupportedProtocolVersion = "1";
  // A size has to be set: the default of 0 draws adapter_max_frame_size_invalid.
  a.MaxFrameSize = 65536;
  a.BinarySHA256 = kDigest;
  a.SBOMSHA256 = kDigest;
  a.SignatureStatus = "VERIFIED";
  // validTarget requests "policy.apply", so that entry has to stay here in the same letter case or
  // the target cases gain requested_capability_not_declared.
  a.Capabilities = Words{"policy.apply", "policy.read"};
  a.RevocationState = "NOT_REVOKED";
  a.AdmissionState = "ADMITTED";
  a.DenialBehavior = "FAIL_CLOSED";
  a.SecretLoggingProof = "PASS";
  a.CredentialRefBehavior = "CREDENTIAL_REF_ONLY";
  // Boundary keeps its defaults, all false, since one true flag adds an unsafe_boundary finding.
  return a;
}

// Built to agree with validAdapter: the adapter id and platform are equal and the requested
// capability is one the adapter lists. Signature stays empty and validateTarget still returns no
// finding, because the signature is checked separately by verifyTargetSignature.
ec::TargetManifest validTarget() {
  ec::TargetManifest t;
  t.Schema = ec::kTargetSchema;
  t.ManifestID = "m1";
  t.ContractID = "c1";
  t.AdapterID = "adapter-linux-ssh-systemd-official-v1";
  t.TargetID = "t1";
  t.TargetRef = "host-1";
  t.Platform = "linux";
  t.Environment = "lab";
  t.Scope = "one host";
  t.Operator = "op";
  t.ChangeTicket = "CHG-1";
  t.RequestedCapability = "policy.apply";
  t.PolicyIntentID = "intent-1";
  t.RollbackOwner = "owner";
  t.RollbackPlan = Words{"restore"};
  // Positional, in member order: owner, duration, signals, rollback triggers. "15m" sits exactly
  // on the lower limit, so a limit raised by one second would break the "valid" case.
  t.Monitor = {"watcher", "15m", Words{"errors"}, Words{"error rate"}};
  // The last value is SHA256Required; left false it draws
  // post_state_freeze_sha256_required_missing.
  t.PostState = {"freezer", Words{"state.json"}, true};
  t.EvidenceRefs = Words{"ticket"};
  return t;
}

TEST(EnforcementManifests, EmptyAdapterObject) {
  testsupport::TempDir t;
  ec::AdapterManifest a;
  // An empty object loads without error: the loader does not demand any key, and absence becomes
  // findings in the validator.
  ASSERT_FALSE(ec::LoadAdapterManifest(t.write("a.json", "{}"), a));
  std::optional<ec::CertifiedAdapterProfile> p;
  // A field can draw two words, one for being missing and one for failing its rule, as
  // binary_sha256 does. The empty schema draws only the missing word, whereas the single space in
  // AdapterRules also draws adapter_schema_mismatch. The profile word ends at its colon because
  // the adapter id appended to it is empty.
  EXPECT_EQ(ec::validateAdapter(a, p, kNow),
            (Words{"adapter_binary_sha256_invalid", "adapter_capabilities_missing",
                   "adapter_credential_ref_behavior_invalid", "adapter_denial_behavior_not_fail_closed",
                   "adapter_max_frame_size_invalid", "adapter_missing_field:adapter_id",
                   "adapter_missing_field:admission_state", "adapter_missing_field:binary_sha256",
                   "adapter_missing_field:credential_ref_behavior", "adapter_missing_field:denial_behavior",
                   "adapter_missing_field:display_name", "adapter_missing_field:official_channel",
                   "adapter_missing_field:platform", "adapter_missing_field:revocation_state",
                   "adapter_missing_field:safety_class", "adapter_missing_field:sbom_sha256",
                   "adapter_missing_field:schema", "adapter_missing_field:secret_logging_proof",
                   "adapter_missing_field:signature_status", "adapter_missing_field:supported_protocol_version",
                   "adapter_profile_not_supported:", "adapter_safety_class_not_certified",
                   "adapter_sbom_sha256_invalid", "adapter_secret_logging_proof_missing",
                   "adapter_signature_not_verified"}));
  // Without a profile there is no platform to compare with, which is why the list above holds no
  // adapter_platform word.
  EXPECT_FALSE(p);
}

TEST(EnforcementManifests, AdapterRules) {
  struct Case {
    const char* name;
    // Edits a fresh valid adapter in place, so want lists just what the edit causes.
    std::function<void(ec::AdapterManifest&)> change;
    Words want;
  };
  // Each expected list is complete and already in sorted order; a new rule that touches one of
  // these values has to add its word at the sorted position.
  const std::vector<Case> cases = {
      {"valid", [](ec::AdapterManifest&) {}, {}},
      {"words inside longer texts, in any case",
       [](ec::AdapterManifest& a) {
         a.SafetyClass = "certified";
         a.SignatureStatus = "Signature Verified by vendor";
         a.SecretLoggingProof = "pass";
         // Letter case is ignored for this field but blanks are not trimmed: the next case fails
         // on a single leading space.
         a.DenialBehavior = "fail_closed";
       },
       {}},
      {"a denial behaviour with a leading space", [](ec::AdapterManifest& a) { a.DenialBehavior = " FAIL_CLOSED"; },
       {"adapter_denial_behavior_expected:FAIL_CLOSED", "adapter_denial_behavior_not_fail_closed"}},
      {"digests in upper case and with blanks around",
       [](ec::AdapterManifest& a) {
         a.BinarySHA256 = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
         // Blanks at the ends are trimmed before the digits are counted, so the two spaces and the
         // tab do not make this 67 characters.
         a.SBOMSHA256 = "  " + kDigest + "\t";
       },
       {}},
      {"digests of 63 and 65 digits",
       [](ec::AdapterManifest& a) {
         // One digit short and, below, one too many: the length must be exactly 64, not at least
         // 64.
         a.BinarySHA256 = kDigest.substr(1);
         a.SBOMSHA256 = kDigest + "0";
       },
       {kBinaryForm, "adapter_binary_sha256_invalid", kSBOMForm, "adapter_sbom_sha256_invalid"}},
      {"a digest with a letter past f", [](ec::AdapterManifest& a) { a.BinarySHA256 = "g" + kDigest.substr(1); },
       {kBinaryForm, "adapter_binary_sha256_invalid"}},
      // A value the gate does not take in the form it was written is told the form it takes.
      {"digests with their algorithm's name before them",
       [](ec::AdapterManifest& a) {
         // The prefix makes 71 characters. It is not stripped; the finding tells the writer to
         // give the bare digits.
         a.BinarySHA256 = "sha256:" + kDigest;
         a.SBOMSHA256 = "SHA256 " + kDigest;
       },
       {kBinaryForm, "adapter_binary_sha256_invalid", kSBOMForm, "adapter_sbom_sha256_invalid"}},
      {"a known adapter on another platform", [](ec::AdapterManifest& a) { a.Platform = "windows"; },
       {"adapter_platform_expected:linux", "adapter_platform_profile_mismatch"}},
      {"a known adapter's platform in capitals", [](ec::AdapterManifest& a) { a.Platform = "Linux"; },
       {"adapter_platform_expected:linux", "adapter_platform_profile_mismatch"}},
      {"a blank digest and a blank platform",
       [](ec::AdapterManifest& a) {
         // A blank digest is reported as missing and invalid without the form hint. The blank
         // platform does get its expected value, because the adapter id still selects a profile
         // that knows it.
         a.BinarySHA256 = " ";
         a.Platform = "";
       },
       {"adapter_binary_sha256_invalid", "adapter_missing_field:binary_sha256", "adapter_missing_field:platform",
        "adapter_platform_expected:linux", "adapter_platform_profile_mismatch"}},
      {"an unknown adapter", [](ec::AdapterManifest& a) { a.AdapterID = "adapter-x"; },
       {"adapter_profile_not_supported:adapter-x"}},
      {"a blank schema and a wrong one", [](ec::AdapterManifest& a) { a.Schema = " "; },
       {"adapter_missing_field:schema", "adapter_schema_mismatch"}},
      {"two true flags in key order",
       [](ec::AdapterManifest& a) {
         // Set in the opposite order to the expected words: public_exposure comes first in the
         // struct, but arbitrary_shell sorts first.
         a.Boundary.PublicExposure = true;
         a.Boundary.ArbitraryShell = true;
       },
       {"unsafe_boundary:arbitrary_shell", "unsafe_boundary:public_exposure"}},
      {"only blank capabilities", [](ec::AdapterManifest& a) { a.Capabilities = Words{" ", ""}; },
       {"adapter_capabilities_missing"}},
  };
  for (const auto& c : cases) {
    ec::AdapterManifest a = validAdapter();
    c.change(a);
    std::optional<ec::CertifiedAdapterProfile> p;
    // Compares the entire list, so an unexpected extra word fails as surely as a missing one.
    EXPECT_EQ(ec::validateAdapter(a, p, kNow), c.want) << c.name;
    // The profile is found by adapter id alone and comes back even when there are findings: with
    // Platform "windows" it is still returned and still says "linux". The case with an unknown id
    // is skipped.
    if (a.AdapterID == "adapter-linux-ssh-systemd-official-v1") {
      // Ends the test when no profile came back, since the lines below dereference it.
      ASSERT_TRUE(p) << c.name;
      EXPECT_EQ(p->Platform, "linux");
      EXPECT_EQ(p->RequiredEvidence.size(), 5u);
    }
  }
}

// A gated value certifies only when it states its word and the gate knows every other word of
// it; one that does not is told the first word the gate could not read. A revocation or
// admission state passes only from its table: outside it, a revoked adapter and a refused
// admission fail with words of their own, and any other state as unknown.
TEST(EnforcementManifests, AdapterWordsCountOnlyWhereTheGateKnowsThem) {
  using Field = std::string ec::AdapterManifest::*;
  struct Case {
    // A pointer to member lets one table cover seven string fields; each row changes that one
    // field and leaves the others valid.
    Field field;
    const char* value;
    Words want;
  };
  // Underscores, spaces and brackets part words, but a hyphen does not: "VERIFIED_NOT_VERIFIED" is
  // refused for "NOT", "NON-VERIFIED" for the whole of it. The state must be a word by itself, so
  // "UNVERIFIED" does not count as VERIFIED.
  const Field sig = &ec::AdapterManifest::SignatureStatus;
  const Field safety = &ec::AdapterManifest::SafetyClass;
  const Field proof = &ec::AdapterManifest::SecretLoggingProof;
  const Field cred = &ec::AdapterManifest::CredentialRefBehavior;
  // Not every negation is refused here: "NOT_REVOKED", "UNREVOKED" and "Non-revoked" pass.
  // "STATE:REVOKED" counts as revoked, while "EXPIRED" is merely unknown.
  const Field revocation = &ec::AdapterManifest::RevocationState;
  // "NOT_DENIED" passes as well as "ADMITTED". Refusals include "BLOCKED", "REJECTED" and even
  // "REVOKED", but "UNBLOCKED" is unknown and not a refusal, because the match is on whole words.
  // With "DENIED_REVOKED" the finding names the first, "DENIED".
  const Field admission = &ec::AdapterManifest::AdmissionState;
  // Unlike the other fields this one is not read word by word: the whole value must be FAIL_CLOSED
  // in some letter case. A hyphen, a space in place of the underscore or a date after it is
  // refused.
  const Field denial = &ec::AdapterManifest::DenialBehavior;
  const Words notFailClosed = {"adapter_denial_behavior_expected:FAIL_CLOSED", "adapter_denial_behavior_not_fail_closed"};
  using namespace ec::fixture;
  const std::vector<Case> cases = {
      // Said: in any case, inside a longer text of known words, beside separators.
      {sig, "VERIFIED", {}},
      {sig, "Signature Verified by vendor", {}},
      {safety, "certified", {}},
      {safety, "CERTIFIED_CONTROL", {}},
      {proof, "pass", {}},
      {proof, "PASS: no secrets were logged", {}},
      {cred, "CREDENTIAL_REF_ONLY", {}},
      {revocation, "NOT_REVOKED", {}},
      {revocation, "not revoked", {}},
      {revocation, "UNREVOKED", {}},
      {admission, "ADMITTED", {}},
      {admission, "NOT_DENIED", {}},
      // A word the gate does not know, negating or not, or the word inside a longer one.
      {sig, "verified (not revoked)", unverified("not")},
      {sig, "UNVERIFIED", unverified("UNVERIFIED")},
      {sig, "NOT_VERIFIED", unverified("NOT")},
      {sig, "not verified", unverified("not")},
      {sig, "NON-VERIFIED", unverified("NON-VERIFIED")},
      {sig, "signature unverified: verification FAILED", unverified("unverified")},
      {sig, "VERIFIED_NOT_VERIFIED", unverified("NOT")},
      {sig, "\xC3\x9CVERIFIED", unverified("\\u00dcVERIFIED")},
      {sig, "signature by lab key", unverified("")},
      {safety, "UNCERTIFIED", uncertified("UNCERTIFIED")},
      {safety, "NO_CERTIFIED_CONTROL", uncertified("NO")},
      {safety, "RECERTIFIED2", uncertified("RECERTIFIED2")},
      {proof, "BYPASSED", noProof("BYPASSED")},
      {proof, "NOT_PASSED_SECRETS_LOGGED", noProof("NOT")},
      {proof, "NO PASS", noProof("NO")},
      {proof, "NO SECRETS LOGGED: PASS", noProof("NO")},
      {proof, "PASS: 2048.0 secrets logged", noProof("2048.0")},
      {sig, "VERIFIED 2027-01-01T00:00:01Z", unverified("2027-01-01T00:00:01Z")},
      {safety, "CERTIFIED level v0", uncertified("v0")},
      {revocation, "ACTIVE (2027-01-02)", revocationUnknown("2027-01-02")},
      {revocation, "not revoked (checked 2026-12-01)", {}},
      {proof, "PASSWORD LOGGED", noProof("PASSWORD")},
      {cred, "NO_CREDENTIAL_REF_RAW_SECRETS", noRef("NO")},
      {cred, "CREDENTIAL_REFERENCE", noRef("REFERENCE")},
      // States outside the tables.
      {revocation, "REVOKED", revoked("REVOKED")},
      {revocation, "revoked by vendor", revoked("revoked")},
      {revocation, "STATE:REVOKED", revoked("REVOKED")},
      {revocation, "EXPIRED", revocationUnknown("EXPIRED")},
      {admission, "DENIED_REVOKED", denied("DENIED")},
      {admission, "denied", denied("denied")},
      {admission, "REJECTED", denied("REJECTED")},
      {admission, "ADMISSION BLOCKED", denied("BLOCKED")},
      {admission, "REVOKED", denied("REVOKED")},
      {admission, "UNBLOCKED", admissionUnknown("UNBLOCKED")},
      // Known words alone, without the field's state: the finding names the state it wants.
      {sig, "OK", unverified("")},
      {safety, "safety class: ok", uncertified("")},
      {proof, "no secrets logged", noProof("")},
      {cred, "uses only", noRef("")},
      // A field's own name is never its state, alone or in brackets; before the state it is
      // the field's name.
      {cred, "{{credential_ref_behavior}}", noRef("credential_ref_behavior")},
      {cred, "<CREDENTIAL_REF_BEHAVIOR>", noRef("CREDENTIAL_REF_BEHAVIOR")},
      {sig, "[signature_status]", unverified("signature_status")},
      {safety, "'safety_class'", uncertified("safety_class")},
      {proof, "<secret_logging_proof>", noProof("secret_logging_proof")},
      {revocation, "{{revocation_state}}", revocationUnknown("revocation_state")},
      {admission, "<admission_state>", admissionUnknown("admission_state")},
      {cred, "credential_ref_behavior: CREDENTIAL_REF_ONLY", {}},
      {revocation, "revocation_state: NOT_REVOKED", {}},
      {admission, "admission_state: ADMITTED", {}},
      // A sign beside a level is part of its word.
      {safety, "CERTIFIED class A-", uncertified("A-")},
      {safety, "CERTIFIED -LOW", uncertified("-LOW")},
      // An honest negation followed by a mark is read against the grammar: what it cannot place
      // is named, and only a state that says it is kept out keeps it out.
      {revocation, "Not revoked!", revocationUnknown("!")},
      {revocation, "Active; not revoked", revocationUnknown(";")},
      {revocation, "Non-revoked", {}},
      {admission, "Denied? No", admissionUnknown("Denied?")},
      {admission, "has not been denied", admissionUnknown("has")},
      {revocation, "Not revoked; revoked 2026-12-02", revoked("revoked")},
      // A key id in hexadecimal without "0x", a date with its month's name named whole.
      {sig, "VERIFIED by release key 1A2B", {}},
      {sig, "VERIFIED 1 Dec 2026", unverified("1\\x20Dec\\x202026")},
      // denial_behavior is FAIL_CLOSED, and a refusal says so.
      {denial, "fail-closed", notFailClosed},
      {denial, "FAIL CLOSED", notFailClosed},
      {denial, "FAIL_CLOSED (2026-12-01)", notFailClosed},
      {denial, "Fail_Closed", {}},
  };
  for (const auto& c : cases) {
    ec::AdapterManifest a = validAdapter();
    // Member access binds tighter than the pointer-to-member operator, so this reads as
    // a.*(c.field).
    a.*c.field = c.value;
    std::optional<ec::CertifiedAdapterProfile> p;
    // The rows have no names, so the value itself identifies a failing one.
    EXPECT_EQ(ec::validateAdapter(a, p, kNow), c.want) << c.value;
  }
}

TEST(EnforcementManifests, TargetRules) {
  struct Case {
    const char* name;
    std::function<void(ec::TargetManifest&)> change;
    // Complete and sorted, as for the adapter. Several faults in the monitor window still give the
    // single word monitor_window_invalid.
    Words want;
  };
  const std::vector<Case> cases = {
      {"valid", [](ec::TargetManifest&) {}, {}},
      {"exactly fifteen minutes, in seconds", [](ec::TargetManifest& t) { t.Monitor.Duration = "900s"; }, {}},
      {"an hour and a half", [](ec::TargetManifest& t) { t.Monitor.Duration = "1h30m"; }, {}},
      {"a quarter hour", [](ec::TargetManifest& t) { t.Monitor.Duration = "0.25h"; }, {}},
      {"a second short", [](ec::TargetManifest& t) { t.Monitor.Duration = "14m59s"; }, {"monitor_window_invalid"}},
      {"a space before the unit", [](ec::TargetManifest& t) { t.Monitor.Duration = "15 m"; }, {"monitor_window_invalid"}},
      {"a leading space", [](ec::TargetManifest& t) { t.Monitor.Duration = " 15m"; }, {"monitor_window_invalid"}},
      {"no duration", [](ec::TargetManifest& t) { t.Monitor.Duration = ""; }, {"monitor_window_invalid"}},
      {"a lone zero", [](ec::TargetManifest& t) { t.Monitor.Duration = "0"; }, {"monitor_window_invalid"}},
      {"no owner, signal or trigger: still one word",
       [](ec::TargetManifest& t) { t.Monitor = {" ", "15m", Words{}, std::nullopt}; }, {"monitor_window_invalid"}},
      {"a capability listed only in another case",
       [](ec::TargetManifest& t) { t.RequestedCapability = "Policy.Apply"; }, {"requested_capability_not_declared"}},
      {"another adapter and platform",
       [](ec::TargetManifest& t) {
         // The new id and platform suit each other, but the target is compared with the adapter
         // passed beside it, so both still differ.
         t.AdapterID = "adapter-unix-posix-official-v1";
         t.Platform = "unix";
       },
       {"target_adapter_mismatch", "target_platform_expected:linux", "target_platform_mismatch"}},
      {"the platform in capitals", [](ec::TargetManifest& t) { t.Platform = "Linux"; },
       {"target_platform_expected:linux", "target_platform_mismatch"}},
      {"post-state freeze empty", [](ec::TargetManifest& t) { t.PostState = {}; },
       {"post_state_freeze_artifacts_missing", "post_state_freeze_owner_missing",
        "post_state_freeze_sha256_required_missing"}},
      {"a blank rollback owner and plan",
       [](ec::TargetManifest& t) {
         t.RollbackOwner = "\t";
         // Resetting makes the list absent. Absent and empty lists are both reported as missing,
         // as the empty EvidenceRefs in the next case shows.
         t.RollbackPlan.reset();
       },
       {"rollback_owner_missing", "rollback_plan_missing"}},
      {"a wrong schema and no evidence",
       [](ec::TargetManifest& t) {
         t.Schema = "kez.epf.other.v1";
         t.EvidenceRefs = Words{};
       },
       {"evidence_refs_missing", "target_schema_mismatch"}},
      {"two true flags in key order",
       [](ec::TargetManifest& t) {
         // Again set against the sorted order; target flags give the same unsafe_boundary words as
         // adapter flags.
         t.Boundary.SafetyCriticalControl = true;
         t.Boundary.AIDirectMutation = true;
       },
       {"unsafe_boundary:ai_direct_mutation", "unsafe_boundary:safety_critical_control"}},
  };
  for (const auto& c : cases) {
    ec::TargetManifest t = validTarget();
    c.change(t);
    EXPECT_EQ(ec::validateTarget(validAdapter(), t), c.want) << c.name;
  }
  ec::TargetManifest empty;
  // Both sides are default-built. Only the number of findings is compared, so adding or removing a
  // rule that an empty target breaks changes the 21.
  EXPECT_EQ(ec::validateTarget(ec::AdapterManifest{}, empty).size(), 21u);
  // A target that names its adapter's profile's platform, beside an adapter that does not,
  // differs from the adapter: the adapter's finding tells what to write, not the target's.
  ec::AdapterManifest capitals = validAdapter();
  // The target's "linux" and the adapter's "Linux" differ because platforms are compared byte for
  // byte. No expected word follows, as the target already holds the profile's platform.
  capitals.Platform = "Linux";
  EXPECT_EQ(ec::validateTarget(capitals, validTarget()), Words{"target_platform_mismatch"});
  // An adapter with no profile: the target is told the adapter's own platform.
  ec::AdapterManifest unknown = validAdapter();
  // The suffix makes an id that no profile has. The target below takes the same id, so
  // target_adapter_mismatch stays out and the platform is the one difference left.
  unknown.AdapterID = unknown.AdapterID + "-x";
  ec::TargetManifest other = validTarget();
  other.AdapterID = unknown.AdapterID;
  other.Platform = "unix";
  EXPECT_EQ(ec::validateTarget(unknown, other), (Words{"target_platform_expected:linux", "target_platform_mismatch"}));
}

TEST(EnforcementManifests, Loading) {
  testsupport::TempDir t;
  ec::TargetManifest m;
  // A file that holds only the byte-order mark is empty input.
  EXPECT_TRUE(ec::LoadTargetManifest(t.write("bom.json", "\xEF\xBB\xBF"), m));
  EXPECT_TRUE(ec::LoadTargetManifest(t.write("empty.json", ""), m));
  // This name is not written anywhere in the test, so the read itself fails and its error is
  // returned.
  EXPECT_TRUE(ec::LoadTargetManifest(t.at("absent.json"), m));
  // The mark in front of a manifest is dropped; keys match without regard to case, unknown
  // keys are dropped, and absent lists stay apart from empty ones.
  ASSERT_FALSE(ec::LoadTargetManifest(
      t.write("m.json", "\xEF\xBB\xBF{\"MANIFEST_ID\": \"b\", \"extra\": 1, "
                        "\"rollback_plan\": [], \"monitor_window\": {\"Duration\": \"15m\", \"signals\": null}, "
                        "\"signature\": {\"value\": \"v\"}}"),
      m));
  EXPECT_EQ(m.ManifestID, "b");
  // The compact text shows each key in record order. The empty rollback_plan stays [], while
  // signals, given as null, and rollback_triggers, not given at all, both come out as null. The
  // unknown key "extra" is gone.
  EXPECT_EQ(testsupport::compact(m.toJSON()),
            R"({"schema":"","manifest_id":"b","contract_id":"","adapter_id":"","target_id":"","target_ref":"",)"
            R"("platform":"","environment":"","scope":"","operator":"","change_ticket":"","requested_capability":"",)"
            R"("policy_intent_id":"","rollback_owner":"","rollback_plan":[],"monitor_window":{"owner":"",)"
            R"("duration":"15m","signals":null,"rollback_triggers":null},"post_state_freeze":{"owner":"",)"
            R"("artifacts":null,"sha256_required":false},"evidence_refs":null,"boundary_flags":{)"
            R"("public_exposure":false,"public_route_changed":false,"customer_system_access":false,)"
            R"("bridge_control_mode":false,"ai_direct_mutation":false,"automatic_admission":false,)"
            R"("source_to_runtime_movement":false,"ca_private_key_movement":false,"authority_key_export":false,)"
            R"("live_service_mutation":false,"runtime_mutation":false,"arbitrary_shell":false,)"
            R"("safety_critical_control":false},"signature":{"algorithm":"","key_id":"","subject_sha256":"",)"
            R"("value":"v"}})");

  // A target manifest that gives a name twice, exactly or in another letter case, at any
  // depth, has two readings: refused, naming the member.
  struct Repeated {
    const char* text;
    // A fragment the error text must contain: the second spelling of the name and the path of the
    // object that holds it.
    const char* named;
  };
  // The rule also covers keys the manifest does not know, inside arrays too: the pair in "x" is
  // reported at TargetManifest.x[0]. In the last row the first letter is U+212A, the Kelvin sign,
  // which Unicode case folding turns into "k"; folding ASCII letters alone would see two different
  // names.
  for (const Repeated& c : std::vector<Repeated>{
           {R"({"target_id": "prod-db-01", "Target_Id": "t1"})", R"(member "Target_Id" of TargetManifest)"},
           {R"({"target_id": "a", "target_id": "b"})", R"(member "target_id" of TargetManifest)"},
           {R"({"monitor_window": {"owner": "a", "OWNER": "b"}})", R"("OWNER" of TargetManifest.monitor_window)"},
           {R"({"evidence_refs": [], "x": [{"k": 1, "K": 2}]})", R"("K" of TargetManifest.x[0])"},
           {R"({"extra": 1, "EXTRA": 2})", R"("EXTRA" of TargetManifest)"},
           {"{\"\u212Aey\": 1, \"key\": 2}", R"("key" of TargetManifest)"}}) {
    SCOPED_TRACE(c.text);
    const jsonx::Error e = ec::LoadTargetManifest(t.write("twice.json", c.text), m);
    ASSERT_TRUE(e);
    EXPECT_NE(e.text().find(c.named), std::string::npos) << e.text();
  }

  ec::AdapterManifest a;
  // A value of the wrong JSON type fails the load: an object for a string, and the number 1 for a
  // flag, which is not taken as true.
  for (const char* bad : {R"({"display_name": {}})", R"({"boundary_flags": {"arbitrary_shell": 1}})"})
    EXPECT_TRUE(ec::LoadAdapterManifest(t.write("a.json", bad), a)) << bad;
  // A frame size that is no whole number is refused, and told the form it takes.
  for (const char* bad : {R"({"max_frame_size": 65536.0})", R"({"max_frame_size": 1.5})", R"({"max_frame_size": 1e3})",
                          R"({"max_frame_size": "65536"})", R"({"max_frame_size": [65536]})"}) {
    // 65536.0 and 1e3 are whole in value but are refused for how they are written; a quoted number
    // and a list fail too.
    const jsonx::Error e = ec::LoadAdapterManifest(t.write("a.json", bad), a);
    ASSERT_TRUE(e) << bad;
    // Start and end are checked apart because the text between them depends on the kind of value
    // given.
    EXPECT_TRUE(textutil::hasPrefix(e.text(), "json: cannot unmarshal ")) << e.text();
    EXPECT_TRUE(textutil::contains(e.text(), " into field AdapterManifest.max_frame_size of type int: write "
                                             "max_frame_size as a whole number, such as 65536"))
        << e.text();
  }
  ASSERT_FALSE(ec::LoadAdapterManifest(t.write("a.json", R"({"max_frame_size": 65536})"), a));
  EXPECT_EQ(a.MaxFrameSize, 65536);
  // The adapter loader takes a repeated name, unlike the target loader, which refuses it. The
  // struct still held 65536 from the load before, so the 7 checked below has to come from this
  // text.
  ASSERT_FALSE(ec::LoadAdapterManifest(t.write("a.json", R"({"max_frame_size": 7, "max_frame_size": null})"), a));
  EXPECT_EQ(a.MaxFrameSize, 7);  // null leaves the field as it was
  EXPECT_EQ(ec::CertifiedAdapterProfiles().size(), 8u);
}

}  // namespace
