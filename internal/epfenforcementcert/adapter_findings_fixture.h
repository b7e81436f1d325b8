// The finding words of an adapter manifest that does not plainly state a gated word or whose
// state keeps it out, for the tests of the validator and of the certification verb.
#pragma once

#include <string>
#include <vector>

namespace epfenforcementcert::fixture {

using Words = std::vector<std::string>;

inline const Words kUnverified = {"adapter_signature_not_verified",
                                  "adapter_signature_status_must_state_verified_plainly"};
inline const Words kUncertified = {"adapter_safety_class_must_state_certified_plainly",
                                   "adapter_safety_class_not_certified"};
inline const Words kNoProof = {"adapter_secret_logging_proof_missing",
                               "adapter_secret_logging_proof_must_state_pass_plainly"};
inline const Words kNoRef = {"adapter_credential_ref_behavior_invalid",
                             "adapter_credential_ref_behavior_must_state_credential_ref_plainly"};
inline const Words kRevoked = {"adapter_revoked"};
inline const Words kDenied = {"adapter_admission_denied"};

}  // namespace epfenforcementcert::fixture
