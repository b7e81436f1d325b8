// The rollup completion audit and its freeze.
#include "internal/rollupaudit/rollupaudit.h"

#include <algorithm>
#include <charconv>

#include "internal/evidencekit/glob.h"
#include "internal/evidencekit/stage.h"
#include "internal/evidencerules/era_freeze.h"
#include "internal/jsonx/reader.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/textutil/textutil.h"

#if !defined(TAVRIN_NODE_D_PLANNED_ADDRESS) || !defined(TAVRIN_NODE_D_STAGING_ADDRESS)
#error "the build sets the node-D addresses (internal/rollupaudit/CMakeLists.txt)"
#endif

namespace rollupaudit {

// The two node-D addresses live here and nowhere else; a deployment sets them when it builds
// (the CMake cache variables TAVRIN_NODE_D_PLANNED_ADDRESS and TAVRIN_NODE_D_STAGING_ADDRESS).
const char* nodeDPlannedAddress() { return TAVRIN_NODE_D_PLANNED_ADDRESS; }
const char* nodeDStagingAddress() { return TAVRIN_NODE_D_STAGING_ADDRESS; }

namespace {

// The three words classifyNodeDIPStatus can give. gapOpen compares against kExplained to waive one
// gap, so this text decides a verdict as well as filling the report.
constexpr const char* kNotPresent = "NOT_PRESENT";
constexpr const char* kVisibleDrift = "VISIBLE_DRIFT";
constexpr const char* kExplained = "EXPLAINED_STAGING_EXCEPTION";
constexpr const char* kFinalCloseoutName = "Era24-Era30 final closeout";

// The largest document or report the audit reads.
constexpr std::int64_t kMaxRead = jsonx::kMaxDocumentBytes;

// Only "\n" splits, so other white space at the line ends stays in; the callers trim each line
// before they test it.
std::vector<std::string> linesOf(std::string_view document) { return textutil::split(document, "\n"); }

// A base-10 integer: an optional sign, then digits only (leading zeros allowed); false when
// it does not fit.
bool parseInteger(std::string_view s, std::int64_t& out) {
  // Index of the first digit: 1 after a sign, otherwise 0. When the text is no longer than that,
  // it is empty or a lone sign and is refused, which also makes the later s[0] valid.
  const std::size_t digits = !s.empty() && (s[0] == '+' || s[0] == '-') ? 1 : 0;
  if (s.size() == digits) return false;
  for (std::size_t i = digits; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  // std::from_chars takes a leading "-" but not a "+", so "+24" has to become "24" first.
  if (s[0] == '+') s.remove_prefix(1);
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // All characters are known to be digits by now, so what can still fail here is a value outside
  // 64 bits; out then keeps its old value.
  return ec == std::errc() && ptr == s.data() + s.size();
}

// Folds nothing itself: the caller lower-cases the haystack once and passes needles already in
// lower case. A needle with a capital would never match.
bool lowerContains(std::string_view haystackLower, std::string_view needle) {
  return haystackLower.find(needle) != std::string_view::npos;
}

// A value from the document on one report line.
std::string shown(std::string_view s) { return textutil::lineValue(s); }

}  // namespace

// ---- JSON ----

jsonx::Value EraStatus::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("era", era);
  v.add("name", name);
  v.add("status", status);
  v.add("remaining_gap", remainingGap);
  return v;
}

jsonx::Value Gap::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("id", id);
  v.add("scope", scope);
  v.add("status", status);
  v.add("required_closure", requiredClosure);
  v.add("open", open);
  return v;
}

jsonx::Value EvidenceRef::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("name", name);
  v.add("path", path);
  v.add("status", status);
  return v;
}

