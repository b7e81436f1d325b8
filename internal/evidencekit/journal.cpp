#include "internal/evidencekit/journal.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "internal/evidencekit/output_dir.h"
#include "internal/evidencekit/room.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/platform/process.h"
#include "internal/textutil/textutil.h"

namespace evidencekit {

namespace {

constexpr const char* kHead = "act journal 2";
// The head of the journal an earlier version wrote: it names no file's identity.
constexpr const char* kHeadWithoutIdentities = "act journal 1";
constexpr std::int64_t kMaxJournalBytes = 256 * 1024;

std::mutex notesMu;
std::vector<std::string>& notes() {
  static std::vector<std::string> all;
  return all;
}

// A SHA-256 digest as the kit writes it: 64 lower-case hexadecimal digits.
bool isHex64(std::string_view s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
           return textutil::hexDigit(c) >= 0 && !(c >= 'A' && c <= 'F');
         });
}

// A name the kit writes in a folder: "/"-separated entry names, none of the temporary form.
bool isFileRel(std::string_view rel) {
  if (rel.empty()) return false;
  for (const std::string& part : textutil::split(rel, "/"))
    if (!platform::isEntryName(part) || platform::isTempName(part)) return false;
  for (char c : rel)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  return true;
}

// An act's kind: one lower-case word.
bool isActKind(std::string_view kind) {
  return !kind.empty() && kind.size() <= 32 &&
         std::all_of(kind.begin(), kind.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Where a run keeps its evidence, as a journal names it: a path of no control character, not "-".
bool isWhere(std::string_view where) {
  return !where.empty() && where != "-" && where.size() <= 4096 && !textutil::hasControlByte(where);
}

std::string leafOf(std::string_view rel) {
  const std::size_t slash = rel.rfind('/');
  return std::string(slash == std::string_view::npos ? rel : rel.substr(slash + 1));
}

std::string folderPart(std::string_view rel) {
  const std::size_t slash = rel.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(rel.substr(0, slash));
}

// A file's identity in the journal: "<f|l>:<device>:<inode>:<size>:<mtime>" (a regular file, a
// link), "-" for none.
std::string idText(const FileId& id) {
  if (!id.known) return "-";
  return std::string(id.link ? "l:" : "f:") + std::to_string(id.device) + ":" + std::to_string(id.inode) + ":" + std::to_string(id.size) + ":" +
         std::to_string(id.mtimeNanos);
}

// Decimal digits, as many as an unsigned 64-bit number takes (20 at most), and below limit.
bool parseNumber(std::string_view s, std::uint64_t limit, std::uint64_t& out) {
  out = 0;
  if (s.empty() || s.size() > 20) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (out > (limit - d) / 10) return false;
    out = out * 10 + d;
  }
  return true;
}

bool parseId(std::string_view s, FileId& id) {
  id = FileId{};
  if (s == "-") return true;
  const std::vector<std::string> f = textutil::split(s, ":");
  std::uint64_t size = 0, mtime = 0;
  constexpr std::uint64_t kMaxSigned = static_cast<std::uint64_t>(INT64_MAX);
  if (f.size() != 5 || (f[0] != "f" && f[0] != "l") || !parseNumber(f[1], UINT64_MAX, id.device) ||
      !parseNumber(f[2], UINT64_MAX, id.inode) || !parseNumber(f[3], kMaxSigned, size) ||
      !parseNumber(f[4], kMaxSigned, mtime))
    return false;
  id.link = f[0] == "l";
  id.size = static_cast<std::int64_t>(size);
  id.mtimeNanos = static_cast<std::int64_t>(mtime);
  id.known = true;
  return true;
}

std::string journalText(const ActJournal& j) {
  std::string s = std::string(kHead) + "\n";
  for (const std::string& r : j.reserves) s += "reserve\t" + r + "\n";
  for (const JournalFile& f : j.files)
    s += "file\t" + f.rel + "\t" + (f.ahead.empty() ? "-" : f.ahead) + "\t" + (f.kept.empty() ? "-" : f.kept) + "\t" +
         f.digest + "\t" + idText(f.id) + "\t" + (f.kept.empty() ? "-" : idText(f.keptId)) + "\n";
  if (!j.act.empty())
    s += "act\t" + j.act + "\t" + (j.actRecord.empty() ? std::string("-") : j.actRecord) + "\t" +
         (isWhere(j.actWhere) ? j.actWhere : std::string("-")) + "\n";
  if (j.placing) s += "placing\n";
  return s;
}

// The journal read back; false for anything but one of ours naming only what a run makes, each
// file with its identity (and the copy moved aside with its own).
bool parseJournal(std::string_view text, ActJournal& j) {
  j = ActJournal{};
  std::vector<std::string> lines = textutil::split(text, "\n");
  if (lines.empty() || lines.front() != kHead || !lines.back().empty()) return false;
  lines.pop_back();
  for (std::size_t i = 1; i < lines.size(); i++) {
    const std::vector<std::string> f = textutil::split(lines[i], "\t");
    if (f.size() == 2 && f[0] == "reserve" && platform::isEntryName(f[1]) && isTempFileOf(f[1], kRoomReserveBase)) {
      j.reserves.push_back(f[1]);
    } else if (f.size() == 7 && f[0] == "file" && isFileRel(f[1]) &&
               (f[2] == "-" || (isTempFileOf(f[2], leafOf(f[1])) && platform::isEntryName(f[2]))) &&
               (f[3] == "-" || (platform::isEntryName(f[3]) && isTempFileOf(f[3], leafOf(f[1])))) && isHex64(f[4])) {
      JournalFile file{f[1], f[2] == "-" ? std::string() : f[2], f[3] == "-" ? std::string() : f[3], f[4], {}, {}};
      if (!parseId(f[5], file.id) || !file.id.known || file.id.link || !parseId(f[6], file.keptId) ||
          file.keptId.known == file.kept.empty())
        return false;
      j.files.push_back(std::move(file));
    } else if (f.size() == 4 && f[0] == "act" && j.act.empty() && isActKind(f[1]) &&
               (f[2] == "-" || isFileRel(f[2])) && (f[3] == "-" || isWhere(f[3]))) {
      j.act = f[1];
      j.actRecord = f[2] == "-" ? std::string() : f[2];
      j.actWhere = f[3] == "-" ? std::string() : f[3];
    } else if (f.size() == 1 && f[0] == "placing" && i + 1 == lines.size()) {
      j.placing = true;
    } else {
      return false;
    }
  }
  // An act's record (where it names one) is one of the files the journal names.
  if (!j.act.empty() && !j.actRecord.empty() && std::none_of(j.files.begin(), j.files.end(),
                                     [&](const JournalFile& f) { return f.rel == j.actRecord; }))
    return false;
  return true;
}

// What an entry of the journal's holds.
enum class Holds {
  Nothing,
  Run,    // the file the run wrote ahead (its identity, and its bytes)
  Copy,   // the file the run moved aside (its identity)
  Other,  // anything else: never touched
};

// What the entry name in dir holds, for the file f of the journal; seen is what it is (for a
// removal of that very entry).
Holds look(const platform::Dir& dir, const std::string& name, const JournalFile& f, platform::FileInfo& seen) {
  if (Error e = dir.stat(name, seen)) return e.notExist() ? Holds::Nothing : Holds::Other;
  if (f.keptId.known && f.keptId.is(seen)) return Holds::Copy;
  if (!f.id.is(seen)) return Holds::Other;
  // The run's file by its identity: its bytes too, read through one handle that is that file.
  platform::FileReader in;
  platform::FileInfo opened;
  std::string digest;
  if (in.open(dir, name) || in.info(opened) || !f.id.is(opened) || platform::sha256Reader(in, digest) ||
      digest != f.digest)
    return Holds::Other;
  return Holds::Run;
}

// Removes the entry name in dir while it is the very entry seen; whether it went.
bool removeSeen(const platform::Dir& dir, const std::string& name, const platform::FileInfo& seen, Error& first) {
  if (Error e = dir.removeIfSame(name, seen)) {
    if (!e.notExist() && !first) first = e;
    return false;
  }
  return true;
}

// What to do with a refused journal, as the other refusals of a folder's entry say it.
const char* const kRemoveIt = "remove it once no run holds the folder";

}  // namespace

