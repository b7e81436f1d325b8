// The Era20 server closeout: `status` (the operator program's overall answer),
// `era20 closeout-audit` (the same audit under its family name) and `era20 closeout-freeze`.
#include <string>

#include "cmd/tavrinctl/families.h"
#include "cmd/tavrinctl/verb_table.h"
#include "internal/era20closeout/era20closeout.h"
#include "internal/textutil/textutil.h"

namespace tavrinctl {

namespace {

OptionSpec rootOption() { return tavrinctl::rootOption(".", "evidence root"); }

// The audit's answer: the status, the open count and one line per requirement, its
// evidence path shown only when it has one.
Outcome audit(const Values& v) {
  const era20closeout::Report r = era20closeout::Audit(v.text("root"));
  Outcome o{r.toJSON()};
  o.text = "status: " + textutil::lineValue(r.audit.status) +
           "\nopen_requirements: " + std::to_string(r.audit.openRequirements) + "\n";
  for (const auto& q : r.audit.requirements) {
    o.text += "requirement: " + textutil::lineValue(q.name) + " status=" + textutil::lineValue(q.status);
    if (!q.evidence.empty()) o.text += " evidence=" + textutil::lineValue(q.evidence);
    o.text += "\n";
  }
  return o;
}

Outcome freeze(const Values& v) {
  era20closeout::Frozen f;
  if (platform::Error e = era20closeout::FreezeCloseout(v.text("root"), v.text("output"), f)) {
    Outcome o;
    o.failure = "era20 closeout freeze failed: " + e.text();
    return o;
  }
  jsonx::Value r = jsonx::Value::object();
  r.add("status", f.status);
  r.add("output_dir", f.outputDir);
  return {r};
}

// A title line before the audit's own text.
Call titled(const char* title) {
  return [title](const Values& v) {
    Outcome o = audit(v);
    o.text = std::string(title) + "\n" + o.text;
    return o;
  };
}

const VerbTable& era20Table() {
  static const VerbTable table{
      "era20",
      {},
      {
          {.name = "closeout-audit",
           .options = {rootOption(), switchOption("json", "emit JSON")},
           .readyWord = "PASS",
           .call = warnOfBareRoot(titled("Tavrin Era20 Closeout Audit"))},
          {.name = "closeout-freeze",
           .options = {rootOption(), textOption("output", "", "server closeout output directory")},
           .lines = {{"status"}, {"output_dir"}, {"warning: {}", "warnings"}},
           .call = warnOfBareRoot(warnOutsideDeployLogs(freeze)),
           .failsAs = "era20 closeout freeze"},
      }};
  return table;
}

}  // namespace

int runStatus(const Args& args, std::ostream& out, std::ostream& err) {
  // A verb reached by the first word alone: its option set is named after that word.
  static const VerbTable table{"",
                               {},
                               {{.name = "status",
                                 .options = {rootOption(), switchOption("json", "emit JSON")},
                                 .readyWord = "PASS",
                                 .call = warnOfBareRoot(titled("TavrinCTL Status"))}}};
  return runVerb(table, table.rows.front(), args, out, err);
}

std::shared_ptr<const Front> era20Front() {
  static const std::shared_ptr<const Front> front = frontOf(era20Table());
  return front;
}

}  // namespace tavrinctl
