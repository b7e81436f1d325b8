// The extension catalogue of the kez epf domain: the policy library, the official channel
// adapter contracts, the conformance suite and the enforcement gates that any live
// enforcement would have to pass. All of it is built-in data and nothing in it can execute;
// every list function builds a fresh list on each call.
#pragma once

#include <string>
#include <vector>

#include "internal/jsonx/value.h"
#include "internal/timeutil/timeutil.h"

namespace epfextension {

struct PolicyLibraryEntry {
  std::string ID;
  std::string Platform;
  std::string Category;
  std::string Profile;
  std::string Purpose;
  std::vector<std::string> OfficialInterfaces;
  std::vector<std::string> RequiredEvidence;
  bool LiveEnforcement = false;
  bool CanExecute = false;

  jsonx::Value toJSON() const;
};

struct AdapterContract {
  std::string ID;
  std::string Platform;
  std::string OfficialChannel;
  std::vector<std::string> SupportedScope;
  std::vector<std::string> RequiredEvidence;
  bool LiveExecutionEnabled = false;
  bool CanExecute = false;
  bool PrivateKeyExport = false;
  bool CustomerSystemAccess = false;

  jsonx::Value toJSON() const;
};

struct ConformanceCheck {
  std::string ID;
  std::string Description;
  std::string Status;
  bool MutatesRuntime = false;
  bool RequiresLiveTarget = false;
  std::string EvidenceType;

  jsonx::Value toJSON() const;
};

struct EnforcementGate {
  std::string ID;
  std::string Scope;
  bool CanExecute = false;
  bool LiveEnforcementEnabled = false;
  bool RequiresSimulation = false;
  bool RequiresOperatorApproval = false;
  bool RequiresRollbackPlan = false;
  std::string SeparateExecutionContract;

  jsonx::Value toJSON() const;
};

std::vector<PolicyLibraryEntry> PolicyLibrary();
std::vector<AdapterContract> OfficialChannelAdapters();
std::vector<ConformanceCheck> ConformanceSuite();
std::vector<EnforcementGate> EnforcementGates();
std::vector<std::string> Platforms();

// The lists Validate judges; the built-in catalogue unless a caller gives others.
struct Catalogue {
  std::vector<PolicyLibraryEntry> library = PolicyLibrary();
  std::vector<AdapterContract> adapters = OfficialChannelAdapters();
  std::vector<EnforcementGate> gates = EnforcementGates();
};

// What keeps the catalogue from being non-executing and complete, sorted in byte order;
// empty when it is sound. The conformance checks are not examined.
std::vector<std::string> Validate(const Catalogue& catalogue = {});

// The whole catalogue with its verdict as a sorted-key map; the zero time means now.
jsonx::Value Status(timeutil::Time now, const Catalogue& catalogue = {});

}  // namespace epfextension
