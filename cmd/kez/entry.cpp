#include "cmd/kez/entry.h"

#include <ostream>

#include "internal/evidencekit/journal.h"
#include "internal/jsonx/value.h"
#include "internal/kezcli/args.h"
#include "internal/kezcli/judge.h"
#include "internal/kezcli/kezcli.h"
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
  const kezcli::Answer answer = kezcli::Run(args);
  return printAnswer(answer, answer.json.value_or(kezcli::wantsJSON(args)), out, err, args);
}

}  // namespace kez