jsonx::Value AuditResult::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("status", status);
  v.add("root", root);
  v.add("rollup_path", rollupPath);
  v.add("era_count", eraCount);
  // An empty list becomes a default Value, which is how null is written; gaps follow the same
  // rule.
  v.add("eras", eras.empty() ? jsonx::Value() : jsonx::listOf(eras));
  v.add("gaps", gaps.empty() ? jsonx::Value() : jsonx::listOf(gaps));
  v.add("open_gap_count", openGapCount);
  v.add("visible_gap_count", visibleGapCount);
  v.add("unchecked_marker_count", uncheckedMarkerCount);
  if (!uncheckedMarkers.empty()) v.add("unchecked_markers", jsonx::Value::strings(uncheckedMarkers));
  v.add("node_d_ip_status", nodeDIPStatus);
  v.add("final_closeout_status", finalCloseoutStatus);
  v.add("evidence", jsonx::listOf(evidence));
  v.add("findings", jsonx::Value::stringsOrNull(findings));
  return v;
}

jsonx::Value FreezeResult::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("status", status);
  v.add("output_dir", outputDir);
  v.add("report_path", reportPath);
  v.add("json_path", jsonPath);
  v.add("gaps_tsv_path", gapsTSVPath);
  v.add("sha256sums", sha256sums);
  return v;
}

// ---- the document ----

std::optional<std::vector<std::string>> markdownCells(std::string_view line) {
  // inner is a view into t, so t must outlive the split. "| 24 | Core | PASS | none |" gives four
  // cells, and a blank cell between pipes is kept as an empty string, so later columns do not
  // shift.
  const std::string t = textutil::trim(line);
  if (t.empty() || t.front() != '|' || t.back() != '|') return std::nullopt;
  std::string_view inner = t;
  while (!inner.empty() && inner.front() == '|') inner.remove_prefix(1);
  while (!inner.empty() && inner.back() == '|') inner.remove_suffix(1);
  std::vector<std::string> cells;
  for (const auto& c : textutil::split(inner, "|")) cells.push_back(textutil::trim(c));
  return cells;
}

// No table heading is looked for: any row in the document with an integer first cell and at least
// four cells counts as an era. Cells past the fourth are ignored.
std::vector<EraStatus> parseEraStatuses(std::string_view document) {
  std::vector<EraStatus> eras;
  for (const auto& line : linesOf(document)) {
    const auto cells = markdownCells(line);
    if (!cells || cells->size() < 4) continue;
    EraStatus e;
    // This also drops the heading and separator rows: a word has no digits, and in "---" the first
    // dash passes as a sign but the second is not a digit.
    if (!parseInteger((*cells)[0], e.era)) continue;
    e.name = (*cells)[1];
    e.status = (*cells)[2];
    e.remainingGap = (*cells)[3];
    eras.push_back(std::move(e));
  }
  // Stable, so rows that repeat an era number are all kept, in document order.
  std::stable_sort(eras.begin(), eras.end(), [](const EraStatus& a, const EraStatus& b) { return a.era < b.era; });
  return eras;
}

bool gapOpen(std::string_view id, std::string_view status, std::string_view nodeDStatus) {
  // The node-D gap counts as closed once the document explains the staging address, even if its
  // own status cell still says blocked. The id is compared without regard to case.
  if (textutil::toUpperASCII(id) == "GAP-ERA22-NODE-D-IP" && nodeDStatus == kExplained) return false;
  const std::string s = textutil::toLowerASCII(status);
  // A substring test, so "BLOCKED_EXTERNAL" is open as well as "blocked"; a status with none of
  // the three words is closed.
  return lowerContains(s, "blocked") || lowerContains(s, "open") || lowerContains(s, "missing");
}

std::vector<Gap> parseGaps(std::string_view document, std::string_view nodeDStatus) {
  std::vector<Gap> gaps;
  for (const auto& line : linesOf(document)) {
    const auto cells = markdownCells(line);
    // The id prefix is case-sensitive and picks gap rows out of any table in the document.
    // Repeated ids stay as separate gaps and are counted separately.
    if (!cells || cells->size() < 4 || !textutil::hasPrefix((*cells)[0], "GAP-")) continue;
    Gap g{(*cells)[0], (*cells)[1], (*cells)[2], (*cells)[3], false};
    // The false above is only a placeholder. nodeDStatus must come from the same document, or the
    // node-D waiver would be judged on other text.
    g.open = gapOpen(g.id, g.status, nodeDStatus);
    gaps.push_back(std::move(g));
  }
  return gaps;
}

