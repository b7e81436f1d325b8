// Rebase of an existing runtime package.
//
// The archive is someone else's: every entry name is cleaned and guarded before anything is
// created, nothing but regular files and directories is ever made (links and devices become
// empty files), modes lose their set-id and sticky bits, data streams to disk through fixed
// buffers under limits on entry size, total size and entry count, and the whole extraction
// happens in a work directory beside runtime/ whose pieces replace the old ones only once the
// package checked out.
//
// One rebase at a time writes an output directory (a lock that dies with its process), and
// each one first finishes or undoes one that was killed there. The journal beside the lock
// says how far a run got:
//   "staging"  the work directory <work> (.rebase.tmp-<process>-<count>-<random>) is being
//              filled; nothing else of the output has changed. A killed run is undone: the
//              work directory goes.
//   "commit"   every new piece is whole in <work>/new (runtime/, the manifest, the report and
//              the archive). The run moves SHA256SUMS.txt and each old piece into <work>/old,
//              each new piece to its name, removes the work directory and writes the sums. A
//              killed run is finished: the pieces still in <work>/new take their names, the
//              work directory goes and the sums are written.
// The journal goes last. While it says "commit" there is no SHA256SUMS.txt (or only the one
// written over the whole new package), so the sums never vouch for a mix of old and new
// pieces, and every file the new sums will list was found listable and read (the sums computed)
// before it said so; a killed run's sums are computed again, before its moves are finished. Only
// what a rebase made is removed before a run starts: the work directory its journal names
// (which must be a real directory inside the output, as its new/ and old/ must) and the
// journal's own temporary files; a user's entry that merely has the temporary form stays.
#include "internal/runtimepackage/rebase.h"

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
    if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul" || stem == "conin$" || stem == "conout$")
      return false;
    if (stem.rfind("com", 0) == 0 || stem.rfind("lpt", 0) == 0) {
      // COM0-COM9 and LPT0-LPT9, and the same with a superscript one, two or three.
      const std::string_view n = std::string_view(stem).substr(3);
      if (n.size() == 1 && n[0] >= '0' && n[0] <= '9') return false;
      if (n == "\xc2\xb9" || n == "\xc2\xb2" || n == "\xc2\xb3") return false;
    }
  }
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
// not the manifest's own name (in any letter case where the system ignores it), which every
// recursive writer leaves out at any depth, so that such a file would ship unsealed.
bool listedAsItself(std::string_view cleaned) {
  const std::string listed = std::string(kStageDirName) + "/" + std::string(cleaned);
  return evidencekit::listableInSums(listed) && !evidencekit::isSumsName(listed.substr(listed.rfind('/') + 1));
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
// them. Where the file system takes two spellings for one name (letter case on Windows), an
// entry whose name, or a directory on its way, would reach an entry made under another
// spelling is refused: the manifest would name one file and the new archive another. The
// binary and the environment file, which the rebase itself writes under their own
// spelling, count as spelled so from the start.
class StageNames {
 public:
  explicit StageNames(std::string stage) : stage_(std::move(stage)) {}

  bool fits(const std::string& name) const {
    for (std::size_t end = 0;; end++) {
      end = name.find('/', end);
      const std::string prefix = name.substr(0, end);
      if (!made_.count(prefix)) {
        for (const char* own : {"bin", kBinaryEntry, "etc", kNodeEnvEntry})
          if (prefix != own && platform::sameFileName(prefix, own)) return false;
        if (platform::exists(platform::join(stage_, platform::fromSlash(prefix)))) return false;
      }
      if (end == std::string::npos) return true;
    }
  }

  void add(const std::string& name) {
    for (std::size_t end = 0;; end++) {
      end = name.find('/', end);
      made_.insert(name.substr(0, end));
      if (end == std::string::npos) return;
    }
  }

 private:
  std::string stage_;
  std::set<std::string> made_;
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

// ---- one run at a time, and the journal ----

constexpr const char* kWorkBase = "rebase";  // work directories: .rebase.tmp-<process>-<count>-<random>
constexpr const char* kStateStaging = "staging";
constexpr const char* kStateCommit = "commit";

// Test builds stop the process at the n-th stop point of a rebase when the environment sets
// TAVRIN_TEST_REBASE_STOP_AT to n, as a kill would: no clean-up of any kind runs, the exit
// status is 137. Other builds have no stop points.
void stopPoint() {
#ifdef TAVRIN_TEST_HOOKS
  static int reached = 0;
  static const std::string at = platform::getEnv("TAVRIN_TEST_REBASE_STOP_AT");
  if (!at.empty() && at == std::to_string(++reached)) std::_Exit(137);
#endif
}

bool isWorkName(std::string_view name) {
  return platform::isTempName(name) && textutil::hasPrefix(name, std::string(".") + kWorkBase + ".tmp-") &&
         name.rfind(".tmp-") == 1 + std::string_view(kWorkBase).size();
}

// Whether an entry at the top of the output is a temporary file that only a rebase makes
// there, left by one killed while it wrote its journal: the journal's name in the temporary
// form. Every other piece of a rebase is made in its work directory, which the journal names
// from before it exists until after it is gone; a name in the temporary form with some other
// base (a dated ".runtime.tmp-2026-12-15") is no proof that a rebase made it.
bool isRebaseLeftover(std::string_view name) {
  const std::string prefix = std::string(".") + kRebaseJournalName + ".tmp-";
  return platform::isTempName(name) && textutil::hasPrefix(name, prefix) && name.rfind(".tmp-") + 5 == prefix.size();
}

// Whether an entry of a work directory's new/ is one of the pieces a rebase makes there: the
// real directory runtime/, or the manifest, the report or an archive as a regular file.
bool isPiece(const platform::DirEntry& en) {
  if (en.name == kStageDirName) return en.type == platform::FileType::Directory;
  if (en.type != platform::FileType::Regular) return false;
  if (en.name == kManifestName || en.name == kRebaseReportName) return true;
  const std::string_view name = en.name, suffix = kArchiveSuffix;
  return textutil::hasSuffix(name, suffix) && isSafeNodeID(name.substr(0, name.size() - suffix.size()));
}

// The SHA256SUMS.txt that the output will hold once the pieces still in the work directory's
// new/ have taken their names, computed while the output is as it was: every file the output
// holds beside the pieces that replace their names, and the pieces themselves, each opened as
// a regular file through the held directories and hashed now, lines in walk order. A file that
// no manifest line can name, or that cannot be read, refuses the run before anything moves.
// Without new/, every piece is in place.
Error plannedSums(const platform::Dir& out, const std::string& work, std::string& text) {
  text.clear();
  platform::Dir fresh;
  if (Error e = out.openDir(work + "/new", fresh); e && !e.notExist()) return e;
  std::vector<platform::DirEntry> pieces;
  std::vector<evidencekit::TreeFile> files, fromPieces;
  if (fresh.isOpen()) {
    if (Error e = fresh.list(pieces)) return e;
    if (Error e = evidencekit::hashSumsTree(fresh, fromPieces)) return e;
  }
  // A name at the top of the output that a piece replaces, with all below it.
  auto replaced = [&](std::string_view rel) {
    if (rel.find('/') != std::string_view::npos) return false;
    for (const platform::DirEntry& piece : pieces)
      if (platform::sameFileName(rel, piece.name)) return true;
    return false;
  };
  if (Error e = evidencekit::hashSumsTree(out, files, replaced)) return e;
  files.insert(files.end(), std::make_move_iterator(fromPieces.begin()), std::make_move_iterator(fromPieces.end()));
  text = evidencekit::treeSumsText(std::move(files), evidencekit::TreeOrder::Walk);
  return {};
}

Error writeJournal(const std::string& output, std::string_view state, const std::string& work) {
  return platform::writeFileDurable(platform::join(output, kRebaseJournalName),
                                    "state: " + std::string(state) + "\nwork: " + platform::baseName(work) + "\n",
                                    kFileMode);
}

// Whether a work directory that a journal names holds, as far as it exists, only what a rebase
// makes there: the directory itself, its new/ and old/ real directories (never a link, which
// would carry the old package out of the output or other files in) and, once the journal says
// "commit", only whole pieces in new/.
bool plainWork(const std::string& work, bool committed) {
  auto plain = [](const std::string& path) {
    platform::FileInfo fi;
    if (Error e = platform::lstat(path, fi)) return e.notExist();
    return fi.isDir();
  };
  const std::string fresh = platform::join(work, "new");
  if (!plain(work) || !plain(fresh) || !plain(platform::join(work, "old"))) return false;
  std::vector<platform::DirEntry> pieces;
  if (committed && platform::exists(fresh) && platform::listDir(fresh, pieces)) return false;
  for (const platform::DirEntry& en : pieces)
    if (!isPiece(en)) return false;
  return true;
}

struct Journal {
  bool found = false;
  std::string state, work;  // work: the work directory's full path
};

// The journal of a run killed in output, when there is one.
Error readJournal(const std::string& output, Journal& j) {
  j = Journal{};
  const std::string path = platform::join(output, kRebaseJournalName);
  platform::FileInfo fi;
  if (Error e = platform::lstat(path, fi)) return e.notExist() ? Error{} : e;
  const Error bad = Error::make("unreadable rebase journal: " + path);
  if (!fi.isRegular()) return bad;
  std::string text;
  if (Error e = platform::readRegularFile(path, text, 4096)) return e;
  const std::vector<std::string> lines = textutil::split(text, "\n");
  if (lines.size() != 3 || !lines[2].empty() || !textutil::hasPrefix(lines[0], "state: ") ||
      !textutil::hasPrefix(lines[1], "work: "))
    return bad;
  j.state = lines[0].substr(7);
  const std::string work = lines[1].substr(6);
  if ((j.state != kStateStaging && j.state != kStateCommit) || !isWorkName(work)) return bad;
  j.work = platform::join(output, work);
  if (!plainWork(j.work, j.state == kStateCommit)) return bad;
  j.found = true;
  return {};
}

// Removes the entry name in dir with everything below it, going down through real
// directories only: a link on the way is removed itself, never followed.
Error removeTree(const platform::Dir& dir, const std::string& name) {
  platform::FileInfo fi;
  if (Error e = dir.stat(name, fi)) return e.notExist() ? Error{} : e;
  if (fi.isDir()) {
    platform::Dir sub;
    if (Error e = dir.openDir(name, sub)) return e;
    std::vector<platform::DirEntry> entries;
    if (Error e = sub.list(entries)) return e;
    for (const platform::DirEntry& en : entries)
      if (Error e = removeTree(sub, en.name)) return e;
  }  // (closed before its removal: Windows removes no directory held open)
  return dir.remove(name);
}

// The renames that put the new pieces of a work directory in place: SHA256SUMS.txt and each
// old piece step aside into <work>/old, each new piece in <work>/new takes its name; every
// rename only to a free name. Run again after a kill, it goes on from where the kill stopped.
// The work directory, new/ and old/ are held open without following a link and every rename
// is made between held directories, so no link, even one swapped in meanwhile, carries a
// piece out of the output or another file in; a piece that is not what the rebase made (a
// real directory for runtime/, a regular file for the others) is refused.
class MoveIn {
 public:
  MoveIn(const platform::Dir& output, std::string work) : output_(output), work_(std::move(work)) {}

  Error run() {
    // Without the work directory or its new/, every piece is in place.
    platform::Dir work;
    if (Error e = output_.openDir(work_, work)) return e.notExist() ? Error{} : e;
    if (Error e = work.openDir("new", fresh_)) return e.notExist() ? Error{} : e;
    if (Error e = work.makeDirs("old", old_, kDirMode)) return e;
    if (Error e = aside(evidencekit::kSumsName)) return e;
    std::vector<platform::DirEntry> pieces;
    if (Error e = fresh_.list(pieces)) return e;
    for (const platform::DirEntry& en : pieces) {
      if (!isPiece(en))
        return Error::make("unexpected entry in a rebase work directory: " + fresh_.pathOf(en.name));
      if (Error e = aside(en.name)) return e;
      if (Error e = move(fresh_, output_, en.name)) return e;
    }
    return {};
  }

  // Takes back the renames of this run, newest first; false when one of them fails.
  bool undo() {
    bool all = true;
    for (auto it = done_.rbegin(); it != done_.rend(); ++it)
      if (it->to->renameNoReplace(it->name, *it->from, it->name)) all = false;
    done_.clear();
    return all;
  }

  // Lets the held directories go, so that the work directory can be removed.
  void close() {
    fresh_.close();
    old_.close();
  }

 private:
  struct Move {
    const platform::Dir *from, *to;
    std::string name;
  };

  Error aside(const std::string& name) {
    platform::FileInfo fi;
    if (Error e = output_.stat(name, fi)) return e.notExist() ? Error{} : e;
    return move(output_, old_, name);
  }
  Error move(const platform::Dir& from, const platform::Dir& to, const std::string& name) {
    stopPoint();
    if (Error e = from.renameNoReplace(name, to, name)) return e;
    done_.push_back({&from, &to, name});
    return {};
  }

  const platform::Dir& output_;
  std::string work_;
  platform::Dir fresh_, old_;
  std::vector<Move> done_;
};

// Finishes a rebase killed in output after its new pieces were whole, undoes one killed
// before, and removes what killed writers left under the rebase's names.
Error finishOrUndoKilledRun(const platform::Dir& out, const std::string& output) {
  Journal j;
  if (Error e = readJournal(output, j)) return e;
  const bool finish = j.found && j.state == kStateCommit;
  const std::string work = platform::baseName(j.work);
  std::string sums;
  if (finish) {
    if (Error e = plannedSums(out, work, sums)) return e;
    MoveIn moves(out, work);
    if (Error e = moves.run()) return e;
  }
  if (j.found)
    if (Error e = removeTree(out, work)) return e;
  std::vector<platform::DirEntry> entries;
  if (Error e = out.list(entries)) return e;
  for (const platform::DirEntry& en : entries)
    if (isRebaseLeftover(en.name))
      if (Error e = removeTree(out, en.name)) return e;
  if (finish)
    if (Error e = platform::writeFileAtomic(out, evidencekit::kSumsName, sums, kFileMode)) return e;
  if (j.found) return out.remove(kRebaseJournalName);
  return {};
}

}  // namespace

Error cleanTarName(std::string_view name, std::string& out) {
  out.clear();
  const std::string slashed = textutil::replaceAll(name, "\\", "/");
  auto unsafe = [&] { return Error::make("unsafe package path: " + std::string(name)); };
  if (textutil::hasPrefix(slashed, "/") || textutil::hasControlByte(slashed)) return unsafe();
  const std::string cleaned = cleanSlashPath(slashed);
  if (cleaned == "." || cleaned == ".." || textutil::hasPrefix(cleaned, "../")) return unsafe();
  if (hasTempComponent(cleaned) || !storedAsNamed(cleaned) || !listedAsItself(cleaned)) return unsafe();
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
                            const ExtractLimits& limits, std::map<std::string, std::uint32_t>* modes) {
  files.clear();
  binaryDigest.clear();
  if (modes) modes->clear();
  evidencekit::TarGzReader reader;
  if (Error e = reader.open(sourcePackage)) return e;
  const std::string stage(stageDir);
  StageNames names(stage);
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
    const std::string path = platform::join(stage, platform::fromSlash(name));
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
      if (Error e = platform::mkdirAll(platform::dirName(path), kDirMode)) return e;
      if (Error e = platform::writeFileAtomic(path, env, envMode)) return e;
    } else if (name == kBinaryEntry) {
      mode = 0755;
      platform::Sha256 hash;
      if (Error e = writeEntry(reader, path, mode, name, regular, limits, total, &hash)) return e;
      binaryDigest = hash.hexDigest();
      sawBinary = true;
    } else {
      if (Error e = writeEntry(reader, path, mode, name, regular, limits, total, nullptr)) return e;
    }
    if (modes) (*modes)[name] = shippedMode(mode);
    files.push_back({name, roleForPath(name)});
  }
  if (!sawBinary) return Error::make("runtime binary bin/tavrin-hub is required");
  const std::string envPath = platform::join(stage, platform::fromSlash(kNodeEnvEntry));
  if (!sawEnv) {
    if (!names.fits(kNodeEnvEntry)) return Error::make(std::string("unsafe package path: ") + kNodeEnvEntry);
    env = rebaseNodeEnv("", nodeID, runtimeSHA);
    files.push_back({kNodeEnvEntry, "node_environment"});
  }
  if (modes) (*modes)[kNodeEnvEntry] = shippedMode(envMode);
  if (Error e = platform::mkdirAll(platform::dirName(envPath), kDirMode)) return e;
  return platform::writeFileAtomic(envPath, env, envMode);
}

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

  if (Error e = platform::mkdirAll(output, kDirMode)) return e;
  platform::FileLock lock;
  bool taken = false;
  if (Error e = lock.tryLock(platform::join(output, kRebaseLockName), taken)) return e;
  if (!taken) return Error::make("output directory is in use by another rebase: " + output);
  // The output as it is now: every name below it is reached through this handle.
  platform::Dir out;
  if (Error e = out.open(output)) return e;
  if (Error e = finishOrUndoKilledRun(out, output)) return e;
  if (platform::FileInfo fi; !platform::lstat(stage, fi) && !fi.isDir())
    return Error::make("package stage is not a directory: " + stage);

  std::string sourceDigest;
  if (Error e = evidencekit::checkedFileHash(source, sourceDigest)) return e;

  // Everything new is made in a work directory, which the journal names before it exists;
  // every failure until the new pieces take their names removes it and leaves the output
  // directory as it was.
  std::string work;
  for (int attempt = 0;; attempt++) {
    work = platform::tempNameFor(platform::join(output, kWorkBase));
    if (Error e = writeJournal(output, kStateStaging, work)) return e;
    Error e = platform::mkdirNew(work, kDirMode);
    if (!e) break;
    if (e.kind() != Error::Kind::Exist || attempt == 15) {
      (void)out.remove(kRebaseJournalName);
      return e;
    }
  }
  auto abandon = [&](Error e) {
    if (!removeTree(out, platform::baseName(work))) (void)out.remove(kRebaseJournalName);
    return e;
  };
  const std::string fresh = platform::join(work, "new");
  const std::string staged = platform::join(fresh, kStageDirName);
  if (Error e = platform::mkdirNew(fresh, kDirMode)) return abandon(e);
  if (Error e = platform::mkdirNew(staged, kDirMode)) return abandon(e);

  std::vector<PackageFile> files;
  std::string binaryDigest;
  std::map<std::string, std::uint32_t> modes;
  if (Error e = extractRuntimePackage(source, staged, node, sha, files, binaryDigest, kExtractLimits, &modes))
    return abandon(e);
  if (binaryDigest != sha)
    return abandon(Error::make("runtime SHA mismatch: binary=" + binaryDigest + " expected=" + sha));
  // What ships is what is on disk: an entry that the file system took for the binary's name
  // (another letter case, a trailing dot) must not have replaced it after it was hashed.
  std::string onDisk;
  if (Error e = evidencekit::checkedFileHash(platform::join(staged, platform::fromSlash(kBinaryEntry)), onDisk))
    return abandon(e);
  if (onDisk != sha)
    return abandon(Error::make("runtime binary changed while it was staged: binary=" + onDisk + " expected=" + sha));

  StandardManifest manifest;
  if (Error e = BuildStandardManifest(node, sha, files, manifest)) return abandon(e);
  // Each entry keeps the mode its source archive gave it, whatever this file system can hold.
  if (Error e = createTarGz(platform::join(fresh, node + kArchiveSuffix), staged, &modes)) return abandon(e);
  if (Error e = evidencekit::writeIndentedJSON(platform::join(fresh, kManifestName), manifest.toJSON()))
    return abandon(e);
  if (Error e = platform::writeFileAtomic(platform::join(fresh, kRebaseReportName),
                                          report(node, source, sourceDigest, sha, binaryDigest), kFileMode))
    return abandon(e);
  // Everything the new SHA256SUMS.txt will list is read now, while the output is as it was.
  std::string sums;
  if (Error e = plannedSums(out, platform::baseName(work), sums)) return abandon(e);
  stopPoint();

  // From here on the journal says that every new piece is whole: a killed run is finished by
  // the next one.
  if (Error e = writeJournal(output, kStateCommit, work)) return abandon(e);
  stopPoint();
  platform::testPause("rebase-move-in");
  {
    MoveIn moves(out, platform::baseName(work));
    if (Error e = moves.run()) {
      // Taken back, the output is as it was; otherwise the next run finishes the move.
      const bool undone = moves.undo();
      moves.close();
      if (undone && !writeJournal(output, kStateStaging, work)) return abandon(e);
      return e;
    }
  }
  stopPoint();
  if (Error e = removeTree(out, platform::baseName(work))) return e;
  stopPoint();
  if (Error e = platform::writeFileAtomic(out, evidencekit::kSumsName, sums, kFileMode)) return e;
  stopPoint();
  if (Error e = out.remove(kRebaseJournalName)) return e;

  result.node_id = node;
  result.output_dir = output;
  result.archive_path = platform::join(output, node + kArchiveSuffix);
  result.source_allowed = false;
  result.binary_only = true;
  return {};
}

}  // namespace runtimepackage
