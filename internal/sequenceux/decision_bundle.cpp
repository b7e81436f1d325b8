/*
 * Gathers the newest reports of the approval chain and the candidate scope into one decision
 * bundle, and later checks such a bundle before an operator acts on it. The build picks the
 * sources, derives findings and a status, and the freeze then writes copies, a start-here card, a
 * manifest and the record. The preflight reads the bundle back from disk and compares its report,
 * card and candidate copy with the present candidate. Both sides rely on the same file names, card
 * wording and bound command form, so these must change together.
 */
#include "internal/sequenceux/decision_bundle.h"

#include "internal/evidencekit/choosers.h"
#include "internal/evidencekit/hashes.h"
#include "internal/evidencekit/sums.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/sequenceux/bound_command.h"
#include "internal/sequenceux/helpers.h"
#include "internal/textutil/textutil.h"

namespace sequenceux {

namespace {

using evidencekit::plainLine;

// Serves as the stage name in the frame and, with a dash added, as the prefix of the default
// output folder.
constexpr const char* kStem = "era69-operator-decision-bundle";
constexpr const char* kBundleReport = "ERA69_OPERATOR_DECISION_BUNDLE_REPORT.md";
constexpr const char* kBundleJSON = "ERA69_OPERATOR_DECISION_BUNDLE.json";
constexpr const char* kManifest = "ERA69_OPERATOR_DECISION_BUNDLE_MANIFEST.tsv";
constexpr const char* kStartHere = "START_HERE_OPERATOR_DECISION.md";
constexpr const char* kCandidateCopy = "candidate-scope.json";
constexpr const char* kHandoffCopy = "operator-handoff.md";
// Repeats the folder stem and the report name in full; if either changes, this pattern must follow
// or the preflight finds no bundle.
constexpr const char* kBundlePattern = "deploy-logs/era69-operator-decision-bundle-*/ERA69_OPERATOR_DECISION_BUNDLE_REPORT.md";

// The six reports of the chain: item id, pattern, copy name, accepted word.
struct ReportItem {
  const char* id;
  const char* pattern;
  // The name of the copy inside the bundle, which must also stand in kExpectedNames for the
  // preflight to count it.
  const char* bundled;
  // The status word that counts as ready for this report, in addition to PASS.
  const char* accepted;
};
// The row order matters: BuildOperatorDecisionBundle pairs the rows by index with its status
// fields and takes the next command from row 1, the approval review.
const ReportItem kReportItems[] = {
    {"operator_approval_review_preflight",
     "deploy-logs/era69-operator-approval-review-preflight-*/ERA69_OPERATOR_APPROVAL_REVIEW_PREFLIGHT_REPORT.md",
     "operator-approval-review-preflight.md", words::kPass},
    {"operator_approval_review", "deploy-logs/era69-operator-approval-review-*/ERA69_OPERATOR_APPROVAL_REVIEW_REPORT.md",
     "operator-approval-review.md", words::kReadyForOperatorDecision},
    {"operator_approval_id_proposal",
     "deploy-logs/era69-operator-approval-id-proposal-*/ERA69_OPERATOR_APPROVAL_ID_PROPOSAL_REPORT.md",
     "operator-approval-id-proposal.md", words::kReadyForOperatorReview},
    {"operator_action_preflight",
     "deploy-logs/era69-operator-action-preflight-*/ERA69_OPERATOR_ACTION_PREFLIGHT_REPORT.md",
     "operator-action-preflight.md", words::kPass},
    {"operator_approval_preflight",
     "deploy-logs/era69-operator-approval-preflight-*/ERA69_OPERATOR_APPROVAL_PREFLIGHT_REPORT.md",
     "operator-approval-preflight.md", words::kReadyForOperatorScopeCommit},
    {"operator_handoff", "deploy-logs/era69-era88-operator-handoff-*/ERA69_ERA88_OPERATOR_HANDOFF.md", kHandoffCopy,
     "BLOCKED_READY_FOR_OPERATOR_INPUT"},
};

// The eight names a bundle must hold.
const char* const kExpectedNames[] = {kStartHere,
                                      kCandidateCopy,
                                      "operator-approval-review-preflight.md",
                                      "operator-approval-review.md",
                                      "operator-approval-id-proposal.md",
                                      "operator-action-preflight.md",
                                      "operator-approval-preflight.md",
                                      kHandoffCopy};

// The seven boundary lines the card must hold.
const char* const kCardBoundaryLines[] = {"requires_network: false",     "mutates_runtime: false",
                                          "approval_granted: false",     "approved_scope_written: false",
                                          "public_exposure: false",      "bridge_control_mode: false",
                                          "ai_direct_mutation: false"};

// Written in lower case because the scan lowers the file text first. The blanks in " curl " keep
// longer words that contain it from matching, and "uses_curl: true" leaves a report that says
// false alone.
const char* const kCurlWords[] = {"curl.exe", " curl ", "uses_curl: true", "invoke-webrequest", "invoke-restmethod"};

// Turns record keys into report lines. The keys have to match those added in toJSON, since the
// report is rendered from that JSON.
std::vector<std::string> plainLines(std::initializer_list<const char*> keys) {
  std::vector<std::string> out;
  for (const char* key : keys) out.push_back(plainLine(key));
  return out;
}

std::string boolWord(bool b) { return b ? "true" : "false"; }

// Refuses a blank digest and, through the "<" test, the "<sha256>" placeholder that stands in when
// the candidate cannot be read.
bool usableDigest(std::string_view digest) {
  return !textutil::trimSpace(digest).empty() && !textutil::contains(digest, "<");
}

// The patterns are written with forward slashes and converted here for the platform. An empty
// result means that no report matched.
std::string newest(const std::string& root, const char* pattern) {
  return evidencekit::newestByTimeMatch(root, platform::fromSlash(pattern));
}

// The next command as the card shows it: only when bound to the record's digest.
std::string cardCommand(const OperatorDecisionBundle& b) {
  // A command that is not bound gives an empty code block on the card, and the preflight then
  // reports that the card and the report disagree.
  return commandBoundTo(b.nextCommand, b.candidateScopeSHA256) ? std::string(textutil::trimSpace(b.nextCommand))
                                                               : std::string();
}

// The frame is built on first use and shared by the freeze and the report renderer, so both work
// from the same sections. The "items" section repeats its line for each bundle item, filling the
// braces from the item's fields.
const evidencekit::StageSpec& bundleFrame() {
  static const evidencekit::StageSpec frame{
      kStem,
      "Tavrin Era69 Operator Decision Bundle",
      {{"Decision State",
        plainLines({"candidate_scope_sha256", "review_preflight_status", "review_status", "proposal_status",
                    "action_preflight_status", "approval_preflight_status", "handoff_status", "start_here",
                    "approval_granted", "approved_scope_written", "next_command"})},
       {"Bundle Items",
        {"- {id}: status={status} sha256={sha256_status} bundled={bundled_name} source={source_path}"},
        "items"},
       Boundaries{}.plainSection()},
      {"manifest"}};
  return frame;
}

}  // namespace

// ---- the decision bundle ----

ApprovalBundleItem decisionBundleFileItem(std::string_view root, const std::string& id, const std::string& source,
                                          const std::string& bundledName, bool required, const std::string&) {
  // The item starts out as missing in both status columns, so each early return below leaves it
  // not ready.
  ApprovalBundleItem i{id, evidencekit::kMissing, "", bundledName, "", "missing", required};
  if (source.empty()) return i;
  // Set before the read, so that an unreadable source is still named in the item.
  i.sourcePath = trimRoot(root, source);
  std::string bytes;
  if (readInput(source, bytes)) return i;
  // For a plain file being readable is enough: both columns pass without a look at a checksum
  // list. The hash is taken from the same bytes that were read.
  i.status = words::kPass;
  i.sha256Status = words::kPass;
  i.sourceSHA256 = platform::sha256Hex(bytes);
  return i;
}

// Starts from the plain file item and then judges it as evidence: the checksum list beside the
// source and the status word inside it replace the simple readable test.
ApprovalBundleItem decisionBundleEvidenceItem(std::string_view root, const std::string& id, const std::string& source,
                                              const std::string& bundledName, bool required,
                                              const std::string& accepted) {
  ApprovalBundleItem i = decisionBundleFileItem(root, id, source, bundledName, required, accepted);
  if (source.empty()) return i;
  // This check can only lower the column. When it holds, the value from the file item stays, so a
  // source that could not be read remains "missing".
  if (!evidencekit::sumsBooleanCheck(platform::dirName(source))) i.sha256Status = "FAIL";
  i.status = readStatus(source);
  // Folds the accepted word into PASS so that the caller has one word to test. A handoff with
  // BLOCKED_READY_FOR_OPERATOR_INPUT becomes PASS, while any other word is kept and shows why the
  // item is not ready.
  if (i.status == accepted || i.status == words::kPass) i.status = words::kPass;
  return i;
}

// The key names are also the names used by the frame's report lines, so renaming one here means
// renaming it there.
jsonx::Value OperatorDecisionBundle::toJSON() const {
  jsonx::Value v = recordHead(*this);
  v.add("candidate_scope_sha256", candidateScopeSHA256);
  v.add("review_preflight_status", reviewPreflightStatus);
  v.add("review_status", reviewStatus);
  v.add("proposal_status", proposalStatus);
  v.add("action_preflight_status", actionPreflightStatus);
  v.add("approval_preflight_status", approvalPreflightStatus);
  v.add("handoff_status", handoffStatus);
  v.add("next_command", nextCommand);
  v.add("start_here", startHere);
  v.add("approval_granted", approvalGranted);
  v.add("approved_scope_written", approvedScopeWritten);
  v.add("items", jsonx::listOf(items));
  boundaries.addTo(v);
  v.add("findings", jsonx::Value::stringsOrNull(findings));
  return v;
}

// Collects the statuses and items first and derives the findings from them afterwards; the ready
// status is set only if no finding was added.
OperatorDecisionBundle BuildOperatorDecisionBundle(std::string_view rootText, const timeutil::Time& now) {
  OperatorDecisionBundle b;
  b.root = settleRoot(rootText);
  b.createdUTC = createdUTC(settleTime(now));
  b.candidateScopeSHA256 = candidateScopeSHAForCommand(b.root);
  // The newest reports are chosen once and reused below, so the statuses, the review fields and
  // the items all refer to the same files even if a newer report appears during the build.
  std::string reports[6];
  for (int i = 0; i < 6; ++i) reports[i] = newest(b.root, kReportItems[i].pattern);
  // Must list the fields in the order of kReportItems, since the loop pairs them by index.
  std::string* statuses[] = {&b.reviewPreflightStatus,  &b.reviewStatus,           &b.proposalStatus,
                             &b.actionPreflightStatus, &b.approvalPreflightStatus, &b.handoffStatus};
  for (int i = 0; i < 6; ++i) *statuses[i] = evidenceStatus(reports[i]).word;
  // Without an approval review the command stays empty, and an empty command is never bound, so
  // the build is then blocked by a finding of its own.
  if (!reports[1].empty()) {
    b.nextCommand = readReportField(reports[1], "next_command");
    // Only the exact word "true" counts as granted; a field with another value reads as false.
    b.approvalGranted = readReportField(reports[1], "approval_granted") == "true";
    b.approvedScopeWritten = readReportField(reports[1], "approved_scope_written") == "true";
  }

  b.items.push_back(decisionBundleFileItem(b.root, "candidate_scope", candidateScopePath(b.root), kCandidateCopy, true,
                                           ""));
  for (int i = 0; i < 6; ++i)
    b.items.push_back(decisionBundleEvidenceItem(b.root, kReportItems[i].id, reports[i], kReportItems[i].bundled, true,
                                                 kReportItems[i].accepted));

  // Both columns must be PASS. An item that fails in both still gives one finding, for example
  // "operator_handoff not ready".
  for (const ApprovalBundleItem& i : b.items)
    if (i.status != words::kPass || i.sha256Status != words::kPass) b.findings.push_back(i.id + " not ready");
  // Needed beside the binding test below, because a command built around "<sha256>" counts as
  // bound to that same placeholder.
  if (!usableDigest(b.candidateScopeSHA256)) b.findings.push_back("candidate scope SHA unavailable");
  // Bound only in the one known form of the fill command, the placeholder included.
  if (!commandBoundTo(b.nextCommand, b.candidateScopeSHA256))
    b.findings.push_back("next command missing candidate scope SHA");
  if (b.approvalGranted) b.findings.push_back("review grants approval");
  if (b.approvedScopeWritten) b.findings.push_back("review writes approved scope");
  // With findings present the status keeps the default of the record type.
  if (b.findings.empty()) b.status = OperatorDecisionBundle::kReadyWord;
  return b;
}

std::string renderOperatorDecisionBundleReport(const OperatorDecisionBundle& b) {
  return bundleFrame().report(b.toJSON());
}

// Writes the card that the operator reads. The preflight looks for its "powershell" block and for
// its seven boundary lines as literal text, so a change of wording here has to be matched there.
std::string renderOperatorDecisionStartHere(const OperatorDecisionBundle& b) {
  // The approval and exposure values come from the record and are not fixed to false. If the
  // record says true, the card says so, and the preflight then fails its boundary check.
  const std::string lines[] = {
      "# Tavrin Era69 Operator Decision Start Here",
      "",
      "status: " + b.status,
      "created_utc: " + b.createdUTC,
      "candidate_scope_sha256: " + b.candidateScopeSHA256,
      "",
      "## Operator Decision",
      "",
      "Review the bundled candidate scope, approval review, preflight reports, and handoff evidence before executing "
      "the exact approval command below.",
      "Executing the command fills pending approval inputs only; follow-on verify/apply/ready-gate commands remain "
      "separately gated.",
      "",
      "## Exact Approval Command",
      "",
      "```powershell",
      cardCommand(b),
      "```",
      "",
      "## Boundaries",
      "",
      "requires_network: false",
      "mutates_runtime: false",
      "approval_granted: " + boolWord(b.approvalGranted),
      "approved_scope_written: " + boolWord(b.approvedScopeWritten),
      "public_exposure: " + boolWord(b.boundaries.publicExposure),
      "bridge_control_mode: " + boolWord(b.boundaries.bridgeControlMode),
      "ai_direct_mutation: " + boolWord(b.boundaries.aiDirectMutation),
      "",
      "## After Approval Inputs",
      "",
      "1. Run `.\\tools\\tavrinctl.exe sequence era69-operator-approval-verify-freeze --root .`.",
      "2. Run `.\\tools\\tavrinctl.exe sequence era69-operator-approval-apply-freeze --root .` only after "
      "verification is PASS.",
      "3. Run `.\\tools\\tavrinctl.exe sequence era69-ready-gate-freeze --root .` and keep live canary blocked unless "
      "ready-gate is PASS.",
  };
  std::string s;
  for (const std::string& line : lines) s += line + "\n";
  return s;
}

// The manifest is drawn from the items alone, so it also lists the ones that were not ready.
std::string renderOperatorDecisionBundleManifest(const OperatorDecisionBundle& b) {
  return renderBundleManifest(b.items);
}

// Builds the record, makes the folder, then writes copies, card, manifest and the closing files in
// that order. A failed step returns its error at once and leaves in out what was known by then.
// Findings do not stop the freeze: a blocked bundle is written too.
Error FreezeOperatorDecisionBundle(std::string_view root, std::string_view output, const timeutil::Time& now,
                                   evidencekit::FreezeResult<OperatorDecisionBundle>& out) {
  const std::string settled = settleRoot(root);
  out = evidencekit::FreezeResult<OperatorDecisionBundle>{};
  // Filled in before any work, so that an early error still returns the stage's own files marked
  // as unwritten.
  out.paths.extra = evidencekit::ownFilesUnwritten(bundleFrame());
  const evidencekit::FolderPath at = evidencekit::outputDirOrDefault(settled, output, std::string(kStem) + "-");
  out.paths.outputDir = at.path();
  // Built before the folder is made, so the caller has the record even if making the folder fails.
  out.record = BuildOperatorDecisionBundle(settled, settleTime(now));
  evidencekit::OutputDir evidenceDir;
  if (Error e = evidenceDir.make(at)) return e;
  out.paths.outputDir = evidenceDir.path();  // (a default folder: the one its hold made)
  const evidencekit::EvidenceWriter w(evidenceDir);
  std::vector<std::string> copied;
  // The copies come first, and their names are collected for the caller. The card and manifest are
  // not written if this step fails.
  if (Error e = copyBundleItems(settled, w, out.record.items, copied)) return e;
  if (Error e = w.write(out.record.startHere, renderOperatorDecisionStartHere(out.record))) return e;
  std::string manifest;
  // The path of the written manifest is caught here because closeStage needs it under the
  // "manifest" name declared in the frame.
  if (Error e = w.write(kManifest, renderOperatorDecisionBundleManifest(out.record), &manifest)) return e;
  if (Error e = evidencekit::closeStage(bundleFrame(), w, out.record.toJSON(), {{"manifest", manifest}}, out.paths))
    return e;
  // Reached only after the stage has closed, so the list of copied files is reported for a
  // complete bundle alone.
  out.paths.after = {{"copied_files", jsonx::Value::stringsOrNull(copied)}};
  return {};
}

// ---- the decision bundle preflight ----

jsonx::Value OperatorDecisionBundlePreflight::toJSON() const {
  jsonx::Value v = recordHead(*this);
  v.add("bundle_dir", bundleDir);
  v.add("bundle_report", bundleReport);
  v.add("bundle_json", bundleJSON);
  v.add("bundle_manifest", bundleManifest);
  v.add("bundle_sha256_ok", bundleSHA256OK);
  v.add("candidate_scope_sha256", candidateScopeSHA256);
  v.add("actual_candidate_scope_sha256", actualCandidateScopeSHA256);
  v.add("bundled_candidate_scope_sha256", bundledCandidateScopeSHA256);
  v.add("candidate_scope_sha256_matches", candidateScopeSHA256Matches);
  v.add("copied_file_count", copiedFileCount);
  v.add("required_bundled_files_present", requiredBundledFilesPresent);
  v.add("start_here_present", startHerePresent);
  v.add("start_here_sha256_ok", startHereSHA256OK);
  v.add("start_here_command_matches", startHereCommandMatches);
  v.add("start_here_boundaries_ok", startHereBoundariesOK);
  v.add("review_preflight_status", reviewPreflightStatus);
  v.add("review_status", reviewStatus);
  v.add("next_command", nextCommand);
  v.add("next_command_sha256", nextCommandSHA256);
  v.add("next_command_sha_bound", nextCommandSHABound);
  v.add("start_here_command_sha256", startHereCommandSHA256);
  v.add("approval_granted", approvalGranted);
  v.add("approved_scope_written", approvedScopeWritten);
  v.add("canonical_scope_present", canonicalScopePresent);
  v.add("bundle_runs_live_runner", bundleRunsLiveRunner);
  v.add("bundle_uses_curl", bundleUsesCurl);
  boundaries.addTo(v);
  v.add("findings", jsonx::Value::stringsOrNull(findings));
  return v;
}

// Returns the trimmed body of the first block that opens with the given language. With
// "powershell", a fence, a line "cmd" and a closing fence give "cmd"; a text without such a block
// gives an empty string.
std::string extractMarkdownCodeBlock(std::string_view text, std::string_view language) {
  const std::string open = "```" + std::string(language);
  const std::size_t at = text.find(open);
  if (at == std::string_view::npos) return "";
  std::string_view rest = text.substr(at + open.size());
  while (!rest.empty() && (rest.front() == '\r' || rest.front() == '\n')) rest.remove_prefix(1);
  const std::size_t close = rest.find("```");
  // A block that is never closed runs to the end of the text.
  return std::string(textutil::trimSpace(close == std::string_view::npos ? rest : rest.substr(0, close)));
}

namespace {

// The live-runner and web-request words in the bundle's top-level files, the handoff copy
// left out (it names the live runner by design). What the scan cannot read is not passed over
// as though it held neither word: the findings it returns name a bundle directory that is
// there but cannot be listed, and each top-level entry (other than a directory and the
// handoff copy) that cannot be read.
std::vector<std::string> scanForLiveReferences(const std::string& dir, bool& runsLiveRunner, bool& usesCurl) {
  // The two flags are only ever raised here, so they keep the caller's value when nothing matches.
  std::vector<std::string> unread;
  std::vector<platform::DirEntry> entries;
  if (platform::listDir(dir, entries)) {
    // A bundle that is not there fails the checks before this one already.
    platform::FileInfo info;
    // Tells a directory that exists but cannot be listed from one that is absent; only the first
    // adds a finding.
    if (!platform::stat(dir, info) && info.isDir()) unread.push_back("decision bundle directory unreadable");
    return unread;
  }
  for (const platform::DirEntry& e : entries) {
    // Subdirectories are not entered, so the scan covers the top level alone.
    if (e.isDir() || e.name == kHandoffCopy) continue;
    std::string text;
    if (readInput(platform::join(dir, e.name), text)) {
      unread.push_back("decision bundle file unreadable: " + e.name);
      continue;
    }
    // Lowering the text makes the script name and the request words match in any ASCII letter
    // case.
    text = textutil::toLowerASCII(text);
    if (textutil::contains(text, "tavrin-era69-era72-first-live-readonly-canary")) runsLiveRunner = true;
    for (const char* word : kCurlWords)
      if (textutil::contains(text, word)) usesCurl = true;
  }
  return unread;
}

}  // namespace

// Reads the bundle from disk, sets one flag per condition, and turns the failed conditions into
// findings. It writes nothing itself, and the status becomes ready only when there are no findings
// at all.
OperatorDecisionBundlePreflight BuildOperatorDecisionBundlePreflight(std::string_view rootText,
                                                                     const timeutil::Time& now,
                                                                     const std::string& bundleDirOption) {
  OperatorDecisionBundlePreflight p;
  p.root = settleRoot(rootText);
  p.createdUTC = createdUTC(settleTime(now));
  std::string dir = bundleDirOption;
  // A blank option selects the newest bundle by its report; a given directory is used as it
  // stands. If neither yields a directory, dir stays empty and the bundle checks fail.
  if (textutil::trimSpace(dir).empty()) {
    const std::string report = newest(p.root, kBundlePattern);
    dir = report.empty() ? std::string() : platform::dirName(report);
  }
  // Without a directory the bare file name is returned, so the record still names the expected
  // files. Reading happens only inside the branch below that has a directory.
  const auto inBundle = [&](const char* name) { return dir.empty() ? std::string(name) : platform::join(dir, name); };
  p.bundleDir = trimRoot(p.root, dir);
  p.bundleReport = trimRoot(p.root, inBundle(kBundleReport));
  p.bundleJSON = trimRoot(p.root, inBundle(kBundleJSON));
  p.bundleManifest = trimRoot(p.root, inBundle(kManifest));
  // This hash is of the candidate in the root now, not of the bundled copy, so an edit made after
  // the bundle was frozen shows up.
  p.actualCandidateScopeSHA256 = evidencekit::quietFileHash(candidateScopePath(p.root));
  // The approved scope lies outside the bundle. If it is already there, the preflight blocks, as
  // the decision has been written before this step.
  p.canonicalScopePresent = platform::exists(canonicalScopePath(p.root));

  // Without a bundle directory no bundle file is read: a bundle left in the working
  // directory is not taken for one.
  std::string reportStatus, cardText;
  std::vector<std::string> unread;
  if (!dir.empty()) {
    const std::string report = inBundle(kBundleReport);
    p.bundleSHA256OK = evidencekit::sumsBooleanCheck(dir);
    reportStatus = readStatus(report);
    // The digest, the command and the flags are taken from the bundle's Markdown report, not from
    // its JSON record.
    p.candidateScopeSHA256 = readReportField(report, "candidate_scope_sha256");
    p.nextCommand = readReportField(report, "next_command");
    p.reviewPreflightStatus = readReportField(report, "review_preflight_status");
    p.reviewStatus = readReportField(report, "review_status");
    p.approvalGranted = readReportField(report, "approval_granted") == "true";
    p.approvedScopeWritten = readReportField(report, "approved_scope_written") == "true";
    p.bundledCandidateScopeSHA256 = evidencekit::quietFileHash(inBundle(kCandidateCopy));
    for (const char* name : kExpectedNames)
      if (platform::exists(inBundle(name))) ++p.copiedFileCount;
    p.startHerePresent = platform::exists(inBundle(kStartHere));
    // The text is cleared on a read error so that no partial card is searched for a command later
    // on. The boundary flag then keeps its default.
    if (readInput(inBundle(kStartHere), cardText)) cardText.clear();
    else {
      // Starts as true and is cleared by the first boundary line that is absent, so all seven must
      // be found. A card that says "approval_granted: true" fails because the line with false is
      // not there.
      p.startHereBoundariesOK = true;
      for (const char* line : kCardBoundaryLines)
        if (!textutil::contains(cardText, line)) p.startHereBoundariesOK = false;
    }
    unread = scanForLiveReferences(dir, p.bundleRunsLiveRunner, p.bundleUsesCurl);
  }
  // Eight is the number of names in kExpectedNames; both must change together. The card is one of
  // the eight, although the field speaks of copied files.
  p.requiredBundledFilesPresent = p.copiedFileCount == 8;
  p.startHereSHA256OK = p.startHerePresent && p.bundleSHA256OK;
  // With no card text this is empty, and the comparison below then fails.
  const std::string cardCommandText = extractMarkdownCodeBlock(cardText, "powershell");
  const std::string_view next = textutil::trimSpace(p.nextCommand);
  // The test for an empty command keeps two blank commands from passing as equal.
  p.startHereCommandMatches = !next.empty() && next == textutil::trimSpace(cardCommandText);
  // Three digests must agree: the one the report declares, the one of the present candidate and
  // the one of the bundled copy. The test for an empty value stops three missing digests from
  // counting as a match.
  p.candidateScopeSHA256Matches = !p.candidateScopeSHA256.empty() &&
                                  p.candidateScopeSHA256 == p.actualCandidateScopeSHA256 &&
                                  p.candidateScopeSHA256 == p.bundledCandidateScopeSHA256;
  p.nextCommandSHA256 = evidencekit::blankAwareTextHash(p.nextCommand);
  p.startHereCommandSHA256 = evidencekit::blankAwareTextHash(cardCommandText);
  // Bound only in the one known form of the fill command, to the bundle's own digest.
  p.nextCommandSHABound = !p.candidateScopeSHA256.empty() && !textutil::contains(p.nextCommand, "<sha256>") &&
                          commandBoundTo(p.nextCommand, p.candidateScopeSHA256);

  // Each row holds a condition that is true on failure. The rows are independent, so one cause can
  // give several findings: a missing card fails the presence, coverage, command and boundary rows.
  // The row order is the order in the report.
  const struct {
    bool fails;
    const char* finding;
  } checks[] = {
      {!p.bundleSHA256OK, "bundle SHA256SUMS verification failed"},
      {reportStatus != OperatorDecisionBundle::kReadyWord, "bundle report is not ready for operator decision"},
      {!p.candidateScopeSHA256Matches, "candidate scope SHA mismatch"},
      {!p.requiredBundledFilesPresent, "required bundled files missing"},
      {!p.startHerePresent, "start-here operator decision card missing"},
      {!p.startHereSHA256OK, "start-here operator decision card not SHA-covered"},
      {!p.startHereCommandMatches, "start-here operator decision command does not match bundle next command"},
      {!p.startHereBoundariesOK, "start-here operator decision boundaries missing or unsafe"},
      {!p.nextCommandSHABound, "next command is not bound to candidate scope SHA"},
      {p.approvalGranted, "decision bundle grants approval"},
      {p.approvedScopeWritten, "decision bundle writes approved scope"},
      {p.canonicalScopePresent, "canonical operator-approved scope already present"},
      {p.bundleRunsLiveRunner, "decision bundle references live runner execution"},
      {p.bundleUsesCurl, "decision bundle references curl or web request execution"},
  };
  for (const auto& c : checks)
    if (c.fails) p.findings.push_back(c.finding);
  // The scan's findings follow the table and block readiness too, since an unread file could hold
  // one of the words looked for.
  p.findings.insert(p.findings.end(), unread.begin(), unread.end());
  if (p.findings.empty()) p.status = OperatorDecisionBundlePreflight::kReadyWord;
  return p;
}

// Ties the report layout to BuildOperatorDecisionBundlePreflight, so the shared freeze code can
// run it. The std::string parameter is the bundle directory option, and the stage object is made
// once, on first use.
const evidencekit::Stage<OperatorDecisionBundlePreflight, std::string>& decisionBundlePreflightStage() {
  static const evidencekit::Stage<OperatorDecisionBundlePreflight, std::string> stage{
      {"era69-operator-decision-bundle-preflight",
       "Tavrin Era69 Operator Decision Bundle Preflight",
       {{"Bundle",
         plainLines({"bundle_dir", "bundle_report", "bundle_json", "bundle_manifest", "bundle_sha256_ok",
                     "copied_file_count", "required_bundled_files_present", "start_here_present",
                     "start_here_sha256_ok", "start_here_command_matches", "start_here_boundaries_ok"})},
        {"Candidate Binding",
         plainLines({"candidate_scope_sha256", "actual_candidate_scope_sha256", "bundled_candidate_scope_sha256",
                     "candidate_scope_sha256_matches", "next_command_sha_bound", "next_command_sha256",
                     "start_here_command_sha256", "next_command"})},
        {"Decision State",
         plainLines({"review_preflight_status", "review_status", "approval_granted", "approved_scope_written",
                     "canonical_scope_present", "bundle_runs_live_runner", "bundle_uses_curl"})},
        Boundaries{}.plainSection()}},
      BuildOperatorDecisionBundlePreflight};
  return stage;
}

}  // namespace sequenceux
