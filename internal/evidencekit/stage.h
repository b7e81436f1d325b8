// The stage frame: what every evidence stage of an operator family shares. A stage judges
// the evidence under a root at a time into a record, may write files of its own, and then
// freezes its evidence directory: the Markdown report, the JSON record, the connection log
// and, last, SHA256SUMS.txt. A stage is described by a stem (which gives its file names, its
// connection log id and its directory prefix), a report title and a report layout.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/evidencekit/output_dir.h"
#include "internal/evidencekit/room.h"
#include "internal/evidencekit/stage_report.h"
#include "internal/jsonx/value.h"
#include "internal/platform/error.h"
#include "internal/timeutil/timeutil.h"

namespace evidencekit {

using Error = platform::Error;

// ---- root, time and directories ----

// The root as the operations use it: the text unchanged, or "." when it is blank.
std::string settleRoot(std::string_view root);
// The given time, or the clock when it is zero.
timeutil::Time settleTime(const timeutil::Time& now);
// "2026-06-22T02:05:34Z".
std::string createdUTC(const timeutil::Time& t);
// The output directory as the operator named it when it is not blank, else the run's default
// folder deploy-logs/<prefix><YYYYMMDDThhmmss>000Z below the root (the program's names, reached
// through the held root), from the clock (never from a given time): made new by the run's hold,
// a folder of that name (another run's of the same second, an operator's) giving way to the next
// name of the second with its thousandths counted up ("...001Z"), see defaultFolder.
FolderPath outputDirOrDefault(std::string_view root, std::string_view output, std::string_view prefix);
// The default folder alone, below the root as given (a blank one included).
FolderPath defaultOutputDir(const std::string& root, std::string_view prefix);
// The path relative to the root, or the path unchanged when it lies outside the root or
// has no relative form; the empty path stays empty.
std::string trimRoot(std::string_view root, std::string_view path);

// Reads an input file whole. Only regular files (or links to them) are read, so a pipe or a
// device planted at an evidence path is refused instead of blocking the run, and none larger
// than the JSON document limit is read at all.
Error readInput(std::string_view path, std::string& out);

// ---- the evidence directory ----

// The names of a stage's evidence files.
struct StageFiles {
  std::string report;      // e.g. "ERA69_LIVE_CANARY_READY_GATE_REPORT.md"
  std::string json;        // e.g. "ERA69_LIVE_CANARY_READY_GATE.json"
  std::string connection;  // e.g. "era69-live-canary-ready-gate": the log
                           // "connection-log-<connection>.tsv" with the id "local-<connection>"

  // From the stem "era69-live-canary-ready-gate": the report and record names in upper
  // case with "_" for "-", and the stem as the connection.
  static StageFiles ofStem(std::string_view stem);
};

// The paths a freeze reports, as joined. After a failure only outputDir is set.
struct FreezePaths {
  std::string outputDir;
  std::string reportPath;
  std::string jsonPath;
  std::string connectionLog;
  std::string sha256sums;
  // Files of the stage's own, by the key the freeze result shows them under.
  std::vector<jsonx::Member> extra;
  // Keys the freeze result shows after sha256sums (a bundle's copied names).
  std::vector<jsonx::Member> after;
  // The record holds the output directory as a field of its own: the freeze result shows
  // that one, at the record's place, and no output_dir of the freeze's.
  bool outputDirInRecord = false;
  // For an acting stage whose run was stopped before its act took effect (see Stage::stopped):
  // the finding that stopped it; the freeze result then shows it as stopped_by, after the
  // paths (all empty but output_dir: nothing was written).
  std::string stoppedBy;
  // For a run whose closing placing failed and could not put back all it replaced: what the
  // earlier evidence in the directory was left with, shown as earlier_evidence_changed
  // ({"output_dir", "changed", "missing", "copies_kept", "sha256sums_verifies": false}).
  jsonx::Value changedInPart;

