#include "internal/epfenforcementcert/signing.h"

#include <algorithm>

#include "internal/platform/hashing.h"
#include "internal/textutil/textutil.h"

namespace epfenforcementcert {

namespace {

bool isLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool isHexDigit(char c) { return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9'); }

// Whether one part of a key id, between its marks, may be a label's: short, or hexadecimal
// alone, and not the mix of letters and digits of encoded random bytes.
bool labelPart(std::string_view part) {
  const bool hex = std::all_of(part.begin(), part.end(), isHexDigit);
  if (part.size() > 32 && !hex) return false;
  if (part.size() < 16 || hex) return true;
  const bool upper = std::any_of(part.begin(), part.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  const bool lower = std::any_of(part.begin(), part.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  const bool digit = std::any_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  return !(upper && lower && digit);
}

}  // namespace

bool isKeyLabel(std::string_view id) {
  if (id.empty() || id.size() > kMaxKeyLabelBytes) return false;
  if (!isLetterOrDigit(id.front()) || !isLetterOrDigit(id.back())) return false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= id.size(); ++i) {
    if (i < id.size() && isLetterOrDigit(id[i])) continue;
    if (i < id.size() && id[i] != '.' && id[i] != '_' && id[i] != '-') return false;
    if (i == start || !labelPart(id.substr(start, i - start))) return false;  // two marks side by side
    start = i + 1;
  }
  return true;
}

jsonx::Error canonicalTargetManifest(const TargetManifest& manifest, std::string& out) {
  TargetManifest unsigned_ = manifest;
  unsigned_.Signature = {};
  jsonx::EncodeOptions compact;
  compact.indent = "";
  compact.finalNewline = false;
  compact.escapeHTML = true;
  out.clear();
  return jsonx::encode(unsigned_.toJSON(), compact, out);
}

jsonx::Error SignTargetManifest(std::string_view key, const TargetManifest& manifest, std::string& subject,
                                std::string& value) {
  if (key.empty()) return jsonx::Error::make("signature_key_missing");
  std::string canonical;
  if (jsonx::Error e = canonicalTargetManifest(manifest, canonical)) return e;
  subject = platform::sha256Hex(canonical);
  value = platform::hexEncode(platform::hmacSha256(key, canonical));
  return {};
}

bool keyIDHoldsKey(std::string_view id, std::string_view key) {
  const std::string_view trimmed = textutil::trimSpace(key);
  return !trimmed.empty() &&
         textutil::toLowerASCII(id).find(textutil::toLowerASCII(trimmed)) != std::string::npos;
}

std::vector<std::string> verifyTargetSignature(std::string_view key, const TargetManifest& manifest,
                                               std::string& subject) {
  subject.clear();
  const SignatureBlock& s = manifest.Signature;
  for (const std::string* field : {&s.Algorithm, &s.KeyID, &s.SubjectSHA256, &s.Value})
    if (textutil::trimSpace(*field).empty()) return {"target_manifest_signature_missing"};
  if (s.Algorithm != kSignatureAlgorithm) return {"target_manifest_signature_algorithm_unsupported"};
  // The key id is written into the certification's records: only a label is.
  if (!isKeyLabel(s.KeyID)) return {"target_manifest_signature_key_id_not_a_label"};
  if (keyIDHoldsKey(s.KeyID, key)) return {"target_manifest_signature_key_id_holds_the_key"};
  std::string computedSubject, computedValue;
  if (jsonx::Error e = SignTargetManifest(key, manifest, computedSubject, computedValue)) return {e.text()};
  subject = computedSubject;
  // Both comparisons run before either answer is looked at.
  const bool subjectHolds = platform::constantTimeEqual(textutil::toLowerASCII(s.SubjectSHA256), computedSubject);
  const bool valueHolds = platform::constantTimeEqual(textutil::toLowerASCII(s.Value), computedValue);
  if (!(subjectHolds & valueHolds)) return {"target_manifest_signature_mismatch"};
  return {};
}

}  // namespace epfenforcementcert
