/*
 * Composes the text and files of one evidence directory, and the JSON that reports them. Report
 * text grows by appending to one string, while the writer joins a name to its directory and hands
 * the joined path back only after the write has succeeded. The stage routine chains those writes
 * with the checksum file last, since it lists what is already on disk. An Error that tests true is
 * a failure, and returning an empty one means success.
 */
#include "internal/sequenceux/evidence.h"

#include "internal/evidencekit/jsonfiles.h"
#include "internal/evidencekit/sums.h"

namespace sequenceux {

MarkdownReport::MarkdownReport(std::string_view title, std::string_view status, std::string_view createdUTC) {
  text_ += "# ";
  text_ += title;
  text_ += "\n\nstatus: ";
  text_ += status;
  text_ += "\ncreated_utc: ";
  text_ += createdUTC;
  text_ += "\n";
}

// The leading newline makes the empty line above the heading, because the header and the items end
// with just one newline. A section left without lines is therefore followed by two empty lines
// before the next heading.
MarkdownReport& MarkdownReport::section(std::string_view heading) {
  text_ += "\n## ";
  text_ += heading;
  text_ += "\n\n";
  return *this;
}

MarkdownReport& MarkdownReport::item(std::string_view key, std::string_view value) {
  text_ += "- ";
  text_ += key;
  text_ += ": ";
  text_ += value;
  text_ += "\n";
  return *this;
}

MarkdownReport& MarkdownReport::flag(std::string_view key, bool value) { return item(key, value ? "true" : "false"); }

MarkdownReport& MarkdownReport::count(std::string_view key, std::int64_t value) {
  return item(key, std::to_string(value));
}

MarkdownReport& MarkdownReport::line(std::string_view text) {
  text_ += text;
  text_ += "\n";
  return *this;
}

// Works on a copy of the collected text, so one report can be finished again with other findings
// or extended afterwards.
std::string MarkdownReport::finish(const std::vector<std::string>& findings) const {
  std::string out = text_ + "\n## Findings\n\n";
  if (findings.empty()) out += "- none\n";
  for (const auto& f : findings) out += "- " + f + "\n";
  return out;
}

std::string connectionLogText(std::string_view connection, std::string_view createdUTC) {
  std::string s = "timestamp_utc\tconnection_id\tresult\n";
  s += createdUTC;
  s += "\tlocal-";
  s += connection;
  s += "\tno-network-no-runtime-mutation\n";
  return s;
}

std::string EvidenceWriter::path(std::string_view name) const { return platform::join(dir_, name); }

Error EvidenceWriter::create() const { return platform::mkdirAll(dir_, 0755); }

// The output pointer is optional and is set only on success; after a failure the caller's string
// keeps its old value.
Error EvidenceWriter::write(std::string_view name, std::string_view bytes, std::string* written) const {
  std::string p = path(name);
  if (Error e = platform::writeFileAtomic(p, bytes, 0644)) return e;
  if (written) *written = std::move(p);
  return {};
}

Error EvidenceWriter::writeRecord(std::string_view name, const jsonx::Value& record, std::string* written) const {
  std::string p = path(name);
  if (Error e = evidencekit::writeIndentedJSON(p, record)) return e;
  if (written) *written = std::move(p);
  return {};
}

Error EvidenceWriter::writeConnectionLog(std::string_view connection, std::string_view createdUTC,
                                         std::string* written) const {
  return write("connection-log-" + std::string(connection) + ".tsv", connectionLogText(connection, createdUTC),
               written);
}

Error EvidenceWriter::seal(std::string* written) const {
  std::string p = path(evidencekit::kSumsName);
  if (Error e = evidencekit::writeStrictTopLevelSums(dir_, p)) return e;
  if (written) *written = std::move(p);
  return {};
}

Error writeStageEvidence(const EvidenceWriter& w, const StageFiles& names, std::string_view report,
                         const jsonx::Value& record, std::string_view createdUTC, FreezePaths& paths) {
  // Paths are gathered in a local struct and handed over once all four writes have succeeded, so a
  // failure leaves the caller's struct as it was. The directory is copied first because the final
  // move replaces the whole struct.
  FreezePaths p;
  p.outputDir = paths.outputDir;
  if (Error e = w.write(names.report, report, &p.reportPath)) return e;
  if (Error e = w.writeRecord(names.json, record, &p.jsonPath)) return e;
  if (Error e = w.writeConnectionLog(names.connection, createdUTC, &p.connectionLog)) return e;
  if (Error e = w.seal(&p.sha256sums)) return e;
  paths = std::move(p);
  return {};
}

Error writeStageDirectory(const StageFiles& names, std::string_view report, const jsonx::Value& record,
                          std::string_view createdUTC, FreezePaths& paths) {
  EvidenceWriter w(paths.outputDir);
  if (Error e = w.create()) return e;
  return writeStageEvidence(w, names, report, record, createdUTC, paths);
}

std::vector<jsonx::Member> freezeKeys(const FreezePaths& paths, std::vector<jsonx::Member> extra) {
  std::vector<jsonx::Member> keys;
  keys.push_back({"output_dir", paths.outputDir});
  keys.push_back({"report_path", paths.reportPath});
  keys.push_back({"json_path", paths.jsonPath});
  for (auto& m : extra) keys.push_back(std::move(m));
  keys.push_back({"connection_log", paths.connectionLog});
  keys.push_back({"sha256sums", paths.sha256sums});
  return keys;
}

// Keys are matched by exact name, and a shared one is skipped in the first loop so that the second
// can add it at its later place. Record keys status, json_path with freeze keys output_dir,
// json_path give status, output_dir, json_path. Repeats within the freeze keys themselves are not
// filtered.
jsonx::Value freezeResultJSON(const jsonx::Value& record, const std::vector<jsonx::Member>& keys) {
  jsonx::Value out = jsonx::Value::object();
  for (const auto& m : record.members()) {
    bool shadowed = false;
    for (const auto& k : keys)
      if (k.key == m.key) {
        shadowed = true;
        break;
      }
    if (!shadowed) out.add(m.key, m.value);
  }
  for (const auto& k : keys) out.add(k.key, k.value);
  return out;
}

}  // namespace sequenceux
