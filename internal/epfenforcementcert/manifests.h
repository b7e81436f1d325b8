// The two manifests of an enforcement adapter certification: the adapter build and the one
// change target it is bound to, their loaders, the eight certified adapter profiles and the
// validators that turn each manifest into sorted finding words. Nothing here writes a file or
// contacts a target.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/jsonx/reader.h"
#include "internal/jsonx/value.h"
#include "internal/timeutil/timeutil.h"

namespace epfenforcementcert {

inline constexpr const char* kAdapterSchema = "kez.epf.certified_enforcement.adapter_manifest.v1";
inline constexpr const char* kTargetSchema = "kez.epf.certified_enforcement.target_manifest.v1";

using OptionalList = std::optional<std::vector<std::string>>;  // absent (null) or a list

// What a manifest declares the adapter or the change would do; any true flag makes it invalid.
struct BoundaryFlags {
  bool PublicExposure = false;
  bool PublicRouteChanged = false;
  bool CustomerSystemAccess = false;
  bool BridgeControlMode = false;
  bool AIDirectMutation = false;
  bool AutomaticAdmission = false;
  bool SourceToRuntimeMovement = false;
  bool CAPrivateKeyMovement = false;
  bool AuthorityKeyExport = false;
  bool LiveServiceMutation = false;
  bool RuntimeMutation = false;
  bool ArbitraryShell = false;
  bool SafetyCriticalControl = false;

  struct Flag {
    const char* key;
    bool BoundaryFlags::*member;
  };
  static const Flag kFlags[13];

  jsonx::Value toJSON() const;
};

struct AdapterManifest {
  std::string Schema;
  std::string AdapterID;
  std::string DisplayName;
  std::string Platform;
  std::string OfficialChannel;
  std::string SafetyClass;
  std::string SupportedProtocolVersion;
  std::int64_t MaxFrameSize = 0;
  std::string BinarySHA256;
  std::string SBOMSHA256;
  std::string SignatureStatus;
  OptionalList Capabilities;
  std::string RevocationState;
  std::string AdmissionState;
  std::string DenialBehavior;
  std::string SecretLoggingProof;
  std::string CredentialRefBehavior;
  BoundaryFlags Boundary;

  jsonx::Value toJSON() const;
};

struct MonitorWindow {
  std::string Owner;
  std::string Duration;
  OptionalList Signals;
  OptionalList RollbackTriggers;

  jsonx::Value toJSON() const;
};

struct PostStateFreeze {
  std::string Owner;
  OptionalList Artifacts;
  bool SHA256Required = false;

  jsonx::Value toJSON() const;
};

struct SignatureBlock {
  std::string Algorithm;
  std::string KeyID;
  std::string SubjectSHA256;
  std::string Value;

  jsonx::Value toJSON() const;
};

struct TargetManifest {
  std::string Schema;
  std::string ManifestID;
  std::string ContractID;
  std::string AdapterID;
  std::string TargetID;
  std::string TargetRef;
  std::string Platform;
  std::string Environment;
  std::string Scope;
  std::string Operator;
  std::string ChangeTicket;
  std::string RequestedCapability;
  std::string PolicyIntentID;
  std::string RollbackOwner;
  OptionalList RollbackPlan;
  MonitorWindow Monitor;
  PostStateFreeze PostState;
  OptionalList EvidenceRefs;
  BoundaryFlags Boundary;
  SignatureBlock Signature;

  // Every key in record order, nothing omitted; a list absent from the file is null, an
  // empty one [].
  jsonx::Value toJSON() const;
};

struct CertifiedAdapterProfile {
  std::string AdapterID;
  std::string Platform;
  std::string OfficialChannel;
  std::vector<std::string> RequiredEvidence;

  jsonx::Value toJSON() const;
};

// The eight certified profiles, a fresh list on every call.
std::vector<CertifiedAdapterProfile> CertifiedAdapterProfiles();

// Reads a manifest file whole (relative to the working directory); one leading UTF-8
// byte-order mark is dropped. Read and decode errors are returned unchanged. A target
// manifest, which is signed, is refused when one of its objects gives a name twice, letter
// case ignored, at any depth.
jsonx::Error LoadAdapterManifest(std::string_view path, AdapterManifest& out);
jsonx::Error LoadTargetManifest(std::string_view path, TargetManifest& out);

// The sorted finding words of an adapter manifest, and the profile it matched (or none). `now` is
// the run's own time: a date in the manifest after it is none.
std::vector<std::string> validateAdapter(const AdapterManifest& adapter, std::optional<CertifiedAdapterProfile>& profile,
                                         const timeutil::Time& now);
// The sorted finding words of a target manifest against its adapter manifest.
std::vector<std::string> validateTarget(const AdapterManifest& adapter, const TargetManifest& target);
// "unsafe_boundary:" and the key of every true flag, sorted.
std::vector<std::string> unsafeBoundaryFindings(const BoundaryFlags& flags);

// Helpers of the validators.
bool isSHA256(std::string_view text);  // 64 hexadecimal digits of either case, once trimmed
bool stringIn(std::string_view text, const OptionalList& list);  // an entry equal byte for byte
std::vector<std::string> nonEmpty(const OptionalList& list);     // the non-blank entries, unchanged
bool validDuration(std::string_view text);  // a duration of at least 15 minutes

}  // namespace epfenforcementcert
