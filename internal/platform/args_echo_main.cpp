// A helper program for the platform tests: prints each argument it was given on a line of
// its own, as the process layer hands them over, so a test can compare them byte for byte.
// With "--cwd" first it prints the working directory instead. Exits with 3.
#include <cstdio>
#include <string>

#include "internal/platform/process.h"

int main(int argc, char** argv) {
  std::vector<std::string> args = platform::initProcess(argc, argv);
  std::string out;
  if (!args.empty() && args[0] == "--cwd") {
    if (platform::Error e = platform::workingDir(out)) out = e.text();
    out += '\n';
  } else {
    for (const auto& a : args) out += a + "\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fputs("done\n", stderr);
  return 3;
}
