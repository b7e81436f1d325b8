// The controlled execution of the kez epf domain and its rollback: the only epf step that
// changes a file outside its own evidence. Under the exact confirmation phrase and a valid
// manifest for the one supported adapter it writes one policy state file into a sandbox
// directory inside the approved root, and freezes evidence beside it: snapshots of the state
// file before and after, a rollback pack holding the previous content, a journal, a report, a
// ledger and SHA256SUMS.txt. The rollback writes the pack's previous content back (or removes
// the state file) and leaves its own evidence. Nothing is contacted and nothing is started.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/evidencekit/output_dir.h"
#include "internal/evidencekit/sums.h"
#include "internal/governancecommand/boundary.h"
#include "internal/jsonx/reader.h"
#include "internal/jsonx/value.h"
#include "internal/platform/files.h"
#include "internal/timeutil/timeutil.h"

namespace epfcontrolledexecution {

inline constexpr const char* kExecutionPhrase = "FLDDIFY_OJV_JSELISECLH_PITRWAYLCTW_SRNVDDAGV";
inline constexpr const char* kRollbackPhrase = "JOOPIUN_YUV_HDPIKCCJZM_SYORCHQCPWX_ZPMPSFZD";
inline constexpr const char* kManifestSchema = "kez.epf.controlled_execution.manifest.v1";
inline constexpr const char* kResultSchema = "kez.epf.controlled_execution.result.v1";
inline constexpr const char* kPackSchema = "kez.epf.controlled_execution.rollback_pack.v1";
inline constexpr const char* kSupportedAdapter = "kez.private_file_policy.v1";
inline constexpr const char* kStateFileName = "epf-policy-state.json";
inline constexpr const char* kExecutionDirPrefix = "kez-epf-controlled-execution-";
inline constexpr const char* kRollbackDirPrefix = "kez-epf-controlled-rollback-";
// One run at a time changes a target's state: an execution or a rollback holds the lock file
// of that name in the target root (an operating-system lock that ends with its process; the
// name has the temporary form, which no listing takes for evidence) from before it reads the
// state in force until its run ends. A run that finds the target held is refused with the
// finding "target_root_in_use".
inline constexpr const char* kTargetLockName = ".epf-target-lock.tmp-0-0-0";

using BoundaryFlags = governancecommand::BoundaryFlags;
using OptionalList = std::optional<std::vector<std::string>>;  // absent (null) or a list
using EvidenceFile = evidencekit::EvidenceFile;

// The names this package seals, in its list order; the last two are the rollback's files.
const std::vector<std::string>& sealedFiles();

struct Manifest {
  std::string Schema;
  std::string ExecutionID;
  std::string ContractID;
  std::string TargetID;
  std::string AdapterID;
  std::string Platform;
  std::string Environment;
  std::string Scope;
  std::string Operator;
  std::string ChangeTicket;
  std::string TargetRoot;
  jsonx::Value PolicyObject;  // a sorted-key map of generic values, or null when absent
  OptionalList RollbackPlan;
  OptionalList MonitoringPlan;
  OptionalList PostExecutionFreezePlan;
  OptionalList EvidenceRefs;
  BoundaryFlags Boundary;

  jsonx::Value toJSON() const;
};

struct StateSnapshot {
  std::string Schema = "kez.epf.controlled_execution.state_snapshot.v1";
  std::string CreatedUTC;
  std::string TargetID;
  std::string StatePath;
  bool Existed = false;
  std::string SHA256;
  std::int64_t SizeBytes = 0;
  std::string ContentBase64;  // never filled: snapshots carry no content
  bool ContentRedacted = true;
  bool FrozenTargetRoot = false;

  jsonx::Value toJSON() const;
};

// A folder's identity as a pack records it: "<device>:<file number>" in decimal (on Windows the
// volume serial number and file index); "" where the system gives none.
std::string targetRootIdentity(const platform::FileInfo& info);

struct RollbackPack {
  std::string Schema = kPackSchema;
  std::string CreatedUTC;
  std::string ExecutionID;
  std::string TargetID;
  std::string TargetRoot;
  std::string StatePath;
  bool PreviousExisted = false;
  std::string PreviousContentBase64;
  std::string PreviousSHA256;
  // The digest of the state file the execution writes: a rollback that finds another state
  // file in its place (a later execution's, or one already rolled back) says so.
  std::string WrittenSHA256;
  std::string RestoreAction = "restore_previous_state_or_remove_created_state_file";
  // The target root's identity, as the execution held it (targetRootIdentity): a rollback acts
  // only where the pack's path still leads to that folder. A pack from before this field has none.
  std::string TargetRootIdentity;

