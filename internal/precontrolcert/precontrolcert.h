// The pre-control certification of eras 121 to 125: four earlier reports under the evidence
// root checked against their directories' manifests and their required markers, frozen with a
// fixed decision word, the era-125 fleet-scale soak plan and its resource preflight checklist.
// Era 125 always stays blocked, and neither real control nor the soak is ever approved.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/jsonx/value.h"
#include "internal/platform/error.h"
#include "internal/timeutil/timeutil.h"

namespace precontrolcert {

using Error = platform::Error;

inline constexpr const char* kDecision = "GO_FOR_FLEET_SCALE_PREFLIGHT_ONLY";
inline constexpr const char* kEra125Status = "BLOCKED_PENDING_RESOURCE_IP_STORAGE_CERT_PREFLIGHT";

struct EvidenceCheck {
  std::string name;
  std::string path;    // the report chosen, the root joined in front; "" when none
  std::string sha256;  // "" when there is no report or it cannot be read
  std::string status;  // "PASS", "FAIL" or "MISSING"
};

struct Certification {
  std::string status = "PASS";
  std::string created_utc;
  std::vector<EvidenceCheck> evidence;
  std::vector<std::string> findings;

  bool passed() const { return status == "PASS"; }
  jsonx::Value toJSON() const;
};

// The fleet-scale soak plan; every value is fixed.
jsonx::Value fleetScalePlanJSON();

// Whether a report's text carries a required marker: a plain substring, except "status: PASS",
// which a report whose own status line says otherwise never carries (see the definition).
bool hasMarker(std::string_view text, std::string_view marker);

// Checks the four reports under root at now (zero: the clock); only reads.
Certification BuildCertification(std::string_view root, const timeutil::Time& now);

struct EvidenceBundle {
  std::string status;
  std::string output_dir;
  std::string report_path;
  std::string certification_path;
  std::string fleet_scale_plan_path;
  std::string preflight_checklist_path;
  std::string sha256sums;
  std::vector<std::string> findings;
  jsonx::Value toJSON() const;
};

// Creates outputDir (blank: "output directory is required"), certifies and writes the
// certification, the plan, the checklist, the raw log, the connection log, the report and
// SHA256SUMS.txt, whatever the status.
Error WriteCertificationEvidence(std::string_view root, std::string_view outputDir, const timeutil::Time& now,
                                 EvidenceBundle& out);

std::string markdown(const Certification& c);
std::string preflightChecklist(const Certification& c);
std::string findingsMarkdown(const std::vector<std::string>& findings);

}  // namespace precontrolcert
