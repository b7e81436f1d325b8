// The console gate chain's frame. Each gate supplies its record, its build step and its
// artifact table; everything that touches the evidence directory happens here, through the
// kit's writers, so every gate writes, zips and lists its files alike.
#include "internal/consolegate/consolegate.h"

#include <stdexcept>

#include "internal/evidencekit/choosers.h"
#include "internal/evidencekit/flatzip.h"
#include "internal/evidencekit/jsonfiles.h"
#include "internal/platform/paths.h"
#include "internal/textutil/textutil.h"

namespace consolegate {

namespace {

constexpr std::uint32_t kFileMode = 0644;

}  // namespace

// Returns an owned string, so the result does not depend on the caller's view staying alive. A
// root of only blanks trims to nothing and becomes ".", the current directory.
std::string settleRoot(std::string_view root) {
  std::string r(textutil::trimSpace(root));
  return r.empty() ? "." : r;
}

std::string createdUTC(const timeutil::Time& now) {
  return timeutil::formatRFC3339UTC(now.isZero() ? timeutil::now() : now);
}

Source readSource(std::string_view root, std::string_view pattern, std::string_view summaryName,
                  const jsonx::RecordReader& into) {
  Source s;
  s.dir = evidencekit::lastByNameNonFixtureMatch(root, platform::fromSlash(pattern));
  // The reader's result is true on failure, so the negation makes `read` mean success. Without a
  // match the read is skipped and `read` keeps its default of false.
  if (!s.dir.empty()) s.read = !evidencekit::readBOMTolerantJSON(platform::join(s.dir, summaryName), into);
  // Runs whatever the summary read gave: a directory without a readable summary can still report
  // "PASS" for its sums, and an empty `dir` comes back as "MISSING" with 0 verified.
  s.sums = evidencekit::sumsStatusCheck(s.dir);
  return s;
}

// ---- artifact texts ----

std::string htmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // One pass over the input, so the "&" of an entity just written is not escaped again: "a&b"
  // gives "a&amp;b". The five characters are ASCII, so the bytes of a multi-byte UTF-8 character
  // go through the default case unchanged.
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '\'': out += "&#39;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string markdownList(std::string_view title, const std::vector<std::string>& items) {
  std::string s = "# " + std::string(title) + "\n\nstatus: PASS\n\n";
  for (const auto& item : items) s += "- " + item + "\n";
  return s;
}

std::string jsonList(std::string_view key, const std::vector<std::string>& items) {
  // A map writes its keys in byte order whatever the order of the `set` calls: "dry_run" lands
  // before "status", "workflow" after it. recordJSON uses an object instead, which keeps the order
  // of the field table.
  jsonx::Value v = jsonx::Value::map();
  v.set("status", "PASS");
  v.set(key, jsonx::Value::strings(items));
  return jsonx::evidenceJSON(v);
}

std::string table(std::string_view header, const std::vector<std::string>& rows) {
  std::string s = std::string(header) + "\n";
  for (const auto& row : rows) s += row + "\n";
  return s;
}

// Title and heading are escaped here, so callers pass them raw; text escaped beforehand would show
// "&amp;amp;" for "&". The body goes in as it is because it carries tags, which leaves the
// escaping of its text to the caller.
std::string htmlPage(std::string_view title, std::string_view heading, std::string_view body) {
  std::string s = "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>";
  s += htmlEscape(title);
  s += "</title></head><body><h1>";
  s += htmlEscape(heading);
  s += "</h1>";
  s += body;
  s += "</body></html>\n";
  return s;
}

std::string htmlList(std::string_view title, const std::vector<std::string>& items, std::string_view description) {
  std::string body = "<p>" + htmlEscape(description) + "</p><ul>";
  for (const auto& item : items) body += "<li>" + htmlEscape(item) + "</li>";
  body += "</ul>";
  return htmlPage(title, title, body);
}

std::string goNoGoPage(std::string_view title, std::string_view heading, std::string_view paragraph,
                       const std::vector<std::string>& criteria, std::string_view note) {
  std::string body = "<p>" + htmlEscape(paragraph) + "</p><ul>";
  // The same note follows every criterion; with no criteria the page keeps an empty list.
  for (const auto& c : criteria)
    body += "<li><strong>" + htmlEscape(c) + "</strong> <span>" + htmlEscape(note) + "</span></li>";
  body += "</ul>";
  return htmlPage(title, heading, body);
}

// Target and result are fixed words, so the row's four fields match the four header names; a
// change to one line needs the same change in the other.
std::string connectionLog(std::string_view createdUTC, std::string_view operation) {
  return "timestamp_utc\ttarget\toperation\tresult\n" + textutil::lineValue(createdUTC) + "\tlocal-worktree\t" +
         std::string(operation) + "\tPASS\n";
}

