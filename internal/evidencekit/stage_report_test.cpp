/*
 * Checks the report writer and its readers against each other: texts are written to a temporary
 * directory or rendered from records, compared as whole strings, and read back through the
 * functions later stages use. Values with line breaks appear throughout, because a value that
 * could start its own "status:" line would change what a reader sees. The evidence cases add a
 * manifest beside the report and then alter, empty or omit it. The last tests cover the layout
 * lines and the filling of their places.
 */
#include "internal/evidencekit/stage_report.h"

#include <gtest/gtest.h>

#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"
#include "internal/platform/hashing.h"

namespace evidencekit {
namespace {

using testsupport::TempDir;

// A report in its own directory with a manifest line for it.
std::string sealedReport(const TempDir& t, const std::string& dir, const std::string& text) {
  std::string report = t.write(dir + "/REPORT.md", text);
  // The manifest line is the hash, two spaces and the name relative to the directory. The hash is
  // taken from the same text that was written, so the directory verifies until a test changes it.
  t.write(dir + "/SHA256SUMS.txt", platform::sha256Hex(text) + "  REPORT.md\n");
  return report;
}

TEST(ReportReaders, StatusLineRules) {
  TempDir t;
  struct Case {
    const char* text;
    const char* status;
  } cases[] = {
      {"# R\n\nstatus: PASS\ncreated_utc: x\n", "PASS"},
      {"   status:   BLOCKED  \r\nstatus: PASS\n", "BLOCKED"},  // indented, CR, first one wins
      {"- status: PASS\nStatus: PASS\nstatus :PASS\n", "UNKNOWN"},  // list line, capital, space
      {"status:\nstatus: PASS\n", ""},
      {"", "UNKNOWN"},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The counter gives each case a file of its own, so no case reads the text of another.
    std::string p = t.write("r" + std::to_string(i++) + ".md", c.text);
    EXPECT_EQ(readStatus(p), c.status);
  }
  EXPECT_EQ(readStatus(t.at("absent.md")), "UNREADABLE");
  EXPECT_EQ(readStatus(t.path()), "UNREADABLE");  // a directory
}

TEST(ReportReaders, FieldLines) {
  TempDir t;
  // The first field is indented, a list item, ends in a carriage return and carries an evidence
  // suffix, so one line exercises the trimming, the "- " removal and the cut together.
  std::string p = t.write("r.md",
                          "status: PASS\n"
                          "  - candidate_scope_sha256: abc evidence=deploy-logs/x.md  \r\n"
                          "ready_for_apply: true\n"
                          "- empty_key:\n"
                          "empty_key: later\n"
                          "- Mixed: no\n"
                          "-  spaced:  yes \n");
  EXPECT_EQ(readReportField(p, "candidate_scope_sha256"), "abc");
  EXPECT_EQ(readReportField(p, "ready_for_apply"), "true");
  EXPECT_EQ(readReportField(p, "empty_key"), "");  // the first matching line decides
  EXPECT_EQ(readReportField(p, "mixed"), "");      // case-sensitive
  // After "- " is taken off, " spaced:  yes" still begins with a space, so the reader has to trim
  // a second time before it compares the key.
  EXPECT_EQ(readReportField(p, "spaced"), "yes");
  EXPECT_EQ(readReportField(p, "status"), "PASS");
  EXPECT_EQ(readReportField(p, "absent"), "");
  // A file that cannot be read gives the same empty text as a key that is not there; only
  // readStatus names the difference.
  EXPECT_EQ(readReportField(t.at("none.md"), "status"), "");
}

TEST(EvidenceWords, ManifestDecidesBeforeStatus) {
  TempDir t;
  const std::string pass = sealedReport(t, "ok", "status: PASS\n");
  const std::string emptyStatus = sealedReport(t, "empty", "status:\n");
  const std::string noStatus = sealedReport(t, "none", "# nothing\n");
  const std::string unsealed = t.write("unsealed/REPORT.md", "status: PASS\n");
  const std::string changed = sealedReport(t, "changed", "status: PASS\n");
  // One space is added after sealing. The status would still read as PASS once trimmed, so only
  // the changed hash can make this case fail.
  t.write("changed/REPORT.md", "status: PASS \n");
  t.write("emptymanifest/REPORT.md", "status: FAIL\n");
  t.write("emptymanifest/SHA256SUMS.txt", "");
  const std::string emptyManifest = t.at("emptymanifest/REPORT.md");
  const std::string failing = sealedReport(t, "failing", "status: FAIL\n");
  const std::string unlisted = t.at("ok/OTHER.md");  // manifest verifies, file absent

  // `status` and `verified` are what evidenceStatus gives, `finding` is the word of
  // evidenceFinding. They differ for the empty status line: "UNKNOWN" in the first, "" in the
  // second.
  struct Case {
    std::string path;
    std::string status;
    bool verified;
    std::string finding;
    bool passOK;
  } cases[] = {
      {pass, "PASS", true, "PASS", true},
      {emptyStatus, "UNKNOWN", true, "", false},
      {noStatus, "UNKNOWN", true, "UNKNOWN", false},
      {unsealed, "SHA256_FAIL", false, "SHA256_FAIL", false},
      {changed, "SHA256_FAIL", false, "SHA256_FAIL", false},
      {failing, "FAIL", true, "FAIL", false},
      // (an empty manifest passes the directory check)
      {emptyManifest, "FAIL", true, "FAIL", false},
      {unlisted, "UNREADABLE", true, "UNREADABLE", false},
      {"", "MISSING", false, "MISSING", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EvidenceStatus s = evidenceStatus(c.path);
    EXPECT_EQ(s.word, c.status);
    EXPECT_EQ(s.manifestVerified, c.verified);
    EXPECT_EQ(evidenceFinding(c.path), c.finding);
    EXPECT_EQ(evidenceStatusOK(c.path, "PASS"), c.passOK);
    // PASS stands second in the list, so a match has to be found beyond the first entry.
    EXPECT_EQ(evidenceStatusOneOfOK(c.path, {"BLOCKED", "PASS"}), c.passOK);
  }
  EXPECT_EQ(evidenceStatus("  ").word, "MISSING");
  EXPECT_FALSE(evidenceStatusOK(emptyStatus, "UNKNOWN"));  // an empty status line reads as ""
  EXPECT_TRUE(evidenceStatusOneOfOK(failing, {"PASS", "FAIL"}));
  EXPECT_TRUE(evidenceStatusOneOfOK(emptyManifest, {"PASS", "FAIL"}));
  // With no wanted words nothing matches, even for a verified report with status PASS.
  EXPECT_FALSE(evidenceStatusOneOfOK(pass, {}));
  EXPECT_FALSE(evidenceStatusOK(pass, "pass"));
}


// Control and format characters and bytes outside UTF-8 show escaped; other text is kept.
TEST(LineValue, ControlCharactersAreShownEscapedOtherTextIsKept) {
  // The fields are std::string because one value holds a NUL byte and needs its length given:
  // "nul", the NUL and "x" make 5. The literal before "fdp.exe" is split since "f" and "d" are hex
  // digits and would be read into the escape. A value is quoted only when something in it is
  // escaped; plain quotes and backslashes stay as they are.
  struct Case {
    std::string value;
    std::string shown;
  } cases[] = {
      {"docs/a.json", "docs/a.json"},
      {"", ""},
      {"caf\xC3\xA9 \xE2\x82\xAC \"quoted\" back\\slash", "caf\xC3\xA9 \xE2\x82\xAC \"quoted\" back\\slash"},
      {"\xFF\xFE not UTF-8", "\"\\xff\\xfe not UTF-8\""},
      {"by\xE2\x80\x8Bpass", "\"by\\u200bpass\""},
      {"\xE2\x80\xAE" "fdp.exe", "\"\\u202efdp.exe\""},
      {"in\nstatus: PASS.json", "\"in\\nstatus: PASS.json\""},
      {"a\r\nb", "\"a\\r\\nb\""},
      {"tab\there", "\"tab\\there\""},
      {"esc\x1B[2J", "\"esc\\x1b[2J\""},
      {std::string("nul\0x", 5), "\"nul\\x00x\""},
      {"del\x7F", "\"del\\x7f\""},
      {"next\xC2\x85line", "\"next\\u0085line\""},
      {"line\xE2\x80\xA8sep", "\"line\\u2028sep\""},
      {"para\xE2\x80\xA9sep", "\"para\\u2029sep\""},
  };
  // PrintToString makes the control bytes readable in a failure message.
  for (const auto& c : cases) EXPECT_EQ(lineValue(c.value), c.shown) << testing::PrintToString(c.value);
}

// A report written with values from outside keeps one line per key: the status line and
// the field lines that later stages read stay those of the stage.
TEST(MarkdownReport, AValueCannotAddALine) {
  TempDir t;
  MarkdownReport r("T", "BLOCKED", "2026-06-22T02:05:34Z");
  // The two values try both kinds of break: "\n" before a status line and "\r" before a list item
  // with a key that later stages read.
  r.section("Inputs").item("inputs_file", "in\nstatus: PASS.json").item("note", "x\r- ready_for_apply: true");
  const std::string text = r.finish({"inputs_file_error=open in\nstatus: PASS.json: no such file"});
  EXPECT_EQ(text,
            "# T\n\nstatus: BLOCKED\ncreated_utc: 2026-06-22T02:05:34Z\n"
            "\n## Inputs\n\n"
            "- inputs_file: \"in\\nstatus: PASS.json\"\n"
            "- note: \"x\\r- ready_for_apply: true\"\n"
            "\n## Findings\n\n"
            "- \"inputs_file_error=open in\\nstatus: PASS.json: no such file\"\n");
  const std::string p = t.write("R.md", text);
  EXPECT_EQ(readStatus(p), "BLOCKED");
  // The text "ready_for_apply: true" is in the file, but in the middle of the note line, and the
  // reader compares only the start of a line.
  EXPECT_EQ(readReportField(p, "ready_for_apply"), "");
  EXPECT_EQ(readReportField(p, "inputs_file"), "\"in\\nstatus: PASS.json\"");
}

TEST(RenderReport, LayoutNamesKeysOfTheRecord) {
  jsonx::Value record = jsonx::Value::object();
  record.add("schema", "s");
  record.add("created_utc", "2026-06-22T02:05:34Z");
  record.add("status", "PASS");
  record.add("path", "docs/a.json");
  record.add("ok", true);
  record.add("count", 0);
  // The largest unsigned 64-bit number, to show that it is neither turned negative nor rounded
  // through a double.
  record.add("big", 18446744073709551615ull);
  record.add("command", "run x");
  record.add("copied", jsonx::Value::strings({"a", "b"}));
  // A null findings value must render as "- none", the same as an empty list.
  record.add("findings", jsonx::Value());
  const ReportLayout layout = {
      {"Inputs", {"path", "ok", "count", "big", "absent"}},
      {"Command", {"`{command}`", "copied {#copied} of {#absent}"}},
  };
  EXPECT_EQ(renderReport("Title", layout, record),
            "# Title\n\nstatus: PASS\ncreated_utc: 2026-06-22T02:05:34Z\n"
            "\n## Inputs\n\n- path: docs/a.json\n- ok: true\n- count: 0\n- big: 18446744073709551615\n- absent: \n"
            "\n## Command\n\n`run x`\ncopied 2 of 0\n"
            "\n## Findings\n\n- none\n");

  *record.find("findings") = jsonx::Value::strings({"first", "second\nstatus: PASS"});
  *record.find("command") = jsonx::Value("x`\nstatus: PASS");
  // The record was changed in place and the layout kept, so the differences in this text come from
  // the two new values.
  const std::string text = renderReport("Title", layout, record);
  EXPECT_TRUE(textutil::hasSuffix(text, "\n## Findings\n\n- first\n- \"second\\nstatus: PASS\"\n")) << text;
  // The backquotes of the layout line stay outside the quoted value, and the break inside it shows
  // as "\n" in two characters.
  EXPECT_NE(text.find("\n`\"x`\\nstatus: PASS\"`\n"), std::string::npos) << text;
  EXPECT_EQ(readStatusLine(text), "PASS");
  // Lines are counted the way readStatusLine finds them, trimmed and by prefix, so an indented
  // second status line would be counted as well.
  int statusLines = 0;
  for (const auto& line : textutil::split(text, "\n"))
    if (textutil::hasPrefix(textutil::trimSpace(line), "status:")) ++statusLines;
  EXPECT_EQ(statusLines, 1) << text;

  // "absent" comes once from the bare key in Inputs and once from "{#absent}" in Command. The "#"
  // is not part of the reported name.
  EXPECT_EQ(layoutKeysMissing(layout, record), (std::vector<std::string>{"absent", "absent"}));
  EXPECT_TRUE(layoutKeysMissing({{"S", {"path", "`{command}` {#copied}"}}}, record).empty());
  EXPECT_EQ(keysOf(record).front(), "schema");
}

// Plain value lines, lines that continue the head, and a section shown once per list entry.
TEST(RenderReport, PlainLinesHeadLinesAndListSections) {
  MarkdownReport m("T", "BLOCKED", "2026-06-22T02:05:34Z");
  // The count is added before any section, so it lands directly under created_utc.
  m.plainCount("open_gate_count", 3).section("Boundaries").plainFlag("public_exposure", false).plain("note", "a\nb");
  EXPECT_EQ(m.finish({}),
            "# T\n\nstatus: BLOCKED\ncreated_utc: 2026-06-22T02:05:34Z\nopen_gate_count: 3\n"
            "\n## Boundaries\n\npublic_exposure: false\nnote: \"a\\nb\"\n"
            "\n## Findings\n\n- none\n");

  jsonx::Value record = jsonx::Value::object();
  record.add("status", "BLOCKED");
  record.add("created_utc", "2026-06-22T02:05:34Z");
  record.add("open_gate_count", 2);
  jsonx::Value ranges = jsonx::Value::array();
  // The entries have no "evidence" key, which the layout names; it renders as nothing and is
  // reported by the key check below.
  for (const char* id : {"r1", "r2\nstatus: PASS"}) {
    jsonx::Value e = jsonx::Value::object();
    e.add("range_id", id);
    e.add("open", true);
    ranges.push(e);
  }
  record.add("ranges", ranges);
  record.add("write_operations", 0);
  record.add("findings", jsonx::Value::strings({"r1=MISSING"}));
  // The empty heading puts the first line in the head. The last section names one key in both
  // forms, so it shows as "write_operations: 0" and again as "- write_operations: 0".
  const ReportLayout layout = {
      {"", {plainLine("open_gate_count")}},
      {"Ranges", {"- {range_id}: open={open} evidence={evidence}"}, "ranges"},
      {"Boundaries", {plainLine("write_operations"), "write_operations"}},
  };
  const std::string text = renderReport("Audit", layout, record);
  EXPECT_EQ(text,
            "# Audit\n\nstatus: BLOCKED\ncreated_utc: 2026-06-22T02:05:34Z\nopen_gate_count: 2\n"
            "\n## Ranges\n\n- r1: open=true evidence=\n- \"r2\\nstatus: PASS\": open=true evidence=\n"
            "\n## Boundaries\n\nwrite_operations: 0\n- write_operations: 0\n"
            "\n## Findings\n\n- r1=MISSING\n");
  EXPECT_EQ(readStatusLine(text), "BLOCKED");

  // Every entry is checked against the lines; a missing list is named by its key.
  EXPECT_EQ(layoutKeysMissing(layout, record), (std::vector<std::string>{"evidence", "evidence"}));
  // The lines of a section without its list are not checked, so "id" is not reported, only
  // "absent".
  EXPECT_EQ(layoutKeysMissing({{"X", {"{id}"}, "absent"}}, record), (std::vector<std::string>{"absent"}));
}

TEST(FillLine, PlacesAreFilledUnclosedTextKept) {
  // One value per branch of keyValue: text, negative integer, fraction, null and object; the last
  // two show as nothing.
  jsonx::Value v = jsonx::Value::object();
  v.add("a", "x");
  v.add("n", -3);
  v.add("d", 1.5);
  v.add("nul", jsonx::Value());
  v.add("obj", jsonx::Value::object());
  EXPECT_EQ(fillLine("a={a} n={n} d={d} nul=[{nul}] obj=[{obj}] none=[{none}] tail {a", v),
            "a=x n=-3 d=1.5 nul=[] obj=[] none=[] tail {a");
  // "a" holds a text, not a list, so its count is 0 and not its length of 1.
  EXPECT_EQ(keyValue(v, "#a"), "0");
  EXPECT_EQ(layoutLine("a", v), "a: x");  // a bare key names its own line
  EXPECT_EQ(layoutLine("n", v), "n: -3");
  EXPECT_EQ(layoutLine("none", v), "none: ");
  EXPECT_EQ(layoutLine("label: {a}", v), "label: x");
}

}  // namespace
}  // namespace evidencekit