  jsonx::Value toJSON() const;
};

// The answer of Execute and of Rollback.
struct Result {
  std::string Schema = kResultSchema;
  std::string Status;
  std::string CreatedUTC;
  std::string ExecutionID;
  std::string TargetID;
  std::string AdapterID;
  bool ApprovalPhraseAccepted = false;
  bool ManifestValid = false;
  bool ExecutionPerformed = false;
  bool RollbackPerformed = false;
  bool CanExecute = false;
  bool ControlledMutation = false;
  bool RuntimeMutation = false;
  bool LiveTargetContact = false;
  bool PublicExposure = false;
  bool CustomerSystemAccess = false;
  bool AIDirectMutation = false;
  bool AutomaticAdmission = false;
  bool AuthorityKeyExport = false;
  bool SourceToRuntimeMovement = false;
  std::string TargetRoot;
  std::string OutputDir;
  std::string StatePath;
  std::string StateSHA256;
  std::string EvidenceLedgerHash;
  std::string SHA256SumsHash;
  std::vector<std::string> Findings;
  // What the run did that the operator should know though it passed (in the JSON form only
  // when there is one).
  std::vector<std::string> Warnings;
  // For a run whose act took effect but whose evidence could not be finished: the evidence
  // files it lacks, in their writing order (SHA256SUMS.txt last).
  std::vector<std::string> MissingEvidence;
  // For a run refused because an earlier execution was interrupted after it changed the target:
  // that execution's rollback pack (not in the JSON form).
  std::string EarlierPack;
  // For a run refused because an earlier rollback on the target was interrupted before its
  // evidence was sealed: that rollback's evidence folder, which it is to be run again into (not
  // in the JSON form).
  std::string EarlierRollback;
  std::vector<EvidenceFile> EvidenceFiles;
  std::optional<Manifest> ManifestCopy;
  std::optional<RollbackPack> Pack;

  jsonx::Value toJSON() const;
};

// Reads the manifest at path (relative to the working directory): one leading UTF-8
// byte-order mark is dropped, unknown keys are ignored, a wrong type is an error, and so is a
// name given twice in one object, letter case ignored, at any depth.
jsonx::Error LoadManifest(std::string_view path, Manifest& out);

// The entries whose trimmed text is not empty, in their order and untrimmed.
std::vector<std::string> nonEmpty(const OptionalList& list);
// "unsafe_boundary:" and the key of every true flag, sorted.
std::vector<std::string> unsafeBoundaryFindings(const BoundaryFlags& flags);
// The manifest's findings, sorted.
std::vector<std::string> validateManifest(const Manifest& manifest);

// The approved root, the target root and the evidence directory, all absolute.
struct Roots {
  std::string approvedRoot;
  std::string targetRoot;
  std::string outputDir;
  // outputDir as a folder to write (a default one made through the approved root).
  evidencekit::FolderPath outputAt;
};
// Places the target root and the evidence directory inside the approved root and outside its
// frozen release areas, by their paths as written (nothing on disk is consulted: where the
// folders lie with links resolved is judged on each once it is held). The error's text is the
// finding.
jsonx::Error resolveRoots(std::string_view targetRoot, std::string_view rootValue, std::string_view outputValue,
                          const timeutil::Time& instant, Roots& out);

std::string reportMarkdown(const timeutil::Time& instant, const Manifest& manifest, const Result& answer);
std::string rollbackReportMarkdown(const timeutil::Time& instant, const Result& answer);

// Findings sorted and the two execution flags forced false.
Result finalize(Result result);

// Runs the controlled execution; the zero time means now (read once). Its act is in the kit's
// journal of the evidence folder (the pack its record) and of the target root (the state file
// its record, the evidence folder named) from before the state changes until the evidence is
// sealed and synced, the target root's going last: while a killed execution's state is in force,
// a later one on that target refuses ("earlier_execution_interrupted", EarlierPack naming the
// pack to roll back with); one whose act is not in effect is taken back by the next run into its
// folder, which says so; one whose evidence was whole (killed before the target root's journal
// went) is over. While a killed rollback's act is recorded in the target root, every execution
// on it refuses ("earlier_rollback_interrupted", EarlierRollback naming its folder). An evidence
// folder holding a rollback's evidence is refused ("output_dir_holds_rollback_evidence").
Result Execute(Manifest manifest, std::string_view phrase, std::string_view rootValue, std::string_view outputValue,
               timeutil::Time now);
// Undoes one controlled execution from its rollback pack; the zero time means now. Its act is
// in the kit's journal of its evidence folder (the result written ahead its record) and of the
// target root (no record there, its evidence folder named; in the place of the journal an
// interrupted execution left there) until the evidence is sealed and synced, the target root's
// going last: the next rollback into that folder acts again and says so
// ("earlier_rollback_interrupted: ..."); a rollback into another folder, and every execution,
// refuses ("earlier_rollback_interrupted", EarlierRollback naming the folder to run it again
// into). It settles the journal an interrupted execution left in the target root once the state
// is put back. An evidence folder holding an execution's evidence
// or another writer's SHA256SUMS.txt is refused ("output_dir_holds_execution_evidence",
// "output_dir_holds_foreign_sha256sums").
// judge, when given, is asked of the pack as read, before anything else is read or written: a
// finding it gives refuses the pack (BLOCKED_ROLLBACK_PACK_INVALID) with that finding.
using PackJudge = std::function<std::string(const RollbackPack& pack)>;
Result Rollback(std::string_view packPath, std::string_view phrase, std::string_view rootValue,
                std::string_view outputValue, timeutil::Time now, const PackJudge& judge = {});

}  // namespace epfcontrolledexecution