FileId FileId::of(const platform::FileInfo& fi) {
  FileId id;
  id.known = fi.isRegular() || fi.type == platform::FileType::Symlink;
  id.link = fi.type == platform::FileType::Symlink;
  id.device = fi.device;
  id.inode = fi.inode;
  id.size = fi.size;
  id.mtimeNanos = fi.mtimeNanos;
  return id;
}

bool FileId::is(const platform::FileInfo& fi) const {
  return known && (link ? fi.type == platform::FileType::Symlink : fi.isRegular()) && fi.device == device && fi.inode == inode && fi.size == size &&
         fi.mtimeNanos == mtimeNanos;
}

Error writeJournalFile(const platform::Dir& dir, std::string_view name, std::string_view text) {
  if (Error e = platform::writeFileAtomic(dir, name, text, 0644)) return e;
  return dir.sync();
}

Error readJournalFile(const platform::Dir& dir, std::string_view name, std::string_view what, std::string& text,
                      bool& found) {
  found = false;
  text.clear();
  const std::string path = dir.pathOf(name);
  auto refuse = [&](const std::string& it) {
    return Error::make("unreadable " + std::string(what) + ": " + path + " (" + it +
                       ", not a journal this program writes; " + kRemoveIt + ")");
  };
  auto tooLarge = [&](std::int64_t size) {
    return refuse("a file of " + std::to_string(size) + " bytes, more than the " + std::to_string(kMaxJournalBytes) +
                  " a journal takes at most");
  };
  platform::FileInfo fi;
  if (Error e = dir.stat(name, fi)) return e.notExist() ? Error() : e;
  if (fi.isDir()) return refuse("a folder");
  if (fi.type == platform::FileType::Symlink) return refuse("a link");
  if (!fi.isRegular()) return refuse("a FIFO, socket or device");
  // Everything from here through one handle: what is read is the file whose owner was asked.
  platform::FileReader in;
  if (Error e = in.open(dir, name)) return e;
  platform::FileInfo opened;
  if (Error e = in.info(opened)) return e;
  if (opened.size > kMaxJournalBytes) return tooLarge(opened.size);
  platform::FileOwner owner;
  if (Error e = in.owner(owner)) return e;
  if (!owner.mine)
    return Error::make(std::string(what) + " " + path + " belongs to " + owner.name + ", not to " +
                       platform::thisAccount() +
                       ", the account of this run: a run acts only on a journal of its own account's, and nothing "
                       "was touched; run again as its owner, or " +
                       kRemoveIt);
  std::string buf(static_cast<std::size_t>(kMaxJournalBytes) + 1, '\0');
  std::size_t have = 0;
  for (;;) {
    std::size_t got = 0;
    if (Error e = in.read(buf.data() + have, buf.size() - have, got)) return e;
    if (got == 0) break;
    have += got;
    if (have > static_cast<std::size_t>(kMaxJournalBytes)) return tooLarge(static_cast<std::int64_t>(have));
  }
  buf.resize(have);
  text = std::move(buf);
  found = true;
  return {};
}