std::string classifyNodeDIPStatus(std::string_view document) {
  const std::string lower = textutil::toLowerASCII(document);
  // The phrase is sought in the lower-cased copy, the addresses in the original text, so the
  // addresses must match exactly. The pieces may stand anywhere in the document; one missing piece
  // gives NOT_PRESENT.
  if (!lowerContains(lower, "node-d planned") || !textutil::contains(document, nodeDPlannedAddress()) ||
      !textutil::contains(document, nodeDStagingAddress()))
    return kNotPresent;
  // Both addresses are noted by now; the exception counts as explained only when both closing
  // phrases are there, and one alone is still drift.
  if (!lowerContains(lower, "firstboot collision gate pass") || !lowerContains(lower, "runtime gap closed"))
    return kVisibleDrift;
  return kExplained;
}

std::vector<std::string> findUncheckedRoadmapMarkers(std::string_view document) {
  std::vector<std::string> markers;
  const std::vector<std::string> lines = linesOf(document);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string t = textutil::trim(lines[i]);
    // Markers below this heading are archive history and do not count. The trimmed line must equal
    // the heading exactly; without it the whole document is scanned.
    if (t == "## Evidence Archive By Era") break;
    for (const char* prefix : {"- [ ]", "- [~]", "[ ]", "[~]"})
      if (textutil::hasPrefix(t, prefix)) {
        markers.push_back("line " + std::to_string(i + 1) + ": " + t);
        break;
      }
  }
  return markers;
}

// ---- the Era24-Era30 final closeout ----

EvidenceRef locateFinalCloseout(std::string_view absRoot) {
  const std::string pattern =
      platform::join({"deploy-logs", "era24-era30-final-closeout-*", "ERA24_ERA30_FINAL_CLOSEOUT_REPORT.md"});
  std::vector<std::string> matches;
  // A failed glob is treated like no match, so the audit goes on and records the report as missing
  // instead of returning an error.
  if (evidencekit::glob(absRoot, pattern, matches) || matches.empty()) return {kFinalCloseoutName, "", "missing"};
  // Byte order equals age only when the directory suffixes have a fixed width: "closeout-9" sorts
  // after "closeout-10".
  return {kFinalCloseoutName, platform::toSlash(*std::max_element(matches.begin(), matches.end())), "present"};
}

std::string readStatusLine(std::string_view path) {
  std::string text;
  // An empty path, as locateFinalCloseout gives for a missing report, is caught before any read.
  if (path.empty() || platform::readRegularFile(platform::fromSlash(path), text, kMaxRead)) return "missing";
  for (const auto& line : linesOf(text)) {
    const std::string t = textutil::trim(line);
    // 7 is the length of "status:". ASCII lower-casing keeps the length, so the offset also fits
    // the original t, and the value keeps its case: "Status: PASS" gives "PASS". A bare "status:"
    // gives an empty string.
    if (textutil::hasPrefix(textutil::toLowerASCII(t), "status:")) return textutil::trim(std::string_view(t).substr(7));
  }
  return "unknown";
}

std::string classifyFinalCloseoutStatus(std::string_view document, std::string_view status) {
  const std::string value = textutil::trim(status);
  // Only this exact word can be rewritten, and only when the rollup holds all three phrases. Other
  // values, "missing" and "unknown" included, pass through unchanged.
  if (value == "PASS_WITH_HISTORICAL_GAPS") {
    const std::string lower = textutil::toLowerASCII(document);
    if (lowerContains(lower, "pass_with_historical_gaps at creation time") &&
        lowerContains(lower, "historical-gap condition superseded") && lowerContains(lower, "rollup audit pass"))
      return "PASS_SUPERSEDED_HISTORICAL_GAPS";
  }
  return value;
}

// ---- the verdict ----

std::vector<std::string> buildFindings(const AuditResult& r) {
  // Open gaps get one finding each, in document order, while the markers share a single finding
  // that gives their count.
  std::vector<std::string> findings;
  for (const auto& g : r.gaps)
    if (g.open) findings.push_back(g.id + " not closed: " + g.requiredClosure);
  if (!r.uncheckedMarkers.empty())
    findings.push_back("unchecked roadmap markers before evidence archive: " + std::to_string(r.uncheckedMarkers.size()));
  return findings;
}

