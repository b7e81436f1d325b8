// A root that kez bridge admission-install takes: the pilot evidence, a candidate package made
// through the admission-candidate verb, and the sidecar executable it installs.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "internal/platform/hashing.h"
#include "internal/testsupport/http_server.h"
#include "internal/testsupport/testsupport.h"

namespace bridgetree {

using Args = std::vector<std::string>;
using testsupport::TempDir;

// Routes a loopback sidecar the bridge pilot passes against.
inline void serveSidecar(testsupport::HTTPServer& sidecar) {
  for (const char* path : {"/vantl/interfaces", "/vantl/audit/events", "/vantl/envelopes", "/vantl/metrics"})
    sidecar.route("GET", path, {200, "{}", {}, false});
  sidecar.route("GET", "/vantl/health", {200, R"({"observe_only":true,"mutation_allowed":false})", {}, false});
  sidecar.route("POST", "/vantl/health", {405, "", {}, false});
}

// A sealed folder: the files and a SHA256SUMS.txt that lists them.
inline void sealed(const TempDir& t, const std::string& dir,
                   const std::vector<std::pair<std::string, std::string>>& files) {
  std::string sums;
  for (const auto& [name, body] : files) {
    t.write(dir + "/" + name, body);
    sums += platform::sha256Hex(body) + "  " + name + "\n";
  }
  t.write(dir + "/SHA256SUMS.txt", sums);
}

// A hand-made pilot record for the bridge admission candidate.
inline void pilotEvidence(const TempDir& t) {
  const std::string record =
      R"({"approval_verified":true,"bridge_id":"vantel-bridge","loopback_target":true,)"
      R"("mutation_denial_verified":true,"observe_only_verified":true,"post_denial_verified":true})";
  sealed(t, "pilot", {{"KEZ_BRIDGE_PRIVATE_LAB_PILOT.json", record}});
}

inline Args candidateArgs(const TempDir& t, const std::string& out) {
  return {"bridge", "admission-candidate", "vantel-bridge", "--operator-phrase",
          "APPROVE_KEZ_BRIDGE_ADMISSION_CANDIDATE", "--pilot-evidence", "pilot", "--output", out, "--root", t.path()};
}

// How a fixture's run of kez goes: the built program, unless a test gives another way (its entry).
using KezRun = testsupport::ProgramResult (*)(const Args& args, const std::string& workDir);
inline testsupport::ProgramResult runBuiltKez(const Args& args, const std::string& workDir) {
  return testsupport::runProgram(testsupport::kezBin(), args, workDir);
}

// A candidate package (through the verb) and the sidecar executable, ready to install.
inline void candidate(const TempDir& t, KezRun run = runBuiltKez) {
  pilotEvidence(t);
  Args args = candidateArgs(t, "package");
  args.push_back("--json");
  const auto r = run(args, t.path());
  ASSERT_EQ(r.code, 0) << r.out;
  t.write("kez-vantel.bin", "sidecar bytes\n");
}

// The install of the candidate into the root's "inst", its evidence in "ev"; the candidate is
// the root's own, or the one made in packaged.
inline Args installArgs(const TempDir& t, const TempDir* packaged = nullptr) {
  auto from = [packaged](const char* name) { return packaged ? packaged->at(name) : std::string(name); };
  return {"bridge",      "admission-install", "vantel-bridge", "--approval",     "APPROVE_KEZ_BRIDGE_ADMISSION_INSTALL",
          "--candidate", from("package"),     "--package",     from("kez-vantel.bin"), "--install-root",
          "inst",        "--output",          "ev",            "--root",         t.path()};
}

}  // namespace bridgetree
