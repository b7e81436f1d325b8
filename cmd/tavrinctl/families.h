// The families reached by the program's first word: a handler, or a front of verbs.
#pragma once

#include <memory>
#include <string_view>

#include "cmd/tavrinctl/shell.h"

namespace tavrinctl {

int runStatus(const Args& args, std::ostream& out, std::ostream& err);
std::shared_ptr<const Front> era20Front();
std::shared_ptr<const Front> era22Front();
std::shared_ptr<const Front> rollupFront();
std::shared_ptr<const Front> recoveryFront();
std::shared_ptr<const Front> canaryFront();
std::shared_ptr<const Front> bridgeFront();
std::shared_ptr<const Front> recommendationFront();
std::shared_ptr<const Front> governanceFront();
std::shared_ptr<const Front> sequenceFront();
std::shared_ptr<const Front> topologyFront();
std::shared_ptr<const Front> consoleFront();
std::shared_ptr<const Front> agentFront();
std::shared_ptr<const Front> knowledgeFront();
std::shared_ptr<const Front> securityFront();
std::shared_ptr<const Front> scaleFront();
std::shared_ptr<const Front> marketplaceFront();
// The front of the agent mesh family named (knowledge, security, scale, marketplace), or nullptr.
std::shared_ptr<const Front> meshFront(std::string_view family);
int runAgent(const Args& args, std::ostream& out, std::ostream& err);
std::shared_ptr<const Front> discoveryFront();
std::shared_ptr<const Front> admissionFront();
std::shared_ptr<const Front> precontrolFront();
std::shared_ptr<const Front> nodeFactoryFront();
std::shared_ptr<const Front> runtimePackageFront();
std::shared_ptr<const Front> fleetFront();
std::shared_ptr<const Front> verifyFront();
std::shared_ptr<const Front> expansionFront();
}  // namespace tavrinctl
