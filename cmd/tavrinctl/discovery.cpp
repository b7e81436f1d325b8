// The discovery command: the authorized scope of era 97 frozen into an evidence directory.
#include "cmd/tavrinctl/families.h"
#include "cmd/tavrinctl/verb_table.h"
#include "internal/discoveryadmission/discoveryadmission.h"

namespace tavrinctl {

namespace {

namespace da = discoveryadmission;

Outcome scopeFreeze(const Values& v) {
  da::ScopePackage scope;
  // The scope is read in full before anything is written: if the input cannot be read, the call
  // ends here and the output directory is not touched by this verb.
  if (platform::Error e = da::ReadScopeFile(v.text("input"), scope)) return {{}, e};
  da::EvidenceBundle bundle;
  // The bundle is filled by the writer and is turned into JSON only when the writer reports no
  // error.
  if (platform::Error e = da::WriteScopeEvidence(v.text("output"), timeutil::Time{}, scope, bundle)) return {{}, e};
  return {bundle.toJSON()};
}

// The printed lines take their values from the bundle's JSON, inventory_path included, so those
// keys and these rows change together.
const VerbTable& discoveryTable() {
  static const VerbTable table{
      "discovery",
      {},
      {
          {.name = "scope-freeze",
           .options = {textOption("input", "", "authorized discovery scope JSON"),
                       textOption("output", "", "output evidence directory"), switchOption("json", "emit JSON")},
           .title = "Tavrin Authorized Discovery Scope Freeze",
           .lines = {{"status: {status}"},
                     {"output_dir: {output_dir}"},
                     {"report: {report_path}"},
                     {"json: {json_path}"},
                     {"inventory: {inventory_path}"},
                     {"sha256sums: {sha256sums}"}},
           .readyWord = "PASS",
           .call = scopeFreeze},
      }};
  return table;
}

}  // namespace

std::shared_ptr<const Front> discoveryFront() {
  // Made once; later callers share the same front.
  static const std::shared_ptr<const Front> front = frontOf(discoveryTable());
  return front;
}

}  // namespace tavrinctl
