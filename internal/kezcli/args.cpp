#include "internal/kezcli/args.h"

#include "internal/textutil/textutil.h"

namespace kezcli {

bool isBareBooleanFlag(const std::string& name) {
  static const char* const kNames[] = {"json",  "yaml", "verbose", "quiet", "dry-run", "force",
                                       "yes",   "break-glass", "watch", "lock", "commit", "no-commit"};
  return oneOf(kNames, name);
}

Invocation parseArgs(const std::vector<std::string>& args) {
  Invocation p;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "-f") {
      if (i + 1 < args.size() && (args[i + 1].empty() || args[i + 1][0] != '-')) {
        p.flags["file"] = args[++i];
      } else {
        p.flags["file"] = "true";
      }
      continue;
    }
    if (!textutil::hasPrefix(word, "--") || word == "--") {
      p.positionals.push_back(word);
      continue;
    }
    std::string name = word.substr(2);
    if (auto eq = name.find('='); eq != std::string::npos) {
      p.flags[name.substr(0, eq)] = name.substr(eq + 1);
      continue;
    }
    if (isBareBooleanFlag(name)) {
      p.flags[name] = "true";
      continue;
    }
    if (i + 1 < args.size() && !textutil::hasPrefix(args[i + 1], "--")) {
      p.flags[name] = args[++i];
    } else {
      p.flags[name] = "true";
    }
  }
  p.json = flagValue(p.flags, "json") == "true";
  p.dryRun = flagValue(p.flags, "dry-run") == "true";
  p.stamped = baseResult(p.positionals, p.flags, p.dryRun);
  return p;
}

bool wantsJSON(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (a == "--json" || a == "--format=json" || a == "--output=json") return true;
  return false;
}

}  // namespace kezcli