namespace {

// Order matters: an unchecked marker gives FAIL whatever the gaps say. The closeout status plays
// no part in the word. openGapCount must already agree with the open flags.
std::string statusWord(const AuditResult& r) {
  if (!r.uncheckedMarkers.empty()) return "FAIL";
  if (r.openGapCount == 0) return "PASS";
  // One open gap outside these two ids is enough for PASS_WITH_OPEN_GAPS; the historical word is
  // left for when nothing else is open.
  for (const auto& g : r.gaps)
    if (g.open && g.id != "GAP-ERA18-ROLLUP" && g.id != "GAP-ERA19-ROLLUP") return "PASS_WITH_OPEN_GAPS";
  return "PASS_WITH_OPEN_HISTORICAL_GAPS";
}

// Independent of open: a status such as "VISIBLE_OPEN" is counted under both totals.
bool visible(const Gap& g) { return lowerContains(textutil::toLowerASCII(g.status), "visible"); }

}  // namespace

platform::Error Audit(std::string_view rootText, AuditResult& out) {
  // Cleared first and filled only at the end, so a caller that gets an error sees an empty result,
  // never a partial one.
  out = AuditResult{};
  std::string root = textutil::trim(rootText);
  if (root.empty()) root = ".";
  std::string abs;
  if (platform::Error e = platform::absPath(root, abs)) return e;
  const std::string docPath = platform::join(abs, kRollupDocument);
  std::string doc;
  if (platform::Error e = platform::readRegularFile(docPath, doc, kMaxRead))
    return platform::Error::make("read rollup: " + e.text(), e.kind());

  AuditResult r;
  r.root = platform::toSlash(abs);
  r.rollupPath = platform::toSlash(docPath);
  r.eras = parseEraStatuses(doc);
  r.eraCount = static_cast<std::int64_t>(r.eras.size());
  // Must run before parseGaps, which needs this word to decide whether the node-D gap is open.
  r.nodeDIPStatus = classifyNodeDIPStatus(doc);
  r.gaps = parseGaps(doc, r.nodeDIPStatus);
  for (const auto& g : r.gaps) {
    if (g.open) ++r.openGapCount;
    if (visible(g)) ++r.visibleGapCount;
  }
  r.uncheckedMarkers = findUncheckedRoadmapMarkers(doc);
  r.uncheckedMarkerCount = static_cast<std::int64_t>(r.uncheckedMarkers.size());
  r.evidence.push_back(locateFinalCloseout(abs));
  // Reads the path of the entry just pushed, so the push has to stay ahead of it.
  r.finalCloseoutStatus = classifyFinalCloseoutStatus(doc, readStatusLine(r.evidence[0].path));
  // Comes after the gap counts and the markers, since the word is derived from both.
  r.status = statusWord(r);
  r.findings = buildFindings(r);
  out = std::move(r);
  return {};
}

// ---- the evidence ----

