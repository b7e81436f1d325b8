// SHA256SUMS.txt manifests: the writers and the verifiers.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/evidencekit/error.h"
#include "internal/platform/dirs.h"
#include "internal/platform/files.h"

namespace evidencekit {

// The manifest's name: every writer writes it, every reader reads it and the final hash audit
// passes it over under exactly this spelling.
inline constexpr const char* kSumsName = "SHA256SUMS.txt";

// ---- names ----
// One rule for every writer and every reader that tells a manifest's files from the rest, at
// every level and on every system.

// Whether a directory entry's name is the manifest's own: spelt exactly SHA256SUMS.txt. Any
// other spelling ("sha256sums.txt", "SHA256SUMS.TXT") is a file like any other, also on Windows,
// where the system takes it for the same name.
bool isSumsName(std::string_view name);
// Whether the folder held as dir leaves the manifest's name (name, SHA256SUMS.txt unless given)
// to the manifest alone: no entry there is another spelling of it (another letter case as
// Windows compares names, textutil::fileNameKey, on every system; on Windows also any entry the
// name reaches that the folder keeps under another spelling, Dir::keepsName). Where Windows
// takes such an entry for the name, a manifest written there would replace it and keep its
// spelling, and no SHA256SUMS.txt would be there; so it is refused on every system, before
// anything is written: "<path>: another spelling of SHA256SUMS.txt holds the manifest's name
// (rename or remove it, then run again)", the entry's name quoted where it is no plain text.
// A folder that cannot be listed is that error.
Error checkSumsSpelling(const platform::Dir& dir, std::string_view name = kSumsName);
// Whether every entry at the top of the folder held as dir (but its folders, and the temporary
// files of the atomic writers) has a name that its manifest can list the same on every system: one
// listableInSums takes (after "./"), not ending in a dot and holding no ':' (names that Windows
// cannot keep as they are). The first other one is the error unlistableInSums gives for it.
// Asked when an evidence folder is held, before anything is written there. A folder that
// cannot be listed is that error.
Error checkSumsListable(const platform::Dir& dir);
// Whether a name can stand after the digest of a manifest line and read back as itself: not
// empty, no line break (CR or LF) in it and no white space at its start or end. Nor the bare
// name "-", which the common checksum tool reads as its standard input: a name below the top
// ("etc/-") is a path like any other, and so is a top-level name that its writer puts after
// "./" (afterDotSlash), as the line then reads "./-".
bool listableInSums(std::string_view name, bool afterDotSlash = false);
// The error that refuses a file whose name cannot be listed: "list <name>: file name cannot
// be listed in SHA256SUMS.txt", the name (relative to the manifest's directory) quoted with
// every control character escaped, never raw.
Error unlistableInSums(std::string_view name);
// A name from a manifest line or from a walk as a finding shows it: as it is, or in its quoted
// form (textutil::quote: "caf\xe9.txt") when it is not UTF-8 or begins with a double quote. So
// the finding names exactly the bytes listed, in JSON too (which shows a byte that is no UTF-8
// as U+FFFD, and so perhaps the name of another file), and no name shown as it is reads as
// another one's quoted form. (A control character is left to whatever shows the finding: a
// report line quotes it whole, JSON escapes it.)
std::string findingName(std::string_view name);
// Walks the tree below dir as the recursive manifests see it: depth first, each directory's
// entries in name order, over held directories (platform::walkDir: nothing listed or read
// through a link, even one swapped in mid-walk). Left out are a temporary file or directory of
// the atomic writers (a killed run leaves one; a directory of that name is passed over with
// all it holds) and a file named exactly SHA256SUMS.txt, at the top (the manifest itself) or
// below it (a nested folder's; any other spelling is a file like any other, at every level and
// on every system). Links are visited,
// never followed. visit gets the directory held for the entry (open the entry through it), the
// "/"-separated path relative to dir and the entry; an error from it ends the walk.
using SumsTreeVisit =
    std::function<Error(const platform::Dir& dir, const std::string& rel, const platform::DirEntry& entry)>;
Error walkSumsTree(std::string_view dir, const SumsTreeVisit& visit);
Error walkSumsTree(const platform::Dir& dir, const SumsTreeVisit& visit);

// The clock of the file system where a manifest's files lie, read in the manifest's directory
// just before they are opened to be hashed (platform::fileSystemNow): an edit made to a file
// after that moment gives it a change time from the same clock, and no earlier. Never the
// program's clock, which need not agree with a file server's. nanos 0: it could not be read.
struct SumsClock {
  std::int64_t nanos = 0;
  std::uint64_t device = 0;
};
SumsClock readSumsClock(const platform::Dir& dir);

// One file a manifest lists: its "/"-separated path relative to the manifest's directory and
// its digest.
struct TreeFile {
  std::string rel;
  std::string digest;
  // The file as it was opened to be hashed (its type, size, times and identity, from the open
  // file): what the check of a written manifest compares it with (writeCheckedSums). Type
  // Missing: not read, never checked.
  platform::FileInfo seen;
  // The file system's clock read before that open (SumsClock::nanos): a change time that close to
  // it cannot tell a later edit in the same tick of that clock. 0 when it is not known, or when
  // the file lies on another file system than the one the clock was read on.
  std::int64_t clockBeforeOpen = 0;
};
// Hashes, in walk order, every file that a recursive manifest of dir lists (the regular files
// walkSumsTree meets; dir's clock read first), each opened through the directory held for it: a
// file swapped for a link or anything else since the listing cannot be read, and the routine fails. skip, when given,
// passes over the entries (a directory with all below it) whose relative path it is true for.
// The first error ends it with no files: a walk error, or a name no manifest line can hold
// (unlistableInSums), or else the first file that could not be read.
Error hashSumsTree(const platform::Dir& dir, std::vector<TreeFile>& files,
                   const std::function<bool(std::string_view rel)>& skip = {});
// Hashes the regular file at rel into f: rel, its digest and what the file was when it was
// opened. rel is a "/"-separated path below dir (each directory on the way a real one, no link
// followed, the file opened as sha256File opens it); clock: dir's, read before (readSumsClock).
// Given a batch, the file is let go into it.
Error hashSumsFile(const platform::Dir& dir, std::string_view rel, TreeFile& f, const SumsClock& clock,
                   platform::CloseBatch* batch = nullptr);
// Whether relative path a comes before b in a walk: names within one directory in byte order, a
// directory's files where the directory's name falls among its siblings ("a/x" before "a.txt").
bool walkOrderLess(std::string_view a, std::string_view b);
// A manifest line: the digest, two spaces and the name.
std::string sumsLine(std::string_view digest, std::string_view name);
// Appends that line to text, with its line feed.
void appendSumsLine(std::string& text, std::string_view digest, std::string_view name);
// The lines joined by line feeds with one final line feed: a single line feed for none.
std::string sumsText(const std::vector<std::string>& lines);
// The text of a recursive manifest over files: lines in walk order (walk-order recursive sums)
// or in digest order (recursive sums).
enum class TreeOrder { Walk, Digest };
std::string treeSumsText(const std::vector<TreeFile>& files, TreeOrder order);

// ---- the check of a manifest in place ----
// A manifest vouches only for bytes that are still there once it is in place: a file edited
// between its hashing and the manifest's rename would make a manifest that fails as soon as it
// is written. So every writer that lists files it hashed checks them once the manifest stands
// (one worked out ahead, right before it takes its name: see checkSumsRead).

// How many times a writer hashes changed files again and writes its manifest again.
inline constexpr int kSumsRewrites = 3;
using SumsTextOf = std::function<std::string(const std::vector<TreeFile>& files)>;
using SumsWrite = std::function<Error(const std::string& text)>;
// Writes a manifest over files (hashed by hashSumsTree or hashSumsFile) with write(text(files))
// and then, once it is in place, checks that every listed file is still the one hashed: one
// stat of each through the held directories (no link followed), its type, size, modification
// and change times, device and file number against those it had when it was opened to be
// hashed, and its content hashed again (a file written through a memory mapping whose page was
// dirty already changes none of those; the writer cannot tell the files its run wrote). Those that
// changed are hashed again and the manifest written again, up to kSumsRewrites times. A file
// that changed every time fails it with "file changed while SHA256SUMS.txt was written: <path>
// (stop what writes it, or move it out of the folder, then run again)", one that can no longer
// be read (removed, swapped for a link) with its read error; withdraw, when given, then takes back the
// manifest in place, which would not verify. Each file's rel is a "/"-separated path below dir,
// reached through held directories.
Error writeCheckedSums(const platform::Dir& dir, std::vector<TreeFile>& files, const SumsTextOf& text,
                       const SumsWrite& write, const std::function<void()>& withdraw = {});
// The same for the manifest name (SHA256SUMS.txt unless given) in dir over files below it,
// written as writeFileAtomic writes it in a held directory; a failed check removes it. A folder
// where another spelling holds the name is refused first (checkSumsSpelling).
Error writeCheckedSumsIn(const platform::Dir& dir, std::vector<TreeFile>& files, const SumsTextOf& text,
                         std::string_view name = kSumsName);

// ---- the check of a manifest worked out ahead ----
// A manifest worked out ahead (OutputDir::sealAheadAs) lists the files of the folder that its run
// did not write (an operator's reports and logs) by the bytes read when it was worked out; it is
// placed only while each of them is still the file read.

// The files hashed for manifests worked out on this thread while one of these is open: each form
// of manifest worked out ahead (topLevelSumsAhead, treeSumsAhead and the others below) notes here
// every file it read and hashed, as it was when opened (never the files written ahead, which it
// lists by their bytes). The innermost one open takes the notes.
class SumsReads {
 public:
  SumsReads();
  ~SumsReads();
  SumsReads(const SumsReads&) = delete;
  SumsReads& operator=(const SumsReads&) = delete;
  const std::vector<TreeFile>& files() const { return files_; }
  // Adds the files with a digest (those read and hashed) to the one open on this thread; nothing
  // while none is open.
  static void note(const std::vector<TreeFile>& files);