  // The extra path under the key, or "".
  std::string extraPath(std::string_view key) const;
};

// The connection log's two lines.
std::string connectionLogText(std::string_view connection, std::string_view createdUTC);

// Writes the files of one evidence directory: every file whole, mode 0644, through a
// temporary file renamed into place. The directory is the output folder the run holds (see
// output_dir.h), made or found, reached only through that hold: nothing here opens it again by
// its path. The writer names files by the folder's path in what it reports.
//
// Written ahead (ahead true, as every writer writes unless it asks otherwise), every file goes
// under a name of the run's own (OutputDir::writeAhead) and seal writes the manifest ahead too,
// then places them all or none as one act under the folder's journal (OutputDir::sealAhead): a
// writer that stops before the seal is done, or is killed during it, leaves an earlier run's
// evidence in the folder as it was, or its own whole, and the next run says which.
class EvidenceWriter {
 public:
  explicit EvidenceWriter(OutputDir& out, bool ahead = true) : out_(&out), dir_(out.path()), ahead_(ahead) {}
  const std::string& dir() const { return dir_; }
  std::string path(std::string_view name) const;

  // The output folder held, for the stage's own files written by other means (claim them
  // there first).
  OutputDir& output() const { return *out_; }
  Error write(std::string_view name, std::string_view bytes, std::string* written = nullptr) const;
  // Two-space indented JSON with "<", ">" and "&" escaped and one final newline.
  Error writeRecord(std::string_view name, const jsonx::Value& record, std::string* written = nullptr) const;
  Error writeConnectionLog(std::string_view connection, std::string_view createdUTC,
                           std::string* written = nullptr) const;
  // SHA256SUMS.txt over the directory's top-level files; call it after every other file.
  // Written ahead: on a failure, missing (when given) gets the names not placed.
  Error seal(std::string* written = nullptr, std::vector<std::string>* missing = nullptr) const;
  bool ahead() const { return ahead_; }

 private:
  OutputDir* out_;
  std::string dir_;
  bool ahead_ = false;
};

// How a stage's closing files are written: connectionLogWritten, the connection log was written
// ahead (writeStageAhead) and is left as it is; missing, when given, is set on a failure to the
// names of the files not written, the one that failed first.
struct StageClose {
  bool connectionLogWritten = false;
  std::vector<std::string>* missing = nullptr;
};

// The stage's closing files in their order: the report, the JSON record, the connection log
// and SHA256SUMS.txt. The first failure ends the routine with its error and leaves paths (but
// outputDir) empty; what was written before it stays.
Error writeStageEvidence(const EvidenceWriter& w, const StageFiles& names, std::string_view report,
                         const jsonx::Value& record, std::string_view createdUTC, FreezePaths& paths,
                         const StageClose& close = {});

// The freeze's own keys: output_dir (unless the record holds it), report_path, json_path,
// the extra paths in their order, connection_log, sha256sums, then the keys after them.
std::vector<jsonx::Member> freezeKeys(const FreezePaths& paths);

// A freeze result's JSON form: the record's keys in their order, then the freeze's keys.
// A record key that the freeze sets as well is written once, with the freeze's value, at the
// freeze's place.
jsonx::Value freezeResultJSON(const jsonx::Value& record, const std::vector<jsonx::Member>& keys);

// ---- stages ----

// What describes a stage's evidence: the stem, the report title, the report layout and the
// keys under which the freeze result shows the stage's own files (each "" until the whole
// directory is written).
struct StageSpec {
  std::string stem;
  std::string title;
  ReportLayout layout;
  std::vector<std::string> ownFiles = {};
  // A report of the stage's own making in place of the layout's, for reports with lines a
  // layout cannot show (it still builds on MarkdownReport for the head and the findings).
  std::string (*render)(const jsonx::Value& record) = nullptr;
  // The report's name where it is not the stem's "<STEM>_REPORT.md".
  std::string reportName = {};
  // The record's name where it is not the stem's "<STEM>.json".
  std::string jsonName = {};

