/*
 * Fills, tags and serialises the record a command answers with. baseResult sets the defaults and
 * passes the words and flags through hideSecretValues and copyFlags before they enter the record.
 * The tag functions then add Origins, which point at list items by index, so an item put in before
 * tagged ones has to go through insertItem or the tags would name the wrong text. toJSON writes
 * the finished record in a fixed field order.
 */
#include "internal/kezcli/result.h"

#include <algorithm>
#include <utility>

#include "internal/kezcli/args.h"
#include "internal/kezcli/bridge_url.h"
#include "internal/kezcli/catalog.h"
#include "internal/kezcli/judge.h"
#include "internal/kezcli/option_grammar.h"
#include "internal/textutil/textutil.h"
#include "internal/timeutil/timeutil.h"

namespace kezcli {

namespace {

// Options left out of the copied flags altogether, name and value, rather than shown as redacted.
const char* const kKeyOptions[] = {"signature-key", "local-signature-key"};

}  // namespace

Flags copyFlags(const Flags& flags) {
  Flags out;
  for (const auto& [name, value] : flags) {
    if (oneOf(kKeyOptions, name)) continue;
    if (!isPlainOptionName(name)) {
      // All such names share this one key, so two of them show as a single entry.
      out["redacted"] = "redacted";
      continue;
    }
    // A name kez knows has its grammar in the one table, whatever the route; a key's value never
    // shows. Any other value shown by its place (parseArgs) stays so; under a name kez does not
    // know, only what the grammar gives a bare option shows.
    const std::optional<ValueGrammar> grammar = grammarOf(name);
    // A place word under a known, non-hidden name skips this branch and is kept by the next one.
    // For a name without a grammar, "true" stays "true" while "abc" becomes "redacted".
    if (grammar && (grammar == ValueGrammar::Hidden || !isPlaceWord(value))) out[name] = shownOptionValue(name, value);
    else if (isPlaceWord(value) || value.empty() || value == "true") out[name] = value;
    else out[name] = "redacted";
  }
  return out;
}

void tagFrom(Result& r, std::string field, std::vector<std::string> from, std::size_t index, std::string key) {
  // No sources means no tag, so callers can pass an empty list for kez's own text.
  if (from.empty()) return;
  r.Origins.push_back({std::move(field), index, std::move(key), std::move(from)});
}

Words* listField(Result& r, std::string_view field) {
  return field == "blockers"        ? &r.Blockers
         : field == "warnings"      ? &r.Warnings
         : field == "next"          ? &r.Next
         : field == "evidence_refs" ? &r.EvidenceRefs
                                    : nullptr;
}

// Call it straight after appending the item: the index is taken from the list's current size, so a
// later append would receive the tag instead.
void tagLast(Result& r, std::string_view field, std::vector<std::string> from) {
  const Words* list = listField(r, field);
  if (list == nullptr || list->empty()) return;
  tagFrom(r, std::string(field), std::move(from), list->size() - 1);
}

void insertItem(Result& r, std::string_view field, std::size_t index, std::string text,
                std::vector<std::string> from) {
  Words* list = listField(r, field);
  if (list == nullptr) return;
  // With two items, an index of 9 becomes 2, which appends.
  index = std::min(index, list->size());
  list->insert(list->begin() + static_cast<std::ptrdiff_t>(index), std::move(text));
  // Existing tags move before the new one is added, or the new tag would be shifted too. Inserting
  // at 1 moves a tag on item 1 to 2, and the new text takes 1. The shift is needed even when the
  // new text has no sources.
  for (Origin& o : r.Origins)
    if (o.field == field && o.index >= index) o.index++;
  tagFrom(r, std::string(field), std::move(from), index);
}

void tagData(Result& r, const std::string& key, std::vector<std::string> from) {
  // Both forms are tagged because the text answer may show a different value for the key than the
  // JSON form does.
  tagFrom(r, "text", from, 0, key);
  tagFrom(r, "data", std::move(from), 0, key);
}

// "FALSE" does not ask for a dry run, but "0", "no" and an empty value do.
bool dryRunValueAsks(std::string_view value) { return !textutil::equalFold(value, "false"); }

bool sameOptionName(std::string_view written, std::string_view name) {
  // Only the written form is normalised, so "DRY_RUN" matches "dry-run", but a name passed with an
  // underscore can never match.
  return textutil::equalFold(textutil::replaceAll(written, "_", "-"), name);
}

bool asksForDryRun(const Flags& flags) {
  // Looks up this exact spelling only, so other spellings must have been mapped to it before the
  // call.
  const auto it = flags.find("dry-run");
  return it != flags.end() && dryRunValueAsks(it->second);
}

Result baseResult(const Words& positionals, const Flags& flags, bool dryRun) {
  Result r;
  r.Schema = "kez.cli.result.v1";
  r.CLIName = "kez";
  r.CompatibilityBackend = "tavrinctl";
  r.Status = "PLAN_ONLY";
  r.SafetyMode = "read-only/dry-run";
  r.ReadOnly = true;
  r.DryRun = dryRun;
  r.RequiresApproval = false;
  r.CanExecute = false;
  r.RecommendationOnly = true;
  r.HumanSovereignty = true;
  r.CommandFamilyCount = static_cast<std::int64_t>(catalogDomainCount());
  // Working copies, because hideSecretValues changes words and flags together and the parameters
  // are const. It has to run before copyFlags and before the words are stored.
  Words words = positionals;
  Flags given = flags;
  hideSecretValues(words, given);
  r.GlobalFlags = copyFlags(given);
  // Each word as given: one that fits not its slot, or stands beyond the route's slots, is
  // shown by its place (parseArgs), one in a domain of secrets as hideSecretValues made it.
  r.Positionals = std::move(words);
  r.Message = "Command cataloged. No runtime mutation performed.";
  r.EvidenceRefs = {"TAVRIN_ERA621_ERA640_KEZ_SOLVANE_CLI_AUTHORITY_CONTRACT.md",
                    "TAVRIN_ERA641_ERA680_KEZ_PLATFORM_COMMAND_PLANE_EXPANSION_CONTRACT.md"};
  r.CreatedUTC = timeutil::formatRFC3339UTC(timeutil::now());
  return r;
}

jsonx::Value toJSON(const Result& r) {
  jsonx::Value v = jsonx::Value::object();
  v.add("schema", r.Schema);
  v.add("cli_name", r.CLIName);
  v.add("compatibility_backend", r.CompatibilityBackend);
  v.add("status", r.Status);
  if (!r.Domain.empty()) v.add("domain", r.Domain);
  if (!r.Verb.empty()) v.add("verb", r.Verb);
  if (!r.Resource.empty()) v.add("resource", r.Resource);
  v.add("safety_mode", r.SafetyMode);
  v.add("read_only", r.ReadOnly);
  v.add("dry_run", r.DryRun);
  v.add("requires_approval", r.RequiresApproval);
  v.add("can_execute", r.CanExecute);
  v.add("recommendation_only", r.RecommendationOnly);
  v.add("human_sovereignty", r.HumanSovereignty);
  v.add("boundary_flags", r.Boundary.toJSON());
  v.add("command_family_count", static_cast<long long>(r.CommandFamilyCount));
  // Zero stands for "not set" in this count and the next, so the key is left out.
  if (r.GovernanceCommandFamilyCount != 0)
    v.add("governance_command_family_count", static_cast<long long>(r.GovernanceCommandFamilyCount));
  if (r.ModelProfileCount != 0) v.add("model_profile_count", static_cast<long long>(r.ModelProfileCount));
  if (!r.GlobalFlags.empty()) {
    jsonx::Value flags = jsonx::Value::map();
    for (const auto& [name, value] : r.GlobalFlags) flags.add(name, value);
    v.add("global_flags", std::move(flags));
  }
  if (!r.Positionals.empty()) v.add("positionals", jsonx::Value::strings(r.Positionals));
  v.add("message", r.Message);
  if (!r.Next.empty()) v.add("next", jsonx::Value::strings(r.Next));
  if (r.Data.isObject() && r.Data.size() > 0) {
    // Copied because the record is const and sorting the keys is a setting on the value itself.
    jsonx::Value data = r.Data;
    data.setSortedKeys(true);
    v.add("data", std::move(data));
  }
  v.add("warnings", jsonx::Value::strings(r.Warnings));
  v.add("blockers", jsonx::Value::strings(r.Blockers));
  v.add("evidence_refs", jsonx::Value::strings(r.EvidenceRefs));
  v.add("created_utc", r.CreatedUTC);
  return v;
}

std::string valueOr(std::initializer_list<std::string_view> values) {
  // Blank entries are skipped but the winner keeps its spaces: "  " followed by " a " gives " a ".
  for (std::string_view v : values)
    if (!textutil::trimSpace(v).empty()) return std::string(v);
  return "";
}

std::string flagValue(const Flags& flags, std::string_view name) {
  auto it = flags.find(std::string(name));
  return it == flags.end() ? std::string() : it->second;
}

std::string pathOption(const Flags& flags, std::string_view name) {
  std::string v(textutil::trimSpace(flagValue(flags, name)));
  // The match is exact, so a folder really named true has to be given as "./true".
  return v == "true" ? std::string() : v;
}

jsonx::Value copyData(const jsonx::Value& data) {
  if (data.isObject()) {
    jsonx::Value copy = data;
    copy.setSortedKeys(true);
    return copy;
  }
  // A null or other non-object payload yields a new empty map, so a caller can add keys without
  // testing first.
  return jsonx::Value::map();
}

// Status, SafetyMode and Message stay as they were; a caller that needs them changed sets them
// itself.
void markReadOnlyDryRun(Result& r) {
  r.ReadOnly = true;
  r.DryRun = true;
  r.RequiresApproval = false;
  r.CanExecute = false;
}

}  // namespace kezcli
