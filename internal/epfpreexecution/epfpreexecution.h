// Where the kez epf domain stands one step before any real policy execution: a readiness
// record per official channel adapter, five draft operator approval packets and the final
// pre-go gate, blocked by construction. Every call builds its records afresh from built-in
// data; nothing is read, written or contacted.
#pragma once

#include <string>
#include <vector>

#include "internal/epfextension/epfextension.h"
#include "internal/jsonx/value.h"
#include "internal/timeutil/timeutil.h"

namespace epfpreexecution {

// The phrase a future real execution will require; here it is only announced.
inline constexpr const char* kRequiredFuturePhrase = "CEZACXU_MLU_SBM_HSNZ_BQAQODKSL_GLEWB_DG";

struct AdapterReadinessRecord {
  std::string ID;
  std::string AdapterID;
  std::string Platform;
  std::string Status;
  bool CanExecute = false;
  bool LiveTargetContact = false;
  bool RuntimeMutation = false;
  std::vector<std::string> RequiredEvidence;
  std::string NextAction;

  jsonx::Value toJSON() const;
};

struct ApprovalPacket {
  std::string ID;
  std::string Status;
  std::string Scope;
  bool ExecutionAuthorized = false;
  bool CanExecute = false;
  std::string RequiredFuturePhrase;
  std::vector<std::string> RequiredEvidence;
  std::vector<std::string> RollbackSteps;
  std::vector<std::string> MonitoringPlan;

  jsonx::Value toJSON() const;
};

struct FinalGateRecord {
  std::string ID;
  std::string Status;
  std::string Frontier;
  bool CanExecute = false;
  bool LiveEnforcementEnabled = false;
  bool SeparateExecutionContractRequired = false;
  std::string RequiredFuturePhrase;
  std::vector<std::string> OpenBlockers;

  jsonx::Value toJSON() const;
};

// One record per adapter, in the adapters' order; the adapters' own lists stay untouched.
std::vector<AdapterReadinessRecord> AdapterReadiness(
    const std::vector<epfextension::AdapterContract>& adapters = epfextension::OfficialChannelAdapters());
std::vector<ApprovalPacket> ApprovalPackets();
FinalGateRecord FinalGate();

// The records Validate judges; the built-in ones unless a caller gives others.
struct Records {
  std::vector<AdapterReadinessRecord> readiness = AdapterReadiness();
  std::vector<ApprovalPacket> packets = ApprovalPackets();
  FinalGateRecord finalGate = FinalGate();
};

// One finding per broken rule with the record's id, sorted in byte order; empty when sound.
std::vector<std::string> Validate(const Records& records = {});

// The answer map (keys written sorted); the zero time means now.
jsonx::Value Status(timeutil::Time now, const Records& records = {});

}  // namespace epfpreexecution
