// The signature block of a target manifest: an HMAC-SHA256 under a locally held key over the
// manifest's canonical form, and the SHA-256 of that form.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/epfenforcementcert/manifests.h"

namespace epfenforcementcert {

inline constexpr const char* kSignatureAlgorithm = "HMAC-SHA256-LOCAL-CERT";
inline constexpr const char* kDefaultKeyID = "kez-local-certification-key";

// The manifest with its four signature fields empty, as compact JSON: every key in record
// order, nothing omitted, "<", ">" and "&" escaped, no final newline.
jsonx::Error canonicalTargetManifest(const TargetManifest& manifest, std::string& out);

// The subject (SHA-256 of the canonical form) and the value (its HMAC-SHA256 under the key),
// both 64 lower-case hexadecimal digits. An empty key is the error "signature_key_missing".
jsonx::Error SignTargetManifest(std::string_view key, const TargetManifest& manifest, std::string& subject,
                                std::string& value);

// At most one finding word (none: the signature holds) and the computed subject, which is
// empty unless the comparison step was reached. Subject and value are compared in constant
// time, both before the answer is decided.
std::vector<std::string> verifyTargetSignature(std::string_view key, const TargetManifest& manifest,
                                               std::string& subject);

}  // namespace epfenforcementcert
