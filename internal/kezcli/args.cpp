#include "internal/kezcli/args.h"

#include <cstddef>
#include <iterator>
#include <map>
#include <optional>

#include "internal/evidencekit/known_words.h"
#include "internal/textutil/textutil.h"

namespace kezcli {

bool isBareBooleanFlag(const std::string& name) {
  static const char* const kNames[] = {"json",  "yaml", "verbose", "quiet", "dry-run", "force",
                                       "yes",   "break-glass", "watch", "lock", "commit", "no-commit"};
  return oneOf(kNames, name);
}

Invocation parseArgs(const std::vector<std::string>& args) {
  Invocation p;
  auto set = [&p](std::string name, std::string value, const std::string& word, bool nextWord = false) {
    p.flags[name] = value;
    p.given.push_back({std::move(name), std::move(value), word, nextWord, p.positionals.size()});
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "-f") {
      if (i + 1 < args.size() && (args[i + 1].empty() || args[i + 1][0] != '-')) {
        set("file", args[i + 1], word, true);
        ++i;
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
      set(name, args[i + 1], word, true);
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

bool beginsWithOtherDash(std::string_view word) {
  if (word.empty()) return false;
  std::size_t len = 0;
  const char32_t first = textutil::decodeRune(word, 0, len);
  return first != '-' && evidencekit::isDash(first);
}

namespace {

// The values of --format an acting flow takes: the two ways it answers, in any letter case.
bool isAnswerFormat(std::string_view value) {
  return textutil::equalFold(value, "json") || textutil::equalFold(value, "text");
}

}  // namespace

bool answersInJSON(const Invocation& call) {
  std::optional<bool> json;  // the last switch given, under any spelling of its name
  bool word = false;         // a word wantsJSON knows
  for (const GivenFlag& f : call.given) {
    // A switch spelt otherwise than the grammar's own spelling took the next word: given bare.
    if (sameOptionName(f.name, "json")) json = f.valueIsNextWord || dryRunValueAsks(f.value);
    else if (sameOptionName(f.name, "format")) json = textutil::equalFold(f.value, "json");
    else if (wantsJSON({f.word})) word = true;
  }
  return json.value_or(word);
}

namespace {

// A word that starts as an option does, with one hyphen (the grammar keeps such a word as a
// word) or with another dash: it can only be an option mistyped, wherever it stands. Gives why
// it is refused, or null.
const char* mistypedOption(std::string_view word) {
  if (word.size() > 1 && word[0] == '-') return "is not one it takes";
  if (beginsWithOtherDash(word)) return "is not one it takes: it begins with a dash other than \"-\"";
  return nullptr;
}

// Whether two values of the option own ask the same: a switch's by what it asks, a format's in
// any letter case, any other's as written.
bool sameMeaning(std::string_view own, std::string_view a, std::string_view b) {
  if (isBareBooleanFlag(std::string(own))) return dryRunValueAsks(a) == dryRunValueAsks(b);
  if (own == "format") return textutil::equalFold(a, b);
  return a == b;
}

}  // namespace

ActingOptions readActingOptions(const Invocation& call, std::string_view flow, std::span<const char* const> taken,
                                std::size_t words, bool hidesWords) {
  ActingOptions out;
  out.json = answersInJSON(call);
  std::string list;
  for (const char* name : taken) list += std::string(list.empty() ? "" : ", ") + "--" + name;
  auto refuse = [&](std::string blocker, const std::string& why) {
    out.blocker = std::move(blocker);
    out.message = why + ", so nothing was written; " + std::string(flow) + " takes " + list + ".";
    out.flags.clear();
    out.words.clear();
    return out;
  };
  // A flow given key material shows no word but an option's name: the word may be the key.
  const char* const notShown = " (not shown: it may be key material)";
  out.words = call.positionals;
  std::size_t givenBack = 0;  // words a switch took from the grammar, put back in their places
  std::map<std::string, std::string, std::less<>> givenValues;  // the value each option was given first
  for (const GivenFlag& f : call.given) {
    const std::string spelt = f.word.substr(0, f.word.find('='));  // the option as written, no value
    if (textutil::hasControlOrFormat(spelt))
      return refuse("option_control_or_format_character",
                    "Option " + textutil::quote(spelt) + " holds a control or format character");
    const char* own = nullptr;
    for (const char* name : taken)
      if (sameOptionName(f.name, name)) own = name;
    if (own == nullptr && wantsJSON({f.word})) continue;  // only how the answer prints
    if (own == nullptr && sameOptionName(f.name, "yaml"))
      return refuse("unknown_option:" + spelt, "Option " + textutil::quote(spelt) + " is not one it takes: " +
                                                   std::string(flow) + " answers in text or JSON (--json)");
    if (own == nullptr)
      return refuse("unknown_option:" + spelt, "Option " + textutil::quote(spelt) + " is not one it takes");
    std::string value = f.value;
    if (f.valueIsNextWord && isBareBooleanFlag(own)) {
      // A switch spelt otherwise than the grammar's own spelling took the next word: that word
      // is one of its own, and the switch is given.
      out.words.insert(out.words.begin() + static_cast<std::ptrdiff_t>(f.wordsBefore + givenBack++), f.value);
      value = "true";
    } else if (const char* why = f.valueIsNextWord ? mistypedOption(f.value) : nullptr) {
      if (hidesWords)
        return refuse("option_value_mistyped:--" + std::string(own),
                      "Option --" + std::string(own) + " is given a word that begins as an option does" + notShown);
      return refuse("unknown_option:" + f.value, "Option " + textutil::quote(f.value) + " " + why);
    }
    if (std::string_view(own) == "format" && !isAnswerFormat(value))
      return refuse("unknown_format:" + value, "Option " + textutil::quote(spelt) + " asks for " +
                                                   textutil::quote(value) + ": " + std::string(flow) +
                                                   " answers in text or JSON (--format json or --json)");
    if (const auto first = givenValues.find(own); first != givenValues.end() && !sameMeaning(own, first->second, value)) {
      if (std::string_view(own) == "dry-run")
        return refuse("dry_run_given_twice_with_different_values",
                      "Option --dry-run is given twice, once asking for a dry run and once not");
      // Neither value is shown: either may be one a secret was typed into.
      return refuse("option_given_twice_with_different_values:--" + std::string(own),
                    "Option --" + std::string(own) + " is given twice with two different values");
    }
    givenValues.emplace(own, value);
    out.flags[own] = value;
  }
  // A word beyond the flow's own, shown by its place where the flow may be given key material.
  const std::string strayWord = "A word beyond \"" + std::string(flow) + "\" is not one it takes" + notShown;
  for (const std::string& word : out.words)
    if (const char* why = mistypedOption(word)) {
      if (hidesWords) return refuse("unknown_word", strayWord);
      return refuse("unknown_option:" + word, "Option " + textutil::quote(word) + " " + why);
    }
  if (out.words.size() > words) {
    if (hidesWords) return refuse("unknown_word", strayWord);
    return refuse("unknown_word:" + out.words[words],
                  "Word " + textutil::quote(out.words[words]) + " is not one it takes");
  }
  return out;
}

namespace {

// Every word an acting flow takes: its positional words (the domain, the verb and, for the
// bridge flows, the bridge they name) and its options, then the words every acting flow takes
// to say why it runs and how it answers.
struct ActingFlowWords {
  ActingFlow flow;
  const char* command;
  std::size_t words;
  std::vector<const char*> options;
  bool hidesWords = false;  // it may be given key material
};

const char* const kEveryActingFlowTakes[] = {"format", "reason", "ticket", "trace-id", "quiet", "verbose"};

const ActingFlowWords kActingFlows[] = {
    {ActingFlow::ControlledExecution,
     "kez epf controlled-execution",
     2,
     {"manifest", "target-manifest", "approval", "operator-phrase", "root", "output", "evidence-output", "dry-run",
      "json"}},
    {ActingFlow::ControlledRollback,
     "kez epf controlled-rollback",
     2,
     {"rollback", "rollback-pack", "pack", "approval", "operator-phrase", "root", "output", "evidence-output",
      "dry-run", "json"}},
    {ActingFlow::AdmissionInstall,
     "kez bridge admission-install",
     3,
     {"approval", "operator-phrase", "candidate", "package", "package-sha256", "install-root", "output", "root",
      "dry-run", "json"}},
    {ActingFlow::FirstRun, "kez first-run run", 2, {"dry-run", "evidence-dir", "install-root", "root", "home", "json"}},
    {ActingFlow::PrivateLabPilot,
     "kez bridge private-lab-pilot",
     3,
     {"approval", "operator-phrase", "target-url", "output", "root", "dry-run", "json"}},
    {ActingFlow::AdmissionCandidate,
     "kez bridge admission-candidate",
     3,
     {"approval", "operator-phrase", "pilot-evidence", "output", "root", "dry-run", "json"}},
    {ActingFlow::SignTarget,
     "kez epf adapter-sign-target",
     2,
     {"target-manifest", "manifest", "signature-key", "local-signature-key", "signature-key-file", "key-file",
      "signature-key-id", "output", "signed-output", "json"},
     true},
    {ActingFlow::AdapterCertify,
     "kez epf adapter-certify",
     2,
     {"root", "adapter-manifest", "adapter", "target-manifest", "manifest", "signature-key", "local-signature-key",
      "signature-key-file", "key-file", "approval", "operator-phrase", "output", "evidence-output", "json"},
     true},
};

const ActingFlowWords& rowOf(ActingFlow flow) {
  for (const ActingFlowWords& f : kActingFlows)
    if (f.flow == flow) return f;
  return kActingFlows[0];  // not reached: every flow has its row
}

std::vector<const char*> wordsTaken(const ActingFlowWords& f) {
  std::vector<const char*> taken = f.options;
  taken.insert(taken.end(), std::begin(kEveryActingFlowTakes), std::end(kEveryActingFlowTakes));
  return taken;
}

}  // namespace

std::string closestActingVerb(std::string_view domain, std::string_view word) {
  const std::string lead = "kez " + std::string(domain) + " ";
  const std::string folded = textutil::replaceAll(textutil::toLowerASCII(word), "_", "-");
  std::string best;
  std::size_t nearest = 0;
  for (const ActingFlowWords& f : kActingFlows) {
    const std::string_view command = f.command;
    if (!textutil::hasPrefix(command, lead)) continue;
    const std::string_view verb = command.substr(lead.size());
    const std::size_t limit = verb.size() >= 18 ? 3 : verb.size() >= 8 ? 2 : 1;
    const std::size_t d = textutil::editDistance(folded, verb, limit);
    if (d <= limit && (best.empty() || d < nearest)) {
      best = verb;
      nearest = d;
    }
  }
  return best;
}

ActingOptions readActingOptions(const Invocation& call, ActingFlow flow) {
  const ActingFlowWords& f = rowOf(flow);
  return readActingOptions(call, f.command, wordsTaken(f), f.words, f.hidesWords);
}

void keepOnlyTakenWords(Result& r, const Invocation& call, ActingFlow flow) {
  const ActingFlowWords& f = rowOf(flow);
  const std::vector<const char*> taken = wordsTaken(f);
  Flags kept;
  for (const GivenFlag& given : call.given)
    for (const char* own : taken) {
      if (!sameOptionName(given.name, own)) continue;
      // A switch that took the next word from the grammar is given; the word is not its value.
      if (given.valueIsNextWord && isBareBooleanFlag(own)) {
        kept[given.name] = "true";
      } else if (f.hidesWords && given.valueIsNextWord && mistypedOption(given.value) != nullptr) {
        kept[given.name] = "redacted";  // refused as an option mistyped, and never shown
      } else {
        kept[given.name] = given.value;
      }
    }
  r.GlobalFlags = copyFlags(kept);
  if (f.hidesWords && r.Positionals.size() > f.words) {
    r.Positionals.resize(f.words);
    r.Resource.clear();  // the word after the verb
  }
}

bool wantsJSON(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (a == "--json" || a == "--format=json" || a == "--output=json") return true;
  return false;
}

}  // namespace kezcli
