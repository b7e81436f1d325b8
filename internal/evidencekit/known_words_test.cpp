#include "internal/evidencekit/known_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/textutil/textutil.h"

namespace evidencekit {
namespace {

constexpr GatedField kSig = GatedField::SignatureStatus;
constexpr GatedField kSafety = GatedField::SafetyClass;
constexpr GatedField kProof = GatedField::SecretLoggingProof;
constexpr GatedField kRef = GatedField::CredentialRefBehavior;

// The run's own time in these tests.
const timeutil::Time kNow = [] {
  timeutil::Time t;
  EXPECT_FALSE(timeutil::parseRFC3339("2028-06-01T12:00:00Z", t));
  return t;
}();

// A gated value certifies only when it says its field's word and the gate knows every word of
// it; otherwise the reading names the first word the gate could not read (none when every word
// is known but the field's own is missing).
TEST(KnownWords, AGatedValueCertifiesOnlyWhenEveryWordIsKnown) {
  struct Case {
    GatedField field;
    std::string text;
    bool certifies;
    std::string unknown;  // the first word not known, as a finding shows it
  };
  const std::vector<Case> cases = {
      // The field's word, in any letter case, beside any separator, with known words, dates
      // and versions around it.
      {kSig, "VERIFIED", true, ""},
      {kSig, "Signature Verified by vendor", true, ""},
      {kSig, "signature verified by lab key", true, ""},
      {kSig, "Signature Verified By Release Key", true, ""},
      {kSig, "SIGNATURE_VERIFIED", true, ""},
      {kSig, "VERIFIED_BY_LAB_KEY", true, ""},
      {kSig, "Verified.", true, ""},
      {kSig, "verified (2026-12-01)", true, ""},
      {kSig, "VERIFIED OK", true, ""},
      {kSig, "sig:verified", true, ""},
      {kSig, "verified\u00a0by lab key", true, ""},
      {kSig, "signature \u201cverified\u201d", true, ""},
      {kSig, "verified\u2014lab key", true, ""},
      {kSig, "\u00abverified\u00bb [v1.2]", true, ""},
      {kSig, "'VERIFIED' v2, 2026", true, ""},
      {kSig, "VERIFIED <lab> {release}", true, ""},
      {kSig, "verified\u2212lab\ufe63key\uff0dok", true, ""},
      {kSafety, "certified", true, ""},
      {kSafety, "CERTIFIED", true, ""},
      {kSafety, "CERTIFIED_CONTROL", true, ""},
      {kSafety, "CERTIFIED-ENFORCEMENT", true, ""},
      {kSafety, "Certified (lab 2026)", true, ""},
      {kSafety, "safety: CERTIFIED", true, ""},
      {kProof, "pass", true, ""},
      {kProof, "PASS", true, ""},
      {kProof, "PASSED", true, ""},
      {kProof, "Passed", true, ""},
      {kProof, "PASS: no secrets logged", true, ""},
      {kProof, "PASS: 0 secrets logged", true, ""},
            {kProof, "PASS (no_secrets-logged)", true, ""},
      {kRef, "credential_ref", true, ""},
      {kRef, "CREDENTIAL_REF_ONLY", true, ""},
      {kRef, "credential_ref only", true, ""},
      {kRef, "credential-ref only", true, ""},
      {kRef, "credential ref", true, ""},
      {kRef, "uses credential_ref only", true, ""},
      {kRef, "credential_ref ok", true, ""},
      // The forms a vendor's tool writes: a safety class with its level, a time in RFC 3339
      // form, a digest's name, a key id in hexadecimal after "key".
      {kSafety, "CERTIFIED_LOW", true, ""},
      {kSafety, "CERTIFIED_MEDIUM", true, ""},
      {kSafety, "CERTIFIED_HIGH", true, ""},
      {kSafety, "certified critical", true, ""},
      {kSafety, "CERTIFIED L2", true, ""},
      {kSafety, "CERTIFIED l9", true, ""},
      {kSafety, "CERTIFIED class B", true, ""},
      {kSafety, "CERTIFIED_CLASS_E", true, ""},
      {kSafety, "Certified tier 2", true, ""},
      {kSafety, "CERTIFIED (level 9)", true, ""},
      {kSig, "VERIFIED 2026-12-01T10:00:00Z", true, ""},
      {kSig, "verified (2026-12-01T10:00:00Z)", true, ""},
      {kSig, "VERIFIED 2026-12-01t10:00:00.25+02:00", true, ""},
      {kSig, "VERIFIED 2028-02-29", true, ""},
      {kSig, "VERIFIED 2026-12-01-lab", true, ""},
      {kSig, "VERIFIED: 2026-12-01.", true, ""},
      {kSig, "signature verified (sha256)", true, ""},
      {kSig, "VERIFIED by release key 0x1A2B", true, ""},
      {kSig, "verified key 0xdeadbeef", true, ""},
      // Known words without the field's word.
      {kSig, "signature by lab key", false, ""},
      {kRef, "CREDENTIAL, REF", false, ""},
      {kRef, "ref credential", false, ""},
      {kProof, "no secrets logged", false, ""},
      {kSig, "", false, ""},
      {kSig, " \u00a0", false, ""},
      // Negating, doubting and failing words, before or after the word: none is known.
      {kSig, "verified (not revoked)", false, "not"},
      {kSig, "VERIFIED: not revoked", false, "not"},
      {kSig, "NOT_VERIFIED", false, "NOT"},
      {kSig, "NEVER VERIFIED", false, "NEVER"},
      {kSig, "not yet verified", false, "not"},
      {kSig, "signature could not be verified", false, "could"},
      {kSig, "isn't verified", false, "isn"},
      {kSig, "isn\u2019t verified", false, "isn"},
      {kSig, "un-verified", false, "un-verified"},
      {kSig, "NON-VERIFIED", false, "NON-VERIFIED"},
      {kSig, "VERIFIED_NOT_VERIFIED", false, "NOT"},
      {kSig, "VERIFIED: NO", false, "NO"},
      {kSig, "VERIFIED NO", false, "NO"},
      {kSig, "VERIFIED: FAIL", false, "FAIL"},
      {kSig, "verified [FAIL]", false, "FAIL"},
      {kSig, "VERIFIED: SKIPPED", false, "SKIPPED"},
      {kSig, "VERIFIED: MISMATCH", false, "MISMATCH"},
      {kSig, "VERIFIED: ERROR", false, "ERROR"},
      {kSig, "NOT: VERIFIED", false, "NOT"},
      {kSig, "lacks: VERIFIED", false, "lacks"},
      {kSig, "NICHT VERIFIED", false, "NICHT"},
      {kSig, "verification failed; previously verified", false, "verification"},
      {kSig, "to be verified", false, "to"},
      {kSig, "verified: pending", false, "pending"},
      {kSig, "PENDING", false, "PENDING"},
      {kSafety, "de-certified", false, "de-certified"},
      {kSafety, "re-certified", false, "re-certified"},
      {kSafety, "not yet certified", false, "not"},
      {kSafety, "cannot be certified", false, "cannot"},
      {kSafety, "CERTIFIED: NO", false, "NO"},
      {kSafety, "CERTIFIED: skipped", false, "skipped"},
      {kSafety, "certification withdrawn (was CERTIFIED)", false, "certification"},
      {kSafety, "CERTIFIED_PENDING", false, "PENDING"},
      {kProof, "NO PASS", false, "NO"},
      {kProof, "PASS: no failed checks", false, "failed"},
      {kProof, "PASS: no, secrets logged", false, "secrets"},
      {kProof, "PASS (not run)", false, "not"},
      {kProof, "PASS (skipped)", false, "skipped"},
      {kProof, "PASS absent", false, "absent"},
      {kProof, "PASS: 12 passed, 0 failed", false, "12"},
      {kProof, "PASS (no)", false, "no"},
      {kProof, "FAILED (was PASS)", false, "FAILED"},
      {kRef, "raw secrets, never credential_ref", false, "raw"},
      {kRef, "credential_ref: no", false, "no"},
      {kRef, "CREDENTIAL_REF_NOT_USED", false, "NOT"},
      {kRef, "CREDENTIAL_REF_UNSUPPORTED", false, "UNSUPPORTED"},
      {kRef, "credential_ref ignored", false, "ignored"},
      // A neutral word stays only where it cannot turn the value round: "key" is a
      // credential's opposite, "only" narrows a status to a part, "control" is a control run.
      {kRef, "credential-ref behaviour: key only", false, "key"},
      {kRef, "credential key, credential ref", false, "key"},
      {kRef, "credential ref key", false, "key"},
      {kRef, "CREDENTIAL_REF: lab only", false, "lab"},
      {kRef, "credential_ref by vendor", false, "by"},
      {kRef, "credential_ref (release)", false, "release"},
      {kRef, "CREDENTIAL_REF_CONTROL", false, "CONTROL"},
      {kSig, "VERIFIED: lab only", false, "only"},
      {kSig, "VERIFIED control", false, "control"},
      {kSafety, "CERTIFIED (lab only)", false, "only"},
      {kSafety, "CERTIFIED key", false, "key"},
      {kProof, "PASS (control)", false, "control"},
      {kProof, "PASS: key", false, "key"},
      {kProof, "PASS lab only", false, "only"},
      // A level is never none: not NONE, ZERO, 0, L0 or F, nor past 9, nor outside safety_class.
      {kSafety, "CERTIFIED_NONE", false, "NONE"},
      {kSafety, "CERTIFIED ZERO", false, "ZERO"},
      {kSafety, "CERTIFIED tier 0", false, "0"},
      {kSafety, "CERTIFIED level 10", false, "10"},
      {kSafety, "CERTIFIED L0", false, "L0"},
      {kSafety, "CERTIFIED L10", false, "L10"},
      {kSafety, "CERTIFIED class F", false, "F"},
      {kSafety, "CERTIFIED tier: 2", false, "2"},
      {kSig, "VERIFIED L2", false, "L2"},
      {kSig, "VERIFIED HIGH", false, "HIGH"},
      // A key id only after "key", and only in hexadecimal.
      {kSig, "VERIFIED 0x1A2B", false, "0x1A2B"},
      {kSig, "VERIFIED by key 0x1G", false, "0x1G"},
      {kSig, "VERIFIED by key 0x", false, "0x"},
      // A number alone is no date; a date is a real one.
      {kSig, "VERIFIED: 0", false, "0"},
      {kSig, "VERIFIED 1999", false, "1999"},
      {kSig, "verified 1.2", false, "1.2"},
      // A date or time that is none is named whole: not a real day, a year before 2000, a
      // time out of range or without its zone, text run on past it.
      {kSig, "VERIFIED (2026-02-31)", false, "2026-02-31"},
      {kSig, "VERIFIED 2026-02-29", false, "2026-02-29"},
      {kSig, "VERIFIED 0000-01-01", false, "0000-01-01"},
      {kSig, "VERIFIED 1999-12-31", false, "1999-12-31"},
      {kSig, "verified (2026-13-01)", false, "2026-13-01"},
      {kSig, "verified 2026-12", false, "2026-12"},
      {kSig, "VERIFIED 2026-12-01T25:00:00Z", false, "2026-12-01T25:00:00Z"},
      {kSig, "VERIFIED 2026-12-01T10:00:00", false, "2026-12-01T10:00:00"},
      {kSig, "VERIFIED 2026-12-01T10:00:00Zulu", false, "2026-12-01T10:00:00Zulu"},
      {kSig, "VERIFIED 2026-12-01T10:00", false, "2026-12-01T10:00"},
      // Every character that is no separator belongs to its word: "=", "?", ";", a line break,
      // a symbol, a letter outside ASCII, a mark, a format character, a byte that is no UTF-8.
      {kSig, "verified=false", false, "verified=false"},
      {kSig, "verified=false (lab)", false, "verified=false"},
      {kProof, "PASS=false", false, "PASS=false"},
      {kProof, "PASS=0", false, "PASS=0"},
      {kProof, "PASS = 0", false, "="},
      {kSig, "VERIFIED? no", false, "VERIFIED?"},
      {kProof, "PASS? no", false, "PASS?"},
      {kSig, "verified\uff1f", false, "verified\\uff1f"},
      {kSig, "VERIFIED\uff1a NO", false, "VERIFIED\\uff1a"},
      {kSig, "verified; key revoked", false, "verified;"},
      {kSig, "UNVERIFIED; VERIFIED", false, "UNVERIFIED;"},
      {kSig, "NOT\nVERIFIED", false, "NOT\\nVERIFIED"},
      {kProof, "FAIL\nPASS", false, "FAIL\\nPASS"},
      {kSig, "VERIFIED \u2717", false, "\\u2717"},
      {kSig, "VERIFIED \u2713", false, "\\u2713"},
      {kSig, "VERIFIED \xff", false, "\\xff"},
      {kSig, "VERIFIED \\u2717", false, "\\\\u2717"},
      {kSig, "\u7f72\u540d verified", false, "\\u7f72\\u540d"},
      {kSig, "UN\u200bVERIFIED", false, "UN\\u200bVERIFIED"},
      {kSig, "VERI\u00adFIED", false, "VERI\\u00adFIED"},
      {kSig, "\u00dcVERIFIED", false, "\\u00dcVERIFIED"},
      {kSig, "VE\u0301RIFIED", false, "VE\\u0301RIFIED"},
      {kSig, "V\u0415RIFIED", false, "V\\u0415RIFIED"},
      {kSig, "\uff36\uff25\uff32\uff29\uff26\uff29\uff25\uff24", false,
       "\\uff36\\uff25\\uff32\\uff29\\uff26\\uff29\\uff25\\uff24"},
      {kSig, "VERIFIED \U0001F512", false, "\\U0001f512"},
      // Not the word: inside a longer one.
      {kSig, "UNVERIFIED", false, "UNVERIFIED"},
      {kSafety, "RECERTIFIED2", false, "RECERTIFIED2"},
      {kProof, "BYPASSED", false, "BYPASSED"},
      {kProof, "PASSWORD LOGGED", false, "PASSWORD"},
      {kRef, "CREDENTIAL_REFERENCE", false, "REFERENCE"},
      // The word a finding names is cut.
      {kSig, "VERIFIED " + std::string(40, 'A'), false, std::string(32, 'A') + "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const GatedReading r = readGated(c.field, c.text, kNow);
    EXPECT_EQ(r.certifies, c.certifies);
    EXPECT_EQ(r.unknownWord, c.unknown);
    EXPECT_TRUE(r.saysWord || !c.certifies);
  }
}

// Each field is read by its own grammar: its state, then each of its slots at most once. A
// count stands alone (no number, year, date or version joins it), a level slot takes only a
// level, a date is whole, real and not after the run's own time; a refusal names the first word
// no slot takes, or else the first it could not place, whole.
TEST(KnownWords, EachFieldIsReadByItsGrammar) {
  struct Case {
    GatedField field;
    std::string text;
    std::string unknown;  // empty: certifies
  };
  const std::vector<Case> cases = {
      // A count is a count.
      {kProof, "PASS: 2048.0 secrets logged", "2048.0"},
      {kProof, "PASS: 2026.0 secrets logged", "2026.0"},
      {kProof, "PASS: 2048,0 secrets logged", "2048,0"},
      {kProof, "PASS: 2099.0 secrets logged", "2099.0"},
      {kProof, "PASS: 2026 0 secrets logged", "2026"},
      {kProof, "PASS: v2,0 secrets logged", "v2,0"},
      {kProof, "PASS: 2026-12-01.0 secrets logged", "2026-12-01.0"},
      {kProof, "PASS: 2,048 secrets logged", "2,048"},
      {kProof, "PASS: 1.0 secrets logged", "1.0"},
      {kProof, "PASS: 0.0 secrets logged", "0.0"},
      {kProof, "PASS: -0 secrets logged", "-0"},
      {kProof, "PASS: v2 0 secrets logged", "v2"},
      {kProof, "PASS: 2026-12-01 0 secrets logged", "2026-12-01"},
      {kProof, "PASS: 00 secrets logged", "00"},
      {kProof, "PASS: 0 secrets logged, 0 secrets logged", "0"},
      {kProof, "NO SECRETS LOGGED: PASS", "NO"},
      {kProof, "PASS: no secrets were found", "found"},
      {kProof, "PASS: no secrets were logged", ""},
      {kProof, "PASS: 0 secrets were logged", ""},
      {kProof, "PASS: no secret was logged", ""},
      {kProof, "Passed: zero secrets were logged, by lab", ""},
      {kProof, "PASS: 0 secrets logged", ""},
      // A level slot takes a level, once.
      {kSafety, "CERTIFIED level v0", "v0"},
      {kSafety, "CERTIFIED tier v0", "v0"},
      {kSafety, "CERTIFIED level -1", "-1"},
      {kSafety, "CERTIFIED tier -9", "-9"},
      {kSafety, "CERTIFIED level \u22121", "\\u22121"},
      {kSafety, "CERTIFIED level 2000", "2000"},
      {kSafety, "CERTIFIED tier 2099", "2099"},
      {kSafety, "CERTIFIED class 2026", "2026"},
      {kSafety, "CERTIFIED tier 2026-12-01", "2026-12-01"},
      {kSafety, "CERTIFIED LOW CRITICAL", "CRITICAL"},
      {kSafety, "CERTIFIED L2 L3", "L3"},
      {kSafety, "CERTIFIED tier 2 level 3", "level"},
      {kSafety, "CERTIFIED level 2.5", "2.5"},
      {kSafety, "CERTIFIED tier 2,5", "2,5"},
      {kSafety, "CERTIFIED level v1.2", "v1.2"},
      {kSafety, "CERTIFIED tier", "tier"},
      {kSafety, "CERTIFIED level 0", "0"},
      {kSafety, "CERTIFIED tier 10", "10"},
      {kSafety, "CERTIFIED class F", "F"},
      {kSafety, "CERTIFIED level 1", ""},
      {kSafety, "CERTIFIED tier 9", ""},
      {kSafety, "CERTIFIED class A", ""},
      {kSafety, "CERTIFIED_CRITICAL (lab 2026)", ""},
      {kSafety, "safety class: CERTIFIED L2", ""},
      // A date or time is whole, real, and not after the run's own time.
      {kSig, "VERIFIED 2099-12-31T23:59:59Z", "2099-12-31T23:59:59Z"},
      {kSig, "VERIFIED (2099-01-01)", "2099-01-01"},
      {kSig, "VERIFIED 2028-06-01T12:00:01Z", "2028-06-01T12:00:01Z"},
      {kSig, "VERIFIED 2028-06-01T14:00:01+02:00", "2028-06-01T14:00:01+02:00"},
      {kSig, "VERIFIED 2028-06-02", "2028-06-02"},
      {kSig, "VERIFIED 2029", "2029"},
      {kSig, "VERIFIED 2028-06-01T12:00:00Z", ""},
      {kSig, "VERIFIED 2028-06-01T14:00:00+02:00", ""},
      {kSig, "VERIFIED 2028-06-01", ""},
      {kSig, "VERIFIED 2028", ""},
      {kSig, "VERIFIED 2026-12-01 10:00:00Z", ""},
      {kSig, "VERIFIED (2026-12-01 10:00:00.5+01:00)", ""},
      {kSig, "VERIFIED 2026-12-01 10:00", "2026-12-01\\x2010:00"},
      {kSig, "VERIFIED 2099-12-01 10:00:00Z", "2099-12-01\\x2010:00:00Z"},
      {kSig, "VERIFIED (2026-12-01) (2026-12-01)", "2026-12-01"},
      {kSig, "VERIFIED 2026-12-01\u00a010:00:00Z", ""},
      {kSig, "VERIFIED (checked 2026-12-01)", ""},
      {kSig, "VERIFIED by vendor on 2026-12-01", ""},
      {kSig, "VERIFIED checked", "checked"},
      {kSig, "VERIFIED checked v1", "v1"},
      {kProof, "PASS (checked 2026-12-01)", "checked"},
      {kProof, "Secret logging proof: PASS", ""},
      {kSig, "VERIFIED v1 v2", "v2"},
      // A hyphenated word is named whole, never a piece of it.
      {kSig, "VERIFIED (SHA-256)", ""},
      {kSig, "VERIFIED by vendor key 0x1A2B (sha-256, 2026-12-01)", ""},
      {kSig, "VERIFIED (SHA-512)", "SHA-512"},
      {kSig, "VERIFIED sha256 sha-256", "sha-256"},
      {kSig, "VERIFIED by", "by"},
      {kSig, "VERIFIED by lab by vendor", "vendor"},
      {kSig, "VERIFIED VERIFIED", "VERIFIED"},
      {kSig, "signature signature VERIFIED", "signature"},
      {kRef, "CREDENTIAL_REF only only", "only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const GatedReading r = readGated(c.field, c.text, kNow);
    EXPECT_EQ(r.certifies, c.unknown.empty());
    EXPECT_EQ(r.unknownWord, c.unknown);
  }
}

// A state of the table may be followed by its date, after "checked" or "as of" or alone; a value
// that begins with a state names the word it could not place, unless what follows says the
// adapter is kept out.
TEST(KnownWords, AStateIsFollowedOnlyByItsDate) {
  struct Case {
    StateField field;
    std::string text;
    StateReading want;
    std::string unknown;
  };
  constexpr StateField kRevocation = StateField::Revocation;
  const std::vector<Case> cases = {
      {kRevocation, "not revoked (checked 2026-12-01)", StateReading::Known, ""},
      {kRevocation, "Not revoked as of 2026-12-01", StateReading::Known, ""},
      {kRevocation, "NOT_REVOKED (checked 2026-12-01 10:00:00Z)", StateReading::Known, ""},
      {kRevocation, "ACTIVE (as of 2028-06-01T12:00:00Z)", StateReading::Known, ""},
      {kRevocation, "ACTIVE 2026-12-01", StateReading::Known, ""},
      {kRevocation, "Active since 2026-01-01", StateReading::Known, ""},
      {kRevocation, "not revoked, checked on 2026-12-01", StateReading::Known, ""},
      {kRevocation, "ACTIVE (2099-12-31T23:59:59Z)", StateReading::Unknown, "2099-12-31T23:59:59Z"},
      {kRevocation, "ACTIVE (2028-06-01T12:00:01Z)", StateReading::Unknown, "2028-06-01T12:00:01Z"},
      {kRevocation, "not revoked (checked 2099-12-01)", StateReading::Unknown, "2099-12-01"},
      {kRevocation, "not revoked (checked)", StateReading::Unknown, "checked"},
      {kRevocation, "not revoked (checked by vendor)", StateReading::Unknown, "by"},
      {kRevocation, "NOT REVOKED YET", StateReading::Unknown, "YET"},
      {kRevocation, "not revoked (checked 2026-12-01, 2026-12-02)", StateReading::Unknown, "2026-12-02"},
      {kRevocation, "not revoked but suspended", StateReading::KeptOut, "suspended"},
      {kRevocation, "not revoked (checked 2026-12-01), revoked 2026-12-02", StateReading::KeptOut, "revoked"},
      {StateField::Admission, "ADMITTED as of 2029-01-01", StateReading::Unknown, "2029-01-01"},
      {StateField::Admission, "not denied (checked 2026-12-01)", StateReading::Known, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string unknown = "<unset>";
    EXPECT_EQ(readState(c.field, c.text, kNow, &unknown), c.want);
    EXPECT_EQ(unknown, c.unknown);
  }
}

// A state passes only when it is one of its table's, after folding ASCII letter case with "_",
// "-" and blanks alike, optionally followed by a date in brackets. Outside the table, a state
// that says revoked, suspended, withdrawn, denied, rejected, blocked or quarantined keeps the
// adapter out; any other is unknown.
TEST(KnownWords, AStateIsKnownOnlyFromItsTable) {
  constexpr StateField kRevocation = StateField::Revocation;
  constexpr StateField kAdmission = StateField::Admission;
  constexpr StateReading kKnown = StateReading::Known;
  constexpr StateReading kOut = StateReading::KeptOut;
  constexpr StateReading kUnknown = StateReading::Unknown;
  struct Case {
    StateField field;
    std::string text;
    StateReading want;
  };
  const std::vector<Case> cases = {
      {kRevocation, "ACTIVE", kKnown},
      {kRevocation, "active", kKnown},
      {kRevocation, "VALID", kKnown},
      {kRevocation, "NOT_REVOKED", kKnown},
      {kRevocation, "not revoked", kKnown},
      {kRevocation, "Not-Revoked", kKnown},
      {kRevocation, " not \u00a0 revoked ", kKnown},
      {kRevocation, "UNREVOKED", kKnown},
      {kRevocation, "never revoked", kKnown},
      {kRevocation, "not yet revoked", kKnown},
      {kRevocation, "NO_REVOCATION", kKnown},
      {kRevocation, "revoked: no", kKnown},
      {kRevocation, "revoked:no", kKnown},
      {kRevocation, "REVOKED=false", kKnown},
      {kRevocation, "revoked = FALSE", kKnown},
      {kRevocation, "ACTIVE (2026-12-01)", kKnown},
      {kRevocation, "not revoked [2026-12-01]", kKnown},
      {kRevocation, "ACTIVE (2026-12-01T00:00:00Z)", kKnown},
      {kRevocation, "ACTIVE (\u00a02026-12-01\u00a0)", kKnown},
      {kRevocation, "ACTIVE\u00a0(2026-12-01)\u00a0", kKnown},
      {kRevocation, "ACTIVE (2028-02-29)", kKnown},
      {kAdmission, "ADMITTED", kKnown},
      {kAdmission, "PENDING", kKnown},
      {kAdmission, "NOT_ADMITTED", kKnown},
      {kAdmission, "NOT_DENIED", kKnown},
      {kAdmission, "never denied", kKnown},
      {kAdmission, "denied: no", kKnown},
      // Kept out: outside the table, with a word that refuses.
      {kRevocation, "REVOKED", kOut},
      {kRevocation, "revoked by vendor", kOut},
      {kRevocation, "STATE:REVOKED", kOut},
      {kRevocation, "was revoked", kOut},
      {kRevocation, "REVOKED?", kOut},
      {kRevocation, "not revoked but suspended", kOut},
      {kRevocation, "neither revoked nor suspended", kOut},
      {kRevocation, "SUSPENDED", kOut},
      {kRevocation, "WITHDRAWN", kOut},
      {kRevocation, "NO LONGER ACTIVE - REVOKED", kOut},
      {kRevocation, "REVOKED: not reinstated", kOut},
      {kAdmission, "QUARANTINED", kOut},
      {kAdmission, "DENIED_REVOKED", kOut},
      {kAdmission, "NON_COMPLIANT_BLOCKED", kOut},
      {kAdmission, "MISSING_SIGNATURE_REJECTED", kOut},
      {kAdmission, "NOT ADMITTED - DENIED", kOut},
      {kAdmission, "DENIED: not on allow-list", kOut},
      // Unknown: any other state, the refusing words in other letters or split among them.
      {kRevocation, "EXPIRED", kUnknown},
      {kRevocation, "ACTIVE (checked)", kUnknown},
      {kRevocation, "ACTIVE (2026-12-01) (2026-12-01)", kUnknown},
      {kRevocation, "ACTIVE (2026-12-32)", kUnknown},
      {kRevocation, "ACTIVE (2026-02-30)", kUnknown},
      {kRevocation, "ACTIVE (0000-01-01)", kUnknown},
      {kRevocation, "ACTIVE (2026-12-01T24:00:00Z)", kUnknown},
      {kRevocation, "ACTIVE\n", kUnknown},
      {kRevocation, "REV\u041eKED", kUnknown},
      {kRevocation, "\uff32\uff25\uff36\uff2f\uff2b\uff25\uff24", kUnknown},
      {kRevocation, "REV\u00adOKED", kUnknown},
      {kRevocation, "REV\u200bOKED", kUnknown},
      {kRevocation, "R E V O K E D", kUnknown},
      {kRevocation, "REVO\u0301KED", kUnknown},
      {kRevocation, "ADMITTED", kUnknown},
      {kAdmission, "ACTIVE", kUnknown},
      {kAdmission, "UNBLOCKED", kUnknown},
      {kAdmission, "", kUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(readState(c.field, c.text, kNow), c.want);
  }
}

// An unknown state names its first word that no state of the table holds, a date or time as a
// whole; one whose words are all the table's names none.
TEST(KnownWords, AnUnknownStateNamesItsWord) {
  struct Case {
    StateField field;
    std::string text;
    std::string unknown;
  };
  const std::vector<Case> cases = {
      {StateField::Revocation, "EXPIRED", "EXPIRED"},
      {StateField::Revocation, "ACTIVE (checked)", "checked"},
      {StateField::Revocation, "ACTIVE (2026-02-30)", "2026-02-30"},
      {StateField::Revocation, "ACTIVE (0000-01-01)", "0000-01-01"},
      {StateField::Revocation, "ACTIVE (2026-12-01) (2026-12-01)", "2026-12-01"},
      {StateField::Revocation, "ACTIVE\n", "ACTIVE\\n"},
      {StateField::Revocation, "REV\u041eKED", "REV\\u041eKED"},
      {StateField::Revocation, "R E V O K E D", "R"},
      {StateField::Revocation, "ADMITTED", "ADMITTED"},
      {StateField::Revocation, "ACTIVE VALID", "VALID"},
      {StateField::Revocation, "NOT NOT ACTIVE", ""},
      {StateField::Admission, "ACTIVE", "ACTIVE"},
      {StateField::Admission, "UNBLOCKED", "UNBLOCKED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string unknown = "<unset>";
    EXPECT_EQ(readState(c.field, c.text, kNow, &unknown), StateReading::Unknown);
    EXPECT_EQ(unknown, c.unknown);
  }
  std::string unknown = "<unset>";
  EXPECT_EQ(readState(StateField::Revocation, "ACTIVE", kNow, &unknown), StateReading::Known);
  EXPECT_EQ(unknown, "");
}

// What a field's value gives, by the field's key: "certifies", "kept out:" and the word that keeps
// it out, or the word it names
// when it is refused ("" when it names none).
std::string reading(std::string_view key, std::string_view text) {
  for (GatedField f : {kSig, kSafety, kProof, kRef})
    if (gatedTable(f).key == key) {
      const GatedReading r = readGated(f, text, kNow);
      return r.certifies ? "certifies" : r.unknownWord;
    }
  for (StateField f : {StateField::Revocation, StateField::Admission})
    if (stateTable(f).key == key) {
      std::string unknown;
      switch (readState(f, text, kNow, &unknown)) {
        case StateReading::Known:
          return "certifies";
        case StateReading::KeptOut:
          return "kept out:" + unknown;
        case StateReading::Unknown:
          return unknown;
      }
    }
  ADD_FAILURE() << "no field " << key;
  return "";
}

// A field's own name, in any spelling, is never its state: a value made of it alone, in
// brackets or quotes or not, is refused naming it whole, and so is one that holds it past its
// start. Before the state, every field takes it, once.
TEST(KnownWords, AFieldsOwnNameIsNeverItsState) {
  struct Case {
    std::string_view key;
    std::string text;
    std::string want;
  };
  const std::vector<Case> cases = {
      // Placeholders, in every field.
      {"credential_ref_behavior", "{{credential_ref_behavior}}", "credential_ref_behavior"},
      {"credential_ref_behavior", "<credential_ref_behavior>", "credential_ref_behavior"},
      {"credential_ref_behavior", "[credential_ref_behavior]", "credential_ref_behavior"},
      {"credential_ref_behavior", "'credential_ref_behavior'", "credential_ref_behavior"},
      {"credential_ref_behavior", "<CREDENTIAL_REF_BEHAVIOR>", "CREDENTIAL_REF_BEHAVIOR"},
      {"credential_ref_behavior", "credential-ref-behavior", "credential-ref-behavior"},
      {"credential_ref_behavior", "credential ref behavior", "credential\\x20ref\\x20behavior"},
      {"credential_ref_behavior", "\u201ccredential_ref_behaviour\u201d", "credential_ref_behaviour"},
      {"credential_ref_behavior", "CREDENTIAL_REF behavior", "CREDENTIAL_REF\\x20behavior"},
      {"signature_status", "{{signature_status}}", "signature_status"},
      {"signature_status", "<SIGNATURE-STATUS>", "SIGNATURE-STATUS"},
      {"safety_class", "[safety_class]", "safety_class"},
      {"safety_class", "safety class", "safety\\x20class"},
      {"secret_logging_proof", "'secret_logging_proof'", "secret_logging_proof"},
      {"secret_logging_proof", "${SECRET_LOGGING_PROOF}", "$"},
      {"revocation_state", "{{revocation_state}}", "revocation_state"},
      {"revocation_state", "<REVOCATION STATE>", "REVOCATION\\x20STATE"},
      {"admission_state", "[admission_state]", "admission_state"},
      {"admission_state", "'admission-state'", "admission-state"},
      // The name past the start of the value.
      {"credential_ref_behavior", "uses credential_ref_behavior", "credential_ref_behavior"},
      {"credential_ref_behavior", "CREDENTIAL_REF only (credential_ref_behavior)", "credential_ref_behavior"},
      {"signature_status", "signature_status: signature_status: VERIFIED", "signature_status"},
      {"revocation_state", "NOT_REVOKED (revocation_state)", "revocation_state"},
      // The name, then the state.
      {"credential_ref_behavior", "credential_ref_behavior: CREDENTIAL_REF_ONLY", "certifies"},
      {"credential_ref_behavior", "Credential ref behaviour: credential-ref only", "certifies"},
      {"credential_ref_behavior", "credential_ref_behavior: uses CREDENTIAL_REF", "certifies"},
      {"signature_status", "signature_status: VERIFIED by release key 0x1A2B", "certifies"},
      {"safety_class", "SAFETY_CLASS: CERTIFIED L2", "certifies"},
      {"secret_logging_proof", "secret_logging_proof: PASS: no secrets logged", "certifies"},
      {"revocation_state", "revocation_state: NOT_REVOKED", "certifies"},
      {"revocation_state", "revocation_state = not revoked (checked 2026-12-01)", "certifies"},
      {"admission_state", "admission_state: ADMITTED", "certifies"},
      {"admission_state", "Admission state: \"not denied\"", "certifies"},
      // The name, then what the field refuses; without a state, no word is named (the finding
      // names the state instead).
      {"credential_ref_behavior", "credential_ref_behavior: CREDENTIAL_REF key", "key"},
      {"credential_ref_behavior", "credential_ref_behavior: only", ""},
      {"credential_ref_behavior", "credential_ref_behavior_only", ""},
      {"revocation_state", "revocation_state: REVOKED", "kept out:REVOKED"},
      {"revocation_state", "revocation_state: EXPIRED", "EXPIRED"},
      {"admission_state", "admission_state: PENDING REVIEW", "REVIEW"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + ": " + c.text);
    EXPECT_EQ(reading(c.key, c.text), c.want);
  }
}

// A dash of any kind, or a run of them, that touches a word on one side only is part of that
// word, so that a signed level is no level and is named as written; a run between two words, or
// touching none, separates.
TEST(KnownWords, ASignBesideAWordIsPartOfIt) {
  struct Case {
    GatedField field;
    std::string text;
    std::string unknown;  // empty: certifies
  };
  const std::vector<Case> cases = {
      {kSafety, "CERTIFIED class A-", "A-"},
      {kSafety, "CERTIFIED class A+", "A+"},
      {kSafety, "CERTIFIED LOW-", "LOW-"},
      {kSafety, "CERTIFIED -LOW", "-LOW"},
      {kSafety, "CERTIFIED L1-", "L1-"},
      {kSafety, "CERTIFIED tier 2-", "2-"},
      {kSafety, "CERTIFIED HIGH--", "HIGH--"},
      {kSafety, "CERTIFIED HIGH\u2212", "HIGH\\u2212"},
      {kSafety, "CERTIFIED \u2013LOW", "\\u2013LOW"},
      {kSafety, "CERTIFIED (class B-)", "B-"},
      {kSafety, "CERTIFIED_MEDIUM-", "MEDIUM-"},
      {kSafety, "CERTIFIED LOW-MEDIUM", "LOW-MEDIUM"},
      {kSig, "VERIFIED-", "VERIFIED-"},
      {kProof, "-PASS", "-PASS"},
      {kSafety, "CERTIFIED - LOW", ""},
      {kSafety, "CERTIFIED--LOW", ""},
      {kSafety, "CERTIFIED \u2014 class A", ""},
      {kSafety, "CERTIFIED \u2014LOW", "\\u2014LOW"},
      {kSig, "\u2014VERIFIED\u2014", "\\u2014VERIFIED\\u2014"},
      {kSig, "VERIFIED\u2014lab", ""},
      {kSafety, "CERTIFIED tier-2", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const GatedReading r = readGated(c.field, c.text, kNow);
    EXPECT_EQ(r.certifies, c.unknown.empty());
    EXPECT_EQ(r.unknownWord, c.unknown);
  }
}

// A state is found whatever mark follows it, and what follows is read against the grammar: what
// it cannot place is named. A value says the adapter is kept out only where a refusing word
// stands unanswered: "not revoked", "un-revoked", "has not been denied" and "Denied? No" say
// the opposite, and are refused as unknown, naming a word, unless the table holds them.
TEST(KnownWords, AStateFollowedByAMarkIsReadByItsGrammar) {
  struct Case {
    std::string_view key;
    std::string text;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"revocation_state", "Not revoked!", "!"},
      {"revocation_state", "Not revoked; checked 2026-12-01", ";"},
      {"revocation_state", "Active; not revoked", ";"},
      {"revocation_state", "Active; revoked: no", ";"},
      {"revocation_state", "Status: Not revoked", "Status"},
      {"revocation_state", "Not revoked / active", "/"},
      {"revocation_state", "Not revoked | checked 2026-12-01", "|"},
      {"revocation_state", "not revoked \u2713", "\\u2713"},
      {"revocation_state", "NOT_REVOKED\u2713", "\\u2713"},
      {"revocation_state", "NOT REVOKED?", "?"},
      {"revocation_state", "ACTIVE\u00bb?", "?"},
      {"admission_state", "NOT DENIED; pending review", ";"},
      {"admission_state", "Denied? No", "Denied?"},
      {"admission_state", "has not been denied", "has"},
      {"admission_state", "was never denied", "was"},
      {"admission_state", "ADMITTED!", "!"},
      // A letter, an accent or an invisible character glued to a state is part of its word.
      {"revocation_state", "ACTIVE\u0301", "ACTIVE\\u0301"},
      {"revocation_state", "ACTIVE\u200b", "ACTIVE\\u200b"},
      {"revocation_state", "ACTIVE\u00e9", "ACTIVE\\u00e9"},
      // A sign beside a state is part of its word; words of the table that stand apart by what
      // no state takes between its words are named together.
      {"revocation_state", "-ACTIVE", "-ACTIVE"},
      {"revocation_state", "ACTIVE-", "ACTIVE-"},
      {"revocation_state", "NOT -REVOKED", "-REVOKED"},
      {"revocation_state", "NOT.REVOKED", "NOT.REVOKED"},
      {"revocation_state", "Not\u2013revoked", "Not\\u2013revoked"},
      {"revocation_state", "NOT\u00a0NOT ACTIVE", ""},
      {"revocation_state", "ACTIVE - checked 2026-12-01", "certifies"},
      // Honest forms the table holds, in quotes or brackets.
      {"revocation_state", "Un-revoked", "certifies"},
      {"revocation_state", "Non-revoked", "certifies"},
      {"revocation_state", "NON_REVOKED (checked 2026-12-01)", "certifies"},
      {"revocation_state", "\"NOT_REVOKED\"", "certifies"},
      {"revocation_state", "(ACTIVE)", "certifies"},
      {"admission_state", "'not denied'", "certifies"},
      // A refusing word that stands unanswered keeps the adapter out.
      {"revocation_state", "REVOKED!", "kept out:REVOKED"},
      {"revocation_state", "Not revoked; revoked 2026-12-02", "kept out:revoked"},
      {"revocation_state", "not revoked? revoked", "kept out:revoked"},
      {"revocation_state", "Un-revoked, suspended", "kept out:suspended"},
      {"revocation_state", "never revoked but withdrawn", "kept out:withdrawn"},
      {"admission_state", "Denied? Yes", "kept out:Denied"},
      {"admission_state", "has been denied", "kept out:denied"},
      {"admission_state", "not admitted; denied", "kept out:denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + ": " + c.text);
    EXPECT_EQ(reading(c.key, c.text), c.want);
  }
}

// A word no slot takes is named whole: a date written with its month's name, a digest's name
// with an en dash for its hyphen. A key id is hexadecimal, after "0x" or alone when it holds
// both a digit and a letter.
TEST(KnownWords, AWordIsNamedAsWritten) {
  struct Case {
    std::string_view key;
    std::string text;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"signature_status", "VERIFIED 1 Dec 2026", "1\\x20Dec\\x202026"},
      {"signature_status", "VERIFIED Dec 1, 2026", "Dec\\x201,\\x202026"},
      {"signature_status", "verified (1 December 2026)", "1\\x20December\\x202026"},
      {"signature_status", "VERIFIED sept 2026", "sept\\x202026"},
      {"safety_class", "CERTIFIED on 01 Jan 2026", "01\\x20Jan\\x202026"},
      {"revocation_state", "not revoked (checked 1 Dec 2026)", "1\\x20Dec\\x202026"},
      {"revocation_state", "1 Dec 2026", "1\\x20Dec\\x202026"},
      {"signature_status", "VERIFIED SHA\u2013256", "SHA\\u2013256"},
      {"signature_status", "VERIFIED (sha\u2013256, 2026-12-01)", "sha\\u2013256"},
      {"signature_status", "VERIFIED SHA\u2014256", "SHA\\u2014256"},
      {"signature_status", "VERIFIED by release key 1A2B", "certifies"},
      {"signature_status", "VERIFIED key deadbeef01", "certifies"},
      {"signature_status", "VERIFIED by lab key 0x1A2B", "certifies"},
      {"signature_status", "VERIFIED key 2026", "certifies"},
      {"signature_status", "VERIFIED key 1234", "1234"},
      {"signature_status", "VERIFIED key FACE", "FACE"},
      {"signature_status", "VERIFIED key 1A2G", "1A2G"},
      {"signature_status", "VERIFIED 1A2B", "1A2B"},
      {"signature_status", "VERIFIED key 1A2B 3C4D", "3C4D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + ": " + c.text);
    EXPECT_EQ(reading(c.key, c.text), c.want);
  }
}

// Every character of Unicode's dash punctuation (and the minus sign) is a hyphen: beside a level
// or a state, touching it on one side only, it is part of its word, refused and named as
// written, as "-" is; between two words, or touching none, it separates.
TEST(KnownWords, EveryDashIsAHyphen) {
  const char32_t kDashes[] = {'-',    0x58A,  0x5BE,  0x1400, 0x1806, 0x2010, 0x2011, 0x2012, 0x2013,
                              0x2014, 0x2015, 0x2E17, 0x2E1A, 0x2E3A, 0x2E3B, 0x2E40, 0x2E5D, 0x301C,
                              0x3030, 0x30A0, 0xFE31, 0xFE32, 0xFE58, 0xFE63, 0xFF0D, 0x2212, 0x10EAD};
  for (const char32_t r : kDashes) {
    std::string d;
    textutil::appendRune(d, r);
    const std::string shown = shownWord(d);
    SCOPED_TRACE(shown);
    EXPECT_TRUE(isDash(r));
    struct Case {
      std::string_view key;
      std::string text;
      std::string want;
    };
    const Case cases[] = {
        {"safety_class", "CERTIFIED LOW" + d, "LOW" + shown},
        {"safety_class", "CERTIFIED " + d + "LOW", shown + "LOW"},
        {"safety_class", "CERTIFIED tier 2" + d, "2" + shown},
        {"safety_class", "CERTIFIED class A" + d + d, "A" + shown + shown},
        {"signature_status", "VERIFIED" + d, "VERIFIED" + shown},
        {"signature_status", d + "VERIFIED", shown + "VERIFIED"},
        {"revocation_state", "ACTIVE" + d, "ACTIVE" + shown},
        {"revocation_state", d + "ACTIVE", shown + "ACTIVE"},
        {"revocation_state", "NOT_REVOKED" + d, "REVOKED" + shown},
        {"admission_state", "ADMITTED" + d, "ADMITTED" + shown},
        {"safety_class", "CERTIFIED " + d + " LOW", "certifies"},
        {"signature_status", "VERIFIED" + d + "lab", "certifies"},
        {"revocation_state", "ACTIVE " + d + " checked 2026-12-01", "certifies"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.key) + ": " + shownWord(c.text));
      EXPECT_EQ(reading(c.key, c.text), c.want);
    }
  }
}

// Every refused state names a word to change. One that keeps the adapter out names the word that
// does, as written, an honest negation the grammar does not take included; a "no" that begins
// another phrase answers nothing, so the revoked word before it is named, never a word of that
// phrase. The field's own name before "=" is the name, as before " = " or ":".
TEST(KnownWords, EveryRefusedStateNamesAWord) {
  struct Case {
    std::string_view key;
    std::string text;
    std::string want;
  };
  const std::vector<Case> cases = {
      // Honest negations outside the table: kept out, naming the word read as said.
      {"revocation_state", "not revoked or suspended", "kept out:suspended"},
      {"revocation_state", "isn't revoked", "kept out:revoked"},
      {"revocation_state", "Not currently revoked", "kept out:revoked"},
      {"revocation_state", "no longer revoked", "kept out:revoked"},
      {"revocation_state", "NOT REVOKED OR WITHDRAWN", "kept out:WITHDRAWN"},
      {"admission_state", "neither denied nor rejected", "kept out:denied"},
      {"admission_state", "wasn't denied", "kept out:denied"},
      {"admission_state", "Not denied or blocked", "kept out:blocked"},
      // A "no" that begins another phrase.
      {"revocation_state", "revoked \u2014 no appeal", "kept out:revoked"},
      {"revocation_state", "REVOKED (no grace period)", "kept out:REVOKED"},
      {"revocation_state", "Revoked: no appeal", "kept out:Revoked"},
      {"revocation_state", "revoked - no_grace", "kept out:revoked"},
      {"revocation_state", "Suspended? No - pending review", "Suspended?"},
      {"revocation_state", "revoked: no checked 2099-01-01", "2099-01-01"},
      {"admission_state", "DENIED: no exceptions", "kept out:DENIED"},
      {"admission_state", "Rejected, false positive review", "kept out:Rejected"},
      // A "no" or "false" that ends what it answers.
      {"admission_state", "Denied? No", "Denied?"},
      {"revocation_state", "Revoked? No.", "Revoked?"},
      {"revocation_state", "Revoked: no", "certifies"},
      {"revocation_state", "revoked: no (checked 2026-12-01)", "certifies"},
      // The field's own name before "=".
      {"revocation_state", "revocation_state=NOT_REVOKED", "certifies"},
      {"revocation_state", "revocation_state = NOT_REVOKED", "certifies"},
      {"revocation_state", "Revocation-State=ACTIVE (2026-12-01)", "certifies"},
      {"admission_state", "admission_state=ADMITTED", "certifies"},
      {"revocation_state", "revocation_state=EXPIRED", "EXPIRED"},
      {"revocation_state", "revocation_state=REVOKED", "kept out:REVOKED"},
      {"revocation_state", "revocation_state=", "revocation_state"},
      {"revocation_state", "revocation_state = ", "revocation_state"},
      {"revocation_state", "state=NOT_REVOKED", "state=NOT"},
      {"signature_status", "signature_status=VERIFIED", "="},
      {"signature_status", "signature_status = VERIFIED", "="},
      // Nothing but what separates: named as written.
      {"revocation_state", "\"\"", "\"\""},
      {"admission_state", "( )", "(\\x20)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + ": " + c.text);
    EXPECT_EQ(reading(c.key, c.text), c.want);
  }
}

// Every entry of every table reads as known in its place, and the tables hold no word that
// negates, doubts or fails.
TEST(KnownWords, TheTablesReadThemselves) {
  for (GatedField f : {kSig, kSafety, kProof, kRef}) {
    const GatedTable& t = gatedTable(f);
    const std::string says(t.says[0]);
    for (std::string_view s : t.says) EXPECT_TRUE(readGated(f, s, kNow).certifies) << s;
    for (std::string_view w : t.before) EXPECT_TRUE(readGated(f, std::string(w) + ": " + says, kNow).certifies) << w;
    for (const GatedSlot& slot : t.slots) {
      for (std::string_view e : slot.entries) {
        EXPECT_TRUE(readGated(f, says + " " + std::string(e), kNow).certifies) << e;
        for (std::string_view lead : slot.lead)
          EXPECT_TRUE(readGated(f, says + " " + std::string(lead) + " " + std::string(e), kNow).certifies) << e;
      }
    }
    for (const char* bad : {"not", "no", "never", "non", "un", "fail", "failed", "pending", "false", "0", "skipped",
                            "revoked", "expired", "invalid", "error", "unsupported", "ignored", "absent", "missing"})
      EXPECT_FALSE(readGated(f, says + " " + bad, kNow).certifies) << t.key << " " << bad;
  }
  for (StateField f : {StateField::Revocation, StateField::Admission})
    for (std::string_view s : stateTable(f).states) EXPECT_EQ(readState(f, s, kNow), StateReading::Known) << s;
  EXPECT_TRUE(isDash(0x2014));
  EXPECT_TRUE(isDash(0xFF0D));
  EXPECT_FALSE(isDash('_'));
}

}  // namespace
}  // namespace evidencekit
