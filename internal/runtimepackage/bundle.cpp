// The runtime package evidence bundle.
//
// Everything is checked before the first write. The stage (runtime/ below the output
// directory) is reused by later runs, so it is trusted only as far as it is made of real
// directories: a link in its place, or one inside it, is refused, never followed. A run never
// writes into the output's stage: the new stage is a copy made in the run's work directory,
// and all the new pieces take their names together (output_run.h), so a failure at any step
// leaves the output as it was or whole.
#include "internal/runtimepackage/bundle.h"

#include <vector>

#include "internal/evidencekit/copies.h"
#include "internal/evidencekit/hashes.h"
#include "internal/evidencekit/jsonfiles.h"
#include "internal/evidencekit/sums.h"
#include "internal/evidencekit/targz.h"
#include "internal/platform/dirs.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/platform/process.h"
#include "internal/runtimepackage/output_run.h"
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

// The stage and its bin/ and etc/ must each be missing or a real directory.
Error checkStage(const std::string& stageDir) {
  for (const std::string& dir : {stageDir, platform::join(stageDir, "bin"), platform::join(stageDir, "etc")})
    if (Error e = checkStageDir(dir)) return e;
  return {};
}

// What the packer makes of an entry of the stage: a directory is gone into, a regular file is
// packed, a temporary file that a killed writer left behind is no part of the package, and
// anything else (a link, a FIFO, a device) cannot be packed.
enum class StageEntry { Directory, Pack, Pass, Refuse };
StageEntry stageEntry(const platform::DirEntry& en) {
  if (en.isDir()) return StageEntry::Directory;
  if (en.type != platform::FileType::Regular) return StageEntry::Refuse;
  return platform::isTempName(en.name) ? StageEntry::Pass : StageEntry::Pack;
}

Error unpackable(const std::string& rel) { return Error::make("unsupported file type in package stage: " + rel); }

// The files of the output that a run writes, by their "/"-separated paths in it.
std::vector<std::string> writtenFiles(const std::string& node) {
  const std::string stage = std::string(kStageDirName) + "/";
  std::vector<std::string> out;
  for (const PackageFile& f : packageFiles()) out.push_back(stage + f.path);
  for (const char* name : {kManifestName, kInstallPlanName, kReportName}) out.emplace_back(name);
  out.push_back(node + kArchiveSuffix);
  return out;
}

bool isWritten(const std::vector<std::string>& written, std::string_view rel) {
  for (const std::string& w : written)
    if (platform::sameFileName(rel, w)) return true;
  return false;
}

// Judges and reads, before the run writes anything, whatever a run into the output keeps and
// the new SHA256SUMS.txt will list: every file the run does not write itself is hashed through
// the held directories (a name no manifest line can hold, or a file that cannot be read, refuses
// the run), every other entry of the stage, which the archive takes in, must be a file the
// packer can take, and a directory at a name the run writes as a file is the operator's and
// refuses the run (it is never removed).
Error judgeKept(const platform::Dir& out, const std::vector<std::string>& written) {
  auto directoryAt = [&](const std::string& rel) {
    return Error::make("cannot replace a directory with a package file: " + out.pathOf(platform::fromSlash(rel)));
  };
  std::vector<platform::DirEntry> top;
  if (Error e = out.list(top)) return e;
  for (const platform::DirEntry& en : top)
    if (en.isDir() && isWritten(written, en.name)) return directoryAt(en.name);
  std::vector<evidencekit::TreeFile> kept;
  if (Error e = evidencekit::hashSumsTree(out, kept, [&](std::string_view rel) { return isWritten(written, rel); }))
    return e;
  platform::Dir stageDir;  // (checked to be missing or a real directory before)
  if (Error e = out.openDir(kStageDirName, stageDir)) return e.notExist() ? Error{} : e;
  return platform::walkDir(stageDir, [&](const platform::Dir&, const std::string& rel, const platform::DirEntry& en,
                                          bool&) -> Error {
    const std::string inOutput = std::string(kStageDirName) + "/" + rel;
    if (isWritten(written, inOutput)) return en.isDir() ? directoryAt(inOutput) : Error{};
    if (stageEntry(en) == StageEntry::Refuse) return unpackable(rel);
    return {};
  });
}

