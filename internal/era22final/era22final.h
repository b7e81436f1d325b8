// The Era22 final closeout. The plans for the time after the 24-hour A-J soak: the final
// collection plan (what the final soak directory must hold and the five commands that fill
// and freeze it) and the post-soak manifest (the operator's twelve-step run sheet up to the
// final objective audit), both following the soak status. The final sequence chains the last
// seven steps from the soak, recovery and closeout audits run in memory for one root and time
// and from the frozen reports after them; the final readiness condenses sequence and plan into
// one word; the final hash audit proves each closeout directory is covered exactly by its
// manifest. Nothing here runs, contacts or collects anything: commands are text for the
// operator, "<timestamp>" and "<sha>" being placeholders the operator fills in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/evidencerules/given_now.h"
#include "internal/jsonx/value.h"
#include "internal/platform/error.h"
#include "internal/timeutil/timeutil.h"

namespace era22final {

inline constexpr const char* kDefaultFinalDir = "deploy-logs/era22-soak-aj-final-<timestamp>";
inline constexpr const char* kDefaultManifestDir = "deploy-logs/era22-post-soak-manifest-<timestamp>";

inline constexpr const char* kCollectionReportName = "ERA22_FINAL_COLLECTION_PLAN.md";
inline constexpr const char* kCollectionJSONName = "ERA22_FINAL_COLLECTION_PLAN.json";
inline constexpr const char* kManifestReportName = "ERA22_POST_SOAK_MANIFEST.md";
inline constexpr const char* kManifestJSONName = "ERA22_POST_SOAK_MANIFEST.json";

// What every freeze of the final closeout returns: the record's status word, the trimmed
// output directory, the paths written (the output directory joined with each name) and the
// warnings the record carries (in the JSON form only when there is one).
struct FreezeResult {
  std::string status;
  std::string outputDir;
  std::string reportPath;
  std::string jsonPath;
  std::string sha256sums;
  std::vector<std::string> warnings;

  jsonx::Value toJSON() const;
};

// A directory option as the plans show it: trimmed, the default when blank, "/" for "\".
std::string slashDir(std::string_view dir, std::string_view fallback);

// ---- the final collection plan ----

struct CollectionArtifact {
  std::string name;
  std::string purpose;
  std::vector<std::string> requiredChecks;

  jsonx::Value toJSON() const;
};
// The three files the final soak directory must hold, in order.
const std::vector<CollectionArtifact>& collectionArtifacts();

struct CollectionCommand {
  std::string id;
  std::string name;
  std::string command;
  bool mutatesRuntime = false;
  bool requiresNetwork = false;
  bool requiresOperatorApproval = false;

  jsonx::Value toJSON() const;
};
// The five hints with the final soak directory ("/" separators) filled in.
std::vector<CollectionCommand> collectionCommands(std::string_view finalDir);

struct CollectionPlan {
  std::string status;
  std::string runID;
  std::string soakStatus;
  std::string finalOutputDir;
  bool readyForFinalCollection = false;
  std::string earliestCompletionUTC;
  std::int64_t remainingSeconds = 0;
  std::vector<CollectionArtifact> requiredArtifacts;
  std::vector<CollectionCommand> commands;
  std::vector<std::string> findings;
  evidencerules::GivenNow givenNow;  // the time given in place of the clock

  jsonx::Value toJSON() const;
};

// The plan for the root, the final soak directory and the time (the zero instant: the
// clock). The error, with no plan, is the soak status's.
platform::Error BuildCollectionPlan(std::string_view root, std::string_view finalDir, const timeutil::Time& now,
                                    CollectionPlan& out);
std::string renderCollectionPlan(const CollectionPlan& plan);
std::string collectionConnectionLog(const timeutil::Time& now);

using CollectionFreezeResult = FreezeResult;
// Writes the plan, its JSON, the connection log and the manifest, whatever the plan word.
platform::Error FreezeCollectionPlan(std::string_view root, std::string_view output, std::string_view finalDir,
                                     const timeutil::Time& now, CollectionFreezeResult& out);

// ---- the post-soak manifest ----

struct PostSoakStep {
  std::string id;
  std::string name;
  std::string command;
  std::string expectedEvidence;
  bool mutatesRuntime = false;
  bool requiresNetwork = false;
  bool requiresOperatorApproval = false;

  jsonx::Value toJSON() const;
};
// The twelve steps, the final soak directory ("/" separators) filled into the first three.
std::vector<PostSoakStep> postSoakSteps(std::string_view finalDir);

struct PostSoakManifest {
  std::string status;
  std::string runID;
  bool readyForExecution = false;
  std::string finalOutputDir;
  std::string outputDir;
  std::string earliestCompletionUTC;
  std::int64_t remainingSeconds = 0;
  std::vector<PostSoakStep> steps;
  std::vector<std::string> findings;
  evidencerules::GivenNow givenNow;  // the time given in place of the clock

  jsonx::Value toJSON() const;
};

// The manifest for the root, its own evidence directory (shown only), the final soak
// directory and the time. The error, with no manifest, is the soak status's.
platform::Error BuildPostSoakManifest(std::string_view root, std::string_view manifestDir, std::string_view finalDir,
                                      const timeutil::Time& now, PostSoakManifest& out);
std::string renderPostSoakManifest(const PostSoakManifest& m);
std::string postSoakConnectionLog(const timeutil::Time& now);

using PostSoakManifestFreezeResult = FreezeResult;
platform::Error FreezePostSoakManifest(std::string_view root, std::string_view output, std::string_view finalDir,
                                       const timeutil::Time& now, PostSoakManifestFreezeResult& out);

// ---- the final hash audit ----

struct FinalHashDirectory {
  std::string dir;         // the argument, trimmed, "\" turned into "/"
  std::string status;      // "pass", "missing", "missing_sha256sums" or "fail"
  std::string sha256sums;  // the manifest's path with "/", once the directory was found
  std::int64_t verifiedFiles = 0;
  std::vector<std::string> findings;  // sorted in byte order

