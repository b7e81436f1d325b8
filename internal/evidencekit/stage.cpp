/*
 * Carries a stage's evidence from settled inputs to sealed files and the JSON answer about them. A
 * run holds its folders first; a stage that acts then makes its files ahead with writeStageAhead
 * and can size the room for the rest with closingRoom, all before the act. closeStage writes the
 * report, the record, the log where still needed, and the manifest last, and fills FreezePaths,
 * which freezeKeys and freezeResultJSON turn into the answer. The last two functions reword a
 * failure when earlier evidence was left changed or the act has already taken effect.
 */
#include "internal/evidencekit/stage.h"

#include "internal/evidencekit/held_reads.h"
#include "internal/evidencekit/jsonfiles.h"
#include "internal/evidencekit/sums.h"
#include "internal/jsonx/reader.h"
#include "internal/textutil/textutil.h"
#include "internal/platform/paths.h"
#include "internal/platform/files.h"

namespace evidencekit {

namespace {

// Text made of blanks alone counts as not given, for roots and output folders alike.
bool blank(std::string_view s) { return textutil::trimSpace(s).empty(); }

}  // namespace

// A root that is not blank comes back untouched, blanks around it included.
std::string settleRoot(std::string_view root) { return blank(root) ? std::string(".") : std::string(root); }

// A zero time means not set and reads the clock at each call, so settle once and pass the result
// on; a second call could give another time.
timeutil::Time settleTime(const timeutil::Time& now) { return now.isZero() ? timeutil::now() : now; }

std::string createdUTC(const timeutil::Time& t) { return timeutil::formatRFC3339UTC(t); }

// An output that is given is taken as it stands and not joined to root; root matters only for the
// default.
FolderPath outputDirOrDefault(std::string_view root, std::string_view output, std::string_view prefix) {
  if (!blank(output)) return FolderPath(std::string(output));
  return defaultOutputDir(settleRoot(root), prefix);
}

// Reads the clock itself, so the time used here is not the one a caller got from settleTime.
FolderPath defaultOutputDir(const std::string& root, std::string_view prefix) {
  return defaultFolder(root, prefix, timeutil::now());
}

// Gives path relative to root where it lies below it: "/a/x" under "/a" becomes "x". "/b/x" would
// start with "..", so it stays as given, as does a path that has no relative form. An empty path
// stays empty.
std::string trimRoot(std::string_view root, std::string_view path) {
  if (path.empty()) return std::string();
  std::string rel;
  if (platform::relPath(root, path, rel) || textutil::hasPrefix(rel, "..")) return std::string(path);
  return rel;
}

// The bound passed is the JSON reader's document limit, whatever kind of input is read.
Error readInput(std::string_view path, std::string& out) {
  return held::readRegularFile(path, out, jsonx::kMaxDocumentBytes);
}

// ---- the evidence directory ----

StageFiles StageFiles::ofStem(std::string_view stem) {
  // A stem "key-check" gives KEY_CHECK_REPORT.md and KEY_CHECK.json, while the connection keeps
  // the stem's own spelling, so its log is connection-log-key-check.tsv.
  const std::string upper = textutil::replaceAll(textutil::toUpperASCII(stem), "-", "_");
  return {upper + "_REPORT.md", upper + ".json", std::string(stem)};
}

std::string FreezePaths::extraPath(std::string_view key) const {
  // The first match wins. A key that is not there gives the same empty string as an own file not
  // written yet (ownFilesUnwritten).
  for (const auto& m : extra)
    if (m.key == key) return m.value.asString();
  return std::string();
}

// The text depends on its two arguments alone, so it can be written in full before the act.
std::string connectionLogText(std::string_view connection, std::string_view createdUTC) {
  std::string s = "timestamp_utc\tconnection_id\tresult\n";
  s += lineValue(createdUTC);
  s += "\tlocal-";
  s += connection;
  s += "\tno-network-no-runtime-mutation\n";
  return s;
}

std::string EvidenceWriter::path(std::string_view name) const { return pathBelow(dir_, name); }

// The path is handed back only on success, and it is the file's final one even when the bytes went
// under a temporary name.
Error EvidenceWriter::write(std::string_view name, std::string_view bytes, std::string* written) const {
  if (Error e = ahead_ ? out_->writeAhead(name, bytes, 0644) : out_->write(name, bytes, 0644)) return e;
  if (written) *written = path(name);
  return {};
}

Error EvidenceWriter::writeRecord(std::string_view name, const jsonx::Value& record, std::string* written) const {
  if (Error e = ahead_ ? out_->writeAheadJSON(name, record) : out_->writeJSON(name, record)) return e;
  if (written) *written = path(name);
  return {};
}

Error EvidenceWriter::writeConnectionLog(std::string_view connection, std::string_view createdUTC,
                                         std::string* written) const {
  return write("connection-log-" + std::string(connection) + ".tsv", connectionLogText(connection, createdUTC),
               written);
}

Error EvidenceWriter::seal(std::string* written, std::vector<std::string>* missing) const {
  std::string p = path(kSumsName);
  if (ahead_) {
    // Only this branch fills missing; the direct seal leaves it as it was.
    if (Error e = out_->sealAhead(missing)) return e;
  } else if (Error e = out_->seal([&] { return writeStrictTopLevelSums(out_->dir()); })) {
    return e;
  }
  if (written) *written = std::move(p);
  return {};
}

Error writeStageEvidence(const EvidenceWriter& w, const StageFiles& names, std::string_view report,
                         const jsonx::Value& record, std::string_view createdUTC, FreezePaths& paths,
                         const StageClose& close) {
  // Collected apart so that a failure leaves the caller's paths unchanged. Besides the three
  // fields copied here, what the caller had set, extra included, is gone after success.
  FreezePaths p;
  p.outputDir = paths.outputDir;
  p.after = paths.after;
  p.outputDirInRecord = paths.outputDirInRecord;
  const std::string log = "connection-log-" + names.connection + ".tsv";
  // Each file in its order; on a failure, that one and every one after it are missing.
  std::vector<std::string> left{names.report, names.json};
  // The names must stand in the order of the writes below, as done() drops the first one. If the
  // record fails, the report is already dropped and the record, the log and the manifest are
  // reported missing.
  if (!close.connectionLogWritten) left.push_back(log);
  left.push_back(kSumsName);
  auto failed = [&](Error e) {
    if (close.missing) *close.missing = left;
    return e;
  };
  auto done = [&] { left.erase(left.begin()); };
  if (Error e = w.write(names.report, report, &p.reportPath)) return failed(e);
  done();
  if (Error e = w.writeRecord(names.json, record, &p.jsonPath)) return failed(e);
  done();
  if (close.connectionLogWritten) {
    p.connectionLog = w.path(log);
  } else {
    if (Error e = w.writeConnectionLog(names.connection, createdUTC, &p.connectionLog)) return failed(e);
    done();
  }
  // The manifest comes last so that the files it covers are written before it.
  if (Error e = w.seal(&p.sha256sums)) return failed(e);
  paths = std::move(p);
  return {};
}

std::vector<jsonx::Member> freezeKeys(const FreezePaths& paths) {
  std::vector<jsonx::Member> keys;
  // A record that has its own output_dir keeps it in its place; a key here would shadow it and
  // move it to the end.
  if (!paths.outputDirInRecord) keys.push_back({"output_dir", paths.outputDir});
  keys.push_back({"report_path", paths.reportPath});
  keys.push_back({"json_path", paths.jsonPath});
  for (const auto& m : paths.extra) keys.push_back(m);
  keys.push_back({"connection_log", paths.connectionLog});
  keys.push_back({"sha256sums", paths.sha256sums});
  keys.insert(keys.end(), paths.after.begin(), paths.after.end());
  if (!paths.stoppedBy.empty()) keys.push_back({"stopped_by", paths.stoppedBy});
  if (!paths.changedInPart.isNull()) keys.push_back({"earlier_evidence_changed", paths.changedInPart});
  return keys;
}

// Keys win over record members of the same name: a record {a, json_path: "x"} with a key json_path
// "y" gives {a, json_path: "y"}, the key placed after the record's members.
jsonx::Value freezeResultJSON(const jsonx::Value& record, const std::vector<jsonx::Member>& keys) {
  jsonx::Value out = jsonx::Value::object();
  for (const auto& m : record.members()) {
    bool shadowed = false;
    for (const auto& k : keys)
      if (k.key == m.key) {
        shadowed = true;
        break;
      }
    if (!shadowed) out.add(m.key, m.value);
  }
  for (const auto& k : keys) out.add(k.key, k.value);
  return out;
}

// ---- stages ----

std::vector<jsonx::Member> ownFilesUnwritten(const StageSpec& frame) {
  // An empty value keeps the key in the answer even when the file was not written.
  std::vector<jsonx::Member> extra;
  for (const std::string& key : frame.ownFiles) extra.push_back({key, ""});
  return extra;
}

// The output is added first, which makes it the first entry in held. A folder beside it that could
// not be made is passed over, unless the error is of kind Link, which refuses the run. Folders
// held before a refusal stay in held.
Error holdFolders(const FolderPath& at, const std::vector<FolderPath>& beside, HeldFolders& held) {
  auto hold = [&held](const FolderPath& f, OutputDir::Role role) -> Error {
    OutputDir& dir = held.add();
    Error e = dir.hold(f, "run", role);
    if (role == OutputDir::Role::Output) return e;  // an evidence directory the run cannot have refuses it
    // A folder beside it that cannot be made is left to its writes, which say so; one that is
    // there but cannot be held (its lock not taken: another run's, or none to be had) refuses
    // the run, as its output would.
    return e && (dir.failure() != OutputDir::Failure::Make || e.kind() == Error::Kind::Link) ? e : Error();
  };
  if (Error e = hold(at, OutputDir::Role::Output)) return e;
  for (const FolderPath& f : beside)
    if (Error e = hold(f, OutputDir::Role::Folder)) return e;
  return {};
}

namespace {
// One per thread: a thread started inside a Scope sees null here until it opens its own.
thread_local SubRuns* currentRuns = nullptr;
}  // namespace

SubRuns* SubRuns::current() { return currentRuns; }

// Scopes must end in reverse order on the thread that opened them, as each puts back the value it
// found.
SubRuns::Scope::Scope(SubRuns* runs) : before_(currentRuns) { currentRuns = runs; }

SubRuns::Scope::~Scope() { currentRuns = before_; }

// Undoes the newest step first. A failure is dropped so that the older steps still get their turn,
// and a step is popped only after its files are taken back.
void SubRuns::takeBack() {
  while (!steps_.empty()) {
    if (!steps_.back()->empty()) (void)steps_.back()->front().takeBackWritten();
    steps_.pop_back();
  }
}

// Goes by who made the folder, not by what is in it, so an empty folder that was already there is
// refused too.
Error ownStepFolder(const OutputDir& out) {
  if (out.madeFolder()) return {};
  return Error::make(out.path() +
                     " was there before this run: a step of a run writes its evidence only into a folder it makes");
}

Error closeStage(const StageSpec& frame, const EvidenceWriter& w, const jsonx::Value& record,
                 const std::vector<jsonx::Member>& written, FreezePaths& paths, const StageClose& close) {
  // Own files a and b with written b="/x" and c="/y" give a="", b="/x", c="/y": known keys are
  // filled in place and others appended.
  std::vector<jsonx::Member> extra = ownFilesUnwritten(frame);
  for (const jsonx::Member& m : written) {
    bool known = false;
    for (jsonx::Member& e : extra)
      if (e.key == m.key) {
        e.value = m.value;
        known = true;
      }
    if (!known) extra.push_back(m);
  }
  if (Error e = writeStageEvidence(w, frame.files(), frame.report(record), record, record.getString("created_utc"),
                                   paths, close))
    return e;
  // Set after the write, because writeStageEvidence replaces paths as a whole.
  paths.extra = std::move(extra);
  return {};
}

Error writeStageAhead(const StageSpec& frame, const EvidenceWriter& w, std::string_view createdUTC) {
  const StageFiles names = frame.files();
  // The manifest's name is left to the manifest: a folder there would stop the seal after the act.
  platform::FileInfo fi;
  if (!w.output().dir().stat(kSumsName, fi) && fi.isDir())
    return Error::make(w.path(kSumsName) + " is a folder: the evidence cannot be sealed there; nothing was done");
  // Each under a name of the run's own until the act has taken effect (placeAhead): an earlier
  // run's evidence at their names stays whole until then.
  OutputDir& out = w.output();
  // Must match the name built in writeStageEvidence, which gives only the path when the log is
  // already written.
  const std::string log = "connection-log-" + names.connection + ".tsv";
  if (Error e = out.writeAhead(log, connectionLogText(names.connection, createdUTC))) return e;
  // The report and the record depend on the act: made now (empty), written in full after it.
  if (Error e = out.writeAhead(names.report, "")) return e;
  if (Error e = out.writeAhead(names.json, "")) return e;
  // Comes after all three files so that it covers them, and a failure here still stops the run
  // before the act.
  return out.sync();
}

// Call it once the files are written ahead, as their sizes count. With both empty, finishingRoom
// gives 2*4096 for them, 2*4096 for the new files, 32768 for growth and 4096 to spare: 53248 bytes
// and 5 names.
Room closingRoom(const StageSpec& frame, const OutputDir& out) {
  // What a stage's report and record come to at most, with room to spare: their size is only
  // known once the act is done.
  constexpr std::uint64_t kClosingBytes = 32 * 1024;
  const StageFiles names = frame.files();
  return finishingRoom(out, {names.report, names.json}, 2, kClosingBytes);
}

// Returns e as it is when everything was put back. Otherwise it also sets paths.changedInPart, so
// it has to run before freezeKeys for the answer to carry it; the new error keeps e's kind.
Error evidenceChangedInPart(const EvidenceWriter& w, FreezePaths& paths, const Error& e) {
  const std::vector<NotPutBack>& left = w.output().notPutBack();
  if (left.empty()) return e;
  const PartlyChanged said = partlyChanged(left);
  jsonx::Value v = jsonx::Value::object();
  v.add("output_dir", w.dir());
  v.add("changed", jsonx::Value::strings(said.changed));
  v.add("missing", jsonx::Value::strings(said.missing));
  v.add("copies_kept", jsonx::Value::strings(said.kept));
  v.add("sha256sums_verifies", false);
  paths.changedInPart = std::move(v);
  return Error::make("the earlier evidence in " + w.dir() + " was changed in part (" + said.text + "), and its " +
                         kSumsName + " no longer verifies; the next run in it puts the copies back: " + e.text(),
                     e.kind());
}

Error actedUnsealed(std::string_view acted, const EvidenceWriter& w, const std::vector<std::string>& missing,
                    const Error& e) {
  // An empty acted means that no act took effect, so the plain error is enough.
  if (acted.empty()) return e;
  return Error::make(std::string(acted) + ": the act took effect, but its evidence in " + w.dir() +
                     " is not finished (missing: " + textutil::joinStrings(missing, ", ") + "): " + e.text());
}

}  // namespace evidencekit