// Copies what the output's stage holds besides the files a run writes into the new stage held
// as toDir, read through held directories and written through held ones: each file with its bytes, mode and time, so
// that the archive packs it as it would have packed the original. A temporary file or directory
// of a killed writer is no part of the package and is left out.
Error copyStage(const platform::Dir& out, const platform::Dir& toDir, const std::vector<std::string>& written) {
  platform::Dir from;
  if (Error e = out.openDir(kStageDirName, from)) return e.notExist() ? Error{} : e;
  return platform::walkDir(from, [&](const platform::Dir& at, const std::string& rel, const platform::DirEntry& en,
                                     bool& descend) -> Error {
    if (platform::isTempName(en.name)) {
      descend = false;
      return {};
    }
    if (en.isDir()) {
      platform::Dir made;
      return toDir.makeDirs(rel, made, kDirMode);
    }
    if (isWritten(written, std::string(kStageDirName) + "/" + rel)) return {};
    if (stageEntry(en) != StageEntry::Pack) return unpackable(rel);
    platform::FileReader in;
    platform::FileInfo fi;
    if (Error e = in.open(at, en.name)) return e;
    if (Error e = in.info(fi)) return e;
    const std::size_t slash = rel.rfind('/');
    platform::Dir sub;
    if (slash != std::string::npos)
      if (Error e = toDir.openDir(rel.substr(0, slash), sub)) return e;
    const platform::Dir& into = slash == std::string::npos ? toDir : sub;
    if (Error e = evidencekit::copyStreamedExactMode(in, into, en.name, fi.mode & 0777)) return e;
    return into.setModTime(en.name, fi.mtimeNanos);
  });
}

// Writes the run's own files into the new stage held as stageDir (in the run's work directory).
Error stage(const platform::Dir& stageDir, const std::string& node, const std::string& sha,
            const std::string& binary) {
  platform::Dir binDir, etcDir;
  if (Error e = stageDir.makeDirs("bin", binDir, kDirMode)) return e;
  if (Error e = stageDir.makeDirs("etc", etcDir, kDirMode)) return e;

  const std::string env = "TAVRIN_NODE_ID=" + node + "\nTAVRIN_RUNTIME_SHA=" + sha + "\n";
  if (Error e = platform::writeFileAtomic(etcDir, "tavrin-node.env", env, kFileMode)) return e;
  if (Error e = platform::writeFileAtomic(etcDir, "tavrin-hub.service", kServiceUnit, kFileMode)) return e;
  if (Error e = platform::writeFileAtomic(etcDir, "nftables.conf", kFirewallPlaceholder, kFileMode)) return e;

  if (Error e = evidencekit::copyStreamedWithMode(binary, binDir, "tavrin-hub", kBinaryMode)) return e;
  // The binary was hashed before the copy; the copy is what ships, so it is hashed again: a
  // binary replaced in between never goes out under the verified digest.
  std::string copied;
  if (Error e = platform::sha256File(binDir, "tavrin-hub", copied)) return e;
  if (copied != sha) return Error::make("runtime binary changed while it was staged: binary=" + copied + " expected=" + sha);
  return {};
}

