// The epf domain's front: helpers that its views and the later sub-fronts share.
#pragma once

#include <vector>

#include "internal/epf/epf.h"
#include "internal/jsonx/value.h"
#include "internal/kezcli/args.h"

namespace kezcli {

// A copy of data with the frontier keys set over it: the answer stands one step before any
// real execution and can execute nothing.
jsonx::Value withFrontier(const jsonx::Value& data);
// withFrontier, then blocked before real execution and naming the phrase a future
// execution contract would require.
jsonx::Value withPreExecutionFrontier(const jsonx::Value& data);

// A record turned into a generic sorted-key map through its compact JSON: fields it leaves
// out stay absent and every number reads back as a double (1 is written again as 1). A
// failure gives the single entry "marshal_error" or "unmarshal_error" with the reason.
jsonx::Value structToGenericMap(const jsonx::Value& record);

// The sub-fronts the epf front hands a verb to, with the record it stamped; each returns the
// finished answer (the router exits 0 with it).
// policy: plans one lifecycle step of an enforcement policy.
Result epfPolicyLifecycleResult(const Invocation& call, Result stamped, const std::vector<epf::PolicyObject>& policies);
// real-execution, real-execution-gate, real-execution-packet: the fail-closed gate.
Result epfRealExecutionResult(const Invocation& call, Result stamped);
// controlled-execution: writes the policy state file into the approved sandbox and freezes
// its evidence and rollback pack.
Result epfControlledExecutionResult(const Invocation& call, Result stamped);
// controlled-rollback: restores the policy state file from a rollback pack.
Result epfControlledRollbackResult(const Invocation& call, Result stamped);
// adapter-sign-target, sign-target: signs a target manifest with a locally held key.
Result epfAdapterSignTargetResult(const Invocation& call, Result stamped);
// adapter-certify, certify-adapter, certified-adapter: the certified enforcement adapter gate.
Answer epfCertifiedAdapterResult(const Invocation& call, Result stamped);

// Reads the words of a signing verb (flow) by the acting flows' table: on a refusal fills r
// (the status, the blocker, the message and the next step) and returns false, having read,
// signed and written nothing; else gives the command under the flow's own option names.
bool readSigningWords(const Invocation& call, ActingFlow flow, const char* status, Result& r, Invocation& taken);

// The signing key from the options: an inline key (signature-key, then local-signature-key,
// neither blank nor the bare "true") wins; else the trimmed content of the key file
// (signature-key-file, then key-file). Returns "" with the key, or an error word with no key.
// Adds a warning for an inline key and for a key file that others may read.
std::string signatureKeyFromFlags(const Invocation& call, std::string& key, Words& warnings);
// After a key file could not be read (the error word of signatureKeyFromFlags), the record's
// flags show the key file options as "redacted": the text given as the file's name may be the
// key itself.
void hideUnreadKeyFile(Result& r, const std::string& keyError);

// A manifest that could not be read: the finding among the blockers, and the path and the error
// in the data ("manifest_path", "load_error"), each shown with the option that named the file.
void manifestLoadFailed(Result& r, const std::string& finding, const std::string& path, const std::string& error,
                        const char* option);

}  // namespace kezcli
