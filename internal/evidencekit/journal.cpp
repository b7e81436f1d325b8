#include "internal/evidencekit/journal.h"

#include <algorithm>
#include <mutex>

#include "internal/evidencekit/output_dir.h"
#include "internal/evidencekit/room.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/platform/process.h"
#include "internal/textutil/textutil.h"

namespace evidencekit {

namespace {

constexpr const char* kHead = "act journal 1";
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

std::string leafOf(std::string_view rel) {
  const std::size_t slash = rel.rfind('/');
  return std::string(slash == std::string_view::npos ? rel : rel.substr(slash + 1));
}

std::string folderPart(std::string_view rel) {
  const std::size_t slash = rel.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(rel.substr(0, slash));
}

std::string journalText(const ActJournal& j) {
  std::string s = std::string(kHead) + "\n";
  for (const std::string& r : j.reserves) s += "reserve\t" + r + "\n";
  for (const JournalFile& f : j.files)
    s += "file\t" + f.rel + "\t" + f.ahead + "\t" + (f.kept.empty() ? "-" : f.kept) + "\t" + f.digest + "\n";
  if (j.placing) s += "placing\n";
  return s;
}

// The journal read back; false for anything but one of ours naming only what a run makes.
bool parseJournal(std::string_view text, ActJournal& j) {
  j = ActJournal{};
  std::vector<std::string> lines = textutil::split(text, "\n");
  if (lines.empty() || lines.front() != kHead || !lines.back().empty()) return false;
  lines.pop_back();
  for (std::size_t i = 1; i < lines.size(); i++) {
    const std::vector<std::string> f = textutil::split(lines[i], "\t");
    if (f.size() == 2 && f[0] == "reserve" && platform::isEntryName(f[1]) && isTempFileOf(f[1], kRoomReserveBase)) {
      j.reserves.push_back(f[1]);
    } else if (f.size() == 5 && f[0] == "file" && isFileRel(f[1]) && isTempFileOf(f[2], leafOf(f[1])) &&
               platform::isEntryName(f[2]) && (f[3] == "-" || (platform::isEntryName(f[3]) && isTempFileOf(f[3], leafOf(f[1])))) &&
               isHex64(f[4])) {
      j.files.push_back({f[1], f[2], f[3] == "-" ? std::string() : f[3], f[4]});
    } else if (f.size() == 1 && f[0] == "placing" && i + 1 == lines.size()) {
      j.placing = true;
    } else {
      return false;
    }
  }
  return true;
}

// Removes name from dir while it is a regular file; whether it went.
bool removeRegular(const platform::Dir& dir, const std::string& name, Error& first) {
  platform::FileInfo fi;
  if (Error e = dir.stat(name, fi)) {
    if (!e.notExist() && !first) first = e;
    return false;
  }
  if (!fi.isRegular()) return false;
  if (Error e = dir.removeIfSame(name, fi)) {
    if (!e.notExist() && !first) first = e;
    return false;
  }
  return true;
}

}  // namespace

Error writeJournalFile(const platform::Dir& dir, std::string_view name, std::string_view text) {
  if (Error e = platform::writeFileAtomic(dir, name, text, 0644)) return e;
  return dir.sync();
}

Error readJournalFile(const platform::Dir& dir, std::string_view name, std::string_view what, std::string& text,
                      bool& found) {
  found = false;
  text.clear();
  platform::FileInfo fi;
  if (Error e = dir.stat(name, fi)) return e.notExist() ? Error() : e;
  if (!fi.isRegular()) return Error::make("unreadable " + std::string(what) + ": " + dir.pathOf(name));
  if (Error e = platform::readRegularFile(dir, name, text, kMaxJournalBytes)) return e;
  found = true;
  return {};
}

void noteRecovered(std::string_view folder, std::string_view verdict, const std::vector<std::string>& names,
                   const std::vector<std::string>& removed) {
  std::string note = "interrupted_run_recovered:" + std::string(folder) + ": " + std::string(verdict) + ": " +
                     (names.empty() ? std::string("nothing was placed") : textutil::joinStrings(names, ", "));
  if (!removed.empty()) note += "; removed: " + textutil::joinStrings(removed, ", ");
  std::lock_guard<std::mutex> g(notesMu);
  notes().push_back(std::move(note));
}

Error writeActJournal(const platform::Dir& top, const ActJournal& journal) {
  if (!journal.empty()) return writeJournalFile(top, kActJournalName, journalText(journal));
  // (Tried twice: a journal left by a passing fault would keep a folder the run made.)
  Error e = top.remove(kActJournalName);
  if (e && !e.notExist()) e = top.remove(kActJournalName);
  if (e && !e.notExist()) return e;
  return top.sync();
}

Error mendInterruptedRun(const platform::Dir& top) {
  std::string text;
  bool found = false;
  if (Error e = readJournalFile(top, kActJournalName, "journal of an interrupted run", text, found)) return e;
  if (!found) return {};
  const std::string path = top.pathOf(kActJournalName);
  const Error bad = Error::make("unreadable journal of an interrupted run: " + path +
                                " (not one this program writes; remove it once no run holds the folder)");
  ActJournal j;
  if (!parseJournal(text, j)) return bad;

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
  std::vector<std::string> names, removed, stuck;
  for (const JournalFile& f : j.files) names.push_back(f.rel);
  Error first;
  std::string verdict = "put back";
  if (j.placing) {
    // Whether each name holds the file the run placed there.
    std::vector<bool> placed(j.files.size(), false);
    bool all = true;
    for (std::size_t i = 0; i < j.files.size(); i++) {
      std::string digest;
      placed[i] = at[i].there && !platform::sha256File(at[i].sub, leafOf(j.files[i].rel), digest) &&
                  digest == j.files[i].digest;
      all = all && placed[i];
    }
    if (all && !j.files.empty()) {
      verdict = "finished";
      for (std::size_t i = 0; i < j.files.size(); i++)
        if (!j.files[i].kept.empty() && removeRegular(at[i].sub, j.files[i].kept, first)) removed.push_back(j.files[i].kept);
    } else {
      // Put back, the last file first: its copy moved aside takes its name again, or a file
      // placed where none was goes.
      for (std::size_t i = j.files.size(); i-- > 0;) {
        const JournalFile& f = j.files[i];
        if (!at[i].there) continue;
        const std::string leaf = leafOf(f.rel);
        platform::FileInfo now, kept;
        const bool nameThere = !at[i].sub.stat(leaf, now);
        const bool keptThere = !f.kept.empty() && !at[i].sub.stat(f.kept, kept) && kept.isRegular();
        if (keptThere) {
          if (nameThere && !placed[i]) {
            stuck.push_back(f.rel);  // another file took the name since: the copy stays
          } else if (Error e = at[i].sub.rename(f.kept, at[i].sub, leaf)) {
            if (!first) first = e;
            stuck.push_back(f.rel);
          }
        } else if (f.kept.empty() && placed[i]) {
          if (Error e = at[i].sub.removeIfSame(leaf, now); e && !e.notExist()) {
            if (!first) first = e;
            stuck.push_back(f.rel);
          }
        } else if (!f.kept.empty() && !nameThere) {
          stuck.push_back(f.rel);  // the file and the copy moved aside are both gone
        }
      }
    }
  }
  if (!stuck.empty())
    return Error::make("an interrupted run's placing in " + top.path() + " could not be put back (" +
                       textutil::joinStrings(stuck, ", ") + (first ? ": " + first.text() : std::string()) +
                       "); its journal " + path + " names the copies moved aside, and stays for the next run");
  for (std::size_t i = 0; i < j.files.size(); i++)
    if (at[i].there && removeRegular(at[i].sub, j.files[i].ahead, first)) removed.push_back(j.files[i].ahead);
  for (const std::string& r : j.reserves)
    if (removeRegular(top, r, first)) removed.push_back(r);
  for (std::size_t i = 0; i < j.files.size(); i++)
    if (at[i].there && !folderPart(j.files[i].rel).empty())
      if (Error e = at[i].sub.sync(); e && !first) first = e;
  if (first) return first;
  if (Error e = writeActJournal(top, ActJournal{})) return e;
  noteRecovered(top.path(), verdict, names, removed);
  // (Tests can hold a run here, a placing just mended: the pause point "act-mended".)
  if (j.placing) platform::testPause("act-mended");
  return {};
}

std::vector<std::string> recoveredNotes() {
  std::lock_guard<std::mutex> g(notesMu);
  std::vector<std::string> out = std::move(notes());
  notes().clear();
  return out;
}

}  // namespace evidencekit
