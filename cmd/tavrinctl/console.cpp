// The console command: the operator console's snapshot and freeze, and one freeze verb for
// each gate of the console gate chain. Every gate verb freezes at the clock's time into the
// output directory exactly as typed; a gate that judged FAIL has still written its whole
// directory and exits 1. The productization gate is handed the agent mesh's operator console
// as its snapshot builder.
#include <ostream>

#include "cmd/tavrinctl/families.h"
#include "cmd/tavrinctl/verb_table.h"
#include "internal/agentmesh/console.h"
#include "internal/deploymentauth/deploymentauth.h"
#include "internal/operatorgate/operatorgate.h"
#include "internal/operatorproduct/operatorproduct.h"
#include "internal/productiongate/productiongate.h"
#include "internal/textutil/textutil.h"

namespace tavrinctl {

namespace {

// The two-argument call is qualified because this function shares its name: unqualified lookup
// from inside the unnamed namespace would stop at this parameterless one and the call would not
// compile. The rows below write plain rootOption() and get this one.
OptionSpec rootOption() { return tavrinctl::rootOption(".", "evidence root"); }
OptionSpec outputOption() { return textOption("output", "", "output evidence directory"); }
OptionSpec jsonOption() { return switchOption("json", "emit JSON"); }

// The freeze of one gate as a verb's call: the result, or the frame's error.
template <class Result, class Freeze, class ToJSON>
Call gateCall(Freeze freeze, ToJSON toJSON) {
  // The call is kept in a static table and runs long after gateCall has returned, so both
  // callables are captured by value; captured by reference they would dangle.
  return [freeze, toJSON](const Values& v) -> Outcome {
    // Result cannot be deduced from the arguments, so each row names it. It has to be
    // default-constructible and match the last parameter of that row's freeze, which fills it in.
    Result r;
    // An error returns before toJSON runs, so a partly filled result never becomes an answer. A
    // gate's verdict is no error: it travels in the result's status.
    if (platform::Error e = freeze(v.text("root"), v.text("output"), timeutil::Time{}, r)) return {{}, e};
    return {toJSON(r)};
  };
}

// The text answer of a gate verb: the status, the gate's own line if it has one, the paths.
std::vector<LineSpec> gateLines(const char* extra = nullptr) {
  // The status comes first and the extra line second. With "decision_state: {decision_state}" the
  // answer has seven lines, with a null extra six.
  std::vector<LineSpec> lines = {{"status: {status}"}};
  if (extra) lines.push_back({extra});
  for (const char* l : {"output_dir: {output_dir}", "report: {report_path}", "json: {json_path}",
                        "bundle: {bundle_path}", "sha256sums: {sha256sums}"})
    lines.push_back({l});
  return lines;
}

// ---- the operator console ----

Outcome snapshot(const Values& v) {
  // The builder hands back no error, so whatever went wrong can show only in the snapshot's own
  // status and findings.
  const agentmesh::OperatorConsoleSnapshot s = agentmesh::BuildOperatorConsole(v.text("root"), timeutil::Time{});
  Outcome o{s.toJSON()};
  // The text is composed here because the row has no title or lines of its own. Three views and an
  // empty queue print as "views: 3" and "approval_queue: 0"; the entries themselves are not
  // listed.
  o.text = "Tavrin Operator Console Snapshot\nstatus: " + textutil::lineValue(s.status) +
           "\nlocal_only: " + (s.local_only ? "true" : "false") + "\nviews: " + std::to_string(s.views.size()) +
           "\napproval_queue: " + std::to_string(s.approval_queue.size()) + "\n";
  // Findings are printed only when the status is not PASS: a passing snapshot that still carries
  // two findings shows neither in the text.
  if (s.status != "PASS")
    for (const auto& f : s.findings) o.text += "finding: " + textutil::lineValue(f) + "\n";
  return o;
}

// Same shape as gateCall, but written out because this result makes its JSON with a member toJSON
// instead of a resultJSON function beside the type.
Outcome consoleFreeze(const Values& v) {
  agentmesh::EvidenceFreezeResult r;
  if (platform::Error e = agentmesh::FreezeOperatorConsole(v.text("root"), v.text("output"), timeutil::Time{}, r))
    return {{}, e};
  return {r.toJSON()};
}

// What the productization gate reads of the operator console, built for its root and time.
operatorproduct::ConsoleSnapshot operatorConsole(std::string_view root, const timeutil::Time& t) {
  // Handed to the productization freeze as a callback, so the root and time come from that freeze
  // and the snapshot is not built before it asks for one.
  const agentmesh::OperatorConsoleSnapshot s = agentmesh::BuildOperatorConsole(root, t);
  operatorproduct::ConsoleSnapshot out;
  out.status = s.status;
  out.local_only = s.local_only;
  for (const auto& view : s.views) out.views.push_back({view.title, view.status});
  // The gate gets the length of the approval queue, not its entries; two waiting approvals arrive
  // as 2.
  out.approval_queue = s.approval_queue.size();
  out.findings = s.findings;
  return out;
}

platform::Error freezeProductization(std::string_view root, std::string_view output, const timeutil::Time& t,
                                     operatorproduct::FreezeResult& r) {
  // FreezeProductization takes the snapshot builder as an extra argument. Binding it here leaves
  // the four parameters that gateCall passes to a freeze.
  return operatorproduct::FreezeProductization(root, output, t, operatorConsole, r);
}

// Built on the first call and shared from then on. Each name in braces in a row's lines has to be
// a key of the JSON its call returns, so renaming a key means changing the row as well.
const VerbTable& consoleTable() {
  static const VerbTable table{
      "console",
      {},
      {
          {.name = "snapshot", .options = {rootOption(), jsonOption()}, .readyWord = "PASS", .call = snapshot},
          {.name = "freeze",
           .options = {rootOption(), outputOption(), jsonOption()},
           .title = "Tavrin Operator Console Freeze",
           .lines = {{"status"}, {"output_dir"}, {"report: {report_path}"}, {"sha256sums"}},
           .readyWord = "PASS",
           .call = consoleFreeze},
          {.name = "productize-freeze",
           .options = {rootOption(), outputOption(), jsonOption()},
           .title = "Tavrin Era231-Era260 Operator Console Productization Freeze",
           .lines = gateLines(),
           .readyWord = "PASS",
           .call = gateCall<operatorproduct::FreezeResult>(freezeProductization,
                                                           [](const operatorproduct::FreezeResult& r) {
                                                             return operatorproduct::resultJSON(r);
                                                           })},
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
                                                            // This JSON has to carry decision_state, which the
                                                            // row's extra line reads.
                                                            return productiongate::resultJSON(r);
                                                          })},
          {.name = "deployment-auth-freeze",
           .options = {rootOption(), outputOption(), jsonOption()},
           .title = "Tavrin Era301-Era320 Deployment Authorization Readiness Freeze",
           .lines = gateLines("authorization_state: {authorization_state}"),
           .readyWord = "PASS",
           .call = gateCall<deploymentauth::FreezeResult>(deploymentauth::FreezeDeploymentAuthorization,
                                                          [](const deploymentauth::FreezeResult& r) {
                                                            // This JSON has to carry authorization_state for the
                                                            // same reason.
                                                            return deploymentauth::resultJSON(r);
                                                          })},
      }};
  return table;
}

}  // namespace

std::shared_ptr<const Front> consoleFront() {
  // The table finishes construction before the front does, so at exit this static front is
  // released before the table it was made from is destroyed.
  static const std::shared_ptr<const Front> front = frontOf(consoleTable());
  return front;
}

}  // namespace tavrinctl
