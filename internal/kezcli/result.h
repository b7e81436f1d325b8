// The answer record of every kez command but the help text, and its defaults.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/governancecommand/boundary.h"
#include "internal/jsonx/value.h"

namespace kezcli {

using Words = std::vector<std::string>;
// Flag name to value, as the argument grammar read them; iterated in byte order.
using Flags = std::map<std::string, std::string>;

// The eleven boundary words, shared with the governance authority.
using BoundaryFlags = governancecommand::BoundaryFlags;

// Where a text the record carries came from, when it holds an operator's word: the field it sits
// in ("resource", "message", "next", "warnings", "blockers", "evidence_refs", "data" for a key of
// the data and all it holds, "text" for a line of the text answer), the item of a list field or
// the key, and the sources of the words it holds: an option under its name as the route reads it
// ("output", any of its other names and spellings too), a positional word by its place
// ("word-3"), or kSourcePaths. The printer shows the text only where every source's value shows
// as typed, and "redacted" whole where one does not (showBySource); a text is never rewritten
// by what it holds.
struct Origin {
  std::string field;
  std::size_t index = 0;
  std::string key;
  std::vector<std::string> from;
};

// The source of a text made from every path the command was given (a mend's note of a folder
// below any of them).
inline constexpr const char* kSourcePaths = "paths";

struct Result {
  std::string Schema;
  std::string CLIName;
  std::string CompatibilityBackend;
  std::string Status;
  std::string Domain;
  std::string Verb;
  std::string Resource;
  std::string SafetyMode;
  bool ReadOnly = false;
  bool DryRun = false;
  bool RequiresApproval = false;
  bool CanExecute = false;
  bool RecommendationOnly = false;
  bool HumanSovereignty = false;
  BoundaryFlags Boundary;
  std::int64_t CommandFamilyCount = 0;
  std::int64_t GovernanceCommandFamilyCount = 0;
  std::int64_t ModelProfileCount = 0;
  Flags GlobalFlags;
  Words Positionals;
  std::string Message;
  Words Next;
  // A string-keyed map (keys written sorted) or null when there is no payload.
  jsonx::Value Data;
  Words Warnings;
  Words Blockers;
  Words EvidenceRefs;
  std::string CreatedUTC;
  // Keys of Data that the text answer shows too, each on a "key: value" line of its own after
  // message:, in this order (not a field of the JSON form, which holds them in its data); a
  // list of texts shows them joined by ", ", and a key whose value is neither is left out.
  Words TextData;
  // The text answer's own form of a key of TextData, where it differs from the JSON form's (the
  // full path of a folder the JSON form names relative to the root). Not a field of the JSON form.
  std::map<std::string, std::string> TextValues;
  // The sources of the texts above that hold an operator's word (Origin). Not a field of the JSON form.
  std::vector<Origin> Origins;
};

// Tags a text of the record with the sources of the words it holds: a field ("resource",
// "message"), an item of a list field ("warnings", index), a key of the data or of TextValues
// ("data" or "text", key).
void tagFrom(Result& r, std::string field, std::vector<std::string> from, std::size_t index = 0, std::string key = "");
// Tags the last item of a list field ("blockers", "warnings", "next", "evidence_refs").
void tagLast(Result& r, std::string_view field, std::vector<std::string> from);
// The list field of that name ("blockers", "warnings", "next", "evidence_refs"), or null.
Words* listField(Result& r, std::string_view field);
// Inserts a text into a list field before the item at index (at its end where index is past
// it), tagged with the sources of the words it holds (none for kez's own): the tags of the items
// after it move with them, so that each still names its own item.
void insertItem(Result& r, std::string_view field, std::size_t index, std::string text,
                std::vector<std::string> from = {});
// Tags a key of the data, and the text answer's form of it.
void tagData(Result& r, const std::string& key, std::vector<std::string> from);

// The answer and the exit code of a whole command.
struct Answer {
  Result result;
  int code = 0;
  // One line for standard error beside the text block, which shows no data: where a command
  // that wrote wrote ("" for none; the JSON form carries it in the data).
  std::string note = "";
  // How the answer prints, for a verb that read it with its options (answersInJSON); without
  // it, the entry decides by wantsJSON.
  std::optional<bool> json = std::nullopt;
  // The sources of the words the note holds (as Origin's).
  std::vector<std::string> noteFrom = {};
};

// The default record of a command: status PLAN_ONLY, read-only/dry-run safety mode, the
// catalogue's domain count, copies of the words and flags as an answer shows them (copyFlags; a
// secret's value in a domain of secrets as "redacted": hideSecretValues) and the current time.
Result baseResult(const Words& positionals, const Flags& flags, bool dryRun);

// The flags as an answer shows them. A value shown by its place ("word-5": parseArgs shows so
// the value of an option kez does not know, and one that fits not its grammar) stays so. Any
// other value shows only under a name kez knows, whatever the route: an option the one table of
// grammars holds (grammarOf), as shownOptionValue gives it: whole where it fits its grammar
// (fitsGrammar), "redacted" where it does not or is a key's. Any other option shows its name
// with its value only where the grammar gave it to a bare option ("true", or none), else
// "redacted", and a name that is no plain name (isPlainOptionName) shows as "redacted" with its
// value. Signing keys given inline never appear in an answer.
Flags copyFlags(const Flags& flags);

// The JSON form: fields in order, empty optional fields left out, the always-written
// lists as [] when empty, map keys sorted.
jsonx::Value toJSON(const Result& r);

// The first text that is not blank after trimming, returned untrimmed; "" when none is.
std::string valueOr(std::initializer_list<std::string_view> values);

// Whether w is one of the words of a fixed table.
template <std::size_t N>
bool oneOf(const char* const (&words)[N], std::string_view w) {
  for (const char* x : words)
    if (w == x) return true;
  return false;
}

// The flag's value, or "" when it is absent.
std::string flagValue(const Flags& flags, std::string_view name);
// A path option's value trimmed; "" when it is blank or exactly "true" (given without a value).
std::string pathOption(const Flags& flags, std::string_view name);

// An empty string-keyed map for Data, or a copy of the map already there.
jsonx::Value copyData(const jsonx::Value& data);

// An acting flow (the controlled execution and rollback, the admission install) never runs as a
// dry run: given --dry-run it refuses with this blocker, writes nothing and names the way on.
inline constexpr const char* kDryRunActingBlocker = "dry_run_not_supported_for_acting_flow";
inline constexpr const char* kDryRunActingNext = "run again without --dry-run to act";
// Whether an acting flow's options (readActingOptions) ask for a dry run: the option dry-run
// given with any value but "false" in any letter case, "--dry-run=yes" too, which the grammar
// does not take for a dry run. Every acting flow decides by this alone.
bool asksForDryRun(const Flags& flags);
// Whether one value of the option dry-run asks for a dry run.
bool dryRunValueAsks(std::string_view value);
// Whether an option written as written is the option name, read one way: "_" as "-", letter
// case ignored.
bool sameOptionName(std::string_view written, std::string_view name);

// Marks the record as a read-only dry run that needs no approval and cannot execute.
void markReadOnlyDryRun(Result& r);

}  // namespace kezcli
