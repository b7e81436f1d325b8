// The tree of the controlled execution and rollback as the end-to-end tests build it: a manifest
// whose target is the root's "sandbox", the two approval phrases, and a rollback pack that puts
// "previous state" back over the sandbox's state ("current state" before the run).
#pragma once

#include <string>

#include "internal/jsonx/value.h"
#include "internal/platform/hashing.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"

namespace controlledtree {

inline constexpr const char* kExecPhrase = "FLDDIFY_OJV_JSELISECLH_PITRWAYLCTW_SRNVDDAGV";
inline constexpr const char* kBackPhrase = "JOOPIUN_YUV_HDPIKCCJZM_SYORCHQCPWX_ZPMPSFZD";

inline std::string manifestText() {
  return R"({"schema": "kez.epf.controlled_execution.manifest.v1", "execution_id": "exec-1",
 "contract_id": "contract-1", "target_id": "target-1", "adapter_id": "kez.private_file_policy.v1",
 "platform": "linux", "environment": "lab", "scope": "sandbox", "operator": "operator-1",
 "change_ticket": "CHG-1", "target_root": "sandbox", "policy_object": {"rule": "deny"},
 "rollback_plan": ["restore"], "monitoring_plan": ["watch"], "post_execution_freeze_plan": ["freeze"],
 "evidence_refs": ["CHG-1"], "boundary_flags": {"public_exposure": false}}
)";
}

inline std::string jsonString(const std::string& s) {
  std::string out;
  jsonx::appendString(out, s, false);
  return out;
}

// Writes root/sandbox's state ("current state") and pack.json below t; the pack's path.
inline std::string rollbackPack(const testsupport::TempDir& t) {
  const std::string state = t.write("root/sandbox/epf-policy-state.json", "current state\n");
  const std::string previous = "previous state\n";
  return t.write("pack.json", "{\"schema\": \"kez.epf.controlled_execution.rollback_pack.v1\", \"execution_id\": "
                              "\"exec-1\", \"target_id\": \"target-1\", \"target_root\": " +
                                  jsonString(t.at("root/sandbox")) + ", \"state_path\": " + jsonString(state) +
                                  ", \"previous_existed\": true, \"previous_content_base64\": " +
                                  jsonString(textutil::base64Encode(previous)) + ", \"previous_sha256\": " +
                                  jsonString(platform::sha256Hex(previous)) + "}\n");
}

}  // namespace controlledtree
