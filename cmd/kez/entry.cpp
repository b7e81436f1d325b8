#include "cmd/kez/entry.h"

#include <algorithm>
#include <ostream>

#include "internal/evidencekit/journal.h"
#include "internal/evidencekit/output_dir.h"
#include "internal/evidencekit/seal_watch.h"
#include "internal/jsonx/value.h"
#include "internal/kezcli/args.h"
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

// Whether two texts name one place, read as the system reads them.
bool samePlace(const std::string& a, const std::string& b) {
  std::string x, y;
  if (platform::absPath(a, x)) x = platform::clean(a);
  if (platform::absPath(b, y)) y = platform::clean(b);
  return x == y;
}

// An answer names only folders the run sealed: where one's path no longer leads to it (it, or a
// folder above it, was moved or renamed while the run worked), the answer says so, a finding
// each, names no folder by that path (a folder of its data, its note) and exits 1.
void sayMoved(kezcli::Answer& answer, const evidencekit::SealWatch& sealed) {
  const std::vector<std::string> moved = sealed.movedPaths();
  if (moved.empty()) return;
  kezcli::Result& r = answer.result;
  for (const std::string& path : moved) {
    r.Blockers.push_back(std::string(evidencekit::kOutputMovedFinding) + evidencekit::sealedFolderMoved(path).text());
    kezcli::tagLast(r, "blockers", {kezcli::kSourcePaths});
  }
  if (r.Data.isObject()) {
    const jsonx::Value data = r.Data;
    for (const jsonx::Member& m : data.members()) {
      if (!m.value.isString() || m.value.asString().empty()) continue;
      if (std::none_of(moved.begin(), moved.end(),
                       [&](const std::string& path) { return samePlace(m.value.asString(), path); }))
        continue;
      r.Data.set(m.key, "");
      r.TextValues.erase(m.key);
    }
  }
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
  sayMoved(answer, sealed);
  return printAnswer(answer, answer.json.value_or(kezcli::wantsJSON(args)), out, err, args);
}

}  // namespace kez