  jsonx::Value toJSON() const;
};

struct FinalHashAuditReport {
  std::string status = "PASS";
  std::int64_t verifiedDirs = 0;
  std::int64_t verifiedFiles = 0;  // over the passing directories only
  std::int64_t openDirectories = 0;
  bool anyDirectory = false;  // false: "directories" is null
  std::vector<FinalHashDirectory> directories;
  std::vector<std::string> findings;
  // The time a freeze was given in place of the clock (it stamps the connection log), written
  // after open_directories when there is one.
  evidencerules::GivenNow givenNow;

  jsonx::Value toJSON() const;
};

// One directory argument (resolved under the root unless absolute) against its manifest:
// every line well formed and safe, every listed file a regular file inside the directory
// with the listed digest, every file of the tree listed. A listed name that is a link, a
// FIFO or a device is never opened: it reads as "listed file missing".
FinalHashDirectory auditFinalHashDir(std::string_view root, std::string_view dir);
FinalHashAuditReport AuditFinalHashes(std::string_view root, const std::vector<std::string>& dirs);
std::string renderFinalHashAudit(const FinalHashAuditReport& r);
std::string finalHashConnectionLog(const timeutil::Time& now);

using FinalHashFreezeResult = FreezeResult;
// Writes the audit whatever it found; fails only for a blank output or a failed write.
platform::Error FreezeFinalHashAudit(std::string_view root, std::string_view output,
                                     const std::vector<std::string>& dirs, const timeutil::Time& now,
                                     FinalHashFreezeResult& out);

// ---- the final sequence ----

struct SequenceStep {
  std::string id;
  std::string name;
  std::string status;
  std::string command;
  bool mutatesRuntime = false;
  bool requiresOperatorApproval = false;

  jsonx::Value toJSON() const;
};

struct SequenceReport {
  std::string status;
  std::string nextAction;
  std::string soakStatus;
  std::string finalSoakStatus;
  std::string partialFailureStatus;
  std::string closeoutStatus;
  std::string objectivePrecloseoutStatus;
  std::string finalHashStatus;
  std::string objectiveFinalStatus;
  std::int64_t remainingSeconds = 0;
  std::vector<SequenceStep> steps;
  std::vector<std::string> findings;
  // The soak status's warnings, and one for a PASS beside a soak that has not passed (a final
  // objective audit frozen under a later --now than the clock's): in the JSON form only when
  // there is one.
  std::vector<std::string> warnings;
  evidencerules::GivenNow givenNow;  // the time given in place of the clock

  jsonx::Value toJSON() const;
};

// "PASS" when a readable match, newest first, holds every line; "PENDING" when matches exist
// but none does; "MISSING" when nothing matches. No manifest is consulted.
std::string latestSequenceEvidenceStatus(std::string_view root, std::string_view glob,
                                         const std::vector<std::string>& lines);

// The sequence for the root and time (the zero instant: the clock); the soak status, the
// soak final audit, the partial-failure evidence audit and the closeout audit are run in
// memory with that one time. The error is the soak status's or the final audit's.
platform::Error BuildSequence(std::string_view root, const timeutil::Time& now, SequenceReport& out);
std::string renderSequenceReport(const SequenceReport& r);
std::string sequenceConnectionLog(const timeutil::Time& now);

platform::Error FreezeSequence(std::string_view root, std::string_view output, const timeutil::Time& now,
                               FreezeResult& out);

// ---- the final readiness ----

struct ReadinessEvidence {
  std::string id;
  std::string name;
  std::string path;    // relative to the root, "/"; empty when missing
  std::string status;  // "present" or "missing"

  jsonx::Value toJSON() const;
};

// The newest match's presence (the file is not opened).
ReadinessEvidence latestReadinessEvidence(std::string_view root, std::string_view id, std::string_view name,
                                          std::string_view glob);

struct ReadinessReport {
  std::string status;
  std::string nextAction;
  std::string runID;
  std::string soakStatus;
  std::string finalSequenceStatus;
  std::string finalCollectionStatus;
  std::string finalOutputDir;
  bool readyForFinalCollection = false;
  std::string earliestCompletionUTC;
  std::int64_t remainingSeconds = 0;
  std::vector<ReadinessEvidence> evidence;
  std::vector<std::string> findings;
  std::vector<std::string> warnings;  // the sequence's; in the JSON form only when there is one
  evidencerules::GivenNow givenNow;   // the time given in place of the clock

  jsonx::Value toJSON() const;
};

std::string readinessNextAction(const ReadinessReport& r);
// The readiness of the final closeout from the sequence and the collection plan, built for
// the root, the final soak directory and one time; the error is theirs.
platform::Error BuildReadiness(std::string_view root, std::string_view finalDir, const timeutil::Time& now,
                               ReadinessReport& out);
std::string renderReadinessReport(const ReadinessReport& r);
std::string readinessConnectionLog(const timeutil::Time& now);

using ReadinessFreezeResult = FreezeResult;
platform::Error FreezeReadiness(std::string_view root, std::string_view output, std::string_view finalDir,
                                const timeutil::Time& now, ReadinessFreezeResult& out);

}  // namespace era22final