void noteRecovered(std::string_view folder, std::string_view verdict, const std::vector<std::string>& names,
                   const std::vector<std::string>& removed, const std::vector<std::string>& kept) {
  std::string note = "interrupted_run_recovered:" + std::string(folder) + ": " + std::string(verdict) + ": " +
                     (names.empty() ? std::string("nothing was placed") : textutil::joinStrings(names, ", "));
  if (!removed.empty()) note += "; removed: " + textutil::joinStrings(removed, ", ");
  if (!kept.empty()) note += "; kept: not the run's file: " + textutil::joinStrings(kept, ", ");
  std::lock_guard<std::mutex> g(notesMu);
  notes().push_back(std::move(note));
}

Error journalDigestOf(const platform::Dir& top, std::string_view rel, std::string& digest, bool& found) {
  found = false;
  digest.clear();
  std::string text;
  bool there = false;
  if (Error e = readJournalFile(top, kActJournalName, "journal of an interrupted run", text, there)) return e;
  if (!there) return {};
  ActJournal j;
  if (!parseJournal(text, j))
    return Error::make("unreadable journal of an interrupted run: " + top.pathOf(kActJournalName) +
                       " (not a journal this program writes)");
  for (const JournalFile& f : j.files)
    if (f.rel == rel) {
      digest = f.digest;
      found = true;
    }
  return {};
}