std::string closeout(std::string_view title, const std::vector<std::pair<std::string, std::string>>& values,
                     const std::vector<std::string>& fixedLines) {
  std::string s = "# " + std::string(title) + "\n\n";
  // A value holding a line break comes out quoted on one line, as in source_status: "PASS\n- x"
  // with the break spelled as backslash n. Labels and fixed lines skip this step, so they have to
  // be the gate's own text.
  for (const auto& [label, value] : values) s += label + ": " + textutil::lineValue(value) + "\n";
  s += "\n";
  for (const auto& line : fixedLines) s += line + "\n";
  return s;
}

std::string renderGeneric(const Artifact& a) {
  switch (a.form) {
    case Form::MarkdownList: return markdownList(a.heading, a.entries);
    case Form::JSONList: return jsonList(a.heading, a.entries);
    case Form::Table: return table(a.heading, a.entries);
    case Form::HTMLList: return htmlList(a.heading, a.entries, a.description);
    // Closeout, ActionCards, EraManifest, GoNoGo, RouteMap and ConnectionLog end here. Asking for
    // one is a mistake in the gate's code, not a failed write, hence an exception and no Error.
    default: throw std::logic_error(std::string("not a generic artifact form: ") + a.file);
  }
}

// ---- the freeze frame ----

jsonx::Value resultJSON(jsonx::Value record, const Paths& paths) {
  // The order of these calls is the key order of the output, after the record's own keys.
  record.add("output_dir", paths.output_dir);
  record.add("report_path", paths.report_path);
  record.add("json_path", paths.json_path);
  record.add("bundle_path", paths.bundle_path);
  record.add("sha256sums", paths.sha256sums);
  return record;
}

Error checkOutput(std::string_view outputDir) {
  if (textutil::trimSpace(outputDir).empty()) return Error::make("output dir is required");
  return {};
}

Error writeFrame(evidencekit::OutputDir& dir, const FrameNames& names, const jsonx::Value& record,
                 const Artifacts& artifacts, Paths& paths, const ExtraJSON& extra) {
  // The caller's paths are cleared first and the new ones gathered in `p`, which is moved out on
  // the last step; every early return therefore leaves all five empty.
  paths = Paths{};
  const std::string& outputDir = dir.path();
  Paths p;
  p.output_dir = outputDir;
  p.json_path = platform::join(outputDir, names.json);
  p.report_path = platform::join(outputDir, names.report);
  p.bundle_path = platform::join(outputDir, names.bundle);
  // Every file, the bundle of them all included, is written ahead and placed with the manifest as
  // one act under the folder's journal: an earlier run's evidence there is replaced whole or not
  // at all.
  std::vector<std::pair<std::string, std::string>> files;
  // Writes one file ahead and keeps its bytes in `files`, the list the zip is made from. The write
  // comes before the move, since `bytes` is empty afterwards.
  const auto ahead = [&](const std::string& name, std::string bytes, std::uint32_t mode) {
    if (Error e = dir.writeAhead(name, bytes, mode)) return e;
    files.emplace_back(name, std::move(bytes));
    return Error();
  };
  const auto aheadJSON = [&](const std::string& name, const jsonx::Value& value) {
    std::string text;
    if (Error e = evidencekit::indentedJSONBytes(value, text)) return e;
    return ahead(name, std::move(text), 0644);
  };
  if (Error e = aheadJSON(names.json, record)) return e;
  for (const auto& [name, text] : artifacts)
    if (Error e = ahead(name, text, kFileMode)) return e;
  for (const auto& [name, value] : extra)
    if (Error e = aheadJSON(name, value)) return e;
  std::string zipped;
  // Has to follow all the writes above, so that `files` is complete, and precede the seal, so that
  // the manifest can list the zip. The bundle's own name is passed in so that a zip from an
  // earlier run is not packed into the new one.
  if (Error e = evidencekit::flatZipAhead(dir.dir(), files, names.bundle, zipped)) return e;
  // Goes to the directory without the `ahead` helper: `files` feeds the zip, which is already made
  // and cannot contain itself.
  if (Error e = dir.writeAhead(names.bundle, zipped, 0666)) return e;
  // (a file of the folder that cannot be read, one the bundle read before, refuses the seal, named
  // by its read error: a line with no digest would make a manifest no check passes)
  if (Error e = dir.sealAheadAs(evidencekit::topLevelSumsAhead)) return e;
  p.sha256sums = dir.pathOf(evidencekit::kSumsName);
  paths = std::move(p);
  return {};
}

}  // namespace consolegate
