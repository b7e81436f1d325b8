/*
 * Hands the process arguments to tavrinctl::run, flushes both standard streams and exits with the
 * code it returned.
 */
#include <iostream>

#include "cmd/tavrinctl/shell.h"
#include "internal/platform/process.h"

int main(int argc, char** argv) {
  std::vector<std::string> args = platform::initProcess(argc, argv);
  std::ios::sync_with_stdio(false);
  int code = tavrinctl::run(args, std::cout, std::cerr);
  std::cout.flush();
  std::cerr.flush();
  return code;
}