 private:
  std::vector<TreeFile> files_;
  SumsReads* outer_ = nullptr;
};

// How a file once hashed is looked at again: by its content (hashed again, besides the stat), or
// by its times (hashed again only where they cannot tell an edit: a change time within a tick of
// the file system's clock as read before the open, a tick being a second or two where times have
// no part below the second; or that clock unknown). Only the content tells a write through a
// memory mapping whose page was dirty already: it changes no time, size or identity.
enum class SumsLook { Content, Times };
// Whether every file of files (each as hashed: hashSumsTree, hashSumsFile; rel below dir) is still
// the one hashed: one stat each through held directories (type, size, modification and change
// times, device and file number) and the look asked for. The first that is not (changed, replaced
// or gone) gives "file changed while SHA256SUMS.txt was written: <path> (stop what writes it, or
// move it out of the folder, then run again)"; changed, when given, is set to the indexes of all
// that are not. A manifest worked out ahead is placed only after a look by content at the files
// it read (the files its run did not write: those written ahead it lists by their bytes).
Error checkSumsRead(const platform::Dir& dir, const std::vector<TreeFile>& files,
                    std::vector<std::size_t>* changed = nullptr, SumsLook look = SumsLook::Content);

// ---- writers ----
// Every writer below that reads files checks them once its manifest is in place
// (writeCheckedSums); a failed check leaves no manifest.
// The directory-listing writers list regular files only, never a temporary file (or anything
// in a temporary directory) that a killed writer left behind, never the manifest itself.
// Every writer refuses a name that a manifest line cannot hold (listableInSums) with
// unlistableInSums, and a folder where another spelling holds the manifest's name
// (checkSumsSpelling), before the manifest is written.

// Each writer takes the directory it seals held open (an OutputDir's dir()): the manifest is
// written into that very directory, and every file it lists is reached through it, whatever
// becomes of the directory's path meanwhile. The path is for messages only.

// top-level sums: the directory's files, bare names, lines in digest order; an unreadable
// file gets an empty digest. Returns the manifest path.
Error writeTopLevelSums(const platform::Dir& dir, std::string& manifestPath);
// strict top-level sums: as above, but a read error ends the routine and nothing is written.
// name: the manifest's name in dir.
Error writeStrictTopLevelSums(const platform::Dir& dir, std::string_view name = kSumsName);
// dot-slash sums: strict, names written as "./name".
Error writeDotSlashSums(const platform::Dir& dir, std::string_view name = kSumsName);
// recursive sums: every file below the directory, "/"-separated relative paths, digest order.
Error writeRecursiveSums(const platform::Dir& dir);
// walk-order recursive sums: as recursive sums, in the order of the walk.
Error writeWalkOrderSums(const platform::Dir& dir);
// ---- manifests of a folder whose files are written ahead ----
// The text of a manifest for a folder whose files are written ahead (OutputDir::sealAheadAs): over
// the folder held as dir as it will be once the files written ahead (ahead: each by its
// "/"-separated name and the digest of the bytes written; the manifest not among them) have their
// names, the other files there hashed as they are (and noted in the SumsReads open, for the check
// before the manifest is placed); nothing is written. The first error (a name no line can hold, a
// file that cannot be read) ends it. One for each form of manifest a writer seals
// with: the text is the one its writer above would write once the files are in place.
using SumsAhead = std::function<Error(const platform::Dir& dir, const std::vector<TreeFile>& ahead, std::string& text)>;
// strict top-level sums (writeStrictTopLevelSums).
Error topLevelSumsAhead(const platform::Dir& dir, const std::vector<TreeFile>& ahead, std::string& text);
// top-level sums (writeTopLevelSums: a file there that cannot be read gets an empty digest).
Error lenientTopLevelSumsAhead(const platform::Dir& dir, const std::vector<TreeFile>& ahead, std::string& text);
// dot-slash sums (writeDotSlashSums).
Error dotSlashSumsAhead(const platform::Dir& dir, const std::vector<TreeFile>& ahead, std::string& text);
// listed sums (writeListedSums) of the given files.
Error listedSumsAhead(const platform::Dir& dir, const std::vector<std::string>& files,
                      const std::vector<TreeFile>& ahead, std::string& text);
// The text of a recursive manifest (recursive sums, or walk order) over dir as it will be once the
// files written ahead (ahead: each "/"-separated path below dir with the digest of its bytes) are
// at their names, the other files hashed as they are; nothing written (for OutputDir::sealAheadAs).
Error treeSumsAhead(const platform::Dir& dir, const std::vector<TreeFile>& ahead, TreeOrder order, std::string& text);
// listed sums: the given files of dir ("/"-separated paths below it) in byte order, each named
// by that path, no line feed for none; the manifest is name in dir.
Error writeListedSums(const platform::Dir& dir, std::string_view name, const std::vector<std::string>& files);

// One file's bytes as just written, under its bare name.
struct WrittenFile {
  std::string name;
  std::string_view bytes;
};
// written-bytes sums: one line for each file in the order given, over the bytes given; the
// manifest is name in dir.
Error writeWrittenSums(const platform::Dir& dir, std::string_view name, const std::vector<WrittenFile>& files);

// One sealed file of a fixed-list manifest: its bare name and its digest.
struct EvidenceFile {
  std::string path;
  std::string sha256;
};
// fixed-list sums: of the given names, those that exist in dir (a listed name that is not a
// regular file is a read error and nothing is written), lines in name order. Returns the
// entries in name order with SHA256SUMS.txt itself last, and the manifest's own digest.
Error writeFixedListSums(const platform::Dir& dir, const std::vector<std::string>& names,
                         std::vector<EvidenceFile>& entries, std::string& sumsSHA256);
// The same over the folder as it will be once the files written ahead (ahead: each bare name with
// the digest of its bytes) have their names, nothing written: the manifest's text, its entries
// and digest (for OutputDir::sealAheadAs).
Error fixedListSumsAhead(const platform::Dir& dir, const std::vector<std::string>& names,
                         const std::vector<TreeFile>& ahead, std::vector<EvidenceFile>& entries,
                         std::string& sumsSHA256, std::string& text);
// Whether dir holds a SHA256SUMS.txt that writeFixedListSums with these names did not write:
// one that exists but is not a readable regular file of a sane size, or that has a line which
// is not a digest, two spaces and one of the names. A writer that would replace the manifest
// refuses such a directory rather than drop someone else's manifest. So does one where another
// spelling of the manifest's name is there (checkSumsSpelling), on every system. No manifest
// (or none that lstat can see): false.
bool holdsForeignFixedListSums(std::string_view dir, const std::vector<std::string>& names);
// The same for the folder held as dir, looked at through its handle alone.
bool holdsForeignFixedListSums(const platform::Dir& dir, const std::vector<std::string>& names);

// ---- verifiers ----
// Every verifier reads a manifest's lines with parseSumsLine, exactly as `sha256sum --strict -c`
// reads them, so that a manifest passes here only where it passes there. The lines are the text
// between line feeds, numbered from 1 (blank ones counted). A line is, after one carriage return
// at its end is dropped (a manifest saved with CR-LF reads as one saved with line feeds):
//   - empty, or a comment ("#" its first byte): passed over;
//   - "<digest><sep><mark><name>": any spaces and tabs first, the digest 64 hex digits in either
//     case, sep one space or one tab, mark " " (text) or "*" (binary), and the name all the rest
//     of the line, its blanks included ("<digest>  a.txt " names "a.txt ", "<digest>   a.txt"
//     names " a.txt", "<digest> \ta.txt" names "\ta.txt");
//   - "<digest><sep><name>", with no mark: only in a manifest whose lines all take that form
//     (the tool's reading of a line whose name does not begin with a blank or a "*", or is one
//     byte long). The first line that shows a form fixes it: after a marked line an unmarked
//     one is malformed; after an unmarked line a marked one reads its mark as the name's first
//     byte ("<digest>  a.txt" then names " a.txt");
//   - the escaped form, a "\" before the digest (what the tool writes for a name that holds a
//     backslash or a line break): in the name "\\" is a backslash, "\n" a line feed and "\r" a
//     carriage return; any other backslash there, or a NUL, makes the line malformed.
// Anything else is malformed: a digest of another length or with another byte in it, any other
// separator (another blank, a no-break or other Unicode space), a line of blanks; and, though the
// tool reads it, its tagged form ("SHA256 (name) = <digest>"), which no writer writes. So is a
// line that names "-", which the tool reads as its standard input, never as a file of the folder.
// One difference from the tool: a manifest that lists nothing (empty, or blank lines and comments
// alone) passes every directory check, with nothing verified (the tool refuses it: "no properly
// formatted checksum lines found"); the single-file check finds no line for its file there.
enum class SumsLineKind {
  Listed,     // a digest and a name
  Nothing,    // an empty line or a comment
  Malformed,  // anything else
  BadDigest,  // malformed, and of hex digits, a blank and more, but no 64 digits: a digest cut
              // short or run on
};
// What the lines of one manifest read so far fix for the next: whether its lines carry the
// mark. One for each manifest, from its first line on.
enum class SumsForm { Open, Marked, Unmarked };
// Reads one line (its line feed left out, or with it) of the manifest whose form so far is form:
// Listed gives the digest (lower-cased) and the name (unescaped).
SumsLineKind parseSumsLine(std::string_view line, SumsForm& form, std::string& digest, std::string& name);

// The file a listed name reaches below the tree's root, read as the system reads the name (as the
// tool opens it from the manifest's folder), never cleaned by its text: its names ("/" the only
// separator, on every system) are gone down one at a time, an empty one (a doubled "/") or "."
// passed over, and a step back ("..") taken from the folder gone into just before it, which must
// be a real directory there, spelt as listed (a link is never followed, a name that is not there
// cannot be stepped back from), and never the root (nothing above the tree is read). rel is set to
// the "/"-separated path below the root of the file so reached, for openListedFile to open. A name
// that is empty, begins with "/" (an absolute name), leads above the root, or ends as the name of a
// directory does ("a.txt/", "a.txt/.", "sub/..") reaches no file: the error says so, with that
// of the look where one failed ("open <path>: not a directory", a missing name's notExist()).
// So "absent/../a.txt" fails where absent is not there, as the tool fails it, and
// "sub/../a.txt" reaches a.txt where sub is a real directory.
Error readListedName(platform::DirTree& tree, std::string_view name, std::string& rel);

// sums boolean check.
bool sumsBooleanCheck(std::string_view dir);
// sums findings check: ok and findings ("missing SHA256SUMS.txt", "malformed SHA256SUMS line N",
// "hash mismatch: NAME"), in line order.
bool sumsFindingsCheck(std::string_view dir, std::vector<std::string>& findings);
// missing-aware sums check: as the findings check, with "missing hashed file: NAME".
bool missingAwareSumsCheck(std::string_view dir, std::vector<std::string>& findings);
// sums status check: "PASS", "FAIL" or "MISSING" and the number of lines verified.
struct SumsStatus {
  std::string status;
  int verified = 0;
};
SumsStatus sumsStatusCheck(std::string_view dir);
// single-file sums check: the file against the manifest in its own directory, the first line
// that names it (its base name, or "./" and it, exactly: a backslash is part of a name, as it is
// for the tool on Linux) deciding; a manifest with a malformed line anywhere is refused whole, as
// the checksum tool refuses it.
enum class SingleFileSums {
  Verified,         // a line names the file and its digest matches
  ManifestMissing,  // the manifest cannot be read
  Unreadable,       // the file cannot be read (or is not a regular file itself)
  EntryMissing,     // no line names the file
  Mismatch,         // the first line naming the file gives another digest
  Malformed,        // a line of the manifest is malformed
};
// With Malformed, malformedLine (when given) is set to the number of the first malformed line.
SingleFileSums singleFileSumsCheck(std::string_view filePath, std::size_t* malformedLine = nullptr);
// The same for bytes the caller has read from the file already, given by their digest: the
// manifest judges what the caller uses, not what the file holds by the time it is read again.
SingleFileSums singleFileSumsCheck(std::string_view filePath, std::string_view digest,
                                   std::size_t* malformedLine = nullptr);
// The answer's word, for callers that report it as text: "" for Verified, else "missing",
// "unreadable", "missing_entry", "mismatch", or "malformed_sha256_line:<N>" naming the first
// malformed line ("malformed" where no line is given).
std::string singleFileSumsWord(SingleFileSums answer, std::size_t malformedLine = 0);

}  // namespace evidencekit