  StageFiles files() const {
    StageFiles f = StageFiles::ofStem(stem);
    if (!reportName.empty()) f.report = reportName;
    if (!jsonName.empty()) f.json = jsonName;
    return f;
  }
  std::string report(const jsonx::Value& record) const {
    return render ? render(record) : renderReport(title, layout, record);
  }
};

// A stage: its description; its run, which judges (and makes the stage's changes outside
// the evidence directory) from the settled root and time and the stage's inputs; optionally,
// the files it writes into the evidence directory before the closing files (each one named in
// extra under the key the freeze result shows it by); and, for a run that writes folders
// beside its evidence directory, those folders for the settled root.
template <class Record, class... Inputs>
struct Stage {
  StageSpec frame;
  Record (*run)(std::string_view root, const timeutil::Time& now, const Inputs&... inputs);
  Error (*ownFiles)(const EvidenceWriter& w, Record& record, std::vector<jsonx::Member>& extra) = nullptr;
  std::vector<FolderPath> (*beside)(std::string_view root) = nullptr;
  // For a stage whose run acts beyond its evidence (writes a file the operator's sequence reads
  // next, or runs stages of its own): what the act changed, from the record ("" when nothing
  // took effect). Such a stage writes ahead (writeStageAhead) before it runs, and a failure to
  // finish its evidence after the run says that the act took effect and what is missing.
  std::string (*acted)(const Record& record) = nullptr;
  // For an acting stage: the finding of a fault that stopped its run before its act took effect
  // (a write that failed, a step of its own that could not write its evidence), "" when the run
  // reached an outcome of its own. A run so stopped writes no evidence: what it wrote ahead and
  // the folders its steps made go again, an earlier run's evidence stays as it was, and the
  // freeze result gives the record with the finding as stopped_by.
  std::string (*stopped)(const Record& record) = nullptr;
};

// A frozen stage: its record and the paths written.
template <class Record>
struct FreezeResult {
  Record record;
  FreezePaths paths;

  jsonx::Value toJSON() const { return freezeResultJSON(record.toJSON(), freezeKeys(paths)); }
};

// The extra paths of a stage before its directory is written: each own-file key with "".
std::vector<jsonx::Member> ownFilesUnwritten(const StageSpec& frame);

// Writes the layout's report, the record and the closing files of a stage whose own files
// are written; the own files' paths (written: the paths the stage gave) join paths only
// when every file was written.
Error closeStage(const StageSpec& frame, const EvidenceWriter& w, const jsonx::Value& record,
                 const std::vector<jsonx::Member>& written, FreezePaths& paths, const StageClose& close = {});

// What an acting stage writes before it acts, into the evidence directory held: the connection
// log in full, and the report and the record made (empty), each under a name of the run's own
// (OutputDir::writeAhead) until freezeAt puts them in place after the act; a folder at the
// manifest's name is refused. So a folder that cannot take the evidence (an entry of another
// kind at one of its names, no space left) refuses the run before it acts, with the error, and a
// run stopped before its act leaves an earlier run's evidence there as it was.
Error writeStageAhead(const StageSpec& frame, const EvidenceWriter& w, std::string_view createdUTC);

// The room an acting stage's closing files take in its evidence directory after the act (the
// report and the record written in full over what writeStageAhead made, the manifest), set
// aside before the act: generous, as the record's size is known only once the act is done.
Room closingRoom(const StageSpec& frame, const OutputDir& out);

// For a closing placing that could not put back all it replaced (OutputDir::notPutBack): the
// error saying that the earlier evidence in the directory was changed in part, the names changed
// or missing, where the copies are kept, and that its SHA256SUMS.txt no longer verifies, with
// e's text; paths.changedInPart set to the same. e itself when the folder is as it was.
Error evidenceChangedInPart(const EvidenceWriter& w, FreezePaths& paths, const Error& e);

// The error of an acting stage whose evidence could not be finished after its act: e, with what
// took effect (acted, as the stage's acted names it) and the evidence files missing; e itself
// when acted is "".
Error actedUnsealed(std::string_view acted, const EvidenceWriter& w, const std::vector<std::string>& missing,
                    const Error& e);

// The folders a run holds before its first write, let go in the reverse of the order they were
// taken: a folder made inside one that an earlier hold made (or its lock file) is gone before
// that one is looked at, so whatever holds whom, each hold that ends unwritten takes back every
// folder it made.
class HeldFolders {
 public:
  HeldFolders() = default;
  ~HeldFolders() { release(); }
  HeldFolders(const HeldFolders&) = delete;
  HeldFolders& operator=(const HeldFolders&) = delete;

  // A new hold, taken after every other.
  OutputDir& add() { return held_.emplace_back(); }
  // The first hold taken (the run's evidence directory, for holdFolders).
  OutputDir& front() { return held_.front(); }
  bool empty() const { return held_.empty(); }
  // Lets every hold go, the last taken first.
  void release() {
    while (!held_.empty()) held_.pop_back();
  }

