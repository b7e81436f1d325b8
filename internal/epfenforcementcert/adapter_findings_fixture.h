// The finding words of an adapter manifest whose gated value does not state its word in words
// the gate knows, or whose state keeps it out or is not known, for the tests of the validator
// and of the certification verb. A gated field's words take the first word the gate could not
// read, as the finding shows it (none: every word is known, the field's own missing, and the
// finding names the state it wants); an unknown state's take its first word that no state of
// the table holds (none: every word is the table's); a kept-out state's the word that keeps it out.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace epfenforcementcert::fixture {

using Words = std::vector<std::string>;

inline Words gated(const char* finding, const char* key, const std::string& unknown, const char* state = nullptr) {
  Words w = {finding};
  if (!unknown.empty()) w.push_back(std::string("adapter_") + key + "_unknown_word:" + unknown);
  else if (state != nullptr) w.push_back(std::string("adapter_") + key + "_expected:" + state);
  std::sort(w.begin(), w.end());  // as the findings are
  return w;
}
inline Words unverified(const std::string& unknown) {
  return gated("adapter_signature_not_verified", "signature_status", unknown, "VERIFIED");
}
inline Words uncertified(const std::string& unknown) {
  return gated("adapter_safety_class_not_certified", "safety_class", unknown, "CERTIFIED");
}
inline Words noProof(const std::string& unknown) {
  return gated("adapter_secret_logging_proof_missing", "secret_logging_proof", unknown, "PASS");
}
inline Words noRef(const std::string& unknown) {
  return gated("adapter_credential_ref_behavior_invalid", "credential_ref_behavior", unknown, "CREDENTIAL_REF");
}
// A state that keeps the adapter out names the word that does, as written.
inline Words revoked(const std::string& word) {
  return {"adapter_revocation_state_kept_out_word:" + word, "adapter_revoked"};
}
inline Words denied(const std::string& word) {
  return {"adapter_admission_denied", "adapter_admission_state_kept_out_word:" + word};
}
inline Words revocationUnknown(const std::string& unknown) {
  return gated("adapter_revocation_state_unknown", "revocation_state", unknown);
}
inline Words admissionUnknown(const std::string& unknown) {
  return gated("adapter_admission_state_unknown", "admission_state", unknown);
}

}  // namespace epfenforcementcert::fixture
