// The runtime package evidence bundle.
//
// Everything is checked before the first write. The stage (runtime/ below the output
// directory) is reused by later runs, so it is trusted only as far as it is made of real
// directories: a link in its place would redirect the writes, and one inside it would pull
// outside files into the archive. Every staged file goes through the atomic writer, which
// replaces a link planted at its name instead of writing through it.
#include "internal/runtimepackage/bundle.h"

#include "internal/evidencekit/copies.h"
#include "internal/evidencekit/hashes.h"
#include "internal/evidencekit/jsonfiles.h"
#include "internal/evidencekit/sums.h"
#include "internal/evidencekit/targz.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/textutil/textutil.h"

namespace runtimepackage {

namespace {

constexpr std::uint32_t kDirMode = 0755;
constexpr std::uint32_t kFileMode = 0644;
constexpr std::uint32_t kBinaryMode = 0755;

const char* const kServiceUnit =
    "[Unit]\n"
    "Description=Tavrin Hub Runtime\n"
    "[Service]\n"
    "ExecStart=/opt/tavrin-hub/tavrin-hub\n"
    "NoNewPrivileges=true\n"
    "PrivateTmp=true\n"
    "ProtectHome=true\n"
    "ProtectSystem=strict\n"
    "ReadWritePaths=/var/lib/tavrin-hub\n"
    "[Install]\n"
    "WantedBy=multi-user.target\n";

const char* const kFirewallPlaceholder =
    "# Era20 runtime package placeholder. Apply audited node-local firewall policy only.\n";

std::vector<PackageFile> packageFiles() {
  return {{kBinaryEntry, "runtime_binary"},
          {"etc/tavrin-node.env", "node_environment"},
          {"etc/tavrin-hub.service", "systemd_unit"},
          {"etc/nftables.conf", "firewall_policy_placeholder"}};
}

std::string installPlan(const std::string& node, const std::string& sha) {
  return "# Era20 Runtime Package Install Plan\n\nnode_id: " + node + "\nruntime_sha: " + sha +
         "\nbinary_only: true\nsource_allowed: false\n\n"
         "This package is staged evidence for operator-controlled node-local admission.\n"
         "It must not be used to copy source to node-b, node-c, or node-d.\n";
}

std::string report(const std::string& node, const std::string& sha, const std::string& actual) {
  return "# Era20 Runtime Package Report\n\nstatus: RUNTIME_PACKAGE_READY\nnode_id: " + node + "\nruntime_sha: " + sha +
         "\nactual_runtime_sha: " + actual +
         "\nruntime_sha_verified: true\nbinary_only: true\nsource_allowed: false\n"
         "runtime_install_performed: false\nsource_copied_to_runtime_nodes: false\n"
         "public_exposure_approved: false\nbridge_control_mode_approved: false\n";
}

// A stage directory must be missing (it is then created) or a real directory.
Error checkStageDir(const std::string& path) {
  platform::FileInfo fi;
  if (Error e = platform::lstat(path, fi)) {
    if (e.notExist()) return {};
    return e;
  }
  if (!fi.isDir()) return Error::make("package stage is not a directory: " + path);
  return {};
}

Error stage(const std::string& stageDir, const std::string& node, const std::string& sha, const std::string& binary) {
  const std::string binDir = platform::join(stageDir, "bin");
  const std::string etcDir = platform::join(stageDir, "etc");
  for (const std::string& dir : {stageDir, binDir, etcDir})
    if (Error e = checkStageDir(dir)) return e;
  if (Error e = platform::mkdirAll(binDir, kDirMode)) return e;
  if (Error e = platform::mkdirAll(etcDir, kDirMode)) return e;
  // A directory that took the place of a checked name between the check and the creation
  // must not be written into either.
  for (const std::string& dir : {stageDir, binDir, etcDir})
    if (Error e = checkStageDir(dir)) return e;

  const std::string env = "TAVRIN_NODE_ID=" + node + "\nTAVRIN_RUNTIME_SHA=" + sha + "\n";
  if (Error e = platform::writeFileAtomic(platform::join(etcDir, "tavrin-node.env"), env, kFileMode)) return e;
  if (Error e = platform::writeFileAtomic(platform::join(etcDir, "tavrin-hub.service"), kServiceUnit, kFileMode)) return e;
  if (Error e = platform::writeFileAtomic(platform::join(etcDir, "nftables.conf"), kFirewallPlaceholder, kFileMode))
    return e;

  const std::string staged = platform::join(binDir, "tavrin-hub");
  if (Error e = evidencekit::copyStreamedWithMode(binary, staged, kBinaryMode)) return e;
  // The binary was hashed before the copy; the copy is what ships, so it is hashed again: a
  // binary replaced in between never goes out under the verified digest.
  std::string copied;
  if (Error e = evidencekit::checkedFileHash(staged, copied)) return e;
  if (copied != sha) return Error::make("runtime binary changed while it was staged: binary=" + copied + " expected=" + sha);
  return {};
}

}  // namespace

Error CreateEvidenceBundle(std::string_view nodeID, std::string_view runtimeSHA, std::string_view binaryPath,
                           std::string_view outputDir, BundleResult& out) {
  out = BundleResult{};
  const std::string node = textutil::trim(nodeID);
  const std::string sha = textutil::trim(runtimeSHA);
  const std::string binary = textutil::trim(binaryPath);
  const std::string output = textutil::trim(outputDir);
  if (node.empty()) return Error::make("node ID is required");
  if (sha.empty()) return Error::make("runtime SHA is required");
  if (binary.empty()) return Error::make("binary path is required");
  if (output.empty()) return Error::make("output directory is required");
  if (!isSafeNodeID(node)) return Error::make("invalid node ID " + textutil::quote(node));
  if (isForbiddenSourcePath(binary)) return Error::make("source artifact is not allowed in runtime package: " + binary);

  std::string actual;
  if (Error e = evidencekit::checkedFileHash(binary, actual)) return e;
  if (actual != sha) return Error::make("runtime SHA mismatch: binary=" + actual + " expected=" + sha);

  // Nothing has been written up to here.
  const std::string stageDir = platform::join(output, kStageDirName);
  if (Error e = stage(stageDir, node, sha, binary)) return e;

  StandardManifest manifest;
  if (Error e = BuildStandardManifest(node, sha, packageFiles(), manifest)) return e;
  if (Error e = evidencekit::writeIndentedJSON(platform::join(output, kManifestName), manifest.toJSON())) return e;
  if (Error e = platform::writeFileAtomic(platform::join(output, kInstallPlanName), installPlan(node, sha), kFileMode))
    return e;
  if (Error e = platform::writeFileAtomic(platform::join(output, kReportName), report(node, sha, actual), kFileMode))
    return e;

  const std::string archive = platform::join(output, node + kArchiveSuffix);
  if (Error e = createTarGz(archive, stageDir)) return e;
  if (Error e = evidencekit::writeWalkOrderSums(output)) return e;

  out.node_id = node;
  out.output_dir = output;
  out.archive_path = archive;
  out.source_allowed = false;
  out.binary_only = true;
  return {};
}

Error createTarGz(std::string_view archivePath, std::string_view dir,
                  const std::map<std::string, std::uint32_t>* modes) {
  evidencekit::TarGzWriter writer;
  if (Error e = writer.open(archivePath)) return e;
  const bool bits = platform::hasPermissionBits();
  Error walkErr = platform::walk(dir, [&](const std::string& path, const platform::DirEntry& en) -> Error {
    if (en.isDir()) return {};
    // A temporary file that a killed writer left behind is no part of the package.
    if (en.type == platform::FileType::Regular && platform::isTempName(en.name)) return {};
    std::string rel;
    if (Error e = platform::relPath(dir, path, rel)) return e;
    rel = platform::toSlash(rel);
    platform::FileInfo fi;
    if (en.type == platform::FileType::Regular)
      if (Error e = platform::lstat(path, fi)) return e;
    if (en.type != platform::FileType::Regular || !fi.isRegular())
      return Error::make("unsupported file type in package stage: " + rel);
    evidencekit::TarEntry entry;
    entry.name = rel;
    entry.size = fi.size;
    entry.mode = rel == kBinaryEntry ? kBinaryMode : evidencekit::tarModeOf(fi.mode, bits);
    if (modes && rel != kBinaryEntry)
      if (auto given = modes->find(rel); given != modes->end()) entry.mode = given->second & 0777;
    entry.mtimeSeconds = evidencekit::tarSecondsOf(fi.mtimeNanos);
    return writer.addFile(entry, path);
  });
  if (walkErr) {
    writer.abandon();
    return walkErr;
  }
  return writer.finish();
}

}  // namespace runtimepackage
