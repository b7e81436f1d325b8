// Rebase of an existing runtime package.
//
// The archive is someone else's: every entry name is cleaned and guarded before anything is
// created, nothing but regular files and directories is ever made (links and devices become
// empty files), modes lose their set-id and sticky bits, data streams to disk through fixed
// buffers under limits on entry size, total size and entry count, and the whole extraction
// happens in a temporary directory that replaces runtime/ only once the package checked out.
#include "internal/runtimepackage/rebase.h"

#include <atomic>
#include <vector>

#include "internal/evidencekit/approved_root.h"
#include "internal/evidencekit/hashes.h"
#include "internal/evidencekit/jsonfiles.h"
#include "internal/evidencekit/sums.h"
#include "internal/evidencekit/targz_reader.h"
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

// Lexical clean of a "/"-separated relative path: repeated separators collapsed, "." dropped,
// ".." resolved against the element before it (kept when there is none), no trailing "/".
std::string cleanSlashPath(std::string_view p) {
  std::vector<std::string> parts;
  for (const std::string& part : textutil::split(p, "/")) {
    if (part.empty() || part == ".") continue;
    if (part == ".." && !parts.empty() && parts.back() != "..") {
      parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out = textutil::joinStrings(parts, "/");
  return out.empty() ? "." : out;
}

// Whether a cleaned name would be stored here as exactly that file. On Windows a component
// naming a device (CON, NUL, COM1, also with an extension), ending in a dot or a blank, or
// holding a character that the file system refuses or reads as a stream separator would be
// some other file than the name says, or a device; elsewhere every name is stored as written.
bool storedAsNamed(std::string_view cleaned) {
  if (platform::separator() != '\\') return true;
  for (const std::string& part : textutil::split(cleaned, "/")) {
    if (part.empty() || part.back() == '.' || part.back() == ' ') return false;
    for (unsigned char c : part)
      if (c < 0x20 || std::string_view("<>:\"|?*").find(static_cast<char>(c)) != std::string_view::npos) return false;
    const std::string stem = textutil::toLowerASCII(textutil::trim(part.substr(0, part.find('.'))));
    if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return false;
    if (stem.size() == 4 && (stem.rfind("com", 0) == 0 || stem.rfind("lpt", 0) == 0) && stem[3] >= '0' &&
        stem[3] <= '9')
      return false;
  }
  return true;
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

// A name beside the others in dir, in the form of the atomic writers' temporary files, which
// the manifest writers and the packer leave out.
std::string tempSibling(const std::string& dir, const std::string& base) {
  static std::atomic<unsigned> counter{0};
  const std::int64_t now = platform::nowUnixNanos();
  return platform::join(dir, "." + base + ".tmp-" + std::to_string(now < 0 ? -now : now) + "-" +
                                 std::to_string(++counter) + "-0");
}

// Creates a fresh temporary directory beside the stage.
Error makeTempDir(const std::string& dir, const std::string& base, std::string& out) {
  for (int attempt = 0; attempt < 16; attempt++) {
    out = tempSibling(dir, base);
    if (platform::exists(out)) continue;
    return platform::mkdirAll(out, kDirMode);
  }
  return Error::make("cannot find a free temporary name in " + dir);
}

// Whether path lies in dir (or is dir), by its name or through a link on the way.
bool insideDir(const std::string& path, const std::string& dir) {
  std::string p, d;
  if (!platform::absPath(path, p) && !platform::absPath(dir, d) && evidencekit::isSubpath(d, p)) return true;
  return platform::exists(dir) && evidencekit::isSubpathOnDisk(dir, path);
}

// Renames that take effect together: each one only to a free name, and undo() takes back the
// ones done so far, newest first.
class Renames {
 public:
  Error move(const std::string& from, const std::string& to) {
    if (Error e = platform::renameNoReplace(from, to)) return e;
    done_.push_back({from, to});
    return {};
  }
  void undo() {
    for (auto it = done_.rbegin(); it != done_.rend(); ++it) (void)platform::renameNoReplace(it->second, it->first);
    done_.clear();
  }

 private:
  std::vector<std::pair<std::string, std::string>> done_;
};

// Streams the current entry's data to a new file at path (an empty file without withData),
// hashing it when hash is given.
Error writeEntry(evidencekit::TarGzReader& reader, const std::string& path, std::uint32_t mode, std::string_view name,
                 bool withData, const ExtractLimits& limits, std::int64_t& total, platform::Sha256* hash) {
  platform::AtomicWriter out;
  if (Error e = platform::mkdirAll(platform::dirName(path), kDirMode)) return e;
  if (Error e = out.open(path, mode)) return e;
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
  if (textutil::hasPrefix(slashed, "/") || slashed.find('\0') != std::string::npos) return unsafe();
  const std::string cleaned = cleanSlashPath(slashed);
  if (cleaned == "." || cleaned == ".." || textutil::hasPrefix(cleaned, "../")) return unsafe();
  if (!storedAsNamed(cleaned)) return unsafe();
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

Error extractRuntimePackage(std::string_view sourcePackage, std::string_view stageDir, std::string_view nodeID,
                            std::string_view runtimeSHA, std::vector<PackageFile>& files, std::string& binaryDigest,
                            const ExtractLimits& limits) {
  files.clear();
  binaryDigest.clear();
  evidencekit::TarGzReader reader;
  if (Error e = reader.open(sourcePackage)) return e;
  const std::string stage(stageDir);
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
    if (h.kind == evidencekit::TarHeader::Kind::Directory || (h.mode & 0170000) == 0040000) continue;
    std::string name;
    if (Error e = cleanTarName(h.name, name)) return e;
    if (isForbiddenSourcePath(name)) return Error::make("source artifact is not allowed in runtime package: " + name);
    if (isForbiddenSecretPath(name)) return Error::make("secret material is not allowed in runtime package: " + name);

    // Links, devices and anything else that is not a regular file become empty files: the
    // reader gives no data for them, and nothing but a regular file is ever created.
    const bool regular = h.kind == evidencekit::TarHeader::Kind::Regular;
    // The header says how much data follows, and data that is not extracted is still
    // inflated to be skipped: the limits hold for it before any of it is read.
    if (h.size > (name == kNodeEnvEntry && regular ? limits.nodeEnvBytes : limits.entryBytes))
      return Error::make("package entry too large: " + name);
    if (h.size > limits.packageBytes - announced) return Error::make("package too large");
    announced += h.size;
    const std::string path = platform::join(stage, platform::fromSlash(name));
    if (name == kNodeEnvEntry) {
      std::string old;
      if (regular)
        if (Error e = readSmallEntry(reader, name, old, limits, total)) return e;
      env = rebaseNodeEnv(old, nodeID, runtimeSHA);
      envMode = h.mode & 0777;
      sawEnv = true;
      // A placeholder now, so that the entry's place in the tree is taken; the rebased bytes
      // are written last, over whatever a later entry might have put at the same file.
      if (Error e = platform::mkdirAll(platform::dirName(path), kDirMode)) return e;
      if (Error e = platform::writeFileAtomic(path, env, envMode)) return e;
    } else if (name == kBinaryEntry) {
      platform::Sha256 hash;
      if (Error e = writeEntry(reader, path, 0755, name, regular, limits, total, &hash)) return e;
      binaryDigest = hash.hexDigest();
      sawBinary = true;
    } else {
      if (Error e = writeEntry(reader, path, h.mode & 0777, name, regular, limits, total, nullptr)) return e;
    }
    files.push_back({name, roleForPath(name)});
  }
  if (!sawBinary) return Error::make("runtime binary bin/tavrin-hub is required");
  const std::string envPath = platform::join(stage, platform::fromSlash(kNodeEnvEntry));
  if (!sawEnv) {
    env = rebaseNodeEnv("", nodeID, runtimeSHA);
    files.push_back({kNodeEnvEntry, "node_environment"});
  }
  if (Error e = platform::mkdirAll(platform::dirName(envPath), kDirMode)) return e;
  return platform::writeFileAtomic(envPath, env, envMode);
}

Error RebaseExistingPackage(std::string_view nodeID, std::string_view runtimeSHA, std::string_view sourcePackage,
                            std::string_view outputDir, BundleResult& out) {
  out = BundleResult{};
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
  if (platform::FileInfo fi; !platform::lstat(stage, fi) && !fi.isDir())
    return Error::make("package stage is not a directory: " + stage);

  std::string sourceDigest;
  if (Error e = evidencekit::checkedFileHash(source, sourceDigest)) return e;

  if (Error e = platform::mkdirAll(output, kDirMode)) return e;
  std::string fresh;
  if (Error e = makeTempDir(output, kStageDirName, fresh)) return e;
  // Everything new is made under temporary names first (the form that the packer and the
  // sums writers leave out); every failure until it all takes its place removes them and
  // leaves the output directory as it was.
  const std::string archive = platform::join(output, node + kArchiveSuffix);
  const std::string manifestPath = platform::join(output, kManifestName);
  const std::string reportPath = platform::join(output, kRebaseReportName);
  struct Piece {
    std::string final, made, aside;
  };
  std::vector<Piece> pieces = {{archive, tempSibling(output, node + kArchiveSuffix), ""},
                               {manifestPath, tempSibling(output, kManifestName), ""},
                               {reportPath, tempSibling(output, kRebaseReportName), ""},
                               {platform::join(output, kStageDirName), fresh, ""}};
  auto abandon = [&](Error e) {
    for (const Piece& p : pieces) (void)platform::removeAll(p.made);
    return e;
  };

  std::vector<PackageFile> files;
  std::string binaryDigest;
  if (Error e = extractRuntimePackage(source, fresh, node, sha, files, binaryDigest)) return abandon(e);
  if (binaryDigest != sha)
    return abandon(Error::make("runtime SHA mismatch: binary=" + binaryDigest + " expected=" + sha));
  // What ships is what is on disk: an entry that the file system took for the binary's name
  // (another letter case, a trailing dot) must not have replaced it after it was hashed.
  std::string onDisk;
  if (Error e = evidencekit::checkedFileHash(platform::join(fresh, platform::fromSlash(kBinaryEntry)), onDisk))
    return abandon(e);
  if (onDisk != sha)
    return abandon(Error::make("runtime binary changed while it was staged: binary=" + onDisk + " expected=" + sha));

  StandardManifest manifest;
  if (Error e = BuildStandardManifest(node, sha, files, manifest)) return abandon(e);
  if (Error e = createTarGz(pieces[0].made, fresh)) return abandon(e);
  if (Error e = evidencekit::writeIndentedJSON(pieces[1].made, manifest.toJSON())) return abandon(e);
  if (Error e = platform::writeFileAtomic(pieces[2].made, report(node, source, sourceDigest, sha, binaryDigest),
                                          kFileMode))
    return abandon(e);

  // The earlier pieces step aside and the new ones take their names, all or none.
  Renames renames;
  for (Piece& p : pieces) {
    platform::FileInfo fi;
    if (!platform::lstat(p.final, fi).notExist()) {
      p.aside = tempSibling(output, platform::baseName(p.final));
      if (Error e = renames.move(p.final, p.aside)) {
        renames.undo();
        return abandon(e);
      }
    }
    if (Error e = renames.move(p.made, p.final)) {
      renames.undo();
      return abandon(e);
    }
  }
  // Left over only if the removal fails; under a temporary name, no evidence reads it.
  for (const Piece& p : pieces)
    if (!p.aside.empty()) (void)platform::removeAll(p.aside);

  if (Error e = evidencekit::writeWalkOrderSums(output)) return e;

  out.node_id = node;
  out.output_dir = output;
  out.archive_path = archive;
  out.source_allowed = false;
  out.binary_only = true;
  return {};
}

}  // namespace runtimepackage
