// The runtime-package command: the standard manifest of a list of package files, the evidence
// bundle around one runtime binary, and the rebase of an existing bundle onto another node.
// Missing inputs are the builders' errors (exit 1); a malformed --file is a usage error (2).
#include <ostream>

#include "cmd/tavrinctl/families.h"
#include "cmd/tavrinctl/verb_table.h"
#include "internal/runtimepackage/bundle.h"
#include "internal/runtimepackage/rebase.h"
#include "internal/runtimepackage/runtimepackage.h"

namespace tavrinctl {

namespace rp = runtimepackage;

namespace {

// Lets the caller choose the exit code along with the message: 2 for a --file value that does not
// parse, 1 for a builder's error. The optional last argument becomes the failure note, which the
// two package-writing verbs use to pass on what the result holds in left.
Outcome failed(std::string line, int code, std::string left = {}) {
  Outcome o;
  o.failure = std::move(line);
  o.failureNote = std::move(left);
  o.failureCode = code;
  return o;
}

// Works in two stages so that the two kinds of failure stay apart: all --file values are parsed
// first, then the builder judges the whole set. With no --file at all the loop does nothing and
// the builder receives an empty list.
Outcome manifest(const Values& v) {
  std::vector<rp::PackageFile> files;
  for (const auto& value : v.repeated("file")) {
    rp::PackageFile f;
    // Splits one path:role value into the two fields. The first value that fails ends the verb, so
    // later ones are not looked at and the builder is not called.
    if (platform::Error e = rp::parsePackageFile(value, f.path, f.role)) return failed("parse package file: " + e.text(), 2);
    files.push_back(std::move(f));
  }
  rp::StandardManifest m;
  if (platform::Error e = rp::BuildStandardManifest(v.text("node-id"), v.text("runtime-sha"), files, m))
    return failed("runtime package manifest failed: " + e.text(), 1);
  return {m.toJSON()};
}

// The answer of a verb that wrote a package: its status word and where the package is.
Outcome written(const char* status, const rp::BundleResult& r) {
  // These keys are what the rows' lines look up by name. Note that archive_path is published as
  // archive, the name the lines use, so a key renamed here must be renamed in both rows.
  jsonx::Value result = jsonx::Value::object();
  result.add("status", status);
  result.add("node_id", r.node_id);
  result.add("output_dir", r.output_dir);
  result.add("archive", r.archive_path);
  result.add("binary_only", r.binary_only);
  result.add("source_allowed", r.source_allowed);
  return {result};
}

// All four inputs are text passed by position, so their order must match the builder's. The result
// is read even after a failure, because r.left goes into the failure note.
Outcome evidence(const Values& v) {
  rp::BundleResult r;
  if (platform::Error e =
          rp::CreateEvidenceBundle(v.text("node-id"), v.text("runtime-sha"), v.text("binary"), v.text("output"), r))
    return failed("runtime package evidence failed: " + e.text(), 1, r.left);
  return written("RUNTIME_PACKAGE_READY", r);
}

Outcome rebase(const Values& v) {
  rp::BundleResult r;
  if (platform::Error e = rp::RebaseExistingPackage(v.text("node-id"), v.text("runtime-sha"), v.text("source-package"),
                                                     v.text("output"), r))
    return failed("runtime package rebase failed: " + e.text(), 1, r.left);
  return written("RUNTIME_PACKAGE_REBASED", r);
}

// The evidence row's warnings line belongs with its warnOutsideDeployLogs() wrapper, since
// written() adds no such key of its own.
const VerbTable& runtimePackageTable() {
  static const VerbTable table{
      "runtime-package",
      {},
      {
          {.name = "manifest",
           .options = {switchOption("json", "emit JSON"), textOption("node-id", "", "target node ID"),
                       textOption("runtime-sha", "", "runtime SHA"),
                       repeatedOption("file", "package file in path:role form")},
           .title = "Tavrin Runtime Package Manifest",
           .lines = {{"manifest_version"},
                     {"node_id"},
                     {"binary_only"},
                     {"source_allowed"},
                     {"file: {path} role={role}", "files"}},
           .call = manifest},
          {.name = "evidence",
           .options = {textOption("node-id", "", "target node ID"), textOption("runtime-sha", "", "runtime SHA"),
                       textOption("binary", "", "runtime binary path"),
                       textOption("output", "", "output evidence directory")},
           .lines = {{"status"},
                     {"node_id"},
                     {"output_dir"},
                     {"archive"},
                     {"binary_only"},
                     {"source_allowed"},
                     {"warning: {}", "warnings"}},
           .call = warnOutsideDeployLogs(evidence)},
          {.name = "rebase",
           .options = {textOption("node-id", "", "target node ID"), textOption("runtime-sha", "", "runtime SHA"),
                       textOption("source-package", "", "source runtime package tar.gz"),
                       textOption("output", "", "output evidence directory")},
           .lines = {{"status"}, {"node_id"}, {"output_dir"}, {"archive"}, {"binary_only"}, {"source_allowed"}},
           .call = rebase},
      }};
  return table;
}

}  // namespace

std::shared_ptr<const Front> runtimePackageFront() {
  // Made on the first call and shared from then on.
  static const std::shared_ptr<const Front> front = frontOf(runtimePackageTable());
  return front;
}

}  // namespace tavrinctl
