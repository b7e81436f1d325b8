// The precontrol command: the pre-control certification of eras 121 to 125 frozen into an
// evidence directory.
#include "cmd/tavrinctl/families.h"
#include "cmd/tavrinctl/verb_table.h"
#include "internal/precontrolcert/precontrolcert.h"

namespace tavrinctl {

namespace {

// Both paths go to the writer exactly as typed. On an error the result stays empty and only the
// error is returned, so a bundle filled halfway is never printed as if it were an answer. On
// success the bundle's JSON is the whole answer, and the row's placeholders such as {report_path}
// depend on its key names: renaming a key there means changing the line here.
Outcome certifyFreeze(const Values& v) {
  precontrolcert::EvidenceBundle bundle;
  if (platform::Error e =
          precontrolcert::WriteCertificationEvidence(v.text("root"), v.text("output"), timeutil::Time{}, bundle))
    return {{}, e};
  return {bundle.toJSON()};
}

const VerbTable& precontrolTable() {
  // Built on the first call and kept until the program ends, which is what makes returning a
  // reference to it valid.
  static const VerbTable table{
      "precontrol",
      {},
      {
          {.name = "certify-freeze",
           .options = {rootOption(".", "evidence root"), textOption("output", "", "output evidence directory"),
                       switchOption("json", "emit JSON")},
           .title = "Tavrin Pre-Control Certification Freeze",
           .lines = {{"status: {status}"},
                     {"output_dir: {output_dir}"},
                     {"report: {report_path}"},
                     {"certification: {certification_path}"},
                     {"era125_plan: {fleet_scale_plan_path}"},
                     {"era125_preflight: {preflight_checklist_path}"},
                     {"era125_status: {era125_status}"},
                     {"sha256sums: {sha256sums}"}},
           .readyWord = "PASS",
           .call = certifyFreeze},
      }};
  return table;
}

}  // namespace

std::shared_ptr<const Front> precontrolFront() {
  // Made once and then shared, so repeated calls hand out the same Front.
  static const std::shared_ptr<const Front> front = frontOf(precontrolTable());
  return front;
}

}  // namespace tavrinctl
