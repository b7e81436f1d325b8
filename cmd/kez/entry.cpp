#include "cmd/kez/entry.h"

#include <algorithm>
#include <functional>
#include <ostream>

#include "internal/evidencekit/approved_root.h"
#include "internal/evidencekit/journal.h"
#include "internal/evidencekit/output_dir.h"
#include "internal/evidencekit/seal_watch.h"
#include "internal/jsonx/value.h"
#include "internal/kezcli/args.h"
#include "internal/kezcli/evidence_files.h"
#include "internal/kezcli/judge.h"
#include "internal/kezcli/kezcli.h"
#include "internal/platform/paths.h"
#include "internal/platform/process.h"
#include "internal/textutil/textutil.h"

namespace kez {

namespace {

// The text block: the record's lines as the record holds them, as its JSON form does.
void writeText(const kezcli::Answer& answer, std::ostream& out) {
  const kezcli::Result& r = answer.result;
  std::string text = "KEZ Solvane CLI Authority\n";
  // Every value goes through lineValue: a word typed with a line break in it is shown
  // escaped and never starts a line of its own.
  text += "status: " + textutil::lineValue(r.Status) + "\n";
  if (!r.Domain.empty()) text += "domain: " + textutil::lineValue(r.Domain) + "\n";
  if (!r.Verb.empty()) text += "verb: " + textutil::lineValue(r.Verb) + "\n";
  text += "safety_mode: " + textutil::lineValue(r.SafetyMode) + "\n";
  text += std::string("can_execute: ") + (r.CanExecute ? "true" : "false") + "\n";
  text += std::string("requires_approval: ") + (r.RequiresApproval ? "true" : "false") + "\n";
  text += "message: " + textutil::lineValue(r.Message) + "\n";
  // The data a verb names for its text answer (where it wrote, the phrase it wants).
  for (const std::string& key : r.TextData) {
    if (const auto own = r.TextValues.find(key); own != r.TextValues.end()) {
      text += key + ": " + textutil::lineValue(own->second) + "\n";
      continue;
    }
    const jsonx::Value* v = r.Data.find(key);
    if (v && v->isString()) text += key + ": " + textutil::lineValue(v->asString()) + "\n";
    if (v && v->isArray()) {  // a list of texts, on one line
      std::string line;
      for (const jsonx::Value& item : v->items())
        if (item.isString()) line += (line.empty() ? "" : ", ") + textutil::lineValue(item.asString());
      text += key + ": " + line + "\n";
    }
  }
  // What the JSON form holds beside the message: its warnings, then its blockers as findings.
  for (const std::string& warning : r.Warnings) text += "warning: " + textutil::lineValue(warning) + "\n";
  for (const std::string& finding : r.Blockers) text += "finding: " + textutil::lineValue(finding) + "\n";
  out << text;
  out.flush();
}

// Whether text, a place the answer names, is folder (absolute) or lies below it, read as kez's
// flows name places: a full path as it is, any other below one of bases (the root given, where
// the bridge, console and first-run flows name their folders and files; the working folder). A
// base that lies in the folder itself would put every word of the answer there: below it, a text
// names the folder only as the base itself, or a step back to it.
bool namesPlaceIn(const std::string& text, const std::string& folder, const std::vector<std::string>& bases) {
  if (platform::isAbs(text)) return evidencekit::isSubpath(folder, platform::clean(text));
  for (const std::string& base : bases) {
    const std::string place = kezcli::absolutizeUnderRoot(base, text);
    if (!evidencekit::isSubpath(folder, place)) continue;
    if (!evidencekit::isSubpath(folder, base) || evidencekit::isSubpath(place, folder)) return true;
  }
  return false;
}

// An answer names only folders the run sealed: where one's path no longer leads to it (it, or a
// folder above it, was moved or renamed while the run worked), the answer says so, a finding
// each, names no place by that path (in its data at any depth, in the text answer's own forms,
// in its evidence references, in its note) and exits 1.
void sayMoved(kezcli::Answer& answer, const evidencekit::SealWatch& sealed, const std::vector<std::string>& args) {
  const std::vector<std::string> moved = sealed.movedPaths();
  if (moved.empty()) return;
  kezcli::Result& r = answer.result;
  std::vector<std::string> folders;
  for (const std::string& path : moved) {
    r.Blockers.push_back(std::string(evidencekit::kOutputMovedFinding) + evidencekit::sealedFolderMoved(path).text());
    kezcli::tagLast(r, "blockers", {kezcli::kSourcePaths});
    std::string folder;
    folders.push_back(platform::absPath(path, folder) ? platform::clean(path) : folder);
  }
  std::vector<std::string> bases = {kezcli::betaExpansionRoot(kezcli::parseArgs(args).flags)};
  if (std::string here; !platform::absPath(".", here)) bases.push_back(here);
  const auto names = [&](const std::string& text) {
    return !text.empty() && std::any_of(folders.begin(), folders.end(),
                                        [&](const std::string& f) { return namesPlaceIn(text, f, bases); });
  };
  const std::function<void(jsonx::Value&)> clear = [&](jsonx::Value& v) {
    if (v.isString() && names(v.asString())) v = "";
    if (v.isArray())
      for (jsonx::Value& item : v.items()) clear(item);
    if (v.isObject())
      for (jsonx::Member& m : v.members()) clear(m.value);
  };
  // A key the text answer shows in a form of its own goes from both forms where either names it.
  for (auto it = r.TextValues.begin(); it != r.TextValues.end();) {
    jsonx::Value* data = r.Data.isObject() ? r.Data.find(it->first) : nullptr;
    if (!names(it->second) && !(data && data->isString() && names(data->asString()))) {
      ++it;
      continue;
    }
    if (data) *data = "";
    it = r.TextValues.erase(it);
  }
  clear(r.Data);
  for (std::string& ref : r.EvidenceRefs)
    if (names(ref)) ref.clear();
  answer.note.clear();
  if (answer.code == 0) answer.code = 1;
}

}  // namespace

int printAnswer(const kezcli::Answer& given, bool json, std::ostream& out, std::ostream& err,
                const std::vector<std::string>& args) {
  // What the run mended of an interrupted run's act (the kit's journals) is said with its
  // warnings: a folder below one of the paths the command was given.
  kezcli::Answer answer = given;
  for (std::string& note : evidencekit::recoveredNotes()) {
    answer.result.Warnings.push_back(std::move(note));
    kezcli::tagLast(answer.result, "warnings", {kezcli::kSourcePaths});
  }
  // Every text built from an operator's word shows, or is hidden whole, with that word.
  kezcli::showBySource(answer, kezcli::parseArgs(args));
  if (!json) {
    writeText(answer, out);
    if (!answer.note.empty()) {
      err << answer.note << "\n";
      err.flush();
    }
    return answer.code;
  }
  std::string text;
  jsonx::EncodeOptions opts;
  opts.escapeHTML = true;
  opts.indent = "  ";
  opts.finalNewline = true;
  if (jsonx::Error e = jsonx::encode(kezcli::shownAnswerJSON(answer.result), opts, text)) {
    err << "kez json encode failed: " << e.text() << "\n";
    return 1;
  }
  if (platform::Error e = platform::writeStdout(out, text)) {
    err << "kez json encode failed: " << e.text() << "\n";
    return 1;
  }
  return answer.code;
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    out << kezcli::HelpText();
    out.flush();
    return 2;
  }
  if (args[0] == "help" || args[0] == "-h" || args[0] == "--help") {
    out << kezcli::HelpText();
    out.flush();
    return 0;
  }
  const evidencekit::SealWatch sealed;
  kezcli::Answer answer = kezcli::Run(args);
  sayMoved(answer, sealed, args);
  return printAnswer(answer, answer.json.value_or(kezcli::wantsJSON(args)), out, err, args);
}

}  // namespace kez