 private:
  std::deque<OutputDir> held_;  // (a deque: a hold is never moved while it is held)
};

// The steps of an acting run: the holds of the stages it freezes in turn while it runs (their
// evidence folders below the root's deploy-logs), kept until the run ends. While one is current
// (see Scope), freezeAt hands the holds of each stage it freezes to it when that stage ends, a
// default evidence folder is made new as every run's is (outputDirOrDefault), and a stage's
// evidence folder that was there before it refuses it: a step writes only into a folder it made.
// A run that ends with no act taken effect and no evidence of its own takes them back (every file
// its steps wrote, and the folders they made).
class SubRuns {
 public:
  SubRuns() = default;
  ~SubRuns() { release(); }
  SubRuns(const SubRuns&) = delete;
  SubRuns& operator=(const SubRuns&) = delete;

  // The steps of the run under way on this thread, or nullptr.
  static SubRuns* current();
  // Makes runs the current one for this object's life (nullptr: none), the one before after it.
  class Scope {
   public:
    explicit Scope(SubRuns* runs);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    SubRuns* before_;
  };

  void adopt(std::unique_ptr<HeldFolders> held) { steps_.push_back(std::move(held)); }
  // Removes what each step wrote into its evidence folder and lets every hold go (the folders
  // the steps made go with them), the last step first.
  void takeBack();
  // Lets every hold go, keeping what the steps wrote.
  void release() {
    while (!steps_.empty()) steps_.pop_back();
  }

