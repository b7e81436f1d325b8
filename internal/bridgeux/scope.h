// The bridge scope stage (era81): binds the newest frozen bridge plan to the operator's
// hand-written, approved bridge scope (a profile, a credential reference and explicit
// read-only assets). The scope file is judged, never copied: its profile, credential
// reference and assets reach no record, report, checklist or answer. Every finding it gives
// enters the record at once through the engine's judged check.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/bridgeux/bridge.h"

namespace bridgeux {

using ScopePackage = stagegate::Record;
using ScopeFreezeResult = stagegate::FreezeResult;

inline constexpr const char* kScopeBlocked = "BLOCKED_PENDING_BRIDGE_SCOPE";
inline constexpr const char* kScopePlanBlocked = "BLOCKED_PENDING_ERA77_ERA80_PASS_AND_BRIDGE_SCOPE";

// One authorised asset of the scope file.
struct bridgeAssetScope {
  std::string assetID;
  std::string address;
  std::vector<std::string> allowedOperations;
};

// The scope file as read: a missing key leaves its field empty, false or an empty list.
struct approvedBridgeScope {
  std::string schema;
  bool approved = false;
  std::string bridgeProfileID;
  std::string credentialRef;
  bool credentialSecretLogged = false;
  bool readOnlyMode = false;
  bool controlMode = false;
  std::vector<bridgeAssetScope> assetScope;
};

// Reads the scope file's bytes: keys match a field exactly, else without regard to case; a
// later duplicate wins; unknown keys are ignored; a value of the wrong type, a byte-order mark
// or text after the object is an error.
Error readApprovedBridgeScope(std::string_view bytes, approvedBridgeScope& out);

// <root>/docs/tavrin-platform/era81/readonly-bridge-scope.operator-approved.json
std::string bridgeScopePath(std::string_view root);

struct ScopeVerdict {
  std::string path;  // "" when the file cannot be read
  bool passed = false;
  bool credentialRefPresent = false;
  bool secretLogged = false;
  std::vector<std::string> findings;
};

// The findings of one scope as read, in the order of the rules, once per offending entry.
std::vector<std::string> judgeBridgeScope(const approvedBridgeScope& scope);

// Reads (regular files only, bounded) and judges the scope file under the root.
ScopeVerdict approvedBridgeScopeStatus(std::string_view root);

// deploy-logs/era81-readonly-bridge-plan-*/ERA81_READONLY_BRIDGE_PLAN_REPORT.md
evidencekit::ReportStatus latestBridgePlanStatus(std::string_view root);

const stagegate::Stage& scopeStage();

ScopePackage BuildScopePackage(std::string_view root, const timeutil::Time& now);
Error FreezeScope(std::string_view root, std::string_view output, const timeutil::Time& now, ScopeFreezeResult& out);
std::string renderScopeReport(const ScopePackage& record);
std::string renderScopeChecklist(const ScopePackage& record);
std::string scopeConnectionLog(std::string_view createdUTC);

}  // namespace bridgeux
