// The family handlers reached by the first word.
#pragma once

#include "cmd/tavrinctl/shell.h"

namespace tavrinctl {

int runStatus(const Args& args, std::ostream& out, std::ostream& err);
int runVerify(const Args& args, std::ostream& out, std::ostream& err);
int runDiscovery(const Args& args, std::ostream& out, std::ostream& err);
int runAdmission(const Args& args, std::ostream& out, std::ostream& err);
int runAgent(const Args& args, std::ostream& out, std::ostream& err);
int runBridge(const Args& args, std::ostream& out, std::ostream& err);
int runCanary(const Args& args, std::ostream& out, std::ostream& err);
int runConsole(const Args& args, std::ostream& out, std::ostream& err);
int runGovernance(const Args& args, std::ostream& out, std::ostream& err);
int runEra20(const Args& args, std::ostream& out, std::ostream& err);
int runEra22(const Args& args, std::ostream& out, std::ostream& err);
int runFleet(const Args& args, std::ostream& out, std::ostream& err);
int runKnowledge(const Args& args, std::ostream& out, std::ostream& err);
int runMarketplace(const Args& args, std::ostream& out, std::ostream& err);
int runNodeFactory(const Args& args, std::ostream& out, std::ostream& err);
int runPrecontrol(const Args& args, std::ostream& out, std::ostream& err);
int runRuntimePackage(const Args& args, std::ostream& out, std::ostream& err);
int runRollup(const Args& args, std::ostream& out, std::ostream& err);
int runScale(const Args& args, std::ostream& out, std::ostream& err);
int runSecurity(const Args& args, std::ostream& out, std::ostream& err);
int runSequence(const Args& args, std::ostream& out, std::ostream& err);
int runRecovery(const Args& args, std::ostream& out, std::ostream& err);
int runRecommendation(const Args& args, std::ostream& out, std::ostream& err);
int runExpansion(const Args& args, std::ostream& out, std::ostream& err);
int runTopology(const Args& args, std::ostream& out, std::ostream& err);

}  // namespace tavrinctl
