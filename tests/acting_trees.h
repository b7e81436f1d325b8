// The trees that the kez verbs acting on a target take: the controlled execution's manifest, the
// rollback's state and pack; and what is at a path, to tell whether an act changed it.
#pragma once

#include <string>
#include <vector>

#include "internal/jsonx/value.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"
#include "tests/swapped_folder.h"

namespace actingtrees {

// The approval phrases of the two verbs.
inline const char* const kExecPhrase = "FLDDIFY_OJV_JSELISECLH_PITRWAYLCTW_SRNVDDAGV";
inline const char* const kBackPhrase = "JOOPIUN_YUV_HDPIKCCJZM_SYORCHQCPWX_ZPMPSFZD";

// A controlled execution's manifest for the target root "sandbox" under the root.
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

// A state in force at t's root/sandbox and a rollback pack (t's pack.json, its path answered)
// that puts back an earlier one.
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

// What is at path: every entry below a folder with a file's digest, a file's digest, or nothing.
inline std::vector<std::string> snapshot(const std::string& path) {
  platform::FileInfo fi;
  if (platform::lstat(path, fi)) return {"<absent>"};
  if (!fi.isDir()) return {platform::sha256Hex(testsupport::readAll(path))};
  return swapped::listing(path);
}

}  // namespace actingtrees
