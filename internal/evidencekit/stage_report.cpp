/*
 * Builds a stage report as one growing Markdown text and reads such reports back by line prefix.
 * renderReport takes a JSON record through a layout whose places keyValue fills, with texts passed
 * through lineValue so that a value with a line break cannot start a line of its own. That matters
 * because the readers below trust the first line that begins with "status:" or the asked key. The
 * evidence functions join the status word with the check of SHA256SUMS.txt in the report's
 * directory.
 */
#include "internal/evidencekit/stage_report.h"

#include "internal/evidencekit/held_reads.h"
#include "internal/evidencekit/sums.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/textutil/textutil.h"

namespace evidencekit {

namespace {

bool blank(std::string_view s) { return textutil::trimSpace(s).empty(); }

// The report's directory verifies against its SHA256SUMS.txt.
bool directoryVerifies(std::string_view reportPath) { return sumsBooleanCheck(platform::dirName(reportPath)); }

}  // namespace

// The "#" is taken off before the lookup, so "#copied" finds the key "copied" and gives "2" for a
// list of two. An absent key and a null value both show as nothing; lineKeysMissing is what tells
// them apart.
std::string keyValue(const jsonx::Value& record, std::string_view key) {
  if (key.empty() && record.isString()) return lineValue(record.asString());  // "{}": an entry that is a text
  const bool count = !key.empty() && key[0] == '#';
  if (count) key.remove_prefix(1);
  const jsonx::Value* v = record.find(key);
  if (!v) return count ? "0" : "";
  if (count) return std::to_string(v->isArray() ? v->size() : 0);
  switch (v->kind()) {
    case jsonx::Value::Kind::String: return lineValue(v->asString());
    case jsonx::Value::Kind::Bool: return v->asBool() ? "true" : "false";
    case jsonx::Value::Kind::Int: return std::to_string(v->asInt());
    // Values above the signed 64-bit maximum, such as 18446744073709551615, need this case of
    // their own.
    case jsonx::Value::Kind::Uint: return std::to_string(v->asUint());
    case jsonx::Value::Kind::Double: return jsonx::formatNumber(v->asDouble());
    default: return "";
  }
}

// Filled text is not scanned again, so a brace inside a value is not taken for a place. For "n={n}
// tail {a" with n = -3, the first pass adds "n=" and "-3"; the second finds no closing brace and
// keeps " tail {a".
std::string fillLine(std::string_view format, const jsonx::Value& record) {
  std::string out;
  std::size_t i = 0;
  while (i < format.size()) {
    std::size_t open = format.find('{', i);
    std::size_t close = open == std::string_view::npos ? open : format.find('}', open);
    if (close == std::string_view::npos) {
      out += format.substr(i);
      break;
    }
    out += format.substr(i, open - i);
    out += keyValue(record, format.substr(open + 1, close - open - 1));
    i = close + 1;
  }
  return out;
}

bool isBareKey(std::string_view line) { return line.find('{') == std::string_view::npos; }

std::string layoutLine(std::string_view line, const jsonx::Value& record) {
  if (isBareKey(line)) return std::string(line) + ": " + keyValue(record, line);
  return fillLine(line, record);
}

// ---- the report ----

MarkdownReport::MarkdownReport(std::string_view title, std::string_view status, std::string_view createdUTC) {
  // The title goes in as given. The text ends right after the created_utc line, so plain lines or
  // a section without a heading added next still belong to the head.
  text_ += "# ";
  text_ += title;
  text_ += "\n\nstatus: ";
  text_ += lineValue(status);
  text_ += "\ncreated_utc: ";
  text_ += lineValue(createdUTC);
  text_ += "\n";
}

// The leading line break makes the empty line before the heading. It relies on text_ ending in a
// line break, as the constructor and the other adding methods leave it.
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
  text_ += lineValue(value);
  text_ += "\n";
  return *this;
}

MarkdownReport& MarkdownReport::flag(std::string_view key, bool value) { return item(key, value ? "true" : "false"); }

MarkdownReport& MarkdownReport::count(std::string_view key, std::int64_t value) {
  return item(key, std::to_string(value));
}

// Nothing is escaped here, so a break inside the text gives several lines. layoutSection passes
// lines whose values keyValue has already made fit for one line.
MarkdownReport& MarkdownReport::line(std::string_view text) {
  text_ += text;
  text_ += "\n";
  return *this;
}

MarkdownReport& MarkdownReport::plain(std::string_view key, std::string_view value) {
  text_ += key;
  text_ += ": ";
  text_ += lineValue(value);
  text_ += "\n";
  return *this;
}

MarkdownReport& MarkdownReport::plainFlag(std::string_view key, bool value) {
  return plain(key, value ? "true" : "false");
}

MarkdownReport& MarkdownReport::plainCount(std::string_view key, std::int64_t value) {
  return plain(key, std::to_string(value));
}

// The heading is written before the list is looked up, so a section whose `each` list is absent or
// empty shows its heading with no lines below.
MarkdownReport& MarkdownReport::layoutSection(const ReportSection& s, const jsonx::Value& record) {
  if (!s.heading.empty()) section(s.heading);
  auto show = [this, &s](const jsonx::Value& from) {
    for (const std::string& l : s.lines) line((isBareKey(l) ? "- " : "") + layoutLine(l, from));
  };
  if (s.each.empty()) {
    show(record);
  } else if (const jsonx::Value* list = record.find(s.each); list && list->isArray()) {
    for (const auto& entry : list->items()) show(entry);
  }
  return *this;
}

