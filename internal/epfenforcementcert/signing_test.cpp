#include "internal/epfenforcementcert/signing.h"

#include <gtest/gtest.h>

#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"

namespace {

namespace ec = epfenforcementcert;
using Words = std::vector<std::string>;

// A target whose texts need escaping; its canonical form and both digests below were written
// out by hand and hashed and keyed (key "test-key") with Python's hashlib and hmac.
ec::TargetManifest fixture() {
  ec::TargetManifest t;
  t.Schema = ec::kTargetSchema;
  t.ManifestID = "m1";
  t.ContractID = "c1";
  t.AdapterID = "adapter-linux-ssh-systemd-official-v1";
  t.TargetID = "t1";
  t.TargetRef = "host-1";
  t.Platform = "linux";
  t.Environment = "lab";
  t.Scope = "a<b&c";
  t.Operator = "op\tone";
  t.ChangeTicket = "CHG-1";
  t.RequestedCapability = "policy.apply";
  t.PolicyIntentID = "intent-1";
  t.RollbackOwner = "owner";
  t.RollbackPlan = Words{"restore"};
  t.Monitor = {"watcher", "15m", Words{"errors"}, Words{"error rate"}};
  t.PostState = {"freezer", Words{"state.json"}, true};
  return t;
}

const char* const kSubject = "c2cecb0e893c18462d5da69a5ac0846c4d62e1b55910bbd8322473057461e7b0";
const char* const kValue = "85eb1c19c0931877d1f1ca7d83ffbc4bfd9a4ccbe88fb3491f9b92e37142013d";

TEST(TargetSigning, CanonicalFormAndDigestsPinned) {
  std::string canonical;
  ASSERT_FALSE(ec::canonicalTargetManifest(fixture(), canonical));
  EXPECT_EQ(canonical,
            R"({"schema":"kez.epf.certified_enforcement.target_manifest.v1","manifest_id":"m1","contract_id":"c1",)"
            R"("adapter_id":"adapter-linux-ssh-systemd-official-v1","target_id":"t1","target_ref":"host-1",)"
            R"("platform":"linux","environment":"lab","scope":"a\u003cb\u0026c","operator":"op\tone",)"
            R"("change_ticket":"CHG-1","requested_capability":"policy.apply","policy_intent_id":"intent-1",)"
            R"("rollback_owner":"owner","rollback_plan":["restore"],"monitor_window":{"owner":"watcher",)"
            R"("duration":"15m","signals":["errors"],"rollback_triggers":["error rate"]},"post_state_freeze":{)"
            R"("owner":"freezer","artifacts":["state.json"],"sha256_required":true},"evidence_refs":null,)"
            R"("boundary_flags":{"public_exposure":false,"public_route_changed":false,"customer_system_access":false,)"
            R"("bridge_control_mode":false,"ai_direct_mutation":false,"automatic_admission":false,)"
            R"("source_to_runtime_movement":false,"ca_private_key_movement":false,"authority_key_export":false,)"
            R"("live_service_mutation":false,"runtime_mutation":false,"arbitrary_shell":false,)"
            R"("safety_critical_control":false},"signature":{"algorithm":"","key_id":"","subject_sha256":"",)"
            R"("value":""}})");
  std::string subject, value;
  ASSERT_FALSE(ec::SignTargetManifest("test-key", fixture(), subject, value));
  EXPECT_EQ(subject, kSubject);
  EXPECT_EQ(value, kValue);
  EXPECT_EQ(ec::SignTargetManifest("", fixture(), subject, value).text(), "signature_key_missing");

  // The old signature block does not enter the form.
  ec::TargetManifest signed_ = fixture();
  signed_.Signature = {ec::kSignatureAlgorithm, "k", kSubject, kValue};
  std::string again;
  ASSERT_FALSE(ec::canonicalTargetManifest(signed_, again));
  EXPECT_EQ(again, canonical);
}

TEST(TargetSigning, Verification) {
  struct Case {
    const char* name;
    std::function<void(ec::TargetManifest&)> change;
    Words want;
    bool subject;  // whether the computed subject comes back
  };
  const std::vector<Case> cases = {
      {"as signed", [](ec::TargetManifest&) {}, {}, true},
      {"another key id", [](ec::TargetManifest& t) { t.Signature.KeyID = "another"; }, {}, true},
      {"upper-case digests",
       [](ec::TargetManifest& t) {
         for (char& c : t.Signature.Value) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         for (char& c : t.Signature.SubjectSHA256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
       },
       {}, true},
      {"a value with a surrounding blank", [](ec::TargetManifest& t) { t.Signature.Value += " "; },
       {"target_manifest_signature_mismatch"}, true},
      {"another field", [](ec::TargetManifest& t) { t.TargetRef = "host-2"; }, {"target_manifest_signature_mismatch"},
       true},
      {"a list entry more", [](ec::TargetManifest& t) { t.RollbackPlan->push_back("x"); },
       {"target_manifest_signature_mismatch"}, true},
      {"an absent list made empty", [](ec::TargetManifest& t) { t.EvidenceRefs = Words{}; },
       {"target_manifest_signature_mismatch"}, true},
      {"the subject alone changed", [](ec::TargetManifest& t) { t.Signature.SubjectSHA256[0] = '0'; },
       {"target_manifest_signature_mismatch"}, true},
      {"a blank key id", [](ec::TargetManifest& t) { t.Signature.KeyID = " "; }, {"target_manifest_signature_missing"},
       false},
      {"the algorithm in lower case",
       [](ec::TargetManifest& t) { t.Signature.Algorithm = "hmac-sha256-local-cert"; },
       {"target_manifest_signature_algorithm_unsupported"}, false},
      {"the algorithm with a trailing space", [](ec::TargetManifest& t) { t.Signature.Algorithm += " "; },
       {"target_manifest_signature_algorithm_unsupported"}, false},
      // The signature holds whatever its key id, but only a label is ever written on.
      {"a key id that is a URL", [](ec::TargetManifest& t) { t.Signature.KeyID = "https://op:PWXa@keys.example/k1"; },
       {"target_manifest_signature_key_id_not_a_label"}, false},
      {"a key id that is a PEM line", [](ec::TargetManifest& t) { t.Signature.KeyID = "-----BEGIN PRIVATE KEY-----"; },
       {"target_manifest_signature_key_id_not_a_label"}, false},
  };
  for (const auto& c : cases) {
    ec::TargetManifest t = fixture();
    t.Signature = {ec::kSignatureAlgorithm, ec::kDefaultKeyID, kSubject, kValue};
    c.change(t);
    std::string subject;
    EXPECT_EQ(ec::verifyTargetSignature("test-key", t, subject), c.want) << c.name;
    EXPECT_EQ(subject.empty(), !c.subject) << c.name;
  }
  ec::TargetManifest t = fixture();
  t.Signature = {ec::kSignatureAlgorithm, ec::kDefaultKeyID, kSubject, kValue};
  std::string subject;
  EXPECT_EQ(ec::verifyTargetSignature("other-key", t, subject), Words{"target_manifest_signature_mismatch"});
  EXPECT_EQ(subject, kSubject);
  EXPECT_EQ(ec::verifyTargetSignature("", t, subject), Words{"signature_key_missing"});
  EXPECT_EQ(subject, "");
}

// A key id is shown and written only when it reads as a label; key material, a URL, an
// authority or anything with a blank is not one, whatever its length.
TEST(TargetSigning, WhatReadsAsAKeyLabel) {
  const std::string hex40 = "0123456789abcdef0123456789ABCDEF01234567";
  const std::string hex64 = hex40 + "89abcdef0123456789abcdef";
  const std::vector<std::string> labels = {
      ec::kDefaultKeyID, "k", "lab-key", "k-1", "lab.key_2026", "KEZ-LOCAL-CERTIFICATION-KEY",
      hex40,             hex64, "prod-" + hex40, "averyveryverylongbutplainwordabc" /* 32 */,
      "Node2Prod",       "ops-team-2026-rotation-key-number-seven",
  };
  for (const std::string& id : labels) EXPECT_TRUE(ec::isKeyLabel(id)) << id;
  const std::vector<std::string> notLabels = {
      "",
      " lab-key",
      "lab key",
      "lab-key\n",
      "lab\tkey",
      "-----BEGIN PRIVATE KEY-----",
      "-----BEGIN",
      "BEGIN-----",
      "--signature-key",
      "-lab",
      "lab-",
      "lab--key",
      "lab._key",
      "https://op:PWXa@keys.example/k1",
      "keys.example/k1",
      "op:PWXa@keys.example",
      ":PWXa@cache.internal",
      "op@keys",
      "c2VjcmV0LWtleS1tYXRlcmlhbA==",
      "MIIEvQIBADANBgkqhkiG9w0BAQEFAASC",
      "dGhpc2lzYXNlY3JldGtleWZvcnNpZ25pbmc",
      "Xk3j9aPqLm2ZQ8vB-0wYt5Rn7cHs4eUf",
      "a+b",
      hex64 + "0",
      "averyveryverylongbutplainwordabcd" /* 33 */,
      std::string(65, 'a'),
      "lab-k\xc3\xa9y",
      std::string("lab\0key", 7),
  };
  for (const std::string& id : notLabels) EXPECT_FALSE(ec::isKeyLabel(id)) << testing::PrintToString(id);
}

// A key id holds the key when it is the key's text, holds a key of 8 characters or more whole, or
// shares a run of 16 characters or more with it, compared without a byte-order mark, line ends
// and blanks, in any letter case; a short key inside a plain label, or a label that shares less
// than a run with a key file, does not.
TEST(TargetSigning, AKeyIdHoldsTheKeyInAnyKeyFileForm) {
  const std::string hex = "4be1c07d9a2f3e5b6c8d0e1f2a3b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5d";
  std::string wide = "\xFF\xFE";
  for (char c : hex + "\r\n") wide += std::string{c, '\0'};
  struct Case {
    const char* name;
    std::string id, key;
    bool holds;
  };
  const std::vector<Case> cases = {
      {"the key", hex, hex + "\n", true},
      {"the key after a UTF-8 byte-order mark", hex, "\xEF\xBB\xBF" + hex + "\r\n", true},
      {"the key in UTF-16 with its mark", hex, wide, true},
      {"the key below a comment line", hex, "# lab key\n" + hex + "\n", true},
      {"the key written KEY=", textutil::toUpperASCII(hex), "KEY=" + hex, true},
      {"the key split over two lines", hex, hex.substr(0, 32) + "\n" + hex.substr(32) + "\n", true},
      {"a run of 16 of the key inside a label", "lab-" + hex.substr(10, 16), "KEY=" + hex, true},
      {"a key of 8 inside a label", "lab-a1b2c3d4-key", "a1b2c3d4", true},
      {"a short key as its own id", "abc", " abc\n", true},
      {"a short key inside a label", "lab-abc-key", "abc", false},
      {"a run of 15 of the key inside a label", "lab-" + hex.substr(10, 15), "KEY=" + hex, false},
      {"a label beside a key file", "lab-key-2", "# lab key\n" + hex + "\n", false},
      {"the default beside a key", ec::kDefaultKeyID, hex, false},
      {"no key", hex, "\xEF\xBB\xBF \r\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ec::keyIDHoldsKey(c.id, c.key), c.holds) << c.name;
}

}  // namespace
