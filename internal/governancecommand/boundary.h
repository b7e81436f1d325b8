// The boundary flags record on its own, for answers that carry it without the rest of the
// governance authority.
#pragma once

#include "internal/jsonx/value.h"

namespace governancecommand {

// The eleven boundary flags; every one is false in this authority. Written with its keys
// in declared order.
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

  // Each flag's key and member, in the written order.
  struct Flag {
    const char* key;
    bool BoundaryFlags::*member;
  };
  static const Flag kFlags[11];

  jsonx::Value toJSON() const;
};

}  // namespace governancecommand
