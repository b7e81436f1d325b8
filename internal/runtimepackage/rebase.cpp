// Rebase of an existing runtime package.
//
// The archive is someone else's: every entry name is cleaned and guarded before anything is
// created, nothing but regular files and directories is ever made (links and devices become
// empty files), modes lose their set-id and sticky bits, data streams to disk through fixed
// buffers under limits on entry size, total size and entry count, and the whole extraction
// happens in a work directory beside runtime/ whose pieces replace the old ones only once the
// package checked out.
//
// The new pieces take their names as one run of output_run.h: the old package stays whole
// until the new one is, and a killed or failed run is undone or finished by the next one.
#include "internal/runtimepackage/rebase.h"

#include "internal/runtimepackage/output_run.h"

#include <cstdlib>
#include <map>
#include <set>
#include <vector>

#include "internal/evidencekit/approved_root.h"
#include "internal/evidencekit/hashes.h"
#include "internal/evidencekit/jsonfiles.h"
#include "internal/evidencekit/sums.h"
#include "internal/evidencekit/targz_reader.h"
#include "internal/platform/dirs.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/platform/process.h"
#include "internal/textutil/textutil.h"

namespace runtimepackage {

namespace {

constexpr std::uint32_t kDirMode = 0755;
constexpr std::uint32_t kFileMode = 0644;
constexpr const char* kNodeEnvEntry = "etc/tavrin-node.env";
// The longest name of a file or folder, in bytes of UTF-8, that every system the package lives
// on holds (Linux file systems count bytes; Windows would take longer ones that Linux cannot).
constexpr std::size_t kMaxNameBytes = 255;

// Whether every system stores each name of a cleaned name as exactly that name: a package that
// one system would unpack as other files than it lists (a device, a name Windows stores without
// its trailing dot or blank, a stream) is refused by every build alike.
bool portable(std::string_view cleaned) {
  for (const std::string& part : textutil::split(cleaned, "/"))
    if (!platform::isPortableName(part)) return false;
  return true;
}

// The mode a file of the package carries in the new archive: its entry's permission bits
// without the write bits of group and others, as the default umask leaves a file extracted
// here, and the same on every system (a Windows file system keeps no modes to read back).
std::uint32_t shippedMode(std::uint32_t entryMode) { return entryMode & 0755; }

// Whether a component of a cleaned name has the form of the kit's temporary names, which the
// packer and the sums writers leave out: such a file would be listed in the manifest but ship
// in neither the archive nor the sums.
bool hasTempComponent(std::string_view cleaned) {
  for (const std::string& part : textutil::split(cleaned, "/"))
    if (platform::isTempName(part)) return true;
  return false;
}

// Whether the file of a cleaned name is listed under that name in the output's manifest,
// where it stands below runtime/: the kit's rule for the names a manifest line can hold (no
// white space at the end, a trailing U+00A0 as much as a blank), and a last component that is
// not the manifest's own name in any spelling Windows takes for it (the recursive writers leave
// out a nested SHA256SUMS.txt, and Windows takes the other spellings for that name), so that no
// such file ships unsealed once the package is on Windows.
bool listedAsItself(std::string_view cleaned) {
  const std::string listed = std::string(kStageDirName) + "/" + std::string(cleaned);
  const std::string last = listed.substr(listed.rfind('/') + 1);
  return evidencekit::listableInSums(listed) &&
         textutil::fileNameKey(last) != textutil::fileNameKey(evidencekit::kSumsName);
}

std::string report(const std::string& node, const std::string& source, const std::string& sourceDigest,
                   const std::string& sha, const std::string& actual) {
  return "# Era22 Runtime Package Rebase Report\n\nstatus: RUNTIME_PACKAGE_REBASED\nnode_id: " + node +
         "\nsource_package: " + textutil::lineValue(source) + "\nsource_package_sha256: " + sourceDigest +
         "\nruntime_sha: " + sha + "\nactual_runtime_sha: " + actual +
         "\nruntime_sha_verified: true\nbinary_only: true\nsource_allowed: false\n"
         "private_key_material_included: false\nruntime_install_performed: false\n"
         "source_copied_to_runtime_nodes: false\npublic_exposure_approved: false\n"
         "bridge_control_mode_approved: false\n";
}

// Whether path lies in dir (or is dir), by its name or through a link on the way.
bool insideDir(const std::string& path, const std::string& dir) {
  std::string p, d;
  if (!platform::absPath(path, p) && !platform::absPath(dir, d) && evidencekit::isSubpath(d, p)) return true;
  return platform::exists(dir) && evidencekit::isSubpathOnDisk(dir, path);
}

// The names already given to files and directories of the stage, as the archive spelled
// them. An entry whose name, or a directory on its way, has the key of one made under another
// spelling as Windows compares names (textutil::fileNameKey) is refused on every system: where
// the file system takes the two for one name, the manifest would name one file and the new
// archive another. The binary and the environment file, which the rebase itself writes under
// their own spelling, count as spelled so from the start. An entry already on disk under
// another spelling that the file system alone takes for the name is refused as well.
class StageNames {
 public:
  explicit StageNames(const platform::Dir& stage) : stage_(stage) {
    for (const char* own : {"bin", kBinaryEntry, "etc", kNodeEnvEntry})
      spelled_.emplace(textutil::fileNameKey(own), own);
  }