Error writeActJournal(const platform::Dir& top, const ActJournal& journal) {
  if (!journal.empty()) return writeJournalFile(top, kActJournalName, journalText(journal));
  // (Tried twice: a journal left by a passing fault would keep a folder the run made.)
  Error e = top.remove(kActJournalName);
  if (e && !e.notExist()) e = top.remove(kActJournalName);
  if (e && !e.notExist()) return e;
  return top.sync();
}

namespace {

// The largest record of an act read back (a rollback pack holds a state file's bytes in base64).
constexpr std::int64_t kMaxRecordBytes = std::int64_t{64} << 20;

// The bytes of the file name in dir while it is f's very file (its identity, and its bytes'
// digest), read through one handle; false for anything else.
bool readRunsFile(const platform::Dir& dir, const std::string& name, const JournalFile& f, std::string& bytes) {
  platform::FileInfo seen;
  if (dir.stat(name, seen) || !f.id.is(seen) || seen.size > kMaxRecordBytes) return false;
  platform::FileReader in;
  platform::FileInfo opened;
  if (in.open(dir, name) || in.info(opened) || !f.id.is(opened)) return false;
  std::string buf(static_cast<std::size_t>(opened.size) + 1, '\0');
  std::size_t have = 0;
  for (;;) {
    std::size_t got = 0;
    if (in.read(buf.data() + have, buf.size() - have, got)) return false;
    if (got == 0) break;
    have += got;
    if (have > static_cast<std::size_t>(opened.size)) return false;
  }
  buf.resize(have);
  if (platform::sha256Hex(buf) != f.digest) return false;
  bytes = std::move(buf);
  return true;
}

Error mend(const platform::Dir& top, const std::vector<std::string>& actKinds, InterruptedAct* act,
           std::string_view settled, bool keepPlaced);

}  // namespace

Error mendInterruptedRun(const platform::Dir& top, const std::vector<std::string>& actKinds, InterruptedAct* act) {
  if (act) *act = InterruptedAct{};
  return mend(top, actKinds, act, {}, false);
}

Error settleInterruptedAct(const platform::Dir& top, std::string_view verdict, bool keepPlaced) {
  return mend(top, {}, nullptr, verdict.empty() ? std::string_view("settled") : verdict, keepPlaced);
}

