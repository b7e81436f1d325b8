// The console command: the operator console's snapshot and freeze, and one freeze verb for
// each gate of the console gate chain. Every gate verb freezes at the clock's time into the
// output directory exactly as typed; a gate that judged FAIL has still written its whole
// directory and exits 1.
#include <ostream>

#include "cmd/tavrinctl/families.h"
#include "cmd/tavrinctl/verb_table.h"
#include "internal/deploymentauth/deploymentauth.h"
#include "internal/operatorgate/operatorgate.h"
#include "internal/productiongate/productiongate.h"

namespace tavrinctl {

namespace {

OptionSpec rootOption() { return textOption("root", ".", "evidence root"); }
OptionSpec outputOption() { return textOption("output", "", "output evidence directory"); }
OptionSpec jsonOption() { return switchOption("json", "emit JSON"); }

// The freeze of one gate as a verb's call: the result, or the frame's error.
template <class Result, class Freeze, class ToJSON>
Call gateCall(Freeze freeze, ToJSON toJSON) {
  return [freeze, toJSON](const Values& v) -> Outcome {
    Result r;
    if (platform::Error e = freeze(v.text("root"), v.text("output"), timeutil::Time{}, r)) return {{}, e};
    return {toJSON(r)};
  };
}

// The text answer of a gate verb: the status, the gate's own line if it has one, the paths.
std::vector<LineSpec> gateLines(const char* extra = nullptr) {
  std::vector<LineSpec> lines = {{"status: {status}"}};
  if (extra) lines.push_back({extra});
  for (const char* l : {"output_dir: {output_dir}", "report: {report_path}", "json: {json_path}",
                        "bundle: {bundle_path}", "sha256sums: {sha256sums}"})
    lines.push_back({l});
  return lines;
}

const VerbTable& consoleTable() {
  static const VerbTable table{
      "console",
      {},
      {
          // The operator console's own verbs and the first gate come with the agent mesh.
          {.name = "snapshot", .options = {rootOption(), jsonOption()}},
          {.name = "freeze", .options = {rootOption(), outputOption(), jsonOption()}},
          {.name = "productize-freeze", .options = {rootOption(), outputOption(), jsonOption()}},
          {.name = "gate-freeze",
           .options = {rootOption(), outputOption(), jsonOption()},
           .title = "Tavrin Era261-Era286 Operator Console Execution Gate Hardening Freeze",
           .lines = gateLines(),
           .readyWord = "PASS",
           .call = gateCall<operatorgate::FreezeResult>(operatorgate::FreezeGateHardening,
                                                        [](const operatorgate::FreezeResult& r) {
                                                          return operatorgate::resultJSON(r);
                                                        })},
          {.name = "production-freeze",
           .options = {rootOption(), outputOption(), jsonOption()},
           .title = "Tavrin Era287-Era300 Production Readiness Gate Freeze",
           .lines = gateLines("decision_state: {decision_state}"),
           .readyWord = "PASS",
           .call = gateCall<productiongate::FreezeResult>(productiongate::FreezeProductionReadiness,
                                                          [](const productiongate::FreezeResult& r) {
                                                            return productiongate::resultJSON(r);
                                                          })},
          {.name = "deployment-auth-freeze",
           .options = {rootOption(), outputOption(), jsonOption()},
           .title = "Tavrin Era301-Era320 Deployment Authorization Readiness Freeze",
           .lines = gateLines("authorization_state: {authorization_state}"),
           .readyWord = "PASS",
           .call = gateCall<deploymentauth::FreezeResult>(deploymentauth::FreezeDeploymentAuthorization,
                                                          [](const deploymentauth::FreezeResult& r) {
                                                            return deploymentauth::resultJSON(r);
                                                          })},
      }};
  return table;
}

}  // namespace

std::shared_ptr<const Front> consoleFront() {
  static const std::shared_ptr<const Front> front = frontOf(consoleTable());
  return front;
}

}  // namespace tavrinctl