  bool fits(const std::string& name) const {
    for (std::size_t end = 0;; end++) {
      end = name.find('/', end);
      const std::string prefix = name.substr(0, end);
      if (!made_.count(prefix)) {
        auto it = spelled_.find(textutil::fileNameKey(prefix));
        if (it != spelled_.end() && it->second != prefix) return false;
        if (present(prefix)) return false;
      }
      if (end == std::string::npos) return true;
    }
  }

  void add(const std::string& name) {
    for (std::size_t end = 0;; end++) {
      end = name.find('/', end);
      const std::string prefix = name.substr(0, end);
      made_.insert(prefix);
      spelled_.emplace(textutil::fileNameKey(prefix), prefix);
      if (end == std::string::npos) return;
    }
  }

 private:
  // Whether an entry is at the "/"-separated path rel below the stage (looked up through it).
  bool present(const std::string& rel) const {
    const std::size_t slash = rel.rfind('/');
    platform::Dir folder;
    if (slash != std::string::npos && stage_.openDir(rel.substr(0, slash), folder)) return false;
    platform::FileInfo fi;
    return !(slash == std::string::npos ? stage_ : folder).stat(rel.substr(slash + 1), fi);
  }

  const platform::Dir& stage_;
  std::set<std::string> made_;
  std::map<std::string, std::string> spelled_;  // by the name's key: the spelling first made
};

// The folder of the entry name (a clean "/"-separated path below the stage), made when
// missing and held, and the entry's own name in it.
Error entryFolder(const platform::Dir& stage, std::string_view name, platform::Dir& folder, std::string& base) {
  const std::size_t slash = name.rfind('/');
  base = std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
  return stage.makeDirs(slash == std::string_view::npos ? std::string_view(".") : name.substr(0, slash), folder,
                        kDirMode);
}

// Streams the current entry's data to a new file for the entry name in the stage (an empty file
// without withData), hashing it when hash is given.
Error writeEntry(evidencekit::TarGzReader& reader, const platform::Dir& stage, std::uint32_t mode,
                 std::string_view name, bool withData, const ExtractLimits& limits, std::int64_t& total,
                 platform::Sha256* hash) {
  platform::Dir folder;
  std::string base;
  if (Error e = entryFolder(stage, name, folder, base)) return e;
  platform::AtomicWriter out;
  if (Error e = out.open(folder, base, mode)) return e;
  std::vector<char> buf(64 * 1024);
  std::int64_t size = 0;
  while (withData) {
    std::size_t got = 0;
    if (Error e = reader.read(buf.data(), buf.size(), got)) return e;
    if (got == 0) break;
    size += static_cast<std::int64_t>(got);
    total += static_cast<std::int64_t>(got);
    if (size > limits.entryBytes) return Error::make("package entry too large: " + std::string(name));
    if (total > limits.packageBytes) return Error::make("package too large");
    if (hash) hash->update(std::string_view(buf.data(), got));
    if (Error e = out.write(std::string_view(buf.data(), got))) return e;
  }
  return out.commit();
}

Error readSmallEntry(evidencekit::TarGzReader& reader, std::string_view name, std::string& data,
                     const ExtractLimits& limits, std::int64_t& total) {
  data.clear();
  char buf[4096];
  for (;;) {
    std::size_t got = 0;
    if (Error e = reader.read(buf, sizeof buf, got)) return e;
    if (got == 0) return {};
    total += static_cast<std::int64_t>(got);
    if (static_cast<std::int64_t>(data.size() + got) > limits.nodeEnvBytes)
      return Error::make("package entry too large: " + std::string(name));
    if (total > limits.packageBytes) return Error::make("package too large");
    data.append(buf, got);
  }
}

}  // namespace

Error cleanTarName(std::string_view name, std::string& out) {
  out.clear();
  const std::string slashed = textutil::replaceAll(name, "\\", "/");
  auto unsafe = [&] { return Error::make("unsafe package path: " + std::string(name)); };
  if (textutil::hasPrefix(slashed, "/") || textutil::hasControlByte(slashed) || !textutil::validUTF8(slashed))
    return unsafe();
  std::string cleaned;
  if (!evidencekit::cleanListedName(slashed, cleaned)) return unsafe();
  if (hasTempComponent(cleaned) || !portable(cleaned) || !listedAsItself(cleaned)) return unsafe();
  for (const std::string& part : textutil::split(cleaned, "/"))
    if (part.size() > kMaxNameBytes)
      return Error::make("unsafe package path: " + std::string(name) + ": a name of " + std::to_string(part.size()) +
                         " bytes, over the " + std::to_string(kMaxNameBytes) + " a file name can hold");
  out = cleaned;
  return {};
}

std::string roleForPath(std::string_view cleaned) {
  if (cleaned == kBinaryEntry) return "runtime_binary";
  if (cleaned == "etc/nftables.conf") return "firewall_policy";
  if (cleaned == kNodeEnvEntry) return "node_environment";
  if (cleaned == "etc/tavrin-hub.service") return "systemd_unit";
  return "runtime_artifact";
}

std::string rebaseNodeEnv(std::string_view old, std::string_view nodeID, std::string_view runtimeSHA) {
  std::vector<std::string> lines = {"TAVRIN_NODE_ID=" + std::string(nodeID),
                                    "TAVRIN_RUNTIME_SHA=" + std::string(runtimeSHA)};
  if (!old.empty()) {
    for (const std::string& piece : textutil::split(old, "\n")) {
      const std::string_view t = textutil::trimSpace(piece);
      if (t.empty() || textutil::hasPrefix(t, "TAVRIN_NODE_ID=") || textutil::hasPrefix(t, "TAVRIN_RUNTIME_SHA="))
        continue;
      lines.push_back(piece);
    }
  }
  return textutil::joinStrings(lines, "\n") + "\n";
}

Error extractRuntimePackage(std::string_view sourcePackage, const platform::Dir& held, std::string_view nodeID,
                            std::string_view runtimeSHA, std::vector<PackageFile>& files, std::string& binaryDigest,
                            const ExtractLimits& limits, std::map<std::string, std::uint32_t>* modes) {
  files.clear();
  binaryDigest.clear();
  if (modes) modes->clear();
  evidencekit::TarGzReader reader;
  if (Error e = reader.open(sourcePackage)) return e;
  // Every entry is written through the stage held open, each folder made in the one above it.
  StageNames names(held);
  std::int64_t total = 0, entries = 0, announced = 0;
  bool sawBinary = false, sawEnv = false;
  std::string env;  // the rebased environment file, written after every other entry
  std::uint32_t envMode = kFileMode;
  for (;;) {
    evidencekit::TarHeader h;
    bool more = false;
    if (Error e = reader.next(h, more)) return e;
    if (!more) break;
    if (++entries > limits.entries) return Error::make("too many package entries");
    const bool directory = h.kind == evidencekit::TarHeader::Kind::Directory || (h.mode & 0170000) == 0040000;
    std::string name;
    if (!directory) {
      if (Error e = cleanTarName(h.name, name)) return e;
      if (isForbiddenSourcePath(name)) return Error::make("source artifact is not allowed in runtime package: " + name);
      if (isForbiddenSecretPath(name)) return Error::make("secret material is not allowed in runtime package: " + name);
    }

    // Links, devices and anything else that is not a regular file become empty files: the
    // reader gives no data for them, and nothing but a regular file is ever created.
    const bool regular = h.kind == evidencekit::TarHeader::Kind::Regular;
    // The header says how much data follows, and data that is not extracted (a directory's,
    // whatever its header says, or a link's) is still inflated to be skipped: the limits hold
    // for every entry before any of its data is read.
    const std::string& shown = directory ? h.name : name;
    if (h.size > (name == kNodeEnvEntry && regular ? limits.nodeEnvBytes : limits.entryBytes))
      return Error::make("package entry too large: " + shown);
    if (h.size > limits.packageBytes - announced) return Error::make("package too large");
    announced += h.size;
    if (directory) continue;

    if (!names.fits(name)) return Error::make("unsafe package path: " + h.name);
    names.add(name);
    std::uint32_t mode = h.mode & 0777;
    if (name == kNodeEnvEntry) {
      std::string old;
      if (regular)
        if (Error e = readSmallEntry(reader, name, old, limits, total)) return e;
      env = rebaseNodeEnv(old, nodeID, runtimeSHA);
      envMode = mode;
      sawEnv = true;
      // A placeholder now, so that the entry's place in the tree is taken; the rebased bytes
      // are written last, over whatever a later entry might have put at the same file.
      platform::Dir folder;
      std::string base;
      if (Error e = entryFolder(held, name, folder, base)) return e;
      if (Error e = platform::writeFileAtomic(folder, base, env, envMode)) return e;
    } else if (name == kBinaryEntry) {
      mode = 0755;
      platform::Sha256 hash;
      if (Error e = writeEntry(reader, held, mode, name, regular, limits, total, &hash)) return e;
      binaryDigest = hash.hexDigest();
      sawBinary = true;
    } else {
      if (Error e = writeEntry(reader, held, mode, name, regular, limits, total, nullptr)) return e;
    }
    if (modes) (*modes)[name] = shippedMode(mode);
    files.push_back({name, roleForPath(name)});
  }
  if (!sawBinary) return Error::make("runtime binary bin/tavrin-hub is required");
  if (!sawEnv) {
    if (!names.fits(kNodeEnvEntry)) return Error::make(std::string("unsafe package path: ") + kNodeEnvEntry);
    env = rebaseNodeEnv("", nodeID, runtimeSHA);
    files.push_back({kNodeEnvEntry, "node_environment"});
  }
  if (modes) (*modes)[kNodeEnvEntry] = shippedMode(envMode);
  platform::Dir folder;
  std::string base;
  if (Error e = entryFolder(held, kNodeEnvEntry, folder, base)) return e;
  return platform::writeFileAtomic(folder, base, env, envMode);
}

namespace {

// Makes every new piece of a rebase in the run's work directory, through the folders held there
// (only while they are filled: a run that fails removes its work directory, and Windows removes
// no folder that is held open): the stage extracted from the source, the archive packed from it,
// the manifest and the report.
Error rebasePieces(const OutputRun& run, const std::string& source, const std::string& sourceDigest,
                   const std::string& node, const std::string& sha) {
  platform::Dir pieces, staged;
  if (Error e = run.piecesDir(pieces)) return e;
  if (Error e = run.makePieceDir(kStageDirName, staged)) return e;
  std::vector<PackageFile> files;
  std::string binaryDigest;
  std::map<std::string, std::uint32_t> modes;
  if (Error e = extractRuntimePackage(source, staged, node, sha, files, binaryDigest, kExtractLimits, &modes)) return e;
  if (binaryDigest != sha) return Error::make("runtime SHA mismatch: binary=" + binaryDigest + " expected=" + sha);
  // What ships is what is on disk: an entry that the file system took for the binary's name
  // (another letter case, a trailing dot) must not have replaced it after it was hashed.
  std::string onDisk;
  platform::Dir binDir;
  if (Error e = staged.openDir("bin", binDir)) return e;
  if (Error e = platform::sha256File(binDir, "tavrin-hub", onDisk)) return e;
  if (onDisk != sha)
    return Error::make("runtime binary changed while it was staged: binary=" + onDisk + " expected=" + sha);

  StandardManifest manifest;
  if (Error e = BuildStandardManifest(node, sha, files, manifest)) return e;
  // Each entry keeps the mode its source archive gave it, whatever this file system can hold.
  if (Error e = createTarGz(pieces, node + kArchiveSuffix, staged, &modes)) return e;
  std::string manifestBytes;
  if (Error e = evidencekit::indentedJSONBytes(manifest.toJSON(), manifestBytes)) return e;
  if (Error e = platform::writeFileAtomic(pieces, kManifestName, manifestBytes, kFileMode)) return e;
  return platform::writeFileAtomic(pieces, kRebaseReportName, report(node, source, sourceDigest, sha, binaryDigest),
                                   kFileMode);
}

}  // namespace

Error RebaseExistingPackage(std::string_view nodeID, std::string_view runtimeSHA, std::string_view sourcePackage,
                            std::string_view outputDir, BundleResult& result) {
  result = BundleResult{};
  const std::string node = textutil::trim(nodeID);
  const std::string sha = textutil::trim(runtimeSHA);
  const std::string source = textutil::trim(sourcePackage);
  const std::string output = textutil::trim(outputDir);
  if (node.empty()) return Error::make("node ID is required");
  if (sha.empty()) return Error::make("runtime SHA is required");
  if (source.empty()) return Error::make("source package is required");
  if (output.empty()) return Error::make("output directory is required");
  if (!isSafeNodeID(node)) return Error::make("invalid node ID " + textutil::quote(node));
  const std::string stage = platform::join(output, kStageDirName);
  if (insideDir(source, stage)) return Error::make("source package lies inside the package stage: " + source);
  // A source that is not gzip at all is refused from its first bytes, before it is read
  // whole for its digest.
  {
    evidencekit::TarGzReader probe;
    if (Error e = probe.open(source)) return e;
  }

  OutputRun run;
  // Every failure from here on says what the run left of the output.
  if (Error e = [&]() -> Error {
    if (Error e = run.begin(output, node, "rebase")) return e;
    if (platform::FileInfo fi; !run.out().stat(kStageDirName, fi) && !fi.isDir())
      return Error::make("package stage is not a directory: " + stage);

    std::string sourceDigest;
    if (Error e = evidencekit::checkedFileHash(source, sourceDigest)) return e;

    // Everything new is made in the run's work directory; every failure until the new pieces take
    // their names removes it and leaves the output directory as it was.
    if (Error e = run.startWork()) return e;
    if (Error e = rebasePieces(run, source, sourceDigest, node, sha)) return run.abandon(e);
    return run.commit();
  }()) {
    result.left = run.left();
    return e;
  }

  result.node_id = node;
  result.output_dir = output;
  result.archive_path = platform::join(output, node + kArchiveSuffix);
  result.source_allowed = false;
  result.binary_only = true;
  return {};
}

}  // namespace runtimepackage
