// The certified enforcement adapter gate: under its exact phrase, with a valid adapter
// manifest and a target manifest that is signed under the given key and valid itself, it
// freezes an evidence bundle of eight files and a SHA256SUMS.txt inside the approved root. It
// certifies only: nothing is executed or contacted, nothing is written outside its evidence.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/epfenforcementcert/manifests.h"
#include "internal/evidencekit/output_dir.h"
#include "internal/evidencekit/sums.h"
#include "internal/jsonx/value.h"
#include "internal/timeutil/timeutil.h"

namespace epfenforcementcert {

inline constexpr const char* kCertificationPhrase = "FUOPQTM_SDQ_FOQDVBMLH_SAMKLDLSHLF_BNRVCPN_EFXW";
inline constexpr const char* kCertificationSchema = "kez.epf.enforcement_adapter_certification.result.v1";
inline constexpr const char* kCertifiedStatus = "PASS_CERTIFIED_ENFORCEMENT_ADAPTER_GATE";
inline constexpr const char* kCertificationDirPrefix = "kez-epf-certified-enforcement-adapter-";

using EvidenceFile = evidencekit::EvidenceFile;

struct CertificationInput {
  AdapterManifest Adapter;
  TargetManifest Target;
  std::string Root;
  std::string Output;
  std::string Key;
  timeutil::Time Now;  // zero: the current time
};

struct CertificationResult {
  std::string Schema = kCertificationSchema;
  std::string Status = kCertifiedStatus;
  std::string CreatedUTC;
  std::string RequiredApprovalPhrase = kCertificationPhrase;
  bool ApprovalPhraseAccepted = false;
  bool CertificationPassed = false;
  bool SignedTargetManifest = false;
  bool RollbackOwnerBound = false;
  bool MonitorWindowBound = false;
  bool PostStateFreezeBound = false;
  bool AdapterManifestValid = false;
  bool TargetManifestValid = false;
  bool ExecutionPerformed = false;
  bool CanExecute = false;
  bool LiveTargetContact = false;
  bool RuntimeMutation = false;
  bool PublicExposure = false;
  bool CustomerSystemAccess = false;
  bool AIDirectMutation = false;
  bool AutomaticAdmission = false;
  bool AuthorityKeyExport = false;
  bool SourceToRuntimeMovement = false;
  std::string AdapterID;
  std::string TargetID;
  std::string TargetManifestSHA256;
  std::string OutputDir;
  std::string SHA256SumsHash;
  std::vector<std::string> Findings;
  std::optional<AdapterManifest> Adapter;
  std::optional<TargetManifest> Target;
  std::optional<CertifiedAdapterProfile> SupportedProfile;
  std::vector<EvidenceFile> EvidenceFiles;

  jsonx::Value toJSON() const;
};

// The names this gate seals, in its list order.
const std::vector<std::string>& certificationFiles();

// Places the evidence directory inside the approved root (set as approvedRoot) and outside its
// frozen areas by its path as written, and refuses a directory whose SHA256SUMS.txt another
// writer made, looked at from the root held as held by the names below it. (Where it lies with
// links resolved is judged on the folder held.) The error's text is the finding. The default
// directory (no output given) is the approved root with "deploy-logs/<prefix><stamp>" below
// it, the program's own folders.
jsonx::Error resolveOutputDir(evidencekit::RootHold& held, std::string_view root, std::string_view output,
                              const timeutil::Time& instant, evidencekit::FolderPath& at, std::string& approvedRoot);

std::string certificationReportMarkdown(const CertificationResult& result, const AdapterManifest& adapter,
                                        const TargetManifest& target);

// Findings sorted and the ten execution flags forced false.
CertificationResult finalize(CertificationResult result);

CertificationResult Certify(std::string_view phrase, const CertificationInput& input);

// The result as a generic string-keyed map through its JSON form.
jsonx::Value AsMap(const CertificationResult& result);

}  // namespace epfenforcementcert