// Works on a copy of text_, so finish can be called again with other findings.
std::string MarkdownReport::finish(const std::vector<std::string>& findings) const {
  std::string out = text_ + "\n## Findings\n\n";
  if (findings.empty()) out += "- none\n";
  for (const auto& f : findings) out += "- " + lineValue(f) + "\n";
  return out;
}

std::vector<std::string> keysOf(const jsonx::Value& part) {
  std::vector<std::string> keys;
  for (const auto& m : part.members()) keys.push_back(m.key);
  return keys;
}

std::string renderReport(std::string_view title, const ReportLayout& layout, const jsonx::Value& record) {
  MarkdownReport r(title, record.getString("status"), record.getString("created_utc"));
  for (const ReportSection& s : layout) r.layoutSection(s, record);
  // A finding that is not a text stays as an empty one, so a list that is not empty gives one line
  // per entry.
  std::vector<std::string> findings;
  if (const jsonx::Value* list = record.find("findings"); list && list->isArray())
    for (const auto& f : list->items()) findings.push_back(f.isString() ? f.asString() : std::string());
  return r.finish(findings);
}

std::vector<std::string> lineKeysMissing(const std::vector<std::string>& lines, const jsonx::Value& record) {
  std::vector<std::string> missing;
  // A key held with a null value counts as present; only a failed lookup is missing. Repeats are
  // kept, in line order.
  auto check = [&](std::string_view key) {
    if (!key.empty() && key[0] == '#') key.remove_prefix(1);
    if (!record.find(key)) missing.emplace_back(key);
  };
  for (const std::string& line : lines) {
    if (isBareKey(line)) {
      check(line);
      continue;
    }
    for (std::size_t open = line.find('{'); open != std::string::npos; open = line.find('{', open + 1)) {
      const std::size_t close = line.find('}', open);
      if (close == std::string::npos) break;
      check(std::string_view(line).substr(open + 1, close - open - 1));
    }
  }
  return missing;
}

std::vector<std::string> layoutKeysMissing(const ReportLayout& layout, const jsonx::Value& record) {
  std::vector<std::string> missing;
  auto add = [&missing](const std::vector<std::string>& lines, const jsonx::Value& from) {
    std::vector<std::string> m = lineKeysMissing(lines, from);
    missing.insert(missing.end(), m.begin(), m.end());
  };
  for (const ReportSection& s : layout) {
    if (s.each.empty()) {
      add(s.lines, record);
      continue;
    }
    const jsonx::Value* list = record.find(s.each);
    if (!list || !list->isArray()) {
      missing.push_back(s.each);
      continue;
    }
    // Two entries without "evidence" name it twice, while an empty list names nothing.
    for (const auto& entry : list->items()) add(s.lines, entry);
  }
  return missing;
}

// The brace keeps isBareKey from matching, and so layoutSection from adding "- ".
std::string plainLine(std::string_view key) { return std::string(key) + ": {" + std::string(key) + "}"; }

// ---- reading reports ----

std::string readStatusLine(std::string_view text) {
  for (const std::string& line : textutil::split(text, "\n")) {
    std::string_view t = textutil::trimSpace(line);
    if (textutil::hasPrefix(t, "status:")) return textutil::trim(t.substr(7));
  }
  return kUnknown;
}

std::string readStatus(std::string_view path) {
  std::string text;
  if (held::readRegularFile(path, text)) return kUnreadable;
  return readStatusLine(text);
}

std::string readReportField(std::string_view path, std::string_view key) {
  std::string text;
  if (held::readRegularFile(path, text)) return std::string();
  const std::string prefix = std::string(key) + ":";
  for (const auto& raw : textutil::split(text, "\n")) {
    std::string_view line = textutil::trimSpace(raw);
    if (textutil::hasPrefix(line, "- ")) line = textutil::trimSpace(line.substr(2));
    if (!textutil::hasPrefix(line, prefix)) continue;
    std::string value = textutil::trim(line.substr(prefix.size()));
    // "abc evidence=x.md" becomes "abc". The search needs the space, so a value that itself begins
    // with "evidence=" is kept whole.
    if (auto cut = value.find(" evidence="); cut != std::string::npos) value = textutil::trim(value.substr(0, cut));
    return value;
  }
  return std::string();
}

EvidenceStatus evidenceStatus(std::string_view path) {
  if (blank(path)) return {kMissing, false};
  // The manifest is checked before the report is read, so a changed report never gives its own
  // status word.
  if (!directoryVerifies(path)) return {kSHA256Fail, false};
  std::string word = readStatus(path);
  if (blank(word)) word = kUnknown;
  return {word, true};
}

bool evidenceStatusOK(std::string_view path, std::string_view wanted) {
  if (path.empty()) return false;
  if (readStatus(path) != wanted) return false;
  return directoryVerifies(path);
}

bool evidenceStatusOneOfOK(std::string_view path, const std::vector<std::string>& wanted) {
  if (path.empty() || !directoryVerifies(path)) return false;
  const std::string word = readStatus(path);
  for (const auto& w : wanted)
    if (word == w) return true;
  return false;
}

std::string evidenceFinding(std::string_view path) {
  if (path.empty()) return kMissing;
  // Unlike evidenceStatus, an empty status line stays "" here and does not become "UNKNOWN".
  if (directoryVerifies(path)) return readStatus(path);
  return kSHA256Fail;
}

}  // namespace evidencekit
