#include "internal/kezcli/args.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <map>
#include <optional>

#include "internal/epfenforcementcert/signing.h"
#include "internal/evidencekit/known_words.h"
#include "internal/kezcli/catalog.h"
#include "internal/kezcli/judge.h"
#include "internal/kezcli/option_grammar.h"
#include "internal/textutil/textutil.h"

namespace kezcli {

bool isBareBooleanFlag(const std::string& name) {
  static const char* const kNames[] = {"json",  "yaml", "verbose", "quiet", "dry-run", "force",
                                       "yes",   "break-glass", "watch", "lock", "commit", "no-commit"};
  return oneOf(kNames, name);
}

Invocation parseArgs(const std::vector<std::string>& args) {
  Invocation p;
  std::size_t i = 0;
  // The place of the word each option's value was written in, the last given winning as in the
  // flags (0: an option given bare, which the grammar reads "true").
  std::map<std::string, std::size_t> valuePlaces;
  auto set = [&p, &i, &valuePlaces](std::string name, std::string value, const std::string& word,
                                    bool nextWord = false) {
    p.flags[name] = value;
    valuePlaces[name] = nextWord ? i + 2 : word.find('=') != std::string::npos ? i + 1 : 0;
    p.given.push_back({std::move(name), std::move(value), word, nextWord, p.positionals.size(), i + 1});
  };
  // The word after a bare "--name=" (no switch's), by its place among the arguments, and the name.
  std::map<std::size_t, std::string> afterBlank;
  for (; i < args.size(); ++i) {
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
      p.places.push_back(i + 1);
      continue;
    }
    std::string name = word.substr(2);
    if (auto eq = name.find('='); eq != std::string::npos) {
      if (eq + 1 == name.size() && !isBareBooleanFlag(name.substr(0, eq))) afterBlank[i + 1] = name.substr(0, eq);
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
  // As an answer shows the words: a word written after a bare "--name=" (a blank after the "=",
  // a slip in a script) is that option's value and shows as the option's value does, never as a
  // word of its own; the flows read the words as the grammar gave them.
  Flags shownFlags = p.flags;
  Words shownWords;
  std::vector<std::size_t> shownPlaces;
  std::vector<bool> shownByPlace;
  for (std::size_t w = 0; w < p.positionals.size(); ++w) {
    const auto owner = afterBlank.find(p.places[w] - 1);
    if (owner != afterBlank.end() && shownFlags[owner->second].empty()) {
      shownFlags[owner->second] = p.positionals[w];
      valuePlaces[owner->second] = p.places[w];
      p.blankValues.push_back(w);
      continue;
    }
    shownWords.push_back(p.positionals[w]);
    shownPlaces.push_back(p.places[w]);
    shownByPlace.push_back(p.byPlace(w));
  }
  // A value kez does not take shows by the place of the word it was written in ("word-5"), as
  // a word a route does not use: one under a name kez does not know (a name that is no plain
  // name shows by its own place too), and one that fits not its option's grammar (refused before
  // the route runs). A key is never shown, and an option given bare shows as the grammar read it.
  for (const GivenFlag& g : p.given) {
    const auto shown = shownFlags.find(g.name);
    if (shown == shownFlags.end()) continue;  // a name that is no plain name, already shown by its place
    const std::optional<ValueGrammar> grammar = isPlainOptionName(g.name) ? grammarOf(g.name) : std::nullopt;
    if (grammar == ValueGrammar::Hidden || (grammar && fitsGrammar(*grammar, shown->second))) continue;
    const std::size_t at = valuePlaces[g.name];
    std::string value = shown->second.empty() || at == 0 ? shown->second : placeWord(at);
    shownFlags.erase(shown);
    shownFlags[grammar || isPlainOptionName(g.name) ? g.name : placeWord(g.place)] = std::move(value);
  }
  p.stamped = baseResult(shownWords, shownFlags, p.dryRun);
  // Each word shows in its slot where it fits the slot's grammar, and by its place anywhere else.
  for (std::size_t w = 0; w < shownWords.size() && w < p.stamped.Positionals.size(); ++w)
    if (shownByPlace[w] || !fitsPositionalSlot(shownWords, w)) p.stamped.Positionals[w] = placeWord(shownPlaces[w]);
  return p;
}

bool Invocation::byPlace(std::size_t i) const {
  if (i >= positionals.size()) return false;
  if (isOptionWord(positionals[i])) return true;
  // The word right after an option's word is that option's value.
  return i > 0 && i < places.size() && places[i] != 0 && places[i] == places[i - 1] + 1 &&
         isOptionWord(positionals[i - 1]);
}

std::string Invocation::shownWord(std::size_t i, std::string_view fallback) const {
  if (byPlace(i) || (i < positionals.size() && !fitsPositionalSlot(positionals, i)))
    return placeWord(i < places.size() ? places[i] : 0);
  // A word written after a bare "--name=" is that option's value, shown among the flags.
  if (std::find(blankValues.begin(), blankValues.end(), i) != blankValues.end())
    return placeWord(i < places.size() ? places[i] : 0);
  return word(i, fallback);
}

bool isPlainOptionName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

bool isOptionWord(std::string_view word) {
  // A run of dashes, then anything but a dash.
  std::size_t at = 0;
  while (at < word.size()) {
    std::size_t len = 0;
    const char32_t r = textutil::decodeRune(word, at, len);
    if (r != '-' && !evidencekit::isDash(r)) break;
    at += len == 0 ? 1 : len;
  }
  if (at > 0) return at < word.size();
  // "/name" or "/name:...": the Windows form of an option.
  if (word.empty() || word[0] != '/') return false;
  const std::size_t colon = word.find(':');
  return isPlainOptionName(word.substr(1, colon == std::string_view::npos ? std::string_view::npos : colon - 1));
}

namespace {

// A catalogue domain takes three positional words: kez <domain> <verb> <resource>.
constexpr std::size_t kCatalogueSlots = 3;

// How many positional words each route other than the acting flows takes (theirs is
// kActingFlows), by its first word: its slots, the domain or top-level word, the verb and what
// they name, each a label or id (a word beyond them is no word the route uses). A first word
// with no row is a catalogue domain's, with three slots. Every option is judged by the one table
// of option grammars, whatever the route (firstOptionNotShown).
struct RouteSlots {
  const char* first;
  std::size_t words;
};

const RouteSlots kRouteSlots[] = {
    {"help", 2},    {"-h", 2},       {"version", 1},  {"login", 1},  {"logout", 1},      {"whoami", 1},
    {"info", 1},    {"status", 1},   {"doctor", 1},   {"config", 2}, {"profile", 2},     {"catalog", 2},
    {"get", 3},     {"explain", 3},  {"describe", 3}, {"diff", 1},   {"plan", 1},        {"apply", 1},
    {"delete", 1},  {"epf", 4},      {"governance", 5},
};

}  // namespace

std::size_t positionalSlots(const Words& words) {
  if (words.empty()) return kCatalogueSlots;
  for (const RouteSlots& row : kRouteSlots)
    if (words[0] == row.first) return row.words;
  return kCatalogueSlots;
}

bool fitsPositionalSlot(const Words& words, std::size_t i) {
  if (i >= words.size() || i >= positionalSlots(words)) return false;
  // The resource of a domain of secrets shows up to its mark (shownSecretResource).
  if (i == 2 && isSecretDomain(words[0])) return true;
  // Blanks around a name are no part of it (a quoted " vantel-bridge " names that bridge); any
  // other white space, a line break or a no-break space, is.
  std::string_view name = words[i];
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return fitsGrammar(ValueGrammar::Label, name);
}

std::string placeWord(std::size_t place) { return place == 0 ? "word" : "word-" + std::to_string(place); }

bool isPlaceWord(std::string_view word) {
  if (word == "word") return true;
  if (!textutil::hasPrefix(word, "word-") || word.size() == 5 || word[5] == '0') return false;
  return std::all_of(word.begin() + 5, word.end(), [](char c) { return c >= '0' && c <= '9'; });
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
  // A lone "-" too: no flow reads standard input or writes standard output by it.
  if (!word.empty() && word[0] == '-') return "begins as an option does and is not one it takes";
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

// The names of one option as a flow's table gives them ("manifest|target-manifest"), its first
// name first.
std::vector<std::string> namesOf(std::string_view option) { return textutil::split(option, "|"); }

// A word named by its place, never by its text: "word-5" in a finding (placeWord), "Word 5" in a
// message.
std::string placeText(std::size_t place) { return place == 0 ? "A word" : "Word " + std::to_string(place); }

// What an option of a flow is given, by the option's first name: for every flow (flow ""), or
// for one flow where it differs there.
struct OptionValue {
  const char* flow;
  const char* option;
  const char* value;
};
const OptionValue kOptionValues[] = {
    {"kez epf adapter-sign-target", "output", "the path of the signed manifest to write"},
    {"", "manifest", "the path of the manifest"},
    {"", "target-manifest", "the path of the target manifest"},
    {"", "adapter-manifest", "the path of the adapter manifest"},
    {"", "rollback", "the path of the rollback pack"},
    {"", "approval", "the flow's approval phrase (the README's table of approval phrases)"},
    {"", "root", "the approved root folder"},
    {"", "output", "the evidence folder"},
    {"", "evidence-dir", "the evidence folder"},
    {"", "install-root", "the install root folder"},
    {"", "home", "the home folder"},
    {"", "candidate", "the admission candidate's folder"},
    {"", "package", "the path of the package"},
    {"", "package-sha256", "the package's SHA-256 (64 hexadecimal digits)"},
    {"", "target-url", "the target's URL"},
    {"", "pilot-evidence", "the pilot's evidence folder"},
    {"", "key-file", "the path of the key file"},
    {"", "signature-key", "the key (a key file, --key-file, keeps it out of the shell's history)"},
    {"", "signature-key-id", "a label for the key"},
    {"", "format", "json or text"},
    {"", "reason", "the reason"},
    {"", "ticket", "the ticket"},
    {"", "trace-id", "the trace id"},
};

std::string optionValueOf(std::string_view flow, std::string_view first) {
  for (const OptionValue& v : kOptionValues)
    if (first == v.option && (*v.flow == '\0' || flow == v.flow)) return v.value;
  return "its value";
}

// The path options of the acting flows that name a folder; any other names a file (the signed
// output of the signing names a file, the evidence output of every other flow a folder).
const char* const kFolderOptions[] = {"output",       "evidence-output", "root",      "install-root",
                                      "evidence-dir", "home",            "candidate", "pilot-evidence"};

bool namesFolder(std::string_view flow, std::string_view own) {
  if (flow == "kez epf adapter-sign-target" && (own == "output" || own == "signed-output")) return false;
  return oneOf(kFolderOptions, own);
}

// Why an option's value cannot be shown in the answer (it fits not its option's grammar), naming
// what it holds and never the value, and what to give; "" for a value that shows, a blank one
// too, for an option the table holds no grammar for and for a key (never shown, never judged).
// (The pilot's target shows only as redactTargetText gives it, its user and query values hidden.)
std::string notShownWhy(std::string_view flow, std::string_view own, std::string_view value) {
  const std::optional<ValueGrammar> grammar = grammarOf(own);
  if (!grammar || grammar == ValueGrammar::Hidden || fitsGrammar(*grammar, value)) return "";
  if (grammar != ValueGrammar::Path) return notFitWhy(*grammar, value);
  return pathNotShownWhy(namesFolder(flow, own) ? PathNames::Folder : PathNames::File, value);
}

std::string notShownNext(std::string_view flow, std::string_view own) {
  if (const std::optional<ValueGrammar> grammar = grammarOf(own); grammar && grammar != ValueGrammar::Path)
    return "give " + grammarGive(*grammar) + " after --" + std::string(own);
  return "give a plain " + std::string(namesFolder(flow, own) ? "folder" : "file") + " name after --" +
         std::string(own);
}

}  // namespace

std::string pathNotShownWhy(PathNames names, std::string_view value) {
  if (fitsGrammar(ValueGrammar::Path, value)) return "";
  const std::string what = names == PathNames::Folder ? "folder" : "file";
  if (textutil::hasControlOrFormat(value))
    return "a " + what + " name holding a control or format character cannot be shown in the answer; give a plain " +
           what + " name";
  if (value.find('=') != std::string_view::npos || holdsSecretMark(value) || shownText(value) != value)
    return "a " + what + " name holding \"=\" or a secret's mark cannot be shown in the answer; give a plain " +
           what + " name";
  return "a " + what + " name holding one of \" ' ` < > { } $ | ; & * ? or a \":\" after no drive letter cannot be "
         "shown in the answer; give a plain " + what + " name";
}

ActingOptions readActingOptions(const Invocation& call, std::string_view flow, std::span<const char* const> taken,
                                std::size_t words) {
  ActingOptions out;
  out.json = answersInJSON(call);
  std::string list;
  for (const char* option : taken)
    for (const std::string& name : namesOf(option)) list += std::string(list.empty() ? "" : ", ") + "--" + name;
  auto refuse = [&](std::string blocker, const std::string& why) {
    out.blocker = std::move(blocker);
    out.message = why + ", so nothing was written; " + std::string(flow) + " takes " + list + ".";
    if (out.next.empty()) out.next = kOptionRefusedNext;
    out.flags.clear();
    out.words.clear();
    return out;
  };
  // No word the flow does not take is shown: a secret may have been typed in its place.
  const char* const notShown = " (not shown: it may be a secret)";
  out.words = call.positionals;
  std::vector<std::size_t> places = call.places;  // beside out.words, each word's place
  places.resize(out.words.size(), 0);
  std::size_t givenBack = 0;  // words a switch took from the grammar, put back in their places
  std::map<std::string, std::string, std::less<>> givenValues;  // the value each option was given first
  std::pair<std::string, std::string> noValue;  // the first option given no value of its own, and why
  std::string noValueNext;
  for (const GivenFlag& f : call.given) {
    const std::string spelt = f.word.substr(0, f.word.find('='));  // the option as written, no value
    if (textutil::hasControlOrFormat(spelt))
      return refuse("option_control_or_format_character:" + placeWord(f.place),
                    placeText(f.place) + " holds a control or format character" + notShown);
    std::string own, first;  // the name it was given under as the flow knows it, and the option's first
    for (const char* option : taken)
      for (const std::string& name : namesOf(option))
        if (sameOptionName(f.name, name)) {
          own = name;
          first = namesOf(option).front();
        }
    if (own.empty() && wantsJSON({f.word})) continue;  // only how the answer prints
    if (own.empty() && sameOptionName(f.name, "yaml"))  // spelt so, it is no secret
      return refuse("unknown_option:" + spelt, "Option " + textutil::quote(spelt) + " is not one it takes: " +
                                                   std::string(flow) + " answers in text or JSON (--json)");
    if (own.empty())
      return refuse("unknown_option:" + placeWord(f.place),
                    placeText(f.place) + " is an option it does not take" + notShown);
    std::string value = f.value;
    // An option that takes a value, written bare (at the end, or before another option: the
    // grammar reads it "true"), or given a word that begins as an option does after its "=",
    // is a value forgotten: refused, or it would act on a folder named "true" or "--json".
    // (Refused once every option is read: an option the flow does not take, such as a key
    // pasted after "--reason", is named first.)
    const bool written = f.word.find('=') != std::string::npos;
    if (!isBareBooleanFlag(own) && !written && !f.valueIsNextWord) {
      if (noValue.first.empty()) {
        const std::string give = optionValueOf(flow, first);
        noValue = {"option_value_missing:--" + own, "Option --" + own + " is given no value (give " + give + " after it)"};
        noValueNext = "give " + give + " after --" + own;
      }
      continue;
    }
    if (!isBareBooleanFlag(own) && written && mistypedOption(value) != nullptr) {
      if (noValue.first.empty())
        noValue = {"option_value_mistyped:--" + own, "Option --" + own + " is given a value after its \"=\" that "
                                                     "begins as an option does" + std::string(notShown)};
      continue;
    }
    if (f.valueIsNextWord && isBareBooleanFlag(own)) {
      // A switch spelt otherwise than the grammar's own spelling took the next word: that word
      // is one of its own, and the switch is given.
      const auto at = static_cast<std::ptrdiff_t>(f.wordsBefore + givenBack++);
      out.words.insert(out.words.begin() + at, f.value);
      places.insert(places.begin() + at, f.place == 0 ? 0 : f.place + 1);
      value = "true";
    } else if (f.valueIsNextWord && mistypedOption(f.value) != nullptr) {
      return refuse("option_value_mistyped:--" + own,
                    "Option --" + own + " is given a word that begins as an option does" + notShown);
    }
    // A blank value is no value: it falls to the option's other names or its default, and only
    // two values that are both not blank and differ are two values. A switch's value asks
    // either way.
    const bool blank = !isBareBooleanFlag(own) && textutil::trimSpace(value).empty();
    if (own == "format" && !blank && !isAnswerFormat(value))
      return refuse("unknown_format", "Option --format asks for a format it does not answer in" +
                                          std::string(notShown) + ": " + std::string(flow) +
                                          " answers in text or JSON (--format json or --json)");
    if (const auto given = givenValues.find(first); given != givenValues.end() && !blank &&
                                                      !sameMeaning(own, given->second, value)) {
      if (first == "dry-run")
        return refuse("dry_run_given_twice_with_different_values",
                      "Option --dry-run is given twice, once asking for a dry run and once not");
      // Neither value is shown: either may be one a secret was typed into.
      return refuse("option_given_twice_with_different_values:--" + first,
                    "Option --" + first + " is given twice with two different values");
    }
    if (blank) {
      out.flags.emplace(own, value);  // never over a value given under the same name
      continue;
    }
    givenValues.emplace(first, value);
    out.flags[own] = value;
  }
  if (!noValue.first.empty()) {
    out.next = noValueNext;
    return refuse(noValue.first, noValue.second);
  }
  for (std::size_t i = 0; i < out.words.size(); ++i)
    if (const char* why = mistypedOption(out.words[i]))
      return refuse("unknown_option:" + placeWord(places[i]), placeText(places[i]) + " " + why + notShown);
  if (out.words.size() > words)
    return refuse("unknown_word:" + placeWord(places[words]),
                  placeText(places[words]) + " is not one it takes" + notShown);
  // A path the answer could not show is refused before the flow acts: every path an answer
  // prints (where it wrote, what it read) is then one the operator can find and read.
  // A switch shows what it asks ("true" or "false"), whatever it was given; a key id is judged by
  // the signing's own grammar of a key's label, which refuses it before anything is signed.
  for (const auto& [own, value] : out.flags)
    if (const std::string why = isBareBooleanFlag(own) || own == "signature-key-id" ? "" : notShownWhy(flow, own, value);
        !why.empty()) {
      out.next = notShownNext(flow, own);
      return refuse(notShownBlocker("--" + own, why),
                    "Option --" + own + " is given a value the answer could not show (" + why + ")");
    }
  // So is a word the flow takes (the bridge it names) that fits not its slot.
  for (std::size_t i = 2; i < out.words.size(); ++i)
    if (!fitsPositionalSlot(out.words, i)) {
      const std::string why = notFitWhy(ValueGrammar::Label, out.words[i], "word");
      out.next = "give " + grammarGive(ValueGrammar::Label) + " as " + placeWord(places[i]);
      return refuse(notShownBlocker(placeWord(places[i]), why),
                    placeText(places[i]) + " could not be shown in the answer (" + why + ")");
    }
  return out;
}

namespace {

// Every word an acting flow takes: its positional words (the domain, the verb and, for the
// bridge flows, the bridge they name) and its options, the names of one option joined by "|"
// (as kez help lists them), then the words every acting flow takes to say why it runs and how
// it answers. A flow may be called by other verbs too (its aliases), each a verb of its own.
struct ActingFlowWords {
  ActingFlow flow;
  const char* command;
  std::size_t words;
  std::vector<const char*> options;
  std::vector<const char*> aliases = {};
};

const char* const kEveryActingFlowTakes[] = {"format", "reason", "ticket", "trace-id", "quiet", "verbose"};

const ActingFlowWords kActingFlows[] = {
    {ActingFlow::ControlledExecution,
     "kez epf controlled-execution",
     2,
     {"manifest|target-manifest", "approval|operator-phrase", "root", "output|evidence-output", "dry-run", "json"}},
    {ActingFlow::ControlledRollback,
     "kez epf controlled-rollback",
     2,
     {"rollback|rollback-pack|pack", "approval|operator-phrase", "root", "output|evidence-output", "dry-run", "json"}},
    {ActingFlow::AdmissionInstall,
     "kez bridge admission-install",
     3,
     {"approval|operator-phrase", "candidate", "package", "package-sha256", "install-root", "output", "root",
      "dry-run", "json"}},
    {ActingFlow::FirstRun, "kez first-run run", 2, {"dry-run", "evidence-dir", "install-root", "root", "home", "json"}},
    {ActingFlow::PrivateLabPilot,
     "kez bridge private-lab-pilot",
     3,
     {"approval|operator-phrase", "target-url", "output", "root", "dry-run", "json"}},
    {ActingFlow::AdmissionCandidate,
     "kez bridge admission-candidate",
     3,
     {"approval|operator-phrase", "pilot-evidence", "output", "root", "dry-run", "json"}},
    // A key inline and a key file are two options: the key inline wins, and the file is not read.
    {ActingFlow::SignTarget,
     "kez epf adapter-sign-target",
     2,
     {"target-manifest|manifest", "key-file|signature-key-file", "signature-key|local-signature-key",
      "signature-key-id", "output|signed-output", "json"},
     {"sign-target"}},
    {ActingFlow::AdapterCertify,
     "kez epf adapter-certify",
     2,
     {"root", "adapter-manifest|adapter", "target-manifest|manifest", "key-file|signature-key-file",
      "signature-key|local-signature-key", "approval|operator-phrase", "output|evidence-output", "json"},
     {"certify-adapter", "certified-adapter"}},
};

// The other spellings of an acting flow's verb that answer as it ("kez epf sign-target").
struct VerbAlias {
  const char* alias;
  const char* verb;
};
const VerbAlias kActingVerbAliases[] = {
    {"sign-target", "adapter-sign-target"},
    {"certify-adapter", "adapter-certify"},
    {"certified-adapter", "adapter-certify"},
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

// The value of one of a flow's options as its record shows it.
std::string shownValue(const GivenFlag& given, const std::string& own) {
  // A switch that took the next word from the grammar is given; the word is not its value.
  if (isBareBooleanFlag(own)) return !given.valueIsNextWord && !dryRunValueAsks(given.value) ? "false" : "true";
  // Refused, never shown: shown by the place of the word it was written in, as every route shows
  // a value it does not take.
  const std::string byPlace = placeWord(given.valueIsNextWord ? given.place + 1 : given.place);
  // A word that begins as an option does, after the option or its "=".
  if ((given.valueIsNextWord || given.word.find('=') != std::string::npos) && mistypedOption(given.value) != nullptr)
    return byPlace;
  if (textutil::trimSpace(given.value).empty()) return given.value;  // no value, nothing hidden
  if (own == "format" && !isAnswerFormat(given.value)) return byPlace;
  if (own == "signature-key-id" && !epfenforcementcert::isKeyLabel(given.value)) return byPlace;
  // A value that fits not its option's grammar (the flow refuses it); a key is never shown.
  if (const std::optional<ValueGrammar> grammar = grammarOf(own);
      grammar && grammar != ValueGrammar::Hidden && !fitsGrammar(*grammar, given.value))
    return byPlace;
  return given.value;
}

// The verbs of the acting flows of a domain, each flow's own verb before its aliases.
std::vector<std::string_view> actingVerbsOf(std::string_view domain) {
  const std::string lead = "kez " + std::string(domain) + " ";
  std::vector<std::string_view> verbs;
  for (const ActingFlowWords& f : kActingFlows) {
    const std::string_view command = f.command;
    if (!textutil::hasPrefix(command, lead)) continue;
    verbs.push_back(command.substr(lead.size()));
    verbs.insert(verbs.end(), f.aliases.begin(), f.aliases.end());
  }
  return verbs;
}

}  // namespace

std::string closestActingVerb(std::string_view domain, std::string_view word) {
  const std::string folded = textutil::replaceAll(textutil::toLowerASCII(word), "_", "-");
  std::string best;
  std::size_t nearest = 0;
  for (const std::string_view verb : actingVerbsOf(domain)) {
    const std::size_t limit = verb.size() >= 18 ? 3 : verb.size() >= 8 ? 2 : 1;
    const std::size_t d = textutil::editDistance(folded, verb, limit);
    if (d <= limit && (best.empty() || d < nearest)) {
      best = verb;
      nearest = d;
    }
  }
  return best;
}

std::string nearActingVerb(std::string_view domain, std::string_view verb) {
  for (const std::string_view own : actingVerbsOf(domain))
    if (verb == own) return "";
  return closestActingVerb(domain, verb);
}

void keepNoWordsNearActingVerb(Result& r, const Invocation& call, std::string_view near) {
  r.Warnings.push_back("unknown_verb_did_you_mean:" + std::string(near));
  // The domain and the verb as the router read them (a plain word near a verb); every other
  // word by its place.
  r.Positionals.resize(std::min<std::size_t>(r.Positionals.size(), 2));
  for (std::size_t i = 2; i < call.positionals.size(); ++i)
    r.Positionals.push_back(placeWord(i < call.places.size() ? call.places[i] : 0));
  r.Resource = r.Positionals.size() > 2 ? r.Positionals[2] : "";
}

ActingOptions readActingOptions(const Invocation& call, ActingFlow flow) {
  const ActingFlowWords& f = rowOf(flow);
  return readActingOptions(call, f.command, wordsTaken(f), f.words);
}

std::optional<ActingFlow> actingFlowOf(std::string_view domain, std::string_view verb) {
  std::string own(verb);
  for (const VerbAlias& a : kActingVerbAliases)
    if (domain == "epf" && verb == a.alias) own = a.verb;
  for (const ActingFlowWords& f : kActingFlows)
    if (std::string_view(f.command) == "kez " + std::string(domain) + " " + own) return f.flow;
  return std::nullopt;
}

std::string actingCommand(ActingFlow flow) { return rowOf(flow).command; }

bool actsUnderPhrase(ActingFlow flow) {
  for (const char* option : rowOf(flow).options)
    if (namesOf(option).front() == "approval") return true;
  return false;
}

bool asksForHelp(const Invocation& call) {
  for (const GivenFlag& f : call.given)
    if (f.word == "--help") return true;
  return std::find(call.positionals.begin(), call.positionals.end(), "-h") != call.positionals.end();
}

bool asksForHelpAsVerb(const Invocation& call) {
  if (call.positionals.size() >= 2 && call.positionals[1] == "-h") return true;
  for (const GivenFlag& f : call.given)
    if (f.word == "--help" && f.wordsBefore == 1) return true;
  return false;
}

void keepOnlyTakenWords(Result& r, const Invocation& call, ActingFlow flow) {
  const ActingFlowWords& f = rowOf(flow);
  const std::vector<const char*> taken = wordsTaken(f);
  Flags kept;
  for (const GivenFlag& given : call.given) {
    if (wantsJSON({given.word})) kept[given.name] = given.value;  // only how the answer prints ("json")
    for (const char* option : taken)
      for (const std::string& own : namesOf(option))
        if (sameOptionName(given.name, own) && (!kept.contains(given.name) || !textutil::trimSpace(given.value).empty()))
          kept[given.name] = shownValue(given, own);  // a blank value given again is no value
  }
  r.GlobalFlags = copyFlags(kept);
  if (r.Positionals.size() > f.words) {
    r.Positionals.resize(f.words);
    if (f.words <= 2) r.Resource.clear();  // the word after the verb
  }
}

std::string notShownBlocker(std::string_view source, std::string_view why) {
  return "option_value_not_shown:" + std::string(source) + ": " + std::string(why);
}

std::optional<NotShown> firstOptionNotShown(const Invocation& call) {
  // An option the table of grammars holds, under a plain name; a key (never shown) is hidden by
  // its name and never judged. Any other option is no value a route reads: it shows by its place
  // (parseArgs), as a word the route does not use.
  auto judge = [&](const GivenFlag& g, const std::string& value) -> std::optional<NotShown> {
    const std::optional<ValueGrammar> grammar = isPlainOptionName(g.name) ? grammarOf(g.name) : std::nullopt;
    if (!grammar || grammar == ValueGrammar::Hidden) return std::nullopt;
    const std::string own = textutil::replaceAll(textutil::toLowerASCII(g.name), "_", "-");
    const std::string why = notShownWhy("", own, value);
    if (why.empty()) return std::nullopt;
    return NotShown{"--" + own, why, notShownNext("", own),
                    "Option --" + own + " is given a value the answer could not show (" + why + ")"};
  };
  for (const GivenFlag& g : call.given)
    if (std::optional<NotShown> refused = judge(g, g.value)) return refused;
  // A word written after a bare "--name=" is that option's value.
  for (const std::size_t w : call.blankValues)
    for (const GivenFlag& g : call.given)
      if (w < call.places.size() && g.place + 1 == call.places[w] && g.value.empty())
        if (std::optional<NotShown> refused = judge(g, call.positionals[w])) return refused;
  return std::nullopt;
}

std::optional<NotShown> firstWordNotShown(const Invocation& call, std::size_t firstWord) {
  // Each word in one of the route's slots, but an option's word and the word after one (shown
  // by their places) and a word that is an option's value.
  const std::size_t slots = std::min(positionalSlots(call.positionals), call.positionals.size());
  for (std::size_t i = firstWord; i < slots; ++i) {
    if (call.byPlace(i) || fitsPositionalSlot(call.positionals, i)) continue;
    // A word written after a bare "--name=" is judged as that option's value where kez knows the
    // option (firstOptionNotShown); after any other, it is a word the route reads in its slot.
    if (std::find(call.blankValues.begin(), call.blankValues.end(), i) != call.blankValues.end() &&
        std::any_of(call.given.begin(), call.given.end(), [&](const GivenFlag& g) {
          return i < call.places.size() && g.place + 1 == call.places[i] && g.value.empty() &&
                 isPlainOptionName(g.name) && grammarOf(g.name);
        }))
      continue;
    const std::size_t place = i < call.places.size() ? call.places[i] : 0;
    const std::string why = notFitWhy(ValueGrammar::Label, call.positionals[i], "word");
    return NotShown{placeWord(place), why, "give " + grammarGive(ValueGrammar::Label) + " as " + placeWord(place),
                    placeText(place) + " could not be shown in the answer (" + why + ")"};
  }
  return std::nullopt;
}

std::vector<std::string> optionSpellings(std::string_view name) {
  std::vector<std::string> names{std::string(name)};
  auto add = [&names](const std::string& n) {
    if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
  };
  for (const ActingFlowWords& f : kActingFlows)
    for (const char* option : f.options) {
      const std::vector<std::string> spelt = namesOf(option);
      for (const std::string& n : spelt)
        if (sameOptionName(name, n))
          for (const std::string& other : spelt) add(other);
    }
  if (sameOptionName(name, "file") || sameOptionName(name, "f")) {
    add("file");
    add("f");
  }
  return names;
}

bool wantsJSON(const std::vector<std::string>& args) {
  for (const auto& a : args)
    if (a == "--json" || a == "--format=json" || a == "--output=json") return true;
  return false;
}

}  // namespace kezcli
