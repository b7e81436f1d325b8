// The argument grammar of kez and the invocation record it reads.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kezcli/result.h"

namespace kezcli {

// One flag as it was written: its name and value as the grammar read them, the word that
// named it ("-f", "--name" or "--name=value"), whether the value is the word after it, how
// many positional words came before it, and the place of the word that named it among the
// words (the first word after the program's name is 1; 0 where it is not known).
struct GivenFlag {
  std::string name, value, word;
  bool valueIsNextWord = false;
  std::size_t wordsBefore = 0;
  std::size_t place = 0;
};

// One command as the grammar read it, with its default record stamped once. Every part of
// kez that answers a command reads it from here.
struct Invocation {
  Words positionals;
  Flags flags;
  std::vector<GivenFlag> given;  // every flag in the order written, repeats included
  std::vector<std::size_t> places;  // the place of each positional word among the words, as GivenFlag's
  std::vector<std::size_t> blankValues;  // the positional words written after a bare "--name=", by index
  bool json = false;    // the flag json holds exactly "true"
  bool dryRun = false;  // the flag dry-run holds exactly "true"
  Result stamped;       // baseResult of the above, made when the words were read

  // The positional at i, or the fallback when there are not that many.
  std::string word(std::size_t i, std::string_view fallback = "") const {
    return i < positionals.size() ? positionals[i] : std::string(fallback);
  }
  // The flag's value, or "" when it is absent.
  std::string flag(std::string_view name) const { return flagValue(flags, name); }
  // Whether the positional at i shows only by its place: an option's word (isOptionWord), or
  // the word written right after one, which is that option's value whatever the option names.
  bool byPlace(std::size_t i) const;
  // The positional at i as an answer may name it: one that shows by its place (byPlace, or a
  // word beyond the route's slots or not fitting its slot: fitsPositionalSlot), and a word
  // written after a bare "--name=" (an option's value, shown among the flags), as "word-3"; any
  // other as word(i, fallback) gives it.
  std::string shownWord(std::size_t i, std::string_view fallback = "") const;
};

// Never fails: every word list has a reading. The record is stamped as an answer shows the
// words: a word written after a bare "--name=" (nothing after its "=", no switch) shows as that
// option's value, never as a word of its own (the flows read it as a word, and the acting flows
// refuse it by its place); every positional word that is an option's word (isOptionWord), and the
// word written right after one (that option's value), shows by its place. Among the flags, the
// value of an option kez does not know (no grammar: grammarOf), and one that fits not its
// option's grammar, shows by the place of the word it was written in ("--name=value",
// "--name value", "--name= value"), the option by its name (a name that is no plain name by its
// place too); a key is never shown, and an option given bare shows as the grammar read it.
Invocation parseArgs(const std::vector<std::string>& args);

// The dash rule: a word that begins with a dash, one or more of them (a hyphen, or another dash:
// beginsWithOtherDash), followed by anything but dashes, or with "/" followed by a plain name,
// alone or before a ":" (the Windows forms "/password" and "/password:hunter2"), is an option's
// word, however the grammar read
// it: no answer shows it as a domain, a verb, a resource or a positional word; it is named by
// its place among the words after the program's name ("word-3").
bool isOptionWord(std::string_view word);

// How many positional words the route the words name takes (its slots): the domain or top-level
// word, the verb and what they name, each a label or id. A catalogue domain takes three.
std::size_t positionalSlots(const Words& words);
// Whether the positional word at i shows as typed: it stands in one of the route's slots and
// fits the slot's grammar (the resource of a domain of secrets shows up to its mark). Any other
// word shows by its place ("word-4").
bool fitsPositionalSlot(const Words& words, std::size_t i);

// A word named by its place among the words after the program's name: "word-5" ("word" where
// the place is not known).
std::string placeWord(std::size_t place);
// Whether a value is such a name ("word", "word-5"), as parseArgs shows a value by its place.
bool isPlaceWord(std::string_view word);

// An option's name that may show: one or more ASCII letters, digits, "-" and "_". Any other
// name (one holding a ":", a "=", a blank, a tab or a mark) shows as "redacted" with its value.
bool isPlainOptionName(std::string_view name);

// What a path names: a folder or a file.
enum class PathNames { Folder, File };
// Why a path (an option's value, an environment variable's, a field of a file a flow acts on)
// cannot be shown in the answer: it fits not the path grammar. Names what it holds and what to
// give ("a folder name holding \"=\" or a secret's mark cannot be shown in the answer; give a
// plain folder name"), never the value; "" for a value that shows, a blank one too.
std::string pathNotShownWhy(PathNames names, std::string_view value);

// The one refusal of a value kez could not show, wherever it came from: an option ("--trace-id"),
// a word by its place ("word-3"), an environment variable or a field of a file the route acts
// on; why names what the value holds (never the value) and what to give:
// "option_value_not_shown:<source>: <why>".
std::string notShownBlocker(std::string_view source, std::string_view why);

// A value a route would show or use that it could not show: where it came from (as
// notShownBlocker names it), why, the next step, and the refusal's sentence.
struct NotShown {
  std::string source, why, next, message;
};

// The first option of the command whose value fits not its grammar, judged before any route runs
// (every route but an acting flow's, which reads its own words: readActingOptions): the value of
// every option given, whatever the route and whether it reads it or not, by the one table of
// option grammars (grammarOf), in the order written; a value written after a bare "--name=" is
// that option's. A key (never shown) is never judged, nor is an option the table does not hold,
// or one whose name is no plain name: no route reads it, and it shows by its place ("word-5",
// parseArgs). nullopt where every option fits.
std::optional<NotShown> firstOptionNotShown(const Invocation& call);
// The first positional word from firstWord on, in one of the route's slots (positionalSlots),
// that fits not its slot (fitsPositionalSlot), judged before the route runs. An option's word and
// the word after one show by their places and are not judged; nor is a word beyond the route's
// slots (it shows by its place), nor a word that is an option's value. nullopt where every one fits.
std::optional<NotShown> firstWordNotShown(const Invocation& call, std::size_t firstWord);

// Every name of the option of that name (its own first): the names one row of an acting flow's
// table joins by "|" ("output", "evidence-output", "signed-output"), and "file" with "f".
std::vector<std::string> optionSpellings(std::string_view name);

// Whether any argument is exactly "--json", "--format=json" or "--output=json".
bool wantsJSON(const std::vector<std::string>& args);

// The twelve flag names that never take the next word as their value.
bool isBareBooleanFlag(const std::string& name);

// The words of a flow that writes, signs or contacts something, read one way whatever their
// spelling: a name is the flow's option when it equals one with "_" read as "-" and letter case
// ignored, so that two spellings are one option. An option may have more names than one
// ("manifest|target-manifest", its first name first): one option under any of its names is one
// option. A switch (dry-run, json) is known by that folded name too and never takes the word
// after it, which is then a word of its own. The flow takes its first `words` positional words
// (the domain, the verb and what it names) and no other. Refused before the flow reads or
// writes anything: a name the flow does not take, a name holding a control or format
// character, a positional word beyond those the flow takes, a word that begins with a hyphen
// where the flow takes a word (an option written with one hyphen) or with another dash
// (beginsWithOtherDash: an option as a word processor writes it), the same for a word taken as an
// option's value or written after its "=", an option that takes a value written bare (at the
// end or before another option, where the grammar reads it "true": "option_value_missing:--output",
// naming what to give it), and one option given twice with two values. Any of these words may be a
// secret typed in the wrong place (a key pasted as a word begins as an option does), so the
// refusal never shows it: it names the word by its place ("unknown_option:word-5", "Word 5"),
// and an option's value that begins as an option does by the option's name. The words that ask
// for JSON (wantsJSON) are taken by every flow. The switch yaml is refused, saying that the flow
// answers in text or JSON, and so is a format other than "json" or "text" in any letter case,
// named by the option alone. Two values of one option are compared by what they ask: a
// switch's (a dry run asked for and refused, say), --format's in any letter case, any other's as
// written; the same value twice is taken, and two are refused naming the option by its first
// name.
struct ActingOptions {
  Flags flags;          // under the flow's own names
  Words words;          // the positional words, each in its place
  std::string blocker;  // empty when the options are the flow's
  std::string message;  // the refusal: what was refused and the options the flow takes
  std::string next;     // the refusal's next step (kOptionRefusedNext, or what to give an option)
  bool json = false;    // how the answer prints, as answersInJSON reads it (refused or not)
  bool refused() const { return !blocker.empty(); }
};
// The flows that write, change, sign or contact something, each reading its words by the one
// table of the words they take (args.cpp). Every one of them takes, beside its own options, --format
// (json or text), --reason, --ticket, --trace-id, --quiet and --verbose; the answer shows them
// among its flags, as every verb's does.
enum class ActingFlow {
  ControlledExecution,
  ControlledRollback,
  AdmissionInstall,
  FirstRun,
  PrivateLabPilot,
  AdmissionCandidate,
  // The signing verbs: they act on nothing outside their output, but read a key.
  SignTarget,
  AdapterCertify
};
ActingOptions readActingOptions(const Invocation& call, ActingFlow flow);

// The acting or signing flow a route names by its domain and its verb or one of the verb's
// aliases ("kez epf sign-target"), if any.
std::optional<ActingFlow> actingFlowOf(std::string_view domain, std::string_view verb);
// The command of an acting or signing flow, as kez help lists it ("kez epf controlled-execution").
std::string actingCommand(ActingFlow flow);
// Whether an acting flow acts under an approval phrase (the README's table lists them).
bool actsUnderPhrase(ActingFlow flow);
// Whether the words ask for help: "--help" written as an option of its own (whatever the grammar
// gave it), or "-h" as a word of its own.
bool asksForHelp(const Invocation& call);
// Whether they ask for help in place of the verb: "-h" as the second word, or "--help" written
// right after the domain.
bool asksForHelpAsVerb(const Invocation& call);
// The same for a flow given here: flow names the command in the message ("kez epf
// controlled-execution"); taken lists its options, without hyphens, the names of one option
// joined by "|"; words is how many positional words it takes.
ActingOptions readActingOptions(const Invocation& call, std::string_view flow, std::span<const char* const> taken,
                                std::size_t words);

// The verb of an acting flow of the domain ("epf" for "kez epf controlled-execution"), or one
// of its aliases ("sign-target"), that a word not itself a verb was most likely meant as: the
// one nearest to it, compared in lower case with "_" as "-", when at most one change (two for a
// verb of 8 letters or more, three for one of 18 or more) turns one into the other; "" when
// none is that near.
std::string closestActingVerb(std::string_view domain, std::string_view word);

// closestActingVerb for a route's verb that is none of the domain's acting verbs as written
// ("sign_target" and "Sign-Target" are near "sign-target"); "" for such a verb itself.
std::string nearActingVerb(std::string_view domain, std::string_view verb);

// The record of a verb near an acting flow's (near, as nearActingVerb gives it) uses none of the
// words it was given: the warning "unknown_verb_did_you_mean:<near>", and among its positional
// words the domain, the verb and every other word by its place ("word-3"). Its options show as
// every route's do, each judged before it runs (firstOptionNotShown).
void keepNoWordsNearActingVerb(Result& r, const Invocation& call, std::string_view near);

// The record of an acting flow, refused or not, shows only what the flow takes: among its flags
// the options the flow takes (an unknown option's value may be anything, a key too), a switch's
// value as what it asks ("true" or "false"), a format other than the two it answers in, a value
// refused as an option mistyped and a key id that is no label (isKeyLabel) as "redacted", and
// the words that ask for JSON (wantsJSON) as given; among its positional words only those the
// flow takes.
void keepOnlyTakenWords(Result& r, const Invocation& call, ActingFlow flow);

// Whether an acting flow answers in JSON: as the last of its switches that say so asks, read as
// its options are (json under any spelling of its name, given bare or with any value but
// "false"; format "json" in any letter case, any other format text), or, without one, when a
// word wantsJSON knows ("--output=json") stands among its words. The entry prints its answer so.
bool answersInJSON(const Invocation& call);

// Whether a word begins with a dash other than the hyphen-minus: U+2010 to U+2015, U+2212,
// U+FE58, U+FE63 or U+FF0D, as a word processor or another keyboard writes "-" or "--".
bool beginsWithOtherDash(std::string_view word);

// The next step a refused option names.
inline constexpr const char* kOptionRefusedNext = "run again with only the options the command takes";

}  // namespace kezcli
