// The Era22 final closeout's plans for the time after the 24-hour A-J soak: the final
// collection plan (what the final soak directory must hold and the five commands that fill
// and freeze it) and the post-soak manifest (the operator's twelve-step run sheet up to the
// final objective audit). Both follow the soak status, built in memory for the same root and
// time; neither runs, contacts nor collects anything: their commands are text for the
// operator, "<timestamp>" and "<sha>" being placeholders the operator fills in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

  jsonx::Value toJSON() const;
};

// The plan for the root, the final soak directory and the time (the zero instant: the
// clock). The error, with no plan, is the soak status's.
platform::Error BuildCollectionPlan(std::string_view root, std::string_view finalDir, const timeutil::Time& now,
                                    CollectionPlan& out);
std::string renderCollectionPlan(const CollectionPlan& plan);
std::string collectionConnectionLog(const timeutil::Time& now);

struct CollectionFreezeResult {
  std::string status;
  std::string outputDir;
  std::string reportPath;
  std::string jsonPath;
  std::string sha256sums;

  jsonx::Value toJSON() const;
};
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

  jsonx::Value toJSON() const;
};

// The manifest for the root, its own evidence directory (shown only), the final soak
// directory and the time. The error, with no manifest, is the soak status's.
platform::Error BuildPostSoakManifest(std::string_view root, std::string_view manifestDir, std::string_view finalDir,
                                      const timeutil::Time& now, PostSoakManifest& out);
std::string renderPostSoakManifest(const PostSoakManifest& m);
std::string postSoakConnectionLog(const timeutil::Time& now);

struct PostSoakManifestFreezeResult {
  std::string status;
  std::string outputDir;
  std::string reportPath;
  std::string jsonPath;
  std::string sha256sums;

  jsonx::Value toJSON() const;
};
platform::Error FreezePostSoakManifest(std::string_view root, std::string_view output, std::string_view finalDir,
                                       const timeutil::Time& now, PostSoakManifestFreezeResult& out);

}  // namespace era22final
