#include <iostream>

#include "internal/platform/platform.h"

int main(int argc, char** argv) {
  std::vector<std::string> args = platform::initProcess(argc, argv);
  if (args.empty()) {
    std::cerr << "Use kez help or kez <domain> <verb> <resource> [flags].\n";
    return 2;
  }
  std::cerr << "kez: not implemented yet\n";
  return 1;
}
