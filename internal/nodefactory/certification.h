// The node factory's certification chain: the era138 provenance evidence (written by an
// operator script) gates the era139 certification plan and freeze, whose record gates the
// era140 API surface plan and freeze. Nothing here runs a command: the plans list them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/evidencekit/output_dir.h"
#include "internal/jsonx/value.h"
#include "internal/platform/error.h"
#include "internal/timeutil/timeutil.h"

namespace nodefactory {

using Error = platform::Error;

// The approval token the template bake script expects in execute mode; printed in the
// command map's bake step.
inline constexpr const char* kBakeApprovalToken = "FORM_WAVE31_SILVER_SYSTEMS_DRAWINGS";

// A decoded JSON value judged as a flag: a boolean as it is, a text "true" (any case, blanks
// around it) or "1"; anything else (numbers included) is false. A missing value is nullptr.
bool boolFromInterface(const jsonx::Value* v);

// The newest earlier record of the chain: its path ("" when none was found), its status word
// and the findings against it.
struct EraEvidence {
  std::string path;
  std::string status;
  std::vector<std::string> findings;
};
EraEvidence readLatestEra138Status(std::string_view root);
EraEvidence readLatestEra139Status(std::string_view root);

// One step of the factory certification command map.
struct FactoryCommandStep {
  std::string id;
  int era = 0;
  std::string command;
  bool requires_operator_approval = false;
  jsonx::Value toJSON() const;  // the ten other flags are written false
};
std::vector<FactoryCommandStep> factoryCertificationCommands();

struct CertificationUXPlan {
  std::string schema;
  std::string created_utc;
  std::string status;
  std::string root;
  std::string era138_status;
  std::string era138_evidence;
  bool can_run_factory_chain = false;
  std::vector<FactoryCommandStep> commands;
  std::vector<std::string> findings;
  jsonx::Value toJSON() const;
};

// The paths of a frozen chain record: the directory and its five files, as joined.
struct ChainFreezePaths {
  // Where the folder is (the operator's --output, or deploy-logs/<prefix><stamp> below the root).
  evidencekit::FolderPath at;
  std::string output_dir;
  std::string report_path;
  std::string json_path;
  std::string table_path;  // commands_path or surface_path
  std::string connection_log;
  std::string sha256sums;
};

struct CertificationUXFreezeResult {
  CertificationUXPlan plan;
  ChainFreezePaths paths;
  jsonx::Value toJSON() const;
};

CertificationUXPlan BuildCertificationUXPlan(std::string_view root, const timeutil::Time& now);
Error WriteCertificationUXEvidence(std::string_view root, std::string_view output, const timeutil::Time& now,
                                   CertificationUXFreezeResult& out);
std::string certificationPlanText(const CertificationUXPlan& plan);
std::string certificationFreezeText(const CertificationUXFreezeResult& result);
std::string renderCertificationUXReport(const CertificationUXFreezeResult& result);
std::string renderFactoryCommandsTSV(const std::vector<FactoryCommandStep>& commands);

struct FactoryAPISurfaceEntry {
  std::string name;
  std::string scope;
  std::string stability;
  bool requires_operator_approval = false;
  jsonx::Value toJSON() const;
};
std::vector<FactoryAPISurfaceEntry> factoryAPISurfaces();

struct FactoryAPISurfacePlan {
  std::string schema;
  std::string created_utc;
  std::string status;
  std::string root;
  std::string era139_status;
  std::string era139_evidence;
  std::vector<FactoryAPISurfaceEntry> surfaces;
  std::vector<std::string> findings;
  jsonx::Value toJSON() const;
};

struct FactoryAPISurfaceFreezeResult {
  FactoryAPISurfacePlan plan;
  ChainFreezePaths paths;
  jsonx::Value toJSON() const;
};

FactoryAPISurfacePlan BuildFactoryAPISurfacePlan(std::string_view root, const timeutil::Time& now);
Error WriteFactoryAPISurfaceEvidence(std::string_view root, std::string_view output, const timeutil::Time& now,
                                     FactoryAPISurfaceFreezeResult& out);
std::string apiSurfaceText(const FactoryAPISurfacePlan& plan);
std::string apiFreezeText(const FactoryAPISurfaceFreezeResult& result);
std::string renderFactoryAPISurfaceReport(const FactoryAPISurfaceFreezeResult& result);
std::string renderFactoryAPISurfaceTSV(const std::vector<FactoryAPISurfaceEntry>& surfaces);

}  // namespace nodefactory
