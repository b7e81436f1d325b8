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
  auto set = [&p](std::string name, std::string value, const std::string& word) {
    p.flags[name] = value;
    p.given.push_back({std::move(name), std::move(value), word});
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "-f") {
      if (i + 1 < args.size() && (args[i + 1].empty() || args[i + 1][0] != '-')) {
        set("file", args[++i], word);
      } else {
        set("file", "true", word);
      }
      continue;
    }
    if (!textutil::hasPrefix(word, "--") || word == "--") {
      p.positionals.push_back(word);
      continue;
    }
    std::string name = word.substr(2);
    if (auto eq = name.find('='); eq != std::string::npos) {
      set(name.substr(0, eq), name.substr(eq + 1), word);
      continue;
    }
    if (isBareBooleanFlag(name)) {
      set(name, "true", word);
      continue;
    }
    if (i + 1 < args.size() && !textutil::hasPrefix(args[i + 1], "--")) {
      set(name, args[i + 1], word);
      ++i;
    } else {
      set(name, "true", word);
    }
  }
  p.json = flagValue(p.flags, "json") == "true";
  p.dryRun = flagValue(p.flags, "dry-run") == "true";
  p.stamped = baseResult(p.positionals, p.flags, p.dryRun);
  return p;
}

ActingOptions readActingOptions(const Invocation& call, std::string_view flow, std::span<const char* const> taken) {
  ActingOptions out;
  std::string list;
  for (const char* name : taken) list += std::string(list.empty() ? "" : ", ") + "--" + name;
  auto refuse = [&](std::string blocker, const std::string& why) {
    out.blocker = std::move(blocker);
    out.message = why + ", so nothing was written; " + std::string(flow) + " takes " + list + ".";
    out.flags.clear();
    return out;
  };
  const std::string* dryRunSeen = nullptr;
  for (const GivenFlag& f : call.given) {
    const std::string spelt = f.word.substr(0, f.word.find('='));  // the option as written, no value
    if (textutil::hasControlOrFormat(spelt))
      return refuse("option_control_or_format_character",
                    "Option " + textutil::quote(spelt) + " holds a control or format character");
    const char* own = nullptr;
    for (const char* name : taken)
      if (sameOptionName(f.name, name)) own = name;
    if (own == nullptr && wantsJSON({f.word})) continue;  // only how the answer prints
    if (own == nullptr)
      return refuse("unknown_option:" + spelt, "Option " + textutil::quote(spelt) + " is not one it takes");
    if (std::string_view(own) == "dry-run") {
      if (dryRunSeen != nullptr && dryRunValueAsks(*dryRunSeen) != dryRunValueAsks(f.value))
        return refuse("dry_run_given_twice_with_different_values",
                      "Option --dry-run is given twice, once asking for a dry run and once not");
      dryRunSeen = &f.value;
    }
    out.flags[own] = f.value;
  }
  // The grammar keeps a word with one leading hyphen as a word: here it can only be an option
  // mistyped.
  for (const std::string& word : call.positionals)
    if (word.size() > 1 && word[0] == '-')
      return refuse("unknown_option:" + word, "Option " + textutil::quote(word) + " is not one it takes");
  return out;
}

bool wantsJSON(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (a == "--json" || a == "--format=json" || a == "--output=json") return true;
  return false;
}

}  // namespace kezcli
