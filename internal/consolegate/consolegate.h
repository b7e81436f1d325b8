// The frame every gate of the console gate chain freezes by, and what the gates share: the
// record's field table, the reader of the previous gate's summary, the artifact texts and
// the evidence directory (summary JSON, artifacts, flat zip, top-level sums).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/evidencekit/output_dir.h"
#include "internal/evidencekit/sums.h"
#include "internal/jsonx/reader.h"
#include "internal/jsonx/value.h"
#include "internal/platform/error.h"
#include "internal/timeutil/timeutil.h"

namespace consolegate {

using Error = platform::Error;

// ---- records ----

// One field of a gate record: its JSON key, the member that holds it and the value every new
// record starts from. A record type R holds at least `std::string status` and
// `std::vector<std::string> findings`; the findings come last and are left out when empty.
template <class R>
struct Field {
  enum class Kind { Text, Count, Flag };
  const char* key;
  Kind kind;
  std::string R::*text = nullptr;
  std::int64_t R::*count = nullptr;
  bool R::*flag = nullptr;
  const char* initialText = "";
  std::int64_t initialCount = 0;
  bool initialFlag = false;
};

template <class R>
Field<R> text(const char* key, std::string R::*member, const char* initial = "") {
  return {key, Field<R>::Kind::Text, member, nullptr, nullptr, initial, 0, false};
}
template <class R>
Field<R> count(const char* key, std::int64_t R::*member, std::int64_t initial) {
  return {key, Field<R>::Kind::Count, nullptr, member, nullptr, "", initial, false};
}
template <class R>
Field<R> flag(const char* key, bool R::*member, bool initial) {
  return {key, Field<R>::Kind::Flag, nullptr, nullptr, member, "", 0, initial};
}

// A record holding every field's initial value.
template <class R>
R initialRecord(const std::vector<Field<R>>& fields) {
  R r{};
  for (const auto& f : fields) {
    switch (f.kind) {
      case Field<R>::Kind::Text: r.*f.text = f.initialText; break;
      case Field<R>::Kind::Count: r.*f.count = f.initialCount; break;
      case Field<R>::Kind::Flag: r.*f.flag = f.initialFlag; break;
    }
  }
  return r;
}

// The record as JSON: the fields in table order, then `findings` when there are any.
template <class R>
jsonx::Value recordJSON(const R& r, const std::vector<Field<R>>& fields) {
  jsonx::Value v = jsonx::Value::object();
  for (const auto& f : fields) {
    switch (f.kind) {
      case Field<R>::Kind::Text: v.add(f.key, r.*f.text); break;
      case Field<R>::Kind::Count: v.add(f.key, static_cast<long long>(r.*f.count)); break;
      case Field<R>::Kind::Flag: v.add(f.key, r.*f.flag); break;
    }
  }
  if (!r.findings.empty()) v.add("findings", jsonx::Value::strings(r.findings));
  return v;
}

// Runs one check: when it fails, the finding is appended and the status turns "FAIL".
template <class R>
bool check(R& r, bool failed, const char* finding) {
  if (failed) {
    r.status = "FAIL";
    r.findings.push_back(finding);
  }
  return failed;
}

// ---- the build step ----

// The root as a gate reads it: trimmed, "." when blank.
std::string settleRoot(std::string_view root);
// The gate's time in UTC, whole seconds, "Z"; a zero time is the clock.
std::string createdUTC(const timeutil::Time& now);

// The previous gate's evidence, as the build step finds it.
struct Source {
  std::string dir;            // the chosen directory, root in front; "" when none matched
  bool read = false;          // its summary JSON was read and decoded
  evidencekit::SumsStatus sums;  // "MISSING" and 0 when there is no directory
};
// Chooses the directory by the last-by-name non-fixture match of the pattern ("/"
// separators) under the root, reads the summary JSON of that name in it into the reader's
// fields (a byte-order mark tolerated; a file that is missing, no regular file or no valid
// JSON leaves them unset) and checks the directory's SHA256SUMS.txt.
Source readSource(std::string_view root, std::string_view pattern, std::string_view summaryName,
                  const jsonx::RecordReader& into);

// ---- artifact texts ----

// "&", "'", "<", ">" and the double quote as "&amp;", "&#39;", "&lt;", "&gt;" and "&#34;".
std::string htmlEscape(std::string_view s);

// The forms of the artifacts. The generic ones are rendered here from the row alone; the
// others are a gate's own.
enum class Form {
  Closeout,       // the gate's closeout report, from the record
  MarkdownList,   // heading = title
  JSONList,       // heading = the list's key
  Table,          // heading = the header line, entries = the rows ("\t" between fields)
  HTMLList,       // heading = title, description
  ActionCards,    // a gate's own HTML page of cards
  EraManifest,    // the era manifest table
  GoNoGo,         // a gate's own GO/NO-GO page; entries = the criteria
  RouteMap,       // a table whose rows are settings of the build
  ConnectionLog,  // the two-line connection log
};

// One artifact file: its name, form and the data its form is rendered from.
struct Artifact {
  const char* file;
  Form form;
  const char* heading = "";
  std::vector<std::string> entries{};
  const char* description = "";
};

// "# title", a blank line, "status: PASS", a blank line, then "- item" per item.
std::string markdownList(std::string_view title, const std::vector<std::string>& items);
// {"status": "PASS", key: [items]} with keys in byte order, as the indented JSON file writes it.
std::string jsonList(std::string_view key, const std::vector<std::string>& items);
// The header line, then one line per row.
std::string table(std::string_view header, const std::vector<std::string>& rows);
// One HTML5 document on one line: the escaped title as title and heading, the description
// as a paragraph, an unordered list of the items.
std::string htmlList(std::string_view title, const std::vector<std::string>& items, std::string_view description);
// The frame of a one-line HTML5 page around an already escaped body.
std::string htmlPage(std::string_view title, std::string_view heading, std::string_view body);
// A GO/NO-GO page: the fixed paragraph, then one item per criterion, the escaped criterion in
// a strong element followed by a span with the note.
std::string goNoGoPage(std::string_view title, std::string_view heading, std::string_view paragraph,
                       const std::vector<std::string>& criteria, std::string_view note);
// "timestamp_utc\ttarget\toperation\tresult" and the one row of this freeze.
std::string connectionLog(std::string_view createdUTC, std::string_view operation);
// A closeout report: "# title", a blank line, one "label: value" line per pair (values pass
// through lineValue, so a value read from outside never adds a line), a blank line, the
// fixed lines.
std::string closeout(std::string_view title, const std::vector<std::pair<std::string, std::string>>& values,
                     const std::vector<std::string>& fixedLines);
// The text of a generic form (MarkdownList, JSONList, Table, HTMLList); throws
// std::logic_error for a gate's own form.
std::string renderGeneric(const Artifact& a);

// ---- the freeze frame ----

// From file name to text; written, zipped and listed in name order.
using Artifacts = std::map<std::string, std::string>;

// The fixed names of one gate's directory.
struct FrameNames {
  const char* json;    // the summary JSON
  const char* report;  // the closeout report, one of the artifacts
  const char* bundle;  // the zip, inside the output directory
};

// The five paths a freeze reports; all empty after a failure.
struct Paths {
  std::string output_dir;  // exactly as passed in
  std::string report_path;
  std::string json_path;
  std::string bundle_path;
  std::string sha256sums;
};

template <class R>
struct FreezeResult {
  R record{};
  Paths paths{};
};

// The record's keys, then the five paths: one flat JSON object.
jsonx::Value resultJSON(jsonx::Value record, const Paths& paths);

// "output dir is required" when the directory is blank after trimming.
Error checkOutput(std::string_view outputDir);
// JSON files a gate writes after its artifacts, in this order, by the indented JSON writer.
using ExtraJSON = std::vector<jsonx::Member>;

// Writes the summary JSON, the artifacts (mode 0644, each through the atomic write, the
// first failure ends it), the extra JSON files, the flat zip and SHA256SUMS.txt into the
// directory held (the manifest sealed after the folder is synced); fills the paths (the
// directory as it was opened) only when all of it succeeded.
Error writeFrame(evidencekit::OutputDir& dir, const FrameNames& names, const jsonx::Value& record,
                 const Artifacts& artifacts, Paths& paths, const ExtraJSON& extra = {});

// One gate: its names, its build step and its artifacts.
template <class R>
struct Gate {
  FrameNames names;
  std::function<R()> build;
  std::function<jsonx::Value(const R&)> toJSON;
  std::function<Artifacts(const R&)> render;
  std::function<ExtraJSON(const R&)> extraJSON{};  // empty: none
};

// The freeze frame. Before anything is built, a blank output directory or one that cannot
// be created or held (another freeze holds it) gives the error and a record with only the
// status "FAIL" and the finding "output_dir_required" or "mkdir_failed". Later, a write
// failure gives the error and the built record without paths; files already written stay.
template <class R>
Error freeze(const Gate<R>& gate, std::string_view outputDir, FreezeResult<R>& out) {
  out = FreezeResult<R>{};
  const auto refuse = [&](Error e, const char* finding) {
    out.record.status = "FAIL";
    out.record.findings = {finding};
    return e;
  };
  if (Error e = checkOutput(outputDir)) return refuse(e, "output_dir_required");
  // The directory (made with its parents when missing; the path untrimmed) is the freeze's
  // alone for the whole freeze.
  evidencekit::OutputDir dir;
  if (Error e = dir.make(outputDir, "freeze")) return refuse(e, "mkdir_failed");
  out.record = gate.build();
  return writeFrame(dir, gate.names, gate.toJSON(out.record), gate.render(out.record), out.paths,
                    gate.extraJSON ? gate.extraJSON(out.record) : ExtraJSON{});
}

}  // namespace consolegate
