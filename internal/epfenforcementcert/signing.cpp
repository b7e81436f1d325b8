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

namespace {

// The key's text as a key id is compared with it: no byte-order mark (UTF-8 anywhere, as a
// zero-width no-break space; UTF-16's at the start, with the zero bytes of its characters), no
// line end, blank or tab, in small letters. A comment line above the key, or "KEY=" before it,
// stays: the comparison looks for the key's runs inside that text.
std::string comparedKeyText(std::string_view key) {
  std::string_view rest = key;
  if (rest.size() >= 2 && (rest.substr(0, 2) == "\xFF\xFE" || rest.substr(0, 2) == "\xFE\xFF")) rest.remove_prefix(2);
  std::string out;
  out.reserve(rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest.substr(i, 3) == "\xEF\xBB\xBF") {
      i += 2;
      continue;
    }
    const char c = rest[i];
    if (c == '\0' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f') continue;
    out += c;
  }
  return textutil::toLowerASCII(out);
}

}  // namespace

bool keyIDHoldsKey(std::string_view id, std::string_view key) {
  const std::string text = comparedKeyText(key);
  if (text.empty()) return false;
  const std::string shown = comparedKeyText(id);
  // The key itself, or a key long enough to be one inside the id.
  if (shown == text || (text.size() >= kKeyHeldWholeBytes && shown.find(text) != std::string::npos)) return true;
  // A run of the key file's text: the key below a comment line, or after "KEY=".
  for (std::size_t at = 0; at + kKeyRunBytes <= shown.size(); ++at)
    if (text.find(std::string_view(shown).substr(at, kKeyRunBytes)) != std::string::npos) return true;
  return false;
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
