// Family fronts whose verbs are not built yet: each answers a missing or unknown verb in
// its own words and reports a known verb as not implemented. A family moves to its own
// handler file when its verbs land.
#include <ostream>

#include "cmd/tavrinctl/families.h"

namespace tavrinctl {

namespace {
std::vector<Verb> pending(std::initializer_list<const char*> names) {
  std::vector<Verb> v;
  for (const char* n : names) v.push_back(Verb{n, nullptr});
  return v;
}
}  // namespace

int runStatus(const Args& args, std::ostream&, std::ostream& err) {
  flagset::FlagSet fs("status");
  std::string root;
  bool json = false;
  fs.stringVar(&root, "root", ".", "repository root");
  fs.boolVar(&json, "json", false, "emit JSON");
  if (int rc = parseOptions(fs, args, err)) return rc;
  err << "status: not implemented yet\n";
  return 1;
}

int runVerify(const Args& a, std::ostream& o, std::ostream& e) { return dispatchFamily("verify", a, pending({"fleet"}), o, e); }
int runDiscovery(const Args& a, std::ostream& o, std::ostream& e) {
  return dispatchFamily("discovery", a, pending({"scope-freeze"}), o, e);
}
int runAdmission(const Args& a, std::ostream& o, std::ostream& e) {
  return dispatchFamily("admission", a, pending({"simulate"}), o, e);
}
int runAgent(const Args& a, std::ostream& o, std::ostream& e) {
  return dispatchFamily("agent", a, pending({"list", "show", "registry", "simulate", "evidence", "task", "review", "closeout"}), o, e);
}
int runBridge(const Args& a, std::ostream& o, std::ostream& e) {
  return dispatchFamily("bridge", a, pending({"plan", "plan-freeze", "scope-freeze"}), o, e);
}
int runCanary(const Args& a, std::ostream& o, std::ostream& e) {
  return dispatchFamily("canary", a,
                        pending({"plan", "plan-freeze", "prepare-freeze", "approve-freeze", "run-freeze", "closeout-freeze",
                                 "monitor-plan", "monitor-freeze", "monitor-check-freeze"}),
                        o, e);
}
int runConsole(const Args& a, std::ostream& o, std::ostream& e) {
  return dispatchFamily("console", a,
                        pending({"snapshot", "freeze", "productize-freeze", "gate-freeze", "production-freeze",
                                 "deployment-auth-freeze"}),
                        o, e);
}
int runEra20(const Args& a, std::ostream& o, std::ostream& e) {
  return dispatchFamily("era20", a, pending({"closeout-audit", "closeout-freeze"}), o, e);
}
int runEra22(const Args& a, std::ostream& o, std::ostream& e) {
  return dispatchFamily(
      "era22", a,
      pending({"flow", "ux-freeze", "ui-bundle", "soak-status", "soak-status-freeze", "soak-final-audit",
               "soak-final-audit-freeze", "soak-final-freeze", "closeout-audit", "closeout-audit-freeze", "closeout-freeze",
               "objective-audit", "objective-freeze", "final-sequence", "final-sequence-freeze", "final-hash-audit",
               "final-hash-freeze", "final-collection-plan", "final-collection-freeze", "final-readiness-freeze",
               "post-soak-manifest", "post-soak-freeze"}),
      o, e);
}
int runFleet(const Args& a, std::ostream& o, std::ostream& e) { return dispatchFamily("fleet", a, pending({"verify"}), o, e); }
int runKnowledge(const Args& a, std::ostream& o, std::ostream& e) {
  return dispatchFamily("knowledge", a, pending({"skill", "validate", "freeze"}), o, e);
}
int runMarketplace(const Args& a, std::ostream& o, std::ostream& e) {
  return dispatchFamily("marketplace", a, pending({"review", "freeze"}), o, e);
}
int runNodeFactory(const Args& a, std::ostream& o, std::ostream& e) {
  return dispatchFamily("node-factory", a,
                        pending({"plan-admission", "evidence", "validate", "clone", "firstboot", "certify-plan",
                                 "certify-freeze", "api-surface", "api-freeze"}),
                        o, e);
}
int runPrecontrol(const Args& a, std::ostream& o, std::ostream& e) {
  return dispatchFamily("precontrol", a, pending({"certify-freeze"}), o, e);
}
int runRuntimePackage(const Args& a, std::ostream& o, std::ostream& e) {
  return dispatchFamily("runtime-package", a, pending({"manifest", "evidence", "rebase"}), o, e);
}
int runRollup(const Args& a, std::ostream& o, std::ostream& e) { return dispatchFamily("rollup", a, pending({"audit", "freeze"}), o, e); }
int runScale(const Args& a, std::ostream& o, std::ostream& e) { return dispatchFamily("scale", a, pending({"simulate", "freeze"}), o, e); }
int runSecurity(const Args& a, std::ostream& o, std::ostream& e) {
  return dispatchFamily("security", a, pending({"review", "freeze"}), o, e);
}
int runRecovery(const Args& a, std::ostream& o, std::ostream& e) {
  return dispatchFamily("recovery", a,
                        pending({"rollback-plan", "replacement-plan", "partial-failure-preflight",
                                 "partial-failure-preflight-freeze", "partial-failure-freeze", "partial-failure-evidence",
                                 "partial-failure-evidence-freeze"}),
                        o, e);
}
int runRecommendation(const Args& a, std::ostream& o, std::ostream& e) {
  return dispatchFamily("recommendation", a, pending({"plan", "plan-freeze", "evidence-freeze", "conductor-freeze"}), o, e);
}
int runExpansion(const Args& a, std::ostream& o, std::ostream& e) {
  return dispatchFamily("expansion", a, pending({"plan"}), o, e);
}
int runTopology(const Args& a, std::ostream& o, std::ostream& e) {
  return dispatchFamily("topology", a,
                        pending({"validate", "digest", "gate5-sim", "gate10-sim", "evidence", "console-freeze"}), o, e);
}

}  // namespace tavrinctl
