/*
 * Checks affirmsPlainly and saysUnnegated side by side on one table of status texts, so that a row
 * fixes both answers for the same text and word. The loop at the end runs the two functions over
 * the rows, and nothing carries over from one row to the next. No row expects an affirmation
 * without the word also being said, so the texts fall into three outcomes: affirmed, said but not
 * affirmed, and neither. A change to the word lists or the clause rules has to keep these three
 * apart.
 */
#include "internal/evidencekit/plain_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace evidencekit {
namespace {

// What a text says of a word: affirmed plainly (a gate may certify on it), and said without
// being negated (a gate that refuses on the word refuses it).
TEST(PlainWords, WhatATextSaysOfAWord) {
  // The rows fill this by position and the two bools stand next to each other, so a row with them
  // swapped still compiles and simply expects the wrong thing.
  struct Case {
    std::string text;
    const char* word;
    // False for "REVOKED" asked about itself: the word is also one of the states whose unnegated
    // mention blocks an affirmation. "QUARANTINED" is not such a state, so its row is true. "PASS:
    // no failed checks" stays true because "no" negates "failed".
    bool affirms;
    // One occurrence that is not negated is enough. "UNVERIFIED; VERIFIED" is true through its
    // second word, while in "VERIFIED_NOT_VERIFIED" the single NOT answers the first occurrence
    // and negates the second, so none is left.
    bool says;
  };
  // Small differences between rows carry the rules: "VERIFIED: NO" is an answer and negates the
  // word, but "VERIFIED? no" leaves it in doubt, so only the second column turns true.
  const std::vector<Case> cases = {
      // Plain, in any letter case, beside any separator, with a qualifier after it.
      {"VERIFIED", "VERIFIED", true, true},
      {"Signature Verified by vendor", "VERIFIED", true, true},
      {"signature verified by lab key", "VERIFIED", true, true},
      {"verified (2026-12-01)", "VERIFIED", true, true},
      {"verified (not revoked)", "VERIFIED", true, true},
      {"verified\u00a0by lab key", "VERIFIED", true, true},
      {"signature \u201cverified\u201d", "VERIFIED", true, true},
      {"verified\u2014lab key", "VERIFIED", true, true},
      {"\u7f72\u540d verified", "VERIFIED", true, true},
      {"certified", "CERTIFIED", true, true},
      {"CERTIFIED_CONTROL", "CERTIFIED", true, true},
      {"re-certified", "CERTIFIED", true, true},
      {"pass", "PASS", true, true},
      {"PASSED", "PASS", true, true},
      {"Passed", "PASS", true, true},
      {"PASS: no secrets logged", "PASS", true, true},
      {"NO SECRETS LOGGED: PASS", "PASS", true, true},
      {"PASS: no failed checks", "PASS", true, true},
      {"CREDENTIAL_REF_ONLY", "CREDENTIAL_REF", true, true},
      {"credential-ref only", "CREDENTIAL_REF", true, true},
      {"credential ref", "CREDENTIAL_REF", true, true},
      // Negated before it.
      {"NOT_VERIFIED", "VERIFIED", false, false},
      {"NEVER VERIFIED", "VERIFIED", false, false},
      {"not yet verified", "VERIFIED", false, false},
      {"signature could not be verified", "VERIFIED", false, false},
      {"isn't verified", "VERIFIED", false, false},
      {"isn\u2019t verified", "VERIFIED", false, false},
      {"un-verified", "VERIFIED", false, false},
      {"UN\u200bVERIFIED", "VERIFIED", false, false},
      {"NON-VERIFIED", "VERIFIED", false, false},
      {"de-certified", "CERTIFIED", false, false},
      {"not yet certified", "CERTIFIED", false, false},
      {"cannot be certified", "CERTIFIED", false, false},
      {"NO PASS", "PASS", false, false},
      {"raw secrets, never credential_ref", "CREDENTIAL_REF", false, false},
      {"VERIFIED_NOT_VERIFIED", "VERIFIED", false, false},
      // Answered in the negative after it.
      {"VERIFIED: NO", "VERIFIED", false, false},
      {"VERIFIED NO", "VERIFIED", false, false},
      {"VERIFIED\uff1a NO", "VERIFIED", false, false},
      {"verified=false", "VERIFIED", false, false},
      {"verified=false (lab)", "VERIFIED", false, false},
      {"CERTIFIED: NO", "CERTIFIED", false, false},
      {"PASS=false", "PASS", false, false},
      {"PASS = 0", "PASS", false, false},
      {"PASS (no)", "PASS", false, false},
      {"credential_ref: no", "CREDENTIAL_REF", false, false},
      {"CREDENTIAL_REF_NOT_USED", "CREDENTIAL_REF", false, false},
      // In doubt: asked, in the past, pending, to come, after a failure.
      {"VERIFIED? no", "VERIFIED", false, true},
      {"verified\uff1f", "VERIFIED", false, true},
      {"PASS? no", "PASS", false, true},
      {"verification failed; previously verified", "VERIFIED", false, true},
      {"certification withdrawn (was CERTIFIED)", "CERTIFIED", false, true},
      {"FAILED (was PASS)", "PASS", false, true},
      {"to be verified", "VERIFIED", false, true},
      {"verified: pending", "VERIFIED", false, true},
      {"CERTIFIED_PENDING", "CERTIFIED", false, true},
      {"verified; key revoked", "VERIFIED", false, true},
      {"UNVERIFIED; VERIFIED", "VERIFIED", false, true},
      {"VERIFIED \xff", "VERIFIED", false, true},
      // Not the word: inside a longer one, in other letters, split by a clause.
      {"UNVERIFIED", "VERIFIED", false, false},
      {"\u00dcVERIFIED", "VERIFIED", false, false},
      {"\uff36\uff25\uff32\uff29\uff26\uff29\uff25\uff24", "VERIFIED", false, false},
      {"RECERTIFIED2", "CERTIFIED", false, false},
      {"BYPASSED", "PASS", false, false},
      {"PASSWORD LOGGED", "PASS", false, false},
      {"CREDENTIAL_REFERENCE", "CREDENTIAL_REF", false, false},
      {"CREDENTIAL, REF", "CREDENTIAL_REF", false, false},
      {"", "VERIFIED", false, false},
      // States: said unless plainly negated.
      {"REVOKED", "REVOKED", false, true},
      {"revoked by vendor", "REVOKED", false, true},
      {"STATE:REVOKED", "REVOKED", false, true},
      {"was revoked", "REVOKED", false, true},
      {"REVOKED?", "REVOKED", false, true},
      {"not revoked but suspended", "SUSPENDED", false, true},
      {"SUSPENDED", "SUSPENDED", false, true},
      {"WITHDRAWN", "WITHDRAWN", false, true},
      {"QUARANTINED", "QUARANTINED", true, true},
      {"NOT_REVOKED", "REVOKED", false, false},
      {"not revoked", "REVOKED", false, false},
      {"revoked: no", "REVOKED", false, false},
      {"REVOKED=false", "REVOKED", false, false},
      {"never revoked", "REVOKED", false, false},
      {"not yet revoked", "REVOKED", false, false},
      {"UNREVOKED", "REVOKED", false, false},
      {"neither revoked nor suspended", "SUSPENDED", false, false},
      {"never denied", "DENIED", false, false},
      {"denied: no", "DENIED", false, false},
      {"NOT_DENIED", "DENIED", false, false},
      {"ACTIVE", "REVOKED", false, false},
      {"PENDING", "DENIED", false, false},
      {"NOT_ADMITTED", "DENIED", false, false},
  };
  for (const Case& c : cases) {
    // EXPECT and not ASSERT, so a failing row does not hide the rows after it; the message gives
    // the word and the text, as the line number is the same for every row.
    EXPECT_EQ(affirmsPlainly(c.text, c.word), c.affirms) << c.word << " in " << c.text;
    EXPECT_EQ(saysUnnegated(c.text, c.word), c.says) << c.word << " in " << c.text;
  }
}

}  // namespace
}  // namespace evidencekit
