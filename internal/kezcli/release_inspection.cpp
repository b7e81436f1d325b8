// release inspect|verify: one frozen release of the private beta, read from its manifest and
// checked against the SHA256SUMS.txt beside it. Nothing is written or contacted.
#include "internal/kezcli/beta_inspection.h"
#include "internal/kezcli/evidence_files.h"
#include "internal/platform/paths.h"
#include "internal/textutil/textutil.h"

namespace kezcli {

namespace {

// Manifest keys copied one by one into the answer under the same names.
const char* const kApprovals[] = {"public_publication_approved",  "runtime_admission_approved",
                                  "bridge_control_mode_approved", "ai_direct_mutation_approved",
                                  "automatic_admission_approved", "customer_system_access_approved"};

// The --manifest option: blank or a bare flag means the release's default manifest.
std::string manifestPath(const std::string& root, const Invocation& call) {
  const std::string value(textutil::trimSpace(call.flag("manifest")));
  if (value.empty() || value == "true")
    return platform::join({root, "dist", "releases", "kez-first-beta-full-release", "RELEASE_MANIFEST.json"});
  return absolutizeUnderRoot(root, value);
}

}  // namespace

// An unreadable manifest ends the command at once, since every later field depends on it. A failed
// checksum only marks the record BLOCKED and goes on, so the answer still carries the manifest's
// data with verified set to false. Both ways return code 0 here; the refusal is told by Status and
// Blockers.
Answer releaseInspectionResult(const Invocation& call, Result r) {
  resetReadOnlyView(r, "Frozen private beta release directory inspected locally; no runtime or network contact was "
                       "performed.");
  const std::string root = betaExpansionRoot(call.flags);
  const std::string manifest = manifestPath(root, call);

  jsonx::Value m;
  // An Error that tests true means failure, so the body is the refusal path.
  if (Error e = readJSONMap(manifest, m)) {
    r.Status = "BLOCKED";
    r.Blockers.push_back("release_manifest_unreadable:" + e.text());
    r.Message = "Release command failed closed because the frozen release manifest could not be read.";
    return {std::move(r), 0};
  }

  // The directory checked is always the manifest's own, whatever the manifest says it is.
  const std::string dir = platform::dirName(manifest);
  ManifestCheck check = verifySHA256Manifest(dir);
  if (check.error) {
    r.Status = "BLOCKED";
    r.Blockers.push_back("release_sha256_verify_failed:" + check.error.text());
    r.Message = "Release command failed closed because SHA256 verification failed.";
  }
  // A digest that cannot be computed is shown as an empty string and does not block the answer.
  std::string manifestDigest;
  if (fileSHA256(manifest, manifestDigest)) manifestDigest.clear();

  const bool verified = !check.error;
  jsonx::Value data = jsonx::Value::map();
  data.set("release_name", textOf(m, "release_name"));
  // release_dir is the directory that was checked, while release_directory below repeats the
  // manifest's own claim, so a reader can compare the two.
  data.set("release_dir", slashRel(root, dir));
  data.set("release_directory", textOf(m, "release_directory"));
  data.set("manifest_path", slashRel(root, manifest));
  data.set("manifest_sha256", manifestDigest);
  data.set("bundle_path", textOf(m, "bundle_path"));
  data.set("bundle_sha256", textOf(m, "bundle_sha256"));
  data.set("evidence_count", integerOf(m, "evidence_count"));
  data.set("doc_count", integerOf(m, "doc_count"));
  data.set("sha256sums_verified", verified);
  // The hash of the sums file is given only after a successful check; otherwise the field is
  // present but empty.
  data.set("sha256sums_hash", verified ? check.manifestDigest : std::string());
  data.set("file_count", check.verified);
  data.set("verified", verified);
  // These flags report what the manifest says; nothing in this function acts on them.
  for (const char* key : kApprovals) data.set(key, flagOf(m, key));
  r.Data = std::move(data);

  // The status test keeps the failure message set above from being replaced, and verbs other than
  // verify keep the message they already have.
  if (r.Verb == "verify" && r.Status == "PASS")
    r.Message = "Frozen private beta release directory verified from local SHA256 manifest.";
  return {std::move(r), 0};
}

}  // namespace kezcli
