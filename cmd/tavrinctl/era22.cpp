// The era22 family: its 22 verbs as rows, each with its option set ("era22 <verb>"), its
// call, its printed lines and its exit rule. Verbs whose operations are not built yet check
// their options and --now as the built ones do, then answer "not implemented yet".
#include <sstream>
#include <string>

#include "cmd/tavrinctl/families.h"
#include "cmd/tavrinctl/verb_table.h"
#include "internal/era22closeout/era22closeout.h"
#include "internal/era22objective/era22objective.h"
#include "internal/textutil/textutil.h"

namespace tavrinctl {

namespace {

// ---- options ----

OptionSpec root() { return textOption("root", ".", "evidence root"); }
OptionSpec output(const char* help = "output directory") { return textOption("output", "", help); }
OptionSpec finalDir() {
  return textOption("final-dir", "deploy-logs/era22-soak-aj-final-<timestamp>", "final soak evidence directory");
}
OptionSpec now() { return textOption("now", "", "override current time as RFC3339"); }
OptionSpec json() { return switchOption("json", "emit JSON"); }
OptionSpec dirs() { return repeatedOption("dir", "evidence directory containing SHA256SUMS.txt; repeatable"); }

// ---- outcomes ----

// A failure line of the verb's own, exit 1.
Outcome failed(const std::string& line, const platform::Error& e) {
  Outcome o;
  o.failure = line + " failed: " + e.text();
  return o;
}

// A --now that is not blank must be an RFC 3339 time; otherwise the verb ends with exit 2
// before anything is read.
bool checkNow(const Values& v, Outcome& refusal) {
  std::ostringstream err;
  timeutil::Time t;
  if (parseOptionalNow(v.text("now"), err, t)) return true;
  std::string line = err.str();
  if (!line.empty() && line.back() == '\n') line.pop_back();
  refusal.failure = line;
  refusal.failureCode = 2;
  return false;
}

// A verb whose operation is not built yet.
Call notYet(const char* verb, bool takesNow) {
  return [verb, takesNow](const Values& v) {
    Outcome o;
    if (takesNow && !checkNow(v, o)) return o;
    o.failure = std::string("era22 ") + verb + ": not implemented yet";
    return o;
  };
}

// ---- the closeout ----

Outcome closeoutAudit(const Values& v) {
  const era22closeout::Report r = era22closeout::Audit(v.text("root"));
  Outcome o{r.toJSON()};
  o.text = "Tavrin Era22 Closeout Audit\nstatus: " + r.audit.status +
           "\nopen_requirements: " + std::to_string(r.audit.openRequirements) + "\n";
  for (const auto& q : r.audit.requirements) {
    o.text += "requirement: " + q.name + " status=" + q.status;
    if (!q.evidence.empty()) o.text += " evidence=" + textutil::lineValue(q.evidence);
    if (!q.sha256Status.empty()) o.text += " sha256=" + q.sha256Status;
    o.text += "\n";
  }
  return o;
}

Outcome closeoutAuditFreeze(const Values& v) {
  era22closeout::FreezeResult f;
  if (platform::Error e = era22closeout::FreezeAudit(v.text("root"), v.text("output"), f))
    return failed("era22 closeout audit freeze", e);
  return {f.toJSON()};
}

Outcome closeoutFreeze(const Values& v) {
  era22closeout::FreezeResult f;
  if (platform::Error e = era22closeout::FreezeCloseout(v.text("root"), v.text("output"), f))
    return failed("era22 closeout freeze", e);
  return {f.toJSON()};
}

// ---- the objective audit ----

Outcome objectiveAudit(const Values& v) { return {era22objective::Audit(v.text("root")).toJSON()}; }

Outcome objectiveFreeze(const Values& v) {
  era22objective::FreezeResult f;
  if (platform::Error e = era22objective::Freeze(v.text("root"), v.text("output"), f))
    return failed("era22 objective freeze", e);
  return {f.toJSON()};
}

const VerbTable& era22Table() {
  static const VerbTable table{
      "era22",
      {},
      {
          {.name = "closeout-audit", .options = {root(), json()}, .readyWord = "PASS", .call = closeoutAudit},
          {.name = "closeout-audit-freeze",
           .options = {root(), output(), json()},
           .title = "Tavrin Era22 Closeout Audit Freeze",
           .lines = {{"status"}, {"output_dir"}, {"report: {report_path}"}, {"json: {json_path}"}, {"sha256sums"}},
           .call = closeoutAuditFreeze},
          {.name = "closeout-freeze",
           .options = {root(), output(), json()},
           .title = "Tavrin Era22 Closeout Freeze",
           .lines = {{"status"}, {"output_dir"}, {"report: {report_path}"}, {"sha256sums"}},
           .call = closeoutFreeze},
          {.name = "objective-audit",
           .options = {root(), json()},
           .title = "Tavrin Era22 Objective Audit",
           .lines = {{"status"}, {"open_requirements"}, {"requirement: {id} status={status}", "requirements"}},
           .readyWord = "PASS",
           .call = objectiveAudit},
          {.name = "objective-freeze",
           .options = {root(), output(), json()},
           .title = "Tavrin Era22 Objective Freeze",
           .lines = {{"status"}, {"output_dir"}, {"report: {report_path}"}, {"json: {json_path}"}, {"sha256sums"}},
           .call = objectiveFreeze},
          {.name = "soak-status", .options = {root(), now(), json()}, .call = notYet("soak-status", true)},
          {.name = "soak-status-freeze",
           .options = {root(), output(), now(), json()},
           .call = notYet("soak-status-freeze", true)},
          {.name = "soak-final-audit", .options = {root(), now(), json()}, .call = notYet("soak-final-audit", true)},
          {.name = "soak-final-audit-freeze",
           .options = {root(), output(), now(), json()},
           .call = notYet("soak-final-audit-freeze", true)},
          {.name = "soak-final-freeze",
           .options = {root(), output(), now(), json()},
           .call = notYet("soak-final-freeze", true)},
          {.name = "final-collection-plan",
           .options = {root(), finalDir(), now(), json()},
           .call = notYet("final-collection-plan", true)},
          {.name = "final-collection-freeze",
           .options = {root(), output(), finalDir(), now(), json()},
           .call = notYet("final-collection-freeze", true)},
          {.name = "final-sequence", .options = {root(), now(), json()}, .call = notYet("final-sequence", true)},
          {.name = "final-sequence-freeze",
           .options = {root(), output(), now(), json()},
           .call = notYet("final-sequence-freeze", true)},
          {.name = "post-soak-manifest",
           .options = {root(), finalDir(), now(), json()},
           .call = notYet("post-soak-manifest", true)},
          {.name = "post-soak-freeze",
           .options = {root(), output(), finalDir(), now(), json()},
           .call = notYet("post-soak-freeze", true)},
          {.name = "final-hash-audit", .options = {root(), json(), dirs()}, .call = notYet("final-hash-audit", false)},
          {.name = "final-hash-freeze",
           .options = {root(), output("output evidence directory"), now(), json(), dirs()},
           .call = notYet("final-hash-freeze", true)},
          {.name = "final-readiness-freeze",
           .options = {root(), output(), finalDir(), now(), json()},
           .call = notYet("final-readiness-freeze", true)},
          {.name = "flow", .options = {root(), json()}, .call = notYet("flow", false)},
          {.name = "ux-freeze", .options = {root(), output("UX gate output directory")}, .call = notYet("ux-freeze", false)},
          {.name = "ui-bundle",
           .options = {root(), output("local UI output directory")},
           .call = notYet("ui-bundle", false)},
      }};
  return table;
}

}  // namespace

std::shared_ptr<const Front> era22Front() {
  static const std::shared_ptr<const Front> front = frontOf(era22Table());
  return front;
}

}  // namespace tavrinctl
