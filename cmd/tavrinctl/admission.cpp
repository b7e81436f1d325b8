// The admission command: the read-only admission simulation of era 99 frozen into an evidence
// directory.
#include "cmd/tavrinctl/families.h"
#include "cmd/tavrinctl/verb_table.h"
#include "internal/discoveryadmission/discoveryadmission.h"

namespace tavrinctl {

namespace {

namespace da = discoveryadmission;

// Reads the scope before anything is written, so a scope that fails to load returns its error with
// an empty result and the evidence step never starts.
Outcome simulate(const Values& v) {
  da::ScopePackage scope;
  if (platform::Error e = da::ReadScopeFile(v.text("scope"), scope)) return {{}, e};
  da::EvidenceBundle bundle;
  // The time passed is a zero Time, not the current clock.
  if (platform::Error e = da::WriteAdmissionEvidence(v.text("output"), timeutil::Time{}, scope, bundle))
    return {{}, e};
  return {bundle.toJSON()};
}

// simulate sets no text of its own; the title and lines here describe the text answer, with braces
// naming fields such as status, so a field renamed in the bundle's JSON must be renamed here too.
const VerbTable& admissionTable() {
  static const VerbTable table{
      "admission",
      {},
      {
          {.name = "simulate",
           .options = {textOption("scope", "", "authorized discovery scope JSON"),
                       textOption("output", "", "output evidence directory"), switchOption("json", "emit JSON")},
           .title = "Tavrin Admission Simulation",
           .lines = {{"status: {status}"},
                     {"output_dir: {output_dir}"},
                     {"report: {report_path}"},
                     {"json: {json_path}"},
                     {"registry: {registry_path}"},
                     {"journal: {journal_path}"},
                     {"sha256sums: {sha256sums}"}},
           .readyWord = "PASS",
           .call = simulate},
      }};
  return table;
}

}  // namespace

std::shared_ptr<const Front> admissionFront() {
  // Built on the first call; later calls share the same immutable front.
  static const std::shared_ptr<const Front> front = frontOf(admissionTable());
  return front;
}

}  // namespace tavrinctl