namespace {

Error mend(const platform::Dir& top, const std::vector<std::string>& actKinds, InterruptedAct* act,
           std::string_view settled, bool keepPlaced) {
  std::string text;
  bool found = false;
  if (Error e = readJournalFile(top, kActJournalName, "journal of an interrupted run", text, found)) return e;
  if (!found) return {};
  const std::string path = top.pathOf(kActJournalName);
  if (textutil::hasPrefix(text, std::string(kHeadWithoutIdentities) + "\n"))
    return Error::make("journal of an interrupted run " + path +
                       " was written by an earlier version of this program: it names no file's identity, so this "
                       "run cannot tell the killed run's files from others', and nothing was touched; check the "
                       "folder's files, and " +
                       kRemoveIt);
  ActJournal j;
  if (!parseJournal(text, j))
    return Error::make("unreadable journal of an interrupted run: " + path + " (not one this program writes; " +
                       kRemoveIt + ")");
  // An act beyond the folder: judged by a run of its kind, never mended here.
  const bool settling = !settled.empty() && !j.act.empty();
  if (!j.act.empty() && !settling) {
    if (act == nullptr || std::find(actKinds.begin(), actKinds.end(), j.act) == actKinds.end())
      return Error::make("journal of an interrupted run " + path + " records an act beyond the folder, an earlier " +
                         j.act + "'s, that only a " + j.act + " into " + top.path() +
                         " finishes or undoes: nothing was touched; run the " + j.act +
                         " again with this folder for its evidence, or give another folder");
    act->folder = top.path();
    act->journal = path;
    act->kind = j.act;
    act->record = j.actRecord;
    act->where = j.actWhere;
    for (const JournalFile& f : j.files) {
      if (f.rel != j.actRecord) continue;
      platform::Dir sub;
      const std::string folder = folderPart(f.rel);
      if (folder.empty() ? top.openDir("", sub) : top.openDir(folder, sub)) break;
      act->recordPlaced = readRunsFile(sub, leafOf(f.rel), f, act->recordBytes);
      act->recordFound = act->recordPlaced || (!f.ahead.empty() && readRunsFile(sub, f.ahead, f, act->recordBytes));
      break;
    }
    return {};
  }

  // Each file's folder, held once.
  struct At {
    platform::Dir sub;
    bool there = false;
  };
  std::vector<At> at(j.files.size());
  for (std::size_t i = 0; i < j.files.size(); i++) {
    const std::string folder = folderPart(j.files[i].rel);
    if (folder.empty()) {
      at[i].there = !top.openDir("", at[i].sub);
    } else if (Error e = top.openDir(folder, at[i].sub)) {
      if (!e.notExist()) return e;
    } else {
      at[i].there = true;
    }
  }
  // What the mend did at each name; the temporary and reserve names removed, and those kept
  // (they hold another file); the names it could not put back, each with why.
  std::vector<std::string> did(j.files.size(), "unchanged"), removed, kept, stuck;
  Error first;
  std::string verdict = "put back";
  if (j.placing) {
    std::vector<Holds> atName(j.files.size(), Holds::Nothing);
    std::vector<platform::FileInfo> seen(j.files.size());
    bool all = !j.files.empty();
    for (std::size_t i = 0; i < j.files.size(); i++) {
      if (at[i].there) atName[i] = look(at[i].sub, leafOf(j.files[i].rel), j.files[i], seen[i]);
      all = all && atName[i] == Holds::Run;
    }
    if (all) {
      // Every name holds the run's file: the copies moved aside go.
      verdict = "finished";
      for (std::size_t i = 0; i < j.files.size(); i++) {
        const JournalFile& f = j.files[i];
        did[i] = "placed";
        if (f.kept.empty()) continue;
        platform::FileInfo copy;
        const Holds h = look(at[i].sub, f.kept, f, copy);
        if (h == Holds::Copy && removeSeen(at[i].sub, f.kept, copy, first)) removed.push_back(f.kept);
        if (h == Holds::Other) kept.push_back(f.kept);
      }
    } else {
      // Put back, the last file first: its copy moved aside takes its name again, or the run's
      // file placed where none was goes. A name holding any other file keeps it.
      for (std::size_t i = j.files.size(); i-- > 0;) {
        const JournalFile& f = j.files[i];
        if (!at[i].there) continue;
        const platform::Dir& dir = at[i].sub;
        const std::string leaf = leafOf(f.rel);
        platform::FileInfo copy;
        const Holds atKept = f.kept.empty() ? Holds::Nothing : look(dir, f.kept, f, copy);
        if (atKept == Holds::Other) kept.push_back(f.kept);
        auto cannot = [&](const std::string& why) { stuck.push_back(f.rel + ": " + why); };
        switch (atName[i]) {
          case Holds::Run:
            if (f.kept.empty()) {
              if (removeSeen(dir, leaf, seen[i], first)) did[i] = "removed";
              else cannot("the run's file placed there could not be removed");
            } else if (atKept == Holds::Copy) {
              if (Error e = dir.rename(f.kept, dir, leaf)) cannot(e.text());
              else did[i] = "restored";
            } else {
              cannot("it holds the run's file, and the copy moved aside (" + dir.pathOf(f.kept) + ") is " +
                     (atKept == Holds::Nothing ? "gone" : "not the run's file"));
            }
            break;
          case Holds::Copy:
            break;  // never moved aside
          case Holds::Nothing:
            if (atKept == Holds::Copy) {
              if (Error e = dir.renameNoReplace(f.kept, dir, leaf)) cannot(e.text());
              else did[i] = "restored";
            } else if (!f.kept.empty()) {
              cannot("its file and the copy moved aside are both gone");
            }
            break;
          case Holds::Other:
            if (atKept == Holds::Copy)
              cannot("it holds a file that is not the run's, and the copy moved aside stays at " + dir.pathOf(f.kept) +
                     ": move that file away, and the next run puts the copy back");
            else
              did[i] = "kept: not the run's file";
            break;
        }
      }
    }
  }
  if (settling && !j.placing) {
    // The act is settled: the killed run's files at their names (its evidence, never said
    // whole) go too, each while it is the run's very file; for an act whose evidence is whole
    // (keepPlaced), they stay.
    verdict = std::string(settled);
    for (std::size_t i = 0; i < j.files.size(); i++) {
      if (!at[i].there) continue;
      platform::FileInfo seen;
      const std::string leaf = leafOf(j.files[i].rel);
      switch (look(at[i].sub, leaf, j.files[i], seen)) {
        case Holds::Run:
          if (keepPlaced) did[i] = "placed";
          else if (removeSeen(at[i].sub, leaf, seen, first)) did[i] = "removed";
          break;
        case Holds::Nothing:
          break;
        default:
          did[i] = "kept: not the run's file";
          break;
      }
    }
  }
  if (!stuck.empty())
    return Error::make("an interrupted run's placing in " + top.path() + " could not be put back (" +
                       textutil::joinStrings(stuck, "; ") + (first ? ": " + first.text() : std::string()) +
                       "); its journal " + path + " names the copies moved aside, and stays for the next run");
  // The files written ahead and not placed, each while it is the run's; the reserves, each while
  // it is a regular file of this account's (made after the journal named it, so of no identity
  // known to it).
  for (std::size_t i = 0; i < j.files.size(); i++) {
    if (!at[i].there || j.files[i].ahead.empty()) continue;
    platform::FileInfo ahead;
    const Holds h = look(at[i].sub, j.files[i].ahead, j.files[i], ahead);
    if (h == Holds::Run && removeSeen(at[i].sub, j.files[i].ahead, ahead, first)) removed.push_back(j.files[i].ahead);
    if (h == Holds::Other || h == Holds::Copy) kept.push_back(j.files[i].ahead);
  }
  for (const std::string& r : j.reserves) {
    platform::FileInfo fi;
    if (Error e = top.stat(r, fi)) {
      if (!e.notExist() && !first) first = e;
      continue;
    }
    platform::FileReader in;
    platform::FileInfo opened;
    platform::FileOwner owner;
    const bool ours = fi.isRegular() && !in.open(top, r) && !in.info(opened) && !in.owner(owner) && owner.mine &&
                      opened.device == fi.device && opened.inode == fi.inode;
    in.close();
    if (!ours) kept.push_back(r);
    else if (removeSeen(top, r, fi, first)) removed.push_back(r);
  }
  for (std::size_t i = 0; i < j.files.size(); i++)
    if (at[i].there && !folderPart(j.files[i].rel).empty())
      if (Error e = at[i].sub.sync(); e && !first) first = e;
  if (first) return first;
  if (Error e = writeActJournal(top, ActJournal{})) return e;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < j.files.size(); i++) names.push_back(j.files[i].rel + " (" + did[i] + ")");
  // An act that names no file of this folder's changed files elsewhere: never "nothing was placed".
  if (names.empty() && settling) names.push_back("the earlier " + j.act + "'s act");
  noteRecovered(top.path(), verdict, names, removed, kept);
  // (Tests can hold a run here, a placing just mended: the pause point "act-mended".)
  if (j.placing || settling) platform::testPause("act-mended");
  return {};
}

}  // namespace

std::vector<std::string> recoveredNotes() {
  std::lock_guard<std::mutex> g(notesMu);
  std::vector<std::string> out = std::move(notes());
  notes().clear();
  return out;
}

}  // namespace evidencekit
