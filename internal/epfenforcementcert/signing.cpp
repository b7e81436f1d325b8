#include "internal/epfenforcementcert/signing.h"

#include "internal/platform/hashing.h"
#include "internal/textutil/textutil.h"

namespace epfenforcementcert {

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

std::vector<std::string> verifyTargetSignature(std::string_view key, const TargetManifest& manifest,
                                               std::string& subject) {
  subject.clear();
  const SignatureBlock& s = manifest.Signature;
  for (const std::string* field : {&s.Algorithm, &s.KeyID, &s.SubjectSHA256, &s.Value})
    if (textutil::trimSpace(*field).empty()) return {"target_manifest_signature_missing"};
  if (s.Algorithm != kSignatureAlgorithm) return {"target_manifest_signature_algorithm_unsupported"};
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
