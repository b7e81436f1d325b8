// The governance authority that both programs carry.
//
// Every answer is computed from built-in tables, the identifiers given and (for Status
// only) the clock: nothing is opened, contacted, remembered or changed. Each operation but
// InspectModel returns a fresh answer map owned by the caller; a refusal is a status word
// inside an ordinary answer, never a failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/governancecommand/boundary.h"
#include "internal/jsonx/value.h"
#include "internal/timeutil/timeutil.h"

namespace governancecommand {

// An answer: text keys to loosely typed values (text, boolean, integer, list of texts,
// list of maps, nested map, boundary flags). Keys are written sorted at every depth, so
// the order in which an answer is filled never shows. Setting a key again replaces it.
class AnswerMap {
 public:
  AnswerMap();

  AnswerMap& setText(std::string_view key, std::string value);
  AnswerMap& setBool(std::string_view key, bool value);
  AnswerMap& setInt(std::string_view key, std::int64_t value);
  AnswerMap& setTexts(std::string_view key, const std::vector<std::string>& values);  // [] when empty
  AnswerMap& setMaps(std::string_view key, const std::vector<AnswerMap>& maps);       // [] when empty
  AnswerMap& setMap(std::string_view key, const AnswerMap& map);
  AnswerMap& setFlags(std::string_view key, const BoundaryFlags& flags);

  // The JSON form: a sorted-key map (nested maps sorted too, boundary flags in order).
  const jsonx::Value& toJSON() const { return value_; }
  const jsonx::Value* find(std::string_view key) const { return value_.find(key); }
  // The text under key, or "" when absent or not a text.
  std::string text(std::string_view key) const { return value_.getString(key); }
  std::size_t size() const { return value_.members().size(); }

 private:
  jsonx::Value value_;
};

// One row of the governance command surface.
struct CommandFamily {
  std::string ID;
  std::string Command;
  std::string Purpose;
  bool ReadOnly = true;
  bool DryRun = true;
  bool Redacted = true;
  bool CanExecute = false;
  std::string EvidenceRef;

  jsonx::Value toJSON() const;  // fields in declared order
};

// A governed AI model profile. Capabilities and DeniedCapabilities are unset (JSON null)
// only in the refusal profile of InspectModel.
struct ModelProfile {
  std::string Status;
  std::string ModelID;
  std::string DisplayName;
  std::string Version;
  std::string Issuer;
  std::string TrustDomain;
  std::string TrustLevel;
  std::string Certification;
  std::optional<std::vector<std::string>> Capabilities;
  std::optional<std::vector<std::string>> DeniedCapabilities;
  bool CanExecute = false;
  bool RecommendationOnly = false;
  bool Redacted = false;
  std::vector<std::string> EvidenceRefs;
  std::string FingerprintSHA256;

  jsonx::Value toJSON() const;  // fields in declared order, unset lists as null
};

// ---- tables, rebuilt on every call ----

std::vector<CommandFamily> CommandFamilies();  // the 24 rows
std::vector<ModelProfile> ModelProfiles();     // the two governed profiles
std::vector<std::string> EvidenceQueryFilters();  // the 14 filter words

// ---- answers ----

// The command surface; a zero time stands for the current clock.
AnswerMap Status(const timeutil::Time& at);
// The sorted "key: value" lines of the answer's texts, booleans and integers; a text holding
// a control or format character or a byte outside UTF-8 is shown quoted (textutil::lineValue).
std::string TextSummary(const AnswerMap& answer);

// Models, actors, agents, capabilities and trust.
struct ModelInspection {
  ModelProfile profile;
  bool found = false;
};
ModelInspection InspectModel(const std::string& modelID, const std::string& version);
AnswerMap InspectActor(const std::string& actor);
AnswerMap InspectAgent(const std::string& agent);
AnswerMap MemoryProvenance(const std::string& agent);
AnswerMap CapabilityMatrix(const std::string& actor);
AnswerMap CapabilityDiff(const std::string& from, const std::string& to);
AnswerMap TrustAssess(const std::string& actor);

// Policy, risk, recommendations, evidence and audit.
AnswerMap PolicySimulate(const std::string& actor, const std::string& action);
AnswerMap RiskExplain(const std::string& proposal);
AnswerMap RecommendationTrace(const std::string& recommendation);
AnswerMap EvidenceFind(const std::string& actor, const std::string& since);
AnswerMap EvidenceGraph(const std::string& root, std::int64_t depth);
AnswerMap AuditTimeline(const std::string& actor, const std::string& output);
AnswerMap EvidenceExport(const std::string& caseID, bool redacted);

// Approvals, quorum, revocation, tool firewall, federation, certification, conformance
// and scenarios.
AnswerMap ApprovalQueue(const std::string& filter);
AnswerMap QuorumCheck(const std::string& proposal);
AnswerMap RevokePlan(const std::string& actor);
AnswerMap RevokeVerify(const std::string& actor);
AnswerMap ToolFirewallInspect(const std::string& tool);
AnswerMap FederationInspect(const std::string& org);
AnswerMap CertifyStatus(const std::string& subject);
AnswerMap ConformanceRun(const std::string& suite, bool dryRun);
AnswerMap ScenarioReplay(const std::string& scenario);

// ---- shared rules of the answers ----

// The trimmed value, or the fallback when nothing is left.
std::string defaultSubject(std::string_view value, std::string_view fallback);
std::string actorType(std::string_view id);
std::vector<std::string> allowedCapabilities(std::string_view id);
bool isReadOnlyAction(std::string_view action);
bool isDeniedAction(std::string_view action);
std::string riskForAction(std::string_view action);
// SHA-256 of the text's bytes as 64 lower-case hexadecimal digits.
std::string stableSHA(std::string_view text);
AnswerMap evidenceRow(const std::string& actor, const std::string& eventType, const std::string& result);

}  // namespace governancecommand
