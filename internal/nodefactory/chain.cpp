// The certification chain's shared reader and freeze writer.
#include "internal/nodefactory/chain.h"

#include "internal/evidencekit/choosers.h"
#include "internal/evidencekit/output_dir.h"
#include "internal/evidencekit/sums.h"
#include "internal/jsonx/reader.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/textutil/textutil.h"

namespace nodefactory {

bool boolFromInterface(const jsonx::Value* v) {
  // Accepting null lets readNewest pass the result of find straight in, so a record without the
  // key counts as not having the flag set.
  if (!v) return false;
  if (v->isBool()) return v->asBool();
  if (v->isString()) {
    const std::string_view t = textutil::trimSpace(v->asString());
    return textutil::equalFold(t, "true") || t == "1";
  }
  return false;
}

namespace chain {

// The caller names the table line, "commands" in the era139 freeze. Paths pass through lineValue;
// title and status are written as given, so they must be single-line texts.
std::string freezeText(const char* title, std::string_view status, const ChainFreezePaths& paths,
                       const char* tableLabel) {
  using textutil::lineValue;
  return std::string(title) + "\nstatus: " + std::string(status) + "\noutput_dir: " + lineValue(paths.output_dir) +
         "\nreport: " + lineValue(paths.report_path) + "\njson: " + lineValue(paths.json_path) + "\n" + tableLabel +
         ": " + lineValue(paths.table_path) + "\nsha256sums: " + lineValue(paths.sha256sums) + "\n";
}

const char* boolText(bool b) { return b ? "true" : "false"; }

std::string settleRoot(std::string_view root) {
  std::string r = textutil::trim(root);
  return r.empty() ? "." : r;
}

// A zero time stands for "not given" and is replaced by the clock; any other time is returned
// unchanged.
timeutil::Time settleTime(const timeutil::Time& now) { return now.isZero() ? timeutil::now() : now; }

// Reports no error to the caller: a failure becomes a status word plus one finding, which the plan
// then judges. out.path is set once a file is found, so it is empty for MISSING but filled for
// UNREADABLE.
EraEvidence readNewest(std::string_view root, const Source& source) {
  EraEvidence out;
  std::string path;
  const std::string pattern = std::string("deploy-logs/") + source.dirPattern + "/" + source.fileName;
  if (evidencekit::tieBrokenNewestMatch(root, pattern, path)) {
    out.status = "MISSING";
    out.findings = {source.missing};
    return out;
  }
  out.path = path;
  std::string text;
  if (platform::readRegularFile(path, text, jsonx::kMaxDocumentBytes)) {
    out.status = "UNREADABLE";
    out.findings = {source.unreadable};
    return out;
  }
  // Read generically: the flags may be texts or numbers, which boolFromInterface judges.
  jsonx::Value doc;
  jsonx::ParseOptions generic;
  generic.generic = true;
  // A UTF-8 byte order mark is three bytes long, so a shorter text cannot hold one and is parsed
  // as it is.
  const std::string_view body = text.size() > 2 ? jsonx::stripBOM(text) : std::string_view(text);
  // A top-level null is let through like an object; an array, number or text is refused with the
  // same finding as broken JSON.
  if (jsonx::parse(body, doc, generic) || !(doc.isObject() || doc.isNull())) {
    out.status = "UNREADABLE";
    out.findings = {source.invalid};
    return out;
  }
  // Flags are judged one by one without stopping, so a record with two of them true yields two
  // findings, in the order of flagKeys.
  for (const char* key : source.flagKeys)
    if (boolFromInterface(doc.find(key))) out.findings.push_back(std::string(source.keyPrefix) + key + "_true");
  const jsonx::Value* status = doc.find("status");
  // Trimming serves just the blank test; the status is kept as written, so " PASS " does not equal
  // "PASS" later.
  const bool hasStatus = status && status->isString() && !textutil::trimSpace(status->asString()).empty();
  out.status = hasStatus ? status->asString() : "UNKNOWN";
  return out;
}

namespace {

// The file paths of the directory named by p.output_dir.
void nameFiles(ChainFreezePaths& p, const FreezeNames& names) {
  // These paths are derived from p.output_dir, so this must be called again whenever that changes,
  // as holdFrozen does.
  p.report_path = evidencekit::pathBelow(p.output_dir, names.report);
  p.json_path = evidencekit::pathBelow(p.output_dir, names.json);
  p.table_path = evidencekit::pathBelow(p.output_dir, names.table);
  p.connection_log = evidencekit::pathBelow(p.output_dir, names.connectionLog);
  p.sha256sums = evidencekit::pathBelow(p.output_dir, evidencekit::kSumsName);
}

}  // namespace

ChainFreezePaths freezePaths(std::string_view root, std::string_view output, const FreezeNames& names,
                             const timeutil::Time& writerTime) {
  ChainFreezePaths p;
  // An output of blanks counts as not given and selects the default folder; any other text is
  // taken as it stands, untrimmed. Nothing is created at this point.
  p.at = textutil::trimSpace(output).empty() ? evidencekit::defaultFolder(std::string(root), names.dirPrefix, writerTime, true)
                                             : evidencekit::FolderPath(std::string(output));
  p.output_dir = p.at.path();
  nameFiles(p, names);
  return p;
}

Error holdFrozen(ChainFreezePaths& paths, const FreezeNames& names, evidencekit::OutputDir& dir) {
  if (Error e = dir.make(paths.at, "freeze")) return e;
  // Takes the path back from the directory just made and derives the file paths anew, so what is
  // reported matches what is held.
  paths.output_dir = dir.path();
  nameFiles(paths, names);
  return {};
}

// Expects a directory already made by holdFrozen. The first failing write ends the work before the
// seal, so no manifest is requested for a partial set.
Error writeFrozenRecord(evidencekit::OutputDir& dir, const FreezeNames& names, const timeutil::Time& writerTime,
                        std::string_view report, std::string_view table, const jsonx::Value& record) {
  // The row fills the six columns of the heading. Its PASS and exit code 0 are fixed and speak of
  // the freeze action, not of the plan's status.
  const std::string log = "timestamp_utc\ttarget\taction\tresult\texit_code\tdetail\n" +
                          timeutil::formatRFC3339UTC(writerTime) + "\tlocal\t" + names.action +
                          "\tPASS\t0\tno-runtime-mutation\n";
  if (Error e = dir.writeAhead(names.connectionLog, log, 0644)) return e;
  if (Error e = dir.writeAhead(names.report, report, 0644)) return e;
  if (Error e = dir.writeAhead(names.table, table, 0644)) return e;
  if (Error e = dir.writeAheadJSON(names.json, record)) return e;
  // Written ahead, and placed with the manifest as one act (an earlier freeze there replaced whole).
  const std::vector<std::string> listed = {names.connectionLog, names.report, names.table, names.json};
  // The names in listed must be those written above, since the manifest text is made from them.
  // The lambda holds listed by reference and is meant for use during this call.
  return dir.sealAheadAs([&](const platform::Dir& at, const std::vector<evidencekit::TreeFile>& ahead, std::string& text) {
    return evidencekit::listedSumsAhead(at, listed, ahead, text);
  });
}

void addFreezeKeys(jsonx::Value& record, const ChainFreezePaths& paths, const char* tableKey) {
  record.add("output_dir", paths.output_dir);
  record.add("report_path", paths.report_path);
  record.add("json_path", paths.json_path);
  record.add(tableKey, paths.table_path);
  record.add("connection_log", paths.connection_log);
  record.add("sha256sums", paths.sha256sums);
}

// Opens with a line break to set the heading off from the list before it; an empty list gives "-
// none" instead of a bare heading.
std::string findingsSection(const std::vector<std::string>& findings) {
  std::string s = "\n## Findings\n";
  if (findings.empty()) s += "- none\n";
  for (const auto& f : findings) s += "- " + textutil::lineValue(f) + "\n";
  return s;
}

}  // namespace chain
}  // namespace nodefactory
