// The signature block of a target manifest: an HMAC-SHA256 under a locally held key over the
// manifest's canonical form, and the SHA-256 of that form.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "internal/epfenforcementcert/manifests.h"

namespace epfenforcementcert {

inline constexpr const char* kSignatureAlgorithm = "HMAC-SHA256-LOCAL-CERT";
inline constexpr const char* kDefaultKeyID = "kez-local-certification-key";

// The longest key id that reads as a label: room for a SHA-256 fingerprint in hexadecimal.
inline constexpr std::size_t kMaxKeyLabelBytes = 64;

// Whether a key id reads as a label, and may be shown and written: 1 to kMaxKeyLabelBytes
// characters, each an ASCII letter, a digit, ".", "_" or "-", beginning and ending with a
// letter or a digit, with no two of ".", "_" and "-" side by side. So it holds no blank, no
// control character, no URL or authority shape (no ":", "/" or "@"), no PEM line ("-----BEGIN")
// and none of standard base64's "+", "/" and "=". Nor may it hold key material in base64url or
// hexadecimal: each part between those marks is at most 32 characters long unless it is
// hexadecimal digits alone (a fingerprint: 40 or 64 of them stay a label), and a part of 16
// characters or more never mixes capitals, small letters and digits, as encoded random bytes
// do ("kez-local-certification-key", "lab-key-2", a 40-digit fingerprint are labels).
bool isKeyLabel(std::string_view id);

// Whether a key id holds the key it would name, compared in any letter case with the key's text
// (a key file's text, as read) without a byte-order mark, line ends and blanks: the id is that
// text, holds it whole where it is kKeyHeldWholeBytes characters or more, or shares a run of
// kKeyRunBytes characters or more with it (the key of a file with a comment line above it, or
// written "KEY=<key>"). Such an id shows the key wherever the id is shown or written. No id holds
// an empty key.
inline constexpr std::size_t kKeyHeldWholeBytes = 8;
inline constexpr std::size_t kKeyRunBytes = 16;
bool keyIDHoldsKey(std::string_view id, std::string_view key);

// The manifest with its four signature fields empty, as compact JSON: every key in record
// order, nothing omitted, "<", ">" and "&" escaped, no final newline.
jsonx::Error canonicalTargetManifest(const TargetManifest& manifest, std::string& out);

// The subject (SHA-256 of the canonical form) and the value (its HMAC-SHA256 under the key),
// both 64 lower-case hexadecimal digits. An empty key is the error "signature_key_missing".
jsonx::Error SignTargetManifest(std::string_view key, const TargetManifest& manifest, std::string& subject,
                                std::string& value);

// At most one finding word (none: the signature holds; a key id that is no label is
// "target_manifest_signature_key_id_not_a_label", one that holds the key (keyIDHoldsKey)
// "target_manifest_signature_key_id_holds_the_key") and the computed subject, which is
// empty unless the comparison step was reached. Subject and value are compared in constant
// time, both before the answer is decided.
std::vector<std::string> verifyTargetSignature(std::string_view key, const TargetManifest& manifest,
                                               std::string& subject);

}  // namespace epfenforcementcert
