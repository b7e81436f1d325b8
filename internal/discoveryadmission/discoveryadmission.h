// The authorized discovery scope of era 97 and the read-only admission simulation of era 99:
// the scope file and its strict reader, the scope's validation, digest and evidence, and the
// asset registry, operator journal and evidence of the admission simulation. Nothing here
// scans, resolves or contacts anything: the observed assets are the scope's own seeds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/jsonx/value.h"
#include "internal/platform/error.h"
#include "internal/timeutil/timeutil.h"

namespace discoveryadmission {

using Error = platform::Error;
// A list that may be absent: absent (or null in the file) is written as null, [] as [].
using OptionalList = std::optional<std::vector<std::string>>;

inline constexpr const char* kScopeSchema = "tavrin.discovery.scope.v3";

// ---- the scope file ----

struct AssetSeed {
  std::string id;
  std::string kind;
  std::string address;
};

struct ScopePackage {
  std::string schema;
  std::string mode;
  bool operator_approved = false;
  OptionalList authorized_cidrs;
  OptionalList read_only_protocols;
  bool admission_permitted = false;
  bool control_permitted = false;
  bool bridge_control_mode = false;
  bool ai_direct_mutation = false;
  bool automatic_admission = false;
  std::optional<std::vector<AssetSeed>> authorized_asset_seed;

  // The record as parsed, keys in record order (absent lists as null); the evidence copy.
  jsonx::Value toJSON() const;
};

// Reads the scope at path exactly as stored: a byte-order mark, a value of the wrong JSON
// type or anything but one object (or null, an empty scope) is a parse error. A path blank
// after trimming gives "scope input is required". On any error out is an empty package.
Error ReadScopeFile(std::string_view path, ScopePackage& out);
// The same for the file's text.
Error parseScope(std::string_view text, ScopePackage& out);

// ---- validation ----

struct ObservedAsset {
  std::string asset_id;
  std::string kind;
  std::string address;
  jsonx::Value toJSON() const;  // state "observed", admitted and controlled false, AI advice only
};

struct ScopeReport {
  std::string status = "PASS";
  std::string created_utc;  // left empty by the validator; omitted when empty
  bool wildcard_scope_rejected = false;
  bool read_only_mode = false;
  bool operator_approved = false;
  std::vector<std::string> authorized_cidrs;  // as written; null when empty
  std::vector<std::string> read_only_protocols;
  std::vector<ObservedAsset> observed_assets;
  std::string topology_digest_sha256;
  std::vector<std::string> findings;

  bool valid() const { return status == "PASS"; }
  jsonx::Value toJSON() const;
  jsonx::Value inventoryJSON() const;  // the observed assets; null when none
};

// Judges the scope; uses no clock and no files.
ScopeReport ValidateScope(const ScopePackage& scope);

// SHA-256 over the sorted texts of the scope (schema, mode, networks, protocols and one
// "id|kind|address" per seed, all exactly as stored) joined by "\n".
std::string scopeDigest(const ScopePackage& scope);

// Whether the text is a network in CIDR notation whose whole range is private IPv4 space
// (10.0.0.0/8, 172.16.0.0/12 or 192.168.0.0/16). An IPv4-mapped IPv6 network counts as its
// IPv4 form; any other IPv6 network is not private.
bool privateIPv4CIDR(std::string_view text);

// ---- the freeze result ----

// The result both freezes print: paths they do not write, counts of 0 and a false
// legacy_state_rejected are left out.
struct EvidenceBundle {
  std::string schema;
  std::string status;
  std::string output_dir;
  std::string report_path;
  std::string json_path;
  std::string inventory_path;
  std::string registry_path;
  std::string journal_path;
  std::string sha256sums;
  bool automatic_admission = false;
  bool ai_admission = false;
  bool legacy_state_rejected = false;
  std::int64_t allowed_transition_count = 0;
  std::int64_t denied_transition_count = 0;
  std::vector<std::string> findings;  // null when none

  jsonx::Value toJSON() const;
};

// Freezes the scope's evidence into outputDir (created with its parents) at now (zero: the
// clock): the scope copy, the report record, the inventory, the raw log, the connection
// log, the Markdown report and SHA256SUMS.txt, whatever the status. An empty outputDir gives
// "output directory is required"; a directory, write or read failure ends the freeze with
// its error, what was written before it staying.
Error WriteScopeEvidence(std::string_view outputDir, const timeutil::Time& now, const ScopePackage& scope,
                         EvidenceBundle& out);

std::string scopeMarkdown(const ScopeReport& report);
// "- none", or one "- <finding>" line per finding (values shown on one line each).
std::string findingsMarkdown(const std::vector<std::string>& findings);

// ---- the admission simulation ----

struct AssetRecord {
  std::string asset_id;
  std::string kind;
  std::string address;
  std::string state = "observed";
  // Set only on the admitted asset; each omitted when empty.
  std::string operator_id;
  std::string reason;
  std::string guardian_verdict;
  std::string evidence_ref;
  std::string rollback_path;
  std::string revoke_path;

  jsonx::Value toJSON() const;
};

struct Registry {
  std::string created_utc;
  std::string source_scope_digest_sha256;
  std::vector<AssetRecord> assets;  // [] when the scope has no seeds

  jsonx::Value toJSON() const;
};

struct JournalEntry {
  std::string journal_id;
  std::string created_utc;
  std::string actor;
  std::string operator_id;
  std::string asset_id;
  std::string from_state;
  std::string to_state;
  std::string guardian_verdict;
  std::string reason;
  std::string evidence_ref;
  std::string rollback_path;
  std::string revoke_path;
  std::string status;

  jsonx::Value toJSON() const;
};

struct AdmissionReport {
  std::string status = "PASS";
  std::string created_utc;
  Registry registry;
  std::int64_t allowed_transition_count = 0;
  std::int64_t denied_transition_count = 0;
  bool legacy_state_rejected = false;
  std::vector<JournalEntry> journal;  // null when empty (a FAIL scope)
  std::vector<std::string> findings;  // null when none

  jsonx::Value toJSON() const;
  jsonx::Value journalJSON() const;
};

// The registry of every seed of the scope (trimmed, rejected seeds included), all observed.
Registry registryFromScope(const std::string& createdUTC, const ScopePackage& scope);

// Admits the first seed read-only under a simulated operator approval and journals the one
// allowed and five denied transitions, when the scope validates; uses no files.
AdmissionReport SimulateAdmission(const timeutil::Time& now, const ScopePackage& scope);

// Freezes the simulation into outputDir as WriteScopeEvidence does for the scope.
Error WriteAdmissionEvidence(std::string_view outputDir, const timeutil::Time& now, const ScopePackage& scope,
                             EvidenceBundle& out);

std::string admissionMarkdown(const AdmissionReport& report);

}  // namespace discoveryadmission
