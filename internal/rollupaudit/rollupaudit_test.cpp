/*
 * Checks an audit that reads one Markdown rollup document below a root directory and turns its
 * table rows, roadmap markers and node-D note into counts, findings and a status word. The helper
 * audited() writes a document into a test's own temporary directory and runs Audit on it, while
 * the parsing, classifying and rendering functions are also called directly on plain values. The
 * last tests cover a document that cannot be read and Freeze, which runs the same audit and writes
 * its JSON, report, gap table and checksums to a directory.
 */
#include "internal/rollupaudit/rollupaudit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/testsupport.h"

namespace rollupaudit {
namespace {

using testsupport::TempDir;

// Writes the document where Audit looks for it, so the caller's directory may already hold other
// evidence, such as closeout reports, before this is called.
AuditResult audited(const TempDir& dir, const std::string& document) {
  dir.write(kRollupDocument, document);
  AuditResult r;
  platform::Error e = Audit(dir.path(), r);
  // EXPECT rather than ASSERT, because gtest's fatal assertions work only in functions returning
  // void. After a failure the caller goes on with whatever Audit left in r.
  EXPECT_FALSE(e) << e.text();
  return r;
}

// Joins the identifiers with commas, so that one string comparison checks which gaps are there,
// how many and in what order.
std::string ids(const std::vector<Gap>& gaps, bool openOnly = false) {
  std::string out;
  for (const auto& g : gaps)
    if (!openOnly || g.open) out += (out.empty() ? "" : ",") + g.id;
  return out;
}

// The node-D note as the document quotes it, and the two lines that explain it.
std::string nodeDNote() {
  // Built from the library's own address functions, so the test text keeps matching if an address
  // changes.
  return std::string("Node-D planned address ") + nodeDPlannedAddress() + " is staged at " + nodeDStagingAddress() +
         ".\n";
}
// Two phrases on one line; the node-D cases below show that the first phrase alone is not enough.
const char* const kExplainedLines = "Firstboot collision gate PASS; runtime gap closed.\n";

TEST(MarkdownCells, Rows) {
  struct Case {
    std::string line;
    bool row;
    // Compared only when the line is a row; left empty for the others.
    std::vector<std::string> cells;
  };
  // Blanks around the line and around a cell are trimmed, and a line needs a pipe at both ends to
  // be a row. An empty cell in the middle is kept, and a lone pipe is a row with one empty cell,
  // not a row without cells. A backslash does not protect a pipe: "a \| b" splits into "a \" and
  // "b".
  const std::vector<Case> cases = {
      {"| 22 | Era | done | none |", true, {"22", "Era", "done", "none"}},
      {"  |a|b|  ", true, {"a", "b"}},
      {"|| 22 | Era | done | none ||", true, {"22", "Era", "done", "none"}},  // all end pipes go
      {"| a |  | c |", true, {"a", "", "c"}},
      {"| 22 | Era | done | none", false, {}},
      {"22 | Era | done |", false, {}},
      {"", false, {}},
      {"   ", false, {}},
      {"|", true, {""}},
      {"| a \\| b |", true, {"a \\", "b"}},  // no escapes
  };
  for (const auto& c : cases) {
    const auto cells = markdownCells(c.line);
    EXPECT_EQ(cells.has_value(), c.row) << c.line;
    // Guards the dereference: the check above does not stop the test when a row was expected and
    // none came back.
    if (cells) {
      EXPECT_EQ(*cells, c.cells) << c.line;
    }
  }
}

TEST(RollupAudit, EraRows) {
  TempDir dir;
  // A row counts as an era when its first cell is a whole number that fits and at least four cells
  // follow the pipes. So the header, the separator, 1.5, +-1 and the twenty-digit number drop out,
  // as do the rows with three cells or no closing pipe. A fifth cell is ignored. That leaves 24,
  // 22, 022, -3 and +7, which makes five.
  const AuditResult r = audited(dir,
                                "| Era | Name | Status | Remaining gap |\n"
                                "|---|---|---|---|\n"
                                "| 24 | Fleet | done | none |\n"
                                "| 22 | Closeout | open | soak | extra |\n"
                                "|| 022 | Second | done | none ||\n"
                                "| 21 | Three cells | done |\n"
                                "| 20 | No closing pipe | done | none\n"
                                "| -3 | Negative | done | x |\n"
                                "| +7 | Plus | done | x |\n"
                                "| 1.5 | Fraction | done | x |\n"
                                "| +-1 | Signs | done | x |\n"
                                "| 99999999999999999999 | Too large | done | x |\n");
  // A wrong count ends the test here, before eras[2] is indexed.
  ASSERT_EQ(r.eraCount, 5);
  std::vector<std::string> names;
  for (const auto& e : r.eras) names.push_back(std::to_string(e.era) + " " + e.name);
  // Ascending by number, not in document order. 022 and +7 are shown as parsed, 22 and 7, and the
  // two rows numbered 22 are both kept.
  EXPECT_EQ(names, (std::vector<std::string>{"-3 Negative", "7 Plus", "22 Closeout", "22 Second", "24 Fleet"}));
  EXPECT_EQ(r.eras[2].status, "open");  // era statuses are listed, never judged
  EXPECT_EQ(r.eras[2].remainingGap, "soak");
  EXPECT_EQ(r.status, "PASS");
  EXPECT_EQ(r.gaps.size(), 0u);
}

TEST(RollupAudit, GapsAndTheOpenRule) {
  TempDir dir;
  // The open words are found anywhere in the status and in either case, so "reopened" and even
  // "not missing" count as open, while "closed", "Done" and "Visible drift" do not. The last two
  // rows would be open by status, but one has a lower-case prefix and the other only three cells,
  // so neither is a gap row.
  const AuditResult r = audited(dir,
                                "| ID | Scope | Status | Required closure |\n"
                                "| GAP-A | s | blocked | c-a |\n"
                                "| GAP-B | s | reopened | c-b |\n"
                                "| GAP-C | s | not missing | c-c |\n"
                                "| GAP-D | s | closed | c-d |\n"
                                "| GAP-E | s | Done | c-e |\n"
                                "| GAP-F | s | Visible drift | c-f |\n"
                                "| GAP-G | s | OPEN | c-g |\n"
                                "| gap-h | s | open | c-h |\n"
                                "| GAP-I | s | open |\n");
  EXPECT_EQ(ids(r.gaps), "GAP-A,GAP-B,GAP-C,GAP-D,GAP-E,GAP-F,GAP-G");
  EXPECT_EQ(ids(r.gaps, true), "GAP-A,GAP-B,GAP-C,GAP-G");
  EXPECT_EQ(r.openGapCount, 4);
  // Visible drift is counted apart and does not block. The seven gaps are four open, one visible
  // and two closed or done.
  EXPECT_EQ(r.visibleGapCount, 1);
  EXPECT_EQ(r.status, "PASS_WITH_OPEN_GAPS");
  // Only open gaps become findings, worded with the closure from the fourth cell.
  EXPECT_EQ(r.findings, (std::vector<std::string>{"GAP-A not closed: c-a", "GAP-B not closed: c-b",
                                                  "GAP-C not closed: c-c", "GAP-G not closed: c-g"}));
}

TEST(RollupAudit, StatusWords) {
  struct Case {
    const char* name;
    std::string document;
    std::string status;
    std::int64_t open;
    std::int64_t markers;
  };
  // The order of precedence: a single unchecked marker gives FAIL whatever the gaps say. Otherwise
  // no open gap gives PASS, open gaps that are all among the two historical identifiers give the
  // milder word, and one other open gap is enough for PASS_WITH_OPEN_GAPS. The historical
  // identifiers must match in exact case.
  const std::vector<Case> cases = {
      {"no rows, no markers", "# Rollup\n\nNothing to see.\n", "PASS", 0, 0},
      {"only the Era18 rollup gap open", "| GAP-ERA18-ROLLUP | r | open | close it |\n| GAP-X | s | closed | - |\n",
       "PASS_WITH_OPEN_HISTORICAL_GAPS", 1, 0},
      {"both historical gaps open", "| GAP-ERA18-ROLLUP | r | open | a |\n| GAP-ERA19-ROLLUP | r | blocked | b |\n",
       "PASS_WITH_OPEN_HISTORICAL_GAPS", 2, 0},
      {"a historical gap and another", "| GAP-ERA18-ROLLUP | r | open | a |\n| GAP-ERA20-X | r | missing | b |\n",
       "PASS_WITH_OPEN_GAPS", 2, 0},
      {"the historical identifier in another case", "| GAP-Era18-Rollup | r | open | a |\n", "PASS_WITH_OPEN_GAPS", 1,
       0},
      {"markers alone", "- [ ] write the runbook\n", "FAIL", 0, 1},
      {"markers and open gaps", "[~] half done\n| GAP-A | s | open | c |\n", "FAIL", 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const AuditResult r = audited(dir, c.document);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.openGapCount, c.open);
    EXPECT_EQ(r.uncheckedMarkerCount, c.markers);
  }
}

TEST(RollupAudit, RoadmapMarkers) {
  const std::string doc =
      "# Roadmap\n"
      "- [ ] first\n"
      "   - [~] indented\r\n"
      "[ ] bare\n"
      "[~] bare partial\n"
      "- [x] done\n"
      "- [X] done too\n"
      "* [ ] another bullet\n"
      "-[ ] no blank\n"
      "text - [ ] inside\n"
      "  ## Evidence Archive By Era  \n"
      "- [ ] after the archive\n";
  EXPECT_EQ(findUncheckedRoadmapMarkers(doc),
            (std::vector<std::string>{"line 2: - [ ] first", "line 3: - [~] indented", "line 4: [ ] bare",
                                      "line 5: [~] bare partial"}));
  // Without the heading the whole document is scanned; a heading of another level is not it.
  EXPECT_EQ(findUncheckedRoadmapMarkers("### Evidence Archive By Era\n- [ ] a\n"),
            std::vector<std::string>{"line 2: - [ ] a"});
  TempDir dir;
  const AuditResult r = audited(dir, doc);
  // The audit's findings hold one summary with the count, not an entry for each marker.
  EXPECT_EQ(r.findings, std::vector<std::string>{"unchecked roadmap markers before evidence archive: 4"});
}

TEST(RollupAudit, NodeDAddress) {
  // The identifier is in mixed case on purpose: unlike the historical identifiers, this one is
  // matched without regard to case, as the last case shows by closing it.
  const std::string gap = "| GAP-era22-Node-D-ip | node-d | open | explain the staging address |\n";
  struct Case {
    const char* name;
    std::string document;
    std::string nodeD;
    bool gapOpen;
  };
  // Without the planned-address note the status is NOT_PRESENT, even when both addresses appear.
  // With the note it is VISIBLE_DRIFT until both explaining phrases are there. The gap row has
  // status open throughout, so only the full explanation can turn it closed.
  const std::vector<Case> cases = {
      {"no note", gap, "NOT_PRESENT", true},
      {"planned address only", gap + "node-d planned " + nodeDPlannedAddress() + "\n", "NOT_PRESENT", true},
      {"both addresses, no planned note", gap + nodeDPlannedAddress() + " " + nodeDStagingAddress() + "\n",
       "NOT_PRESENT", true},
      {"the note without its explanation", gap + nodeDNote(), "VISIBLE_DRIFT", true},
      {"the note half explained", gap + nodeDNote() + "firstboot collision gate pass\n", "VISIBLE_DRIFT", true},
      {"the note explained", gap + nodeDNote() + kExplainedLines, "EXPLAINED_STAGING_EXCEPTION", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Asked directly and again through Audit below, so the two cannot drift apart.
    EXPECT_EQ(classifyNodeDIPStatus(c.document), c.nodeD);
    TempDir dir;
    const AuditResult r = audited(dir, c.document);
    EXPECT_EQ(r.nodeDIPStatus, c.nodeD);
    ASSERT_EQ(r.gaps.size(), 1u);
    EXPECT_EQ(r.gaps[0].open, c.gapOpen);
  }
  // Explained, the node-D gap is closed whatever its status; any other gap follows its status.
  EXPECT_FALSE(gapOpen("GAP-ERA22-NODE-D-IP", "blocked", "EXPLAINED_STAGING_EXCEPTION"));
  // The explanation excuses node D's identifier alone; with the same status, node E's gap stays
  // open.
  EXPECT_TRUE(gapOpen("GAP-ERA22-NODE-E-IP", "blocked", "EXPLAINED_STAGING_EXCEPTION"));
  // Drift does not reopen a gap whose own status is closed.
  EXPECT_FALSE(gapOpen("GAP-ERA22-NODE-D-IP", "closed", "VISIBLE_DRIFT"));
}

TEST(RollupAudit, FinalCloseoutReport) {
  // A pattern for at(), which puts the stamp in place of %s by plain replacement, not by printf.
  const std::string rel = "deploy-logs/era24-era30-final-closeout-%s/ERA24_ERA30_FINAL_CLOSEOUT_REPORT.md";
  // Works on a copy, so the pattern can be used again. The deduced return type is a string by
  // value, so the reference that replace() gives into the temporary does not escape.
  auto at = [&](const std::string& stamp) { return std::string(rel).replace(rel.find("%s"), 2, stamp); };
  const std::string superseded =
      "PASS_WITH_HISTORICAL_GAPS at creation time; historical-gap condition superseded by the rollup audit PASS.\n";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> reports;  // stamp, text
    std::string document;
    std::string status;
    std::string winner;  // the stamp, or "" for none
  };
  // The value comes from the first status line, with the key in either case and the value trimmed,
  // so "status: later" is ignored. A report without such a line is "unknown", while no report at
  // all is "missing". Only PASS_WITH_HISTORICAL_GAPS is rewritten here, and only when the rollup
  // document carries the sentence about being superseded; its first half alone changes nothing.
  const std::vector<Case> cases = {
      {"none", {}, "", "missing", ""},
      {"the greater path wins whatever the times",
       {{"20260601T000000Z", "status: FAIL\n"}, {"20260701T000000Z", "status: PASS\n"}},
       "",
       "PASS",
       "20260701T000000Z"},
      {"an upper-case, indented key", {{"a", "# Report\n   STATUS:   PASS_WITH_NOTES  \nstatus: later\n"}}, "",
       "PASS_WITH_NOTES", "a"},
      {"no status line", {{"a", "# Report\nstate: PASS\n"}}, "", "unknown", "a"},
      {"historical gaps, superseded", {{"a", "status: PASS_WITH_HISTORICAL_GAPS\n"}}, superseded,
       "PASS_SUPERSEDED_HISTORICAL_GAPS", "a"},
      {"historical gaps, not superseded", {{"a", "status: PASS_WITH_HISTORICAL_GAPS\n"}},
       "PASS_WITH_HISTORICAL_GAPS at creation time.\n", "PASS_WITH_HISTORICAL_GAPS", "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, since reports left by an earlier case would be candidates
    // too.
    TempDir dir;
    // Reports are listed by ascending path, so the expected winner is also the oldest:
    // 20260601T000000Z gets 1790000000 and 20260701T000000Z gets 1789000000. A choice by time
    // would pick the wrong one.
    std::int64_t mtime = 1790000000;
    for (const auto& [stamp, text] : c.reports) {
      testsupport::setMtime(dir.write(at(stamp), text), mtime);
      mtime -= 1000000;  // each later path older
    }
    const AuditResult r = audited(dir, c.document);
    EXPECT_EQ(r.finalCloseoutStatus, c.status);
    // There is one entry even when no report was found; it then has an empty path and the status
    // "missing".
    ASSERT_EQ(r.evidence.size(), 1u);
    EXPECT_EQ(r.evidence[0].name, "Era24-Era30 final closeout");
    if (c.winner.empty()) {
      EXPECT_EQ(r.evidence[0].path, "");
      EXPECT_EQ(r.evidence[0].status, "missing");
    } else {
      EXPECT_EQ(r.evidence[0].path, platform::toSlash(dir.at(at(c.winner))));
      EXPECT_EQ(r.evidence[0].status, "present");
    }
    EXPECT_EQ(r.status, "PASS");  // the final closeout never changes the verdict
  }
}

TEST(RollupAudit, ReportAndJSON) {
  TempDir dir;
  const AuditResult r = audited(dir,
                                "| 23 | Mesh | done | none |\n"
                                "| GAP-ERA18-ROLLUP | rollup | open | freeze era18 |\n"
                                "| GAP-V | ui | visible drift | watch it |\n"
                                "| GAP-C | c | closed | none |\n"
                                "- [ ] one\n");
  EXPECT_EQ(renderReport(r),
            "# Tavrin Rollup Completion Audit\n\nstatus: FAIL\nera_count: 1\nopen_gap_count: 1\nvisible_gap_count: 1\n"
            "unchecked_marker_count: 1\nnode_d_ip_status: NOT_PRESENT\nera24_era30_final_closeout_status: missing\n"
            "\n## Verdict\nHistorical gaps are not closed by current local evidence. This report freezes the blocker "
            "instead of inventing PASS.\n"
            "\n## Open Or Visible Gaps\n- GAP-ERA18-ROLLUP: not closed; status=open; closure=freeze era18\n"
            "- GAP-V: not blocking; status=visible drift; closure=watch it\n"
            "\n## Unchecked Roadmap Markers\n- line 5: - [ ] one\n"
            "\n## Evidence\n- Era24-Era30 final closeout: missing\n"
            "\n## Boundary\n- Audit is local/read-only until freeze writes this evidence bundle.\n"
            "- No runtime mutation, network action, public exposure, CA/private-key movement, or bridge control-mode "
            "action is performed.\n");
  const jsonx::Value v = r.toJSON();
  std::vector<std::string> keys;
  for (const auto& m : v.members()) keys.push_back(m.key);
  // The key order is part of the output. The closeout status is final_closeout_status here but
  // era24_era30_final_closeout_status in the report.
  EXPECT_EQ(keys, (std::vector<std::string>{"status", "root", "rollup_path", "era_count", "eras", "gaps",
                                            "open_gap_count", "visible_gap_count", "unchecked_marker_count",
                                            "unchecked_markers", "node_d_ip_status", "final_closeout_status",
                                            "evidence", "findings"}));
  EXPECT_EQ(v.getString("root"), platform::toSlash(dir.path()));
  EXPECT_EQ(v.getString("rollup_path"), platform::toSlash(dir.at(kRollupDocument)));

  TempDir empty;
  const AuditResult none = audited(empty, "");
  const jsonx::Value n = none.toJSON();
  // Empty lists are written as null, not as [], whereas unchecked_markers disappears altogether
  // when there are none.
  EXPECT_TRUE(n.find("eras")->isNull());
  EXPECT_TRUE(n.find("gaps")->isNull());
  EXPECT_TRUE(n.find("findings")->isNull());
  EXPECT_EQ(n.find("unchecked_markers"), nullptr);
  EXPECT_EQ(none.status, "PASS");
  // The gap heading stays when nothing is listed under it, but the marker section is dropped with
  // its heading.
  EXPECT_NE(renderReport(none).find("\n## Verdict\nAll indexed gaps are closed by current rollup evidence.\n"
                                    "\n## Open Or Visible Gaps\n\n## Evidence\n"),
            std::string::npos);
}

TEST(RollupAudit, GapsTable) {
  // Tab, carriage return and newline each become one space, so a cell cannot add a column or a row
  // to the table.
  EXPECT_EQ(escapeTSV("a\tb\rc\nd e"), "a b c d e");
  // The initializers put the closure before the open flag, while the table prints the open column
  // before required_closure.
  const std::vector<Gap> gaps = {{"GAP-1", "sc\tope", "open", "close\rit", true}, {"GAP-2", "s", "done", "", false}};
  // An empty closure still gets its column, hence the tab at the end of the GAP-2 line.
  EXPECT_EQ(renderGapsTSV(gaps),
            "id\tscope\tstatus\topen\trequired_closure\nGAP-1\tsc ope\topen\ttrue\tclose it\nGAP-2\ts\tdone\tfalse\t\n");
  EXPECT_EQ(renderGapsTSV({}), "id\tscope\tstatus\topen\trequired_closure\n");
}

TEST(RollupAudit, TheDocumentMustBeReadable) {
  TempDir dir;
  AuditResult r;
  platform::Error e = Audit(dir.path(), r);
  ASSERT_TRUE(e);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(e.text().rfind("read rollup: ", 0), 0u) << e.text();
  // The prefix is 13 characters long, so a longer text means that a cause follows it.
  EXPECT_GT(e.text().size(), 13u);

  // A path that exists but is no file must fail in the same way as a missing one.
  dir.mkdir(kRollupDocument);  // a directory in its place
  e = Audit(dir.path(), r);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.text().rfind("read rollup: ", 0), 0u) << e.text();

  FreezeResult f;
  e = Freeze(dir.path(), dir.at("out"), f);
  ASSERT_TRUE(e);
  // The audit runs before anything is created, so a failed freeze leaves no output directory
  // behind.
  EXPECT_EQ(testsupport::typeOf(dir.at("out")), platform::FileType::Missing);
}

TEST(RollupAudit, AFIFOInPlaceOfTheDocument) {
  TempDir dir;
  const std::string doc = dir.at(kRollupDocument);
  if (!testsupport::makeFifo(doc)) GTEST_SKIP() << "no FIFOs here";
  // Opening a FIFO for reading normally waits for a writer, and none comes here. Audit must return
  // an error instead of hanging.
  const platform::Error e = testsupport::finishesWithoutBlocking(
      [&] {
        AuditResult r;
        return Audit(dir.path(), r);
      },
      {doc});
  ASSERT_TRUE(e);
  EXPECT_EQ(e.text().rfind("read rollup: ", 0), 0u) << e.text();
}

TEST(RollupFreeze, WritesItsDirectory) {
  TempDir dir;
  dir.write(kRollupDocument, "| GAP-A | s | open | c |\n");
  FreezeResult f;
  // The directory is trimmed before it is checked, so blanks alone count as none given, and the
  // result stays empty.
  EXPECT_EQ(Freeze(dir.path(), " \t", f).text(), "output directory is required");
  EXPECT_EQ(f.status, "");

  const std::string out = dir.at("deploy-logs/rollup-audit");
  // Blanks around both paths are dropped. The missing parent deploy-logs is created along the way.
  ASSERT_FALSE(Freeze("  " + dir.path(), " " + out + " ", f));
  EXPECT_EQ(f.status, "PASS_WITH_OPEN_GAPS");
  const std::string slash = platform::toSlash(out);
  EXPECT_EQ(f.outputDir, slash);
  EXPECT_EQ(f.reportPath, slash + "/ROLLUP_COMPLETION_AUDIT_REPORT.md");
  EXPECT_EQ(f.jsonPath, slash + "/ROLLUP_COMPLETION_AUDIT.json");
  EXPECT_EQ(f.gapsTSVPath, slash + "/ROLLUP_COMPLETION_GAPS.tsv");
  EXPECT_EQ(f.sha256sums, slash + "/SHA256SUMS.txt");
  EXPECT_EQ(testsupport::names(out),
            (std::vector<std::string>{"ROLLUP_COMPLETION_AUDIT.json", "ROLLUP_COMPLETION_AUDIT_REPORT.md",
                                      "ROLLUP_COMPLETION_GAPS.tsv", "SHA256SUMS.txt"}));
  AuditResult r;
  // Audited again with the bundle now lying inside the audited root. The files match this second
  // result byte for byte, so they may hold nothing that changes between runs, such as a time, and
  // the bundle must not count as evidence for its own audit.
  ASSERT_FALSE(Audit(dir.path(), r));
  EXPECT_EQ(testsupport::readAll(platform::join(out, "ROLLUP_COMPLETION_AUDIT.json")), jsonx::evidenceJSON(r.toJSON()));
  EXPECT_EQ(testsupport::readAll(platform::join(out, "ROLLUP_COMPLETION_AUDIT_REPORT.md")), renderReport(r));
  EXPECT_EQ(testsupport::readAll(platform::join(out, "ROLLUP_COMPLETION_GAPS.tsv")), renderGapsTSV(r.gaps));
  const std::string sums = testsupport::readAll(platform::join(out, "SHA256SUMS.txt"));
  // The digest, two blanks and the bare file name, as sha256sum writes them.
  EXPECT_NE(sums.find(platform::sha256Hex(renderGapsTSV(r.gaps)) + "  ROLLUP_COMPLETION_GAPS.tsv\n"),
            std::string::npos);
}

}  // namespace
}  // namespace rollupaudit
