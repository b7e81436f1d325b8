// The rollup family: `rollup audit` (exits by the open gap count) and `rollup freeze`
// (exits 0 only for "PASS", the directory written either way).
#include <string>

#include "cmd/tavrinctl/families.h"
#include "cmd/tavrinctl/verb_table.h"
#include "internal/rollupaudit/rollupaudit.h"
#include "internal/textutil/textutil.h"

namespace tavrinctl {

namespace {

OptionSpec root() { return rootOption(".", "workspace root"); }
OptionSpec json() { return switchOption("json", "emit JSON"); }

// An audit that fails returns at once with only the error set. Otherwise the JSON carries the
// result, while the text is put together here because the number of gap lines varies.
Outcome audit(const Values& v) {
  Outcome o;
  rollupaudit::AuditResult r;
  // The assignment inside the condition is intended: it keeps the error in the Outcome and tests
  // it in one step, hence the double parentheses.
  if ((o.error = rollupaudit::Audit(v.text("root"), r))) return o;
  o.result = r.toJSON();
  o.text = "Tavrin Rollup Completion Audit\nstatus: " + r.status + "\nera_count: " + std::to_string(r.eraCount) +
           "\nopen_gap_count: " + std::to_string(r.openGapCount) + "\nnode_d_ip_status: " + r.nodeDIPStatus + "\n";
  // Closed gaps are skipped, so with three gaps of which one is open the text has a single
  // open_gap line.
  for (const auto& g : r.gaps)
    if (g.open)
      o.text += "open_gap: " + textutil::lineValue(g.id) + " status=" + textutil::lineValue(g.status) +
                " closure=" + textutil::lineValue(g.requiredClosure) + "\n";
  // The exit follows the count and not the status word, which is why the row names no ready word:
  // 0 open gaps is accepted, 1 or more is refused.
  o.refused = r.openGapCount != 0;
  return o;
}

// Sets no refusal itself; the row's ready word judges the status in the JSON.
Outcome freeze(const Values& v) {
  Outcome o;
  rollupaudit::FreezeResult f;
  if ((o.error = rollupaudit::Freeze(v.text("root"), v.text("output"), f))) return o;
  o.result = f.toJSON();
  return o;
}

const VerbTable& rollupTable() {
  static const VerbTable table{
      "rollup",
      {},
      {
          {.name = "audit", .options = {root(), json()}, .call = audit},
          {.name = "freeze",
           .options = {root(), textOption("output", "", "output evidence directory"), json()},
           .title = "Tavrin Rollup Completion Freeze",
           .lines = {{"status"},
                     {"output_dir"},
                     {"report: {report_path}"},
                     {"json: {json_path}"},
                     {"gaps_tsv: {gaps_tsv_path}"},
                     {"sha256sums"}},
           .readyWord = "PASS",
           .call = freeze},
      }};
  return table;
}

}  // namespace

std::shared_ptr<const Front> rollupFront() {
  // Built once and shared by later calls.
  static const std::shared_ptr<const Front> front = frontOf(rollupTable());
  return front;
}

}  // namespace tavrinctl
