// The epf sub-front that signs a target manifest with a locally held key. The key comes only
// from the command line or a key file named there; it goes into the HMAC and nowhere else (no
// answer, file or error text holds it) and our copies of it are wiped after use.
#include "internal/epfenforcementcert/manifests.h"
#include "internal/evidencekit/output_dir.h"
#include "internal/epfenforcementcert/signing.h"
#include "internal/kezcli/epf_front.h"
#include "internal/platform/dirs.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/platform/process.h"
#include "internal/textutil/textutil.h"

namespace kezcli {

namespace {

namespace ec = epfenforcementcert;
using jsonx::Value;

const char* const kCertificationSchema = "kez.epf.enforcement_adapter_certification.result.v1";
// A key file is a short text; anything larger is refused from its size before it is read.
constexpr std::int64_t kMaxKeyFileBytes = 64 * 1024;

Value refusal(const std::string& status) {
  Value data = Value::map();
  data.set("schema", kCertificationSchema);
  data.set("status", status);
  return data;
}

// Where the signed manifest goes: its directory, held (and its lock taken, so that no other
// run writes there meanwhile) from the guard to the write, and its name there. The directory
// is the output's own text up to its last separator, so the system resolves it as it would
// the whole path ("sub/../x" goes where "sub/.." leads). It must exist: none is made.
struct OutputPlace {
  evidencekit::OutputDir dir{evidencekit::OutputDir::Manifest::None};
  std::string name;
};

platform::Error placeOutput(const std::string& output, OutputPlace& out) {
  std::size_t cut = output.size();
  while (cut > 0 && !platform::isSeparator(output[cut - 1])) cut--;
  out.name = output.substr(cut);
  std::string dir = output.substr(0, cut);
  while (dir.size() > 1 && platform::isSeparator(dir.back()) && !(dir.size() == 3 && dir[1] == ':')) dir.pop_back();
  if (dir.empty()) dir = ".";
  if (!platform::isEntryName(out.name)) return platform::opError("open", output, "not a file name");
  return out.dir.openExisting(dir, "signing");
}

// Whether an output path reaches an existing file, as given and once made absolute and
// cleaned: Windows takes a ".." by the spelling, before the file system is asked, so
// "sub\..\key.txt" reaches key.txt there even where sub does not exist.
bool reaches(const std::string& output, const std::string& file) {
  if (platform::sameFile(output, file)) return true;
  std::string absOutput, absFile;
  return !platform::absPath(output, absOutput) && !platform::absPath(file, absFile) &&
         platform::sameFile(absOutput, absFile);
}

// The refusal of an output that names a file the signing must never replace: the source
// manifest or a key file, by the file's identity (a link to it, a second hard link or, on
// Windows, another spelling of its name all count). It names the role, never the content.
// Without a place, the output's path is judged; with one, the name in the held directory that
// the write then uses.
std::string protectedOutput(const Invocation& call, const std::string& output, const OutputPlace* place,
                            const std::string& source) {
  auto hits = [&](const std::string& file) {
    return place != nullptr ? platform::sameFile(place->dir.dir(), place->name, file) : reaches(output, file);
  };
  if (hits(source)) return "output names the source target manifest";
  for (const char* name : {"signature-key-file", "key-file"}) {
    const std::string keyFile = call.flag(name);
    if (!textutil::trimSpace(keyFile).empty() && hits(keyFile)) return "output names the signature key file";
  }
  return "";
}

}  // namespace

bool readSigningWords(const Invocation& call, ActingFlow flow, const char* status, Result& r, Invocation& taken) {
  const ActingOptions o = readActingOptions(call, flow);
  keepOnlyTakenWords(r, call, flow);
  auto refuse = [&](std::string blocker, std::string message, const char* next) {
    r.Status = status;
    r.Blockers.push_back(std::move(blocker));
    r.Message = std::move(message);
    r.Next = {next};
    r.Data = refusal(status);
    return false;
  };
  if (o.refused()) return refuse(o.blocker, o.message, o.next.c_str());
  // The key id is written into the signed manifest and, from there, into the certification's
  // records: only a label is, and anything else is refused before a file is read or written. A
  // blank key id is none: the signing writes the default.
  const std::string keyID = flagValue(o.flags, "signature-key-id");
  if (!textutil::trimSpace(keyID).empty() && !ec::isKeyLabel(keyID))
    return refuse("signature_key_id_not_a_label:--signature-key-id",
                  "Option --signature-key-id is given a value that is no label (not shown: it may be a key), so "
                  "nothing was read or written; a key id is one word of at most " +
                      std::to_string(ec::kMaxKeyLabelBytes) +
                      " letters, digits, \".\", \"_\" or \"-\" that begins and ends with a letter or digit.",
                  "give --signature-key-id a label, or leave it out for the default key id");
  taken = call;
  taken.flags = o.flags;
  taken.positionals = o.words;
  return true;
}

namespace {

// The reason a key file could not be read, without the path it was given as: a key typed where
// the file's name belongs must not show. The platform's error reads "<op> <path>: <reason>".
std::string keyFileReadReason(const platform::Error& e, const std::string& file) {
  const std::string& text = e.text();
  const std::string before = file + ": ";
  const std::size_t at = text.find(before);
  if (at != std::string::npos) {
    const std::string reason = text.substr(at + before.size());
    if (reason.find(file) == std::string::npos) return "key file: " + reason;
  }
  switch (e.kind()) {
    case platform::Error::Kind::NotExist: return "key file: no such file or directory";
    case platform::Error::Kind::Permission: return "key file: permission denied";
    case platform::Error::Kind::Link: return "key file: a link; links are not followed";
    default: return "key file: not readable";
  }
}

}  // namespace

void hideUnreadKeyFile(Result& r, const std::string& keyError) {
  if (!keyError.starts_with("signature_key_file_read_failed:")) return;
  for (auto& [name, value] : r.GlobalFlags)
    if (sameOptionName(name, "key-file") || sameOptionName(name, "signature-key-file")) value = "redacted";
}

std::string signatureKeyFromFlags(const Invocation& call, std::string& key, Words& warnings) {
  key.clear();
  for (const char* name : {"signature-key", "local-signature-key"}) {
    const std::string value = call.flag(name);
    const std::string_view trimmed = textutil::trimSpace(value);
    if (trimmed.empty() || trimmed == "true") continue;
    key = value;
    // A key on the command line shows in the process list and the shell's history.
    warnings.push_back("signature_key_inline_prefer_key_file");
    return "";
  }
  const std::string file = valueOr({call.flag("signature-key-file"), call.flag("key-file")});
  if (file.empty()) return "signature_key_missing";
  std::string text;
  if (platform::Error e = platform::readRegularFile(file, text, kMaxKeyFileBytes)) {
    platform::wipeSecret(text);
    return "signature_key_file_read_failed:" + keyFileReadReason(e, file);
  }
  key = std::string(textutil::trimSpace(text));
  platform::wipeSecret(text);
  if (key.empty()) return "signature_key_file_empty";
  platform::FileInfo fi;
  if (platform::hasPermissionBits() && !platform::stat(file, fi) && (fi.mode & 077) != 0)
    warnings.push_back("signature_key_file_readable_by_others");
  return "";
}

Result epfAdapterSignTargetResult(const Invocation& given, Result r) {
  r.SafetyMode = "signed-target-manifest-preparation";
  r.ReadOnly = r.DryRun = r.RequiresApproval = r.CanExecute = false;
  r.Message = "EPF target manifest signed locally for certified enforcement adapter review; no live target contact or "
              "runtime mutation was performed.";
  r.EvidenceRefs.push_back("KEZ_EPF_CERTIFIED_ENFORCEMENT_ADAPTER_CONTRACT.md");
  r.EvidenceRefs.push_back("schemas/kez/epf/certified_enforcement_target_manifest.schema.json");
  Invocation call;
  if (!readSigningWords(given, ActingFlow::SignTarget, "BLOCKED_TARGET_SIGNING_OPTION_REFUSED", r, call)) return r;
  const std::string path = valueOr({call.flag("target-manifest"), call.flag("manifest")});
  const std::string output = valueOr({call.flag("output"), call.flag("signed-output")});

  std::string key;
  const std::string keyError = signatureKeyFromFlags(call, key, r.Warnings);
  hideUnreadKeyFile(r, keyError);
  struct Wipe {
    std::string& key;
    ~Wipe() { platform::wipeSecret(key); }
  } wipe{key};
  // A key id that holds the key would show it in the answer and write it into the signed
  // manifest, where the certification refuses it: refused before anything is signed or written,
  // the id shown as redacted. The default is judged too, as the id that would be written.
  if (ec::keyIDHoldsKey(valueOr({call.flag("signature-key-id"), ec::kDefaultKeyID}), key)) {
    for (auto& [name, value] : r.GlobalFlags)
      if (sameOptionName(name, "signature-key-id")) value = "redacted";
    const char* const refused = "BLOCKED_TARGET_SIGNING_OPTION_REFUSED";
    r.Status = refused;
    r.Blockers.push_back("signature_key_id_holds_the_key:--signature-key-id");
    r.Message = "The key id (--signature-key-id, or the default " + std::string(ec::kDefaultKeyID) +
                ") holds the signature key (not shown), so nothing was signed or written; a key id names the key "
                "and never holds it.";
    r.Next = {"give --signature-key-id a label of your own, or leave it out for the default key id"};
    r.Data = refusal(refused);
    return r;
  }

  const std::string invalid = "BLOCKED_TARGET_MANIFEST_INVALID";
  const std::string unsigned_ = "BLOCKED_TARGET_MANIFEST_SIGNATURE_INVALID";
  if (path.empty()) {
    r.Status = invalid;
    r.Blockers.push_back("target_manifest_missing");
    r.Data = refusal(invalid);
    return r;
  }
  ec::TargetManifest manifest;
  if (jsonx::Error e = ec::LoadTargetManifest(path, manifest)) {
    r.Status = invalid;
    r.Data = refusal(invalid);
    manifestLoadFailed(r, "target_manifest_load_failed:" + e.text(), path, e.text(), "target-manifest");
    return r;
  }
  if (!keyError.empty()) {
    r.Status = unsigned_;
    r.Blockers.push_back(keyError);
    r.Data = refusal(unsigned_);
    return r;
  }
  std::string subject, value;
  if (jsonx::Error e = ec::SignTargetManifest(key, manifest, subject, value)) {
    r.Status = unsigned_;
    r.Blockers.push_back("target_manifest_sign_failed:" + e.text());
    r.Data = refusal(unsigned_);
    return r;
  }
  manifest.Signature = {ec::kSignatureAlgorithm, valueOr({call.flag("signature-key-id"), ec::kDefaultKeyID}), subject,
                        value};
  if (!output.empty()) {
    // Neither the source nor the key is ever changed: an output that names either is refused,
    // by its path and then by its name in the directory held for the write.
    OutputPlace place;
    std::string refused = protectedOutput(call, output, nullptr, path);
    if (refused.empty()) {
      if (platform::Error e = placeOutput(output, place)) refused = e.text();
    }
    if (refused.empty()) refused = protectedOutput(call, output, &place, path);
    if (!refused.empty()) {
      r.Status = unsigned_;
      r.Blockers.push_back("signed_manifest_write_failed:" + refused);
      tagLast(r, "blockers", {"output", "target-manifest", "key-file"});
      return r;
    }
    std::string text;
    if (jsonx::Error e = jsonx::encode(manifest.toJSON(), jsonx::EncodeOptions{}, text)) {
      r.Status = unsigned_;
      r.Blockers.push_back("signed_manifest_marshal_failed:" + e.text());
      return r;
    }
    platform::testPause("sign-target-output");
    // Through a temporary file renamed over the name in the directory the guard looked in:
    // never written through a link, and a reader never sees half a manifest.
    platform::Error e = place.dir.write(place.name, text, 0600);
    if (!e) e = place.dir.sync();
    if (e) {
      r.Status = unsigned_;
      r.Blockers.push_back("signed_manifest_write_failed:" + e.text());
      tagLast(r, "blockers", {"output"});
      return r;
    }
  }
  r.Status = "PASS_TARGET_MANIFEST_SIGNED";
  r.Next = {"run kez epf adapter-certify with adapter manifest, signed target manifest, rollback owner, monitor window, "
            "and post-state freeze"};
  Value data = Value::map();
  data.set("schema", "kez.epf.certified_enforcement.target_manifest_signature.v1");
  data.set("status", "PASS_TARGET_MANIFEST_SIGNED");
  data.set("target_manifest", path);
  data.set("signed_output", output);
  data.set("signature_algorithm", ec::kSignatureAlgorithm);
  data.set("subject_sha256", subject);
  data.set("signed_target_manifest", true);
  data.set("execution_performed", false);
  data.set("live_target_contact", false);
  data.set("runtime_mutation", false);
  data.set("public_exposure", false);
  r.Data = std::move(data);
  return r;
}

}  // namespace kezcli