 private:
  std::vector<std::unique_ptr<HeldFolders>> steps_;
};

// The folders a run writes, made and held before its first write (see OutputDir::hold): the
// evidence directory at and the folders beside it, in that order (the same for every run, so
// that of two runs at once one goes on), each held in held until it goes; one the run made
// and then wrote nothing into goes with its hold. An evidence directory that cannot be made or
// held (a path no make reaches, a file in its place, no permission, a link on the way below
// its base, another run's hold, another spelling holding the manifest's name) refuses the run
// with that error before it acts or writes anything, with nothing made; so does a link on the
// way below a beside folder's base (or at its lock file's name), a beside folder another run
// holds, and one there whose lock cannot be taken. A beside folder that cannot be made is left
// to the run's write into it to report, in its record.
Error holdFolders(const FolderPath& at, const std::vector<FolderPath>& beside, HeldFolders& held);

// For a step of an enclosing run (see SubRuns): its evidence folder, held, must be one its hold
// made; one that was there before refuses the step ("<path> was there before this run: ...").
Error ownStepFolder(const OutputDir& out);

// Freezes a stage into the evidence directory at: settles the root and the time, holds the
// evidence directory (see holdFolders; a refusal is the error, with nothing written or made),
// runs the stage, writes the stage's own files and closes the directory, every file through
// the folder held, never through its path again. A stage that writes beside its directory,
// or acts, holds all its folders before it runs; an acting stage also writes ahead
// (writeStageAhead) before it runs, and a failure to finish its evidence after the run is
// told with what took effect (actedUnsealed). A stage that does neither is held after its
// run, as its judgement reads the tree as the operator left it. The stage's own files and its
// closing files are written ahead and placed all at once (EvidenceWriter written ahead): a
// failure on the way leaves an earlier run's evidence in the directory as it was. An acting
// stage whose run was stopped before its act took effect (Stage::stopped) writes nothing, and
// the stages it froze while it ran (SubRuns) are taken back; so are they when its evidence
// cannot be written and its act did not take effect. A stage frozen while another acting run
// is under way is one of its steps (see SubRuns). The error is otherwise only for a directory or
// file of the evidence that cannot be written, or for an evidence directory sealed whole whose
// path no longer leads to it as the run ends (stillNamedAs; not asked of a folder below one its
// caller lends); the stage's own outcomes are in its record.
template <class Record, class... Inputs>
Error freezeAt(const Stage<Record, Inputs...>& stage, std::string_view root, const FolderPath& at,
               const timeutil::Time& now, FreezeResult<Record>& out, const std::type_identity_t<Inputs>&... inputs) {
  const std::string settled = settleRoot(root);
  const timeutil::Time t = settleTime(now);
  out = FreezeResult<Record>{};
  out.paths.extra = ownFilesUnwritten(stage.frame);
  out.paths.outputDir = at.path();
  // A folder below one its caller lends (see LentFolder) is named by the caller's path, never
  // reached by it: the caller answers for where that path leads.
  std::string lentBelow;
  const bool namedByCaller = lentFolderOf(at.base, lentBelow) != nullptr;
  // A step of an enclosing run hands its holds to that run as it ends (see SubRuns).
  SubRuns* const enclosing = SubRuns::current();
  auto owned = std::make_unique<HeldFolders>();
  HeldFolders& held = *owned;
  struct HandOver {
    SubRuns* to;
    std::unique_ptr<HeldFolders>& held;
    ~HandOver() {
      if (to) to->adopt(std::move(held));
    }
  } handOver{enclosing, owned};
  auto hold = [&]() -> Error {
    if (Error e = holdFolders(at, stage.beside ? stage.beside(settled) : std::vector<FolderPath>{}, held)) return e;
    out.paths.outputDir = held.front().path();  // (a default folder: the one its hold made)
    return enclosing ? ownStepFolder(held.front()) : Error();
  };
  const bool early = stage.beside || stage.acted;
  if (early)
    if (Error e = hold()) return e;
  if (stage.acted)
    if (Error e = writeStageAhead(stage.frame, EvidenceWriter(held.front(), false), createdUTC(t))) return e;
  RoomReserve room;  // the closing files' room, from before the act until they are written
  if (stage.acted)
    if (Error e = room.take(held.front(), closingRoom(stage.frame, held.front()))) return e;
  SubRuns steps;  // the stages an acting run freezes while it runs
  {
    const SubRuns::Scope scope(stage.acted ? &steps : enclosing);
    out.record = stage.run(settled, t, inputs...);
  }
  room.giveBack();
  const std::string acted = stage.acted ? stage.acted(out.record) : std::string();
  if (stage.acted && acted.empty() && stage.stopped) {
    if (std::string by = stage.stopped(out.record); !by.empty()) {
      steps.takeBack();
      (void)held.front().takeBack({});
      out.paths.stoppedBy = std::move(by);
      return {};
    }
  }
  if (!early)
    if (Error e = hold()) return e;
  const EvidenceWriter w(held.front(), true);
  std::vector<std::string> missing;
  const StageClose close{stage.acted != nullptr, &missing};
  std::vector<jsonx::Member> written;
  Error e;
  if (stage.ownFiles && (e = stage.ownFiles(w, out.record, written))) held.front().dropAhead();
  if (!e) e = closeStage(stage.frame, w, out.record.toJSON(), written, out.paths, close);
  if (e) {
    // Nothing of the closing files is in place (see EvidenceWriter written ahead), or, where the
    // placing could not put back all it replaced, the earlier evidence was changed in part.
    const StageFiles names = stage.frame.files();
    missing = {names.report, names.json, "connection-log-" + names.connection + ".tsv", kSumsName};
    if (acted.empty()) steps.takeBack();
    e = evidenceChangedInPart(w, out.paths, e);
  }
  if (e && stage.acted) return actedUnsealed(acted, w, missing, e);
  if (e || namedByCaller) return e;
  // The answer names the folder by its path: one that no longer leads there (the folder, or the
  // root above it, moved or renamed while the run worked) is said, and no pass is given.
  return stillNamedAs(held.front(), out.paths.outputDir);
}

// Freezes a stage as freezeAt does, into the output directory (default
// deploy-logs/<stem>-<stamp>000Z under the root).
template <class Record, class... Inputs>
Error freeze(const Stage<Record, Inputs...>& stage, std::string_view root, std::string_view output,
             const timeutil::Time& now, FreezeResult<Record>& out, const std::type_identity_t<Inputs>&... inputs) {
  return freezeAt(stage, root, outputDirOrDefault(settleRoot(root), output, stage.frame.stem + "-"), now, out,
                  inputs...);
}

// The report a stage writes for a record.
template <class Record, class... Inputs>
std::string renderReport(const Stage<Record, Inputs...>& stage, const Record& record) {
  return stage.frame.report(record.toJSON());
}

}  // namespace evidencekit