std::string renderReport(const AuditResult& r) {
  // Status words and counts go in as they are; text taken from the documents passes through shown
  // so that it cannot break the line layout.
  std::string out = "# Tavrin Rollup Completion Audit\n\nstatus: " + r.status +
                    "\nera_count: " + std::to_string(r.eraCount) +
                    "\nopen_gap_count: " + std::to_string(r.openGapCount) +
                    "\nvisible_gap_count: " + std::to_string(r.visibleGapCount) +
                    "\nunchecked_marker_count: " + std::to_string(r.uncheckedMarkerCount) +
                    "\nnode_d_ip_status: " + r.nodeDIPStatus + "\n";
  // Empty when the closeout report has a "status:" line with no value; the line is then left out.
  if (!r.finalCloseoutStatus.empty())
    out += "era24_era30_final_closeout_status: " + shown(r.finalCloseoutStatus) + "\n";
  out += "\n## Verdict\n";
  // Speaks of gaps alone. Unchecked markers have their own section below and do not change this
  // sentence.
  out += r.openGapCount == 0 ? "All indexed gaps are closed by current rollup evidence.\n"
                             : "Historical gaps are not closed by current local evidence. This report freezes the "
                               "blocker instead of inventing PASS.\n";
  out += "\n## Open Or Visible Gaps\n";
  for (const auto& g : r.gaps) {
    // Gaps that are neither open nor visible are skipped here but still appear in the JSON and the
    // TSV.
    if (!g.open && !visible(g)) continue;
    // "not blocking" means visible but not open, for example the node-D gap with status
    // "VISIBLE_BLOCKED" once its address is explained.
    out += "- " + shown(g.id) + ": " + (g.open ? "not closed" : "not blocking") + "; status=" + shown(g.status) +
           "; closure=" + shown(g.requiredClosure) + "\n";
  }
  if (!r.uncheckedMarkers.empty()) {
    out += "\n## Unchecked Roadmap Markers\n";
    for (const auto& m : r.uncheckedMarkers) out += "- " + shown(m) + "\n";
  }
  out += "\n## Evidence\n";
  for (const auto& e : r.evidence) {
    out += "- " + e.name + ": " + e.status;
    if (!e.path.empty()) out += " (" + shown(e.path) + ")";
    out += "\n";
  }
  out +=
      "\n## Boundary\n- Audit is local/read-only until freeze writes this evidence bundle.\n"
      "- No runtime mutation, network action, public exposure, CA/private-key movement, or bridge control-mode "
      "action is performed.\n";
  return out;
}

// Each tab or line break becomes one space, so a cell cannot add a column or a row to the table.
std::string escapeTSV(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return out;
}

// Lists all gaps, closed ones too. The open column comes before required_closure, so the heading
// and the row expression must be changed together.
std::string renderGapsTSV(const std::vector<Gap>& gaps) {
  std::string out = "id\tscope\tstatus\topen\trequired_closure\n";
  for (const auto& g : gaps)
    out += escapeTSV(g.id) + "\t" + escapeTSV(g.scope) + "\t" + escapeTSV(g.status) + "\t" +
           (g.open ? "true" : "false") + "\t" + escapeTSV(g.requiredClosure) + "\n";
  return out;
}

platform::Error Freeze(std::string_view root, std::string_view output, FreezeResult& out) {
  out = FreezeResult{};
  std::string dir;
  if (platform::Error e = evidencerules::requireOutput(output, dir)) return e;
  AuditResult r;
  // Runs before the directory is made, so an unreadable rollup does not leave an empty evidence
  // directory behind.
  if (platform::Error e = Audit(root, r)) return e;
  evidencekit::OutputDir evidenceDir;
  if (platform::Error e = evidenceDir.make(dir)) return e;
  const evidencekit::EvidenceWriter w(evidenceDir);
  FreezeResult done;
  // A successful freeze says nothing about the verdict: a FAIL audit is written out too, and
  // callers must look at this word.
  done.status = r.status;
  done.outputDir = platform::toSlash(dir);
  // A failed write returns at once: the sealing step is not reached and out stays cleared.
  if (platform::Error e = w.write("ROLLUP_COMPLETION_AUDIT_REPORT.md", renderReport(r), &done.reportPath)) return e;
  if (platform::Error e = w.writeRecord("ROLLUP_COMPLETION_AUDIT.json", r.toJSON(), &done.jsonPath)) return e;
  if (platform::Error e = w.write("ROLLUP_COMPLETION_GAPS.tsv", renderGapsTSV(r.gaps), &done.gapsTSVPath)) return e;
  // Must follow the writes above, because checksums can cover only files that already exist.
  if (platform::Error e = evidencerules::sealTree(w, &done.sha256sums)) return e;
  // The writer fills these paths in as it goes, so they are converted together once all four are
  // known; outputDir was converted above.
  for (std::string* p : {&done.reportPath, &done.jsonPath, &done.gapsTSVPath, &done.sha256sums})
    *p = platform::toSlash(*p);
  out = std::move(done);
  return {};
}

}  // namespace rollupaudit