// Makes every new piece in the run's work directory, through the folders held there: the new
// stage (the output's stage copied, the run's own files written), the manifest, the install
// plan, the report and the archive. The folders are held only while they are filled: a run that
// fails removes its work directory, and Windows removes no folder that is held open.
Error makePieces(const OutputRun& run, const std::vector<std::string>& written, const std::string& node,
                 const std::string& sha, const std::string& binary, const std::string& actual) {
  platform::Dir pieces, stageDir;
  if (Error e = run.piecesDir(pieces)) return e;
  if (Error e = run.makePieceDir(kStageDirName, stageDir)) return e;
  if (Error e = copyStage(run.out(), stageDir, written)) return e;
  if (Error e = stage(stageDir, node, sha, binary)) return e;

  StandardManifest manifest;
  if (Error e = BuildStandardManifest(node, sha, packageFiles(), manifest)) return e;
  std::string manifestBytes;
  if (Error e = evidencekit::indentedJSONBytes(manifest.toJSON(), manifestBytes)) return e;
  if (Error e = platform::writeFileAtomic(pieces, kManifestName, manifestBytes, kFileMode)) return e;
  if (Error e = platform::writeFileAtomic(pieces, kInstallPlanName, installPlan(node, sha), kFileMode)) return e;
  if (Error e = platform::writeFileAtomic(pieces, kReportName, report(node, sha, actual), kFileMode)) return e;
  return createTarGz(pieces, node + kArchiveSuffix, stageDir);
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

  // Nothing has been written up to here. The run takes the output, judges all it keeps there,
  // and makes every new piece whole in its work directory (the stage a copy of the output's,
  // with the run's own files in it) before any of them takes its name.
  const std::string stageDir = platform::join(output, kStageDirName);
  const std::vector<std::string> written = writtenFiles(node);
  OutputRun run;
  // Every failure from here on says what the run left of the output.
  if (Error e = [&]() -> Error {
    if (Error e = run.begin(output, node, "run")) return e;
    if (Error e = checkStage(stageDir)) return e;
    if (Error e = judgeKept(run.out(), written)) return e;
    if (Error e = run.startWork()) return e;
    if (Error e = makePieces(run, written, node, sha, binary, actual)) return run.abandon(e);
    platform::testPause("bundle-pieces-whole");
    return run.commit();
  }()) {
    out.left = run.left();
    return e;
  }

  const std::string archive = platform::join(output, node + kArchiveSuffix);
  out.node_id = node;
  out.output_dir = output;
  out.archive_path = archive;
  out.source_allowed = false;
  out.binary_only = true;
  return {};
}

Error createTarGz(const platform::Dir& into, std::string_view name, const platform::Dir& stage,
                  const std::map<std::string, std::uint32_t>* modes) {
  evidencekit::TarGzWriter writer;
  if (Error e = writer.open(into, name)) return e;
  const bool bits = platform::hasPermissionBits();
  // Over held directories: every file is opened through the directory it was listed in and
  // described from the open file itself, so a file or folder swapped for a link meanwhile is
  // refused, never packed from where the link leads.
  Error walkErr = platform::walkDir(stage, [&](const platform::Dir& at, const std::string& rel,
                                               const platform::DirEntry& en, bool&) -> Error {
    switch (stageEntry(en)) {
      case StageEntry::Directory:
      case StageEntry::Pass: return {};
      case StageEntry::Refuse: return unpackable(rel);
      case StageEntry::Pack: break;
    }
    platform::FileReader in;
    if (Error e = in.open(at, en.name)) return e;
    platform::FileInfo fi;
    if (Error e = in.info(fi)) return e;
    evidencekit::TarEntry entry;
    entry.name = rel;
    entry.size = fi.size;
    entry.mode = rel == kBinaryEntry ? kBinaryMode : evidencekit::tarModeOf(fi.mode, bits);
    if (modes && rel != kBinaryEntry)
      if (auto given = modes->find(rel); given != modes->end()) entry.mode = given->second & 0777;
    entry.mtimeSeconds = evidencekit::tarSecondsOf(fi.mtimeNanos);
    return writer.addFile(entry, in);
  });
  if (walkErr) {
    writer.abandon();
    return walkErr;
  }
  return writer.finish();
}

}  // namespace runtimepackage
