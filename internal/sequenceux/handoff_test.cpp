/*
 * Checks the operator handoff by filling an EraEvidence tree with a scope file and dated reports
 * and comparing what BuildHandoff and handoffCommands make of it. The small writers put passing or
 * deliberately failing evidence where the requirement rows look for it, and the tests then judge
 * statuses, counts, JSON keys and the Markdown text. Trees are not shared between tests or between
 * table cases, so a report left by one case cannot satisfy another. Within a tree the order
 * matters: evidence has to be written before the handoff is built, because the build reads the
 * files at that moment.
 */
#include "internal/sequenceux/handoff.h"

#include <gtest/gtest.h>

#include <functional>

#include "internal/platform/paths.h"
#include "internal/sequenceux/sequence_audit.h"
#include "internal/sequenceux/sequence_fixture.h"
#include "internal/testsupport/era_evidence.h"

namespace sequenceux {
namespace {

using testsupport::EraEvidence;

// The digest rows 6 and 24 must carry once the candidate file holds the single byte X, written as
// 64 lower-case hexadecimal digits.
const char* const kXDigest = "4b68ab3847feda7d6c62c1fbcbeebfa35eab7351ed5e78f4ddadea5df64b8015";

// A canonical scope that passes requirement 1, with members appended (a later member wins).
std::string canonicalScope(const std::string& extra = "") {
  // The text carries no approval identifiers and no allowed_operations, so the approved-mode
  // review in helpers.cpp would call it INCOMPLETE_SCOPE while requirement 1 passes it. The extra
  // text must be a bare member such as "assets": [] with no comma of its own; it then lands after
  // the first assets member and replaces its value.
  return "{\"schema\": \"tavrin.era69.live_readonly_canary.scope.v1\", \"approved\": true, \"execute_switch\": true, "
         "\"wildcard_allowed\": false, \"public_network_allowed\": false, \"assets\": [{\"host\": \"n1\"}]" +
         (extra.empty() ? std::string() : ", " + extra) + "}\n";
}

// The report of a requirement row saying the word, listed in its directory's manifest.
void requirementReport(const EraEvidence& t, const ReportRequirementRow& row, const std::string& word,
                       EraEvidence::Listing listing = EraEvidence::Listing::Listed) {
  // The pattern must contain a star: without one, find gives npos and replace throws. The stamp
  // brings its own dash, so a star that directly follows the name becomes name-20260601T000000Z.
  std::string dir = row.directoryPattern;
  dir.replace(dir.find('*'), 1, "-20260601T000000Z");
  // The stamp is fixed, so a second call for the same row writes to the same path. Two cases below
  // rely on this to turn a passing report into a different one.
  t.report("deploy-logs/" + dir + "/" + row.report, {"# R", "", "status: " + word}, 0, listing);
}

// Every requirement needed before live passes (those not needed are left missing).
void requiredInputsPass(const EraEvidence& t) {
  // The scope is requirement 1 and is not among the report rows, so it needs its own file; the
  // loop then adds the seven report rows needed before live.
  t.file(testutil::kCanonicalRel, canonicalScope());
  for (const ReportRequirementRow& row : handoffReportRequirements())
    if (row.requiredBeforeLive) requirementReport(t, row, row.accepted.front());
}

// The result refers into the handoff, which must outlive it; callers keep the handoff in a local
// variable.
const HandoffRequirement& requirement(const Handoff& h, const std::string& id) {
  for (const auto& r : h.requirements)
    if (r.id == id) return r;
  // ADD_FAILURE marks the test failed but lets it run on, so some valid reference still has to be
  // returned. That takes a non-empty requirements list.
  ADD_FAILURE() << "no requirement " << id;
  return h.requirements.front();
}

// The table is read twice from one tree. The first reading comes before any candidate scope
// exists, so rows 6 and 24 still show <sha256>; writing the candidate earlier would break the
// locked texts.
TEST(HandoffTables, CountsFlagsAndLockedRows) {
  EraEvidence t;
  const std::vector<HandoffCommand> cmds = handoffCommands(t.root());
  ASSERT_EQ(cmds.size(), 30u);
  ASSERT_EQ(handoffReportRequirements().size(), 14u);
  for (std::size_t i = 0; i < cmds.size(); ++i) {
    SCOPED_TRACE(cmds[i].id);
    // Rows count from one, as in the header: index 28 is row 29, the sole row that needs the
    // network.
    const int row = static_cast<int>(i) + 1;
    EXPECT_EQ(cmds[i].requiresNetwork, row == 29);
    EXPECT_FALSE(cmds[i].mutatesRuntime);
    // Ten rows need approval: row 6 and the nine from 21 to 29.
    EXPECT_EQ(cmds[i].requiresOperatorApproval, row == 6 || (row >= 21 && row <= 29));
    // The commands already hold two backslashes per separator, so escaping them once more would
    // show up as four.
    EXPECT_EQ(cmds[i].command.find("\\\\\\\\"), std::string::npos);  // never four backslashes
  }
  struct Locked {
    std::size_t row;
    const char* id;
    const char* description;
    const char* command;
  } locked[] = {
      {1, "era69_candidate_scope", "Generate or refresh the candidate read-only scope template.",
       ".\\\\workshop\\\\tools\\\\tavrin-era69-scope-package.ps1"},
      {6, "era69_operator_approval_inputs_fill",
       "Fill the stable pending approval JSON from explicit operator IDs and approval switches, then freeze local "
       "evidence without creating canonical scope.",
       ".\\\\tools\\\\tavrinctl.exe sequence era69-operator-approval-inputs-fill-freeze --root . "
       "--candidate-scope-sha256 <sha256> --operator-approval-id <id> --guardian-validation-id <id> --quorum-id <id> "
       "--rollback-plan-id <id> --revocation-plan-id <id> --emergency-freeze-id <id> --approve --execute-switch "
       "--commit-approved-scope"},
      {24, "era69_operator_scope_native_flags_sha_bound",
       "Create the canonical operator-approved scope through direct tavrinctl flags only when the audited candidate "
       "SHA and all approval IDs are explicitly supplied.",
       ".\\\\tools\\\\tavrinctl.exe sequence era69-operator-scope-approve --root . --candidate-scope-sha256 <sha256> "
       "--operator-approval-id <id> --guardian-validation-id <id> --quorum-id <id> --rollback-plan-id <id> "
       "--revocation-plan-id <id> --emergency-freeze-id <id> --approve --execute-switch --commit-approved-scope"},
      {29, "era69_live_readonly_canary", "Execute only approved read-only mTLS probes after ready-gate PASS.",
       ".\\\\workshop\\\\tools\\\\tavrin-era69-era72-first-live-readonly-canary.ps1 -ExecuteLive -ClientCertPath "
       "<client.crt> -ClientKeyPath <client.key> -CaCertPath <ca.crt>"},
      {30, "era69_era72_final_verifier", "Verify Era69, Era70, Era71, and Era72 frozen PASS evidence.",
       ".\\\\workshop\\\\tools\\\\tavrin-era69-era72-final-verifier.ps1"},
  };
  for (const auto& l : locked) {
    SCOPED_TRACE(l.row);
    // Row 24 is index 23. The size assertion above ends the test early if the table is short,
    // which keeps this index in range.
    const HandoffCommand& c = cmds[l.row - 1];
    EXPECT_EQ(c.id, l.id);
    EXPECT_EQ(c.description, l.description);
    EXPECT_EQ(c.command, l.command);
  }

  // The candidate digest is taken from the candidate's bytes into rows 6 and 24 only.
  t.file(testutil::kCandidateRel, "X");
  // The candidate is read inside the call, so a new call is needed to see the digest; the earlier
  // vector keeps its placeholders for the comparison below.
  const std::vector<HandoffCommand> bound = handoffCommands(t.root());
  for (std::size_t i = 0; i < bound.size(); ++i) {
    const bool carries = i == 5 || i == 23;
    EXPECT_EQ(bound[i].command.find(kXDigest) != std::string::npos, carries) << bound[i].id;
    // The other 28 commands must stay identical to the first reading, so the binding may touch
    // nothing else.
    if (!carries) {
      EXPECT_EQ(bound[i].command, cmds[i].command);
    }
  }
}

TEST(Handoff, EmptyTree) {
  EraEvidence t;
  // A fixed time lets the report below be compared with an exact created_utc line.
  const Handoff h = BuildHandoff(t.root(), testutil::at("2026-06-22T00:00:00Z"));
  EXPECT_EQ(h.status, "BLOCKED_READY_FOR_OPERATOR_INPUT");
  EXPECT_EQ(h.auditStatus, "BLOCKED_PENDING_ERA69_ERA72_LIVE_PASS");
  EXPECT_EQ(h.openGateCount, 8);
  EXPECT_EQ(h.missingInputCount, 8);
  // Findings name the requirements needed before live, the scope and seven reports, which gives
  // the missing count of 8. The other seven reports are missing too but are not listed, and the
  // list follows requirement order.
  EXPECT_EQ(h.findings, (std::vector<std::string>{
                            "canonical_operator_scope=MISSING", "era69_operator_decision_bundle_preflight_pass=MISSING",
                            "real_mtls_preflight_pass=MISSING", "ready_gate_pass=MISSING",
                            "era69_evidence_secret_scan_pass=MISSING", "era69_pre_live_audit_pass=MISSING",
                            "live_readonly_canary_pass=MISSING", "era69_era72_final_verifier_pass=MISSING"}));
  ASSERT_EQ(h.requirements.size(), 15u);
  // The scope has one fixed path, so it is named as evidence even when the file is absent. A
  // report requirement has no path to name until some directory matches its pattern.
  EXPECT_EQ(h.requirements[0].evidence, platform::fromSlash(testutil::kCanonicalRel));
  for (std::size_t i = 1; i < h.requirements.size(); ++i) {
    EXPECT_EQ(h.requirements[i].status, "MISSING");
    EXPECT_EQ(h.requirements[i].evidence, "");
    // observed_status and evidence are empty here and so left out, which leaves four keys of six.
    EXPECT_EQ(evidencekit::keysOf(h.requirements[i].toJSON()),
              (std::vector<std::string>{"id", "description", "status", "required_before_live"}));
  }

  const jsonx::Value v = h.toJSON();
  // The comparison is of ordered lists, so moving a key fails as surely as losing one. The
  // boundary flags sit at the top level, between commands and findings.
  EXPECT_EQ(evidencekit::keysOf(v),
            (std::vector<std::string>{"schema", "created_utc", "status", "root", "audit_status", "open_gate_count",
                                      "missing_input_count", "requirements", "commands", "network_contact_performed",
                                      "live_run_performed", "write_operations", "automatic_admissions",
                                      "public_exposure", "bridge_control_mode", "ai_direct_mutation", "findings"}));
  // The renderer works from the JSON record and not from the struct, so a key left out of the
  // record must still print as an empty "evidence=".
  const std::string report = renderHandoffReport(v);
  const std::string scopeEvidence = platform::fromSlash(testutil::kCanonicalRel);
  EXPECT_TRUE(textutil::hasPrefix(
      report, "# Tavrin Era69-Era88 Operator Handoff\n\nstatus: BLOCKED_READY_FOR_OPERATOR_INPUT\n"
              "created_utc: 2026-06-22T00:00:00Z\naudit_status: BLOCKED_PENDING_ERA69_ERA72_LIVE_PASS\n"
              "open_gate_count: 8\nmissing_input_count: 8\n\n## Required Inputs\n\n"
              "- canonical_operator_scope: status=MISSING required_before_live=true evidence=" +
                  scopeEvidence +
                  "\n- era69_scope_review_packet: status=MISSING required_before_live=false evidence=\n"))
      << report;
  // Pins the seam between the two sections: the last requirement, one blank line, the heading,
  // another blank line and the first command.
  EXPECT_NE(report.find("\n- era69_era72_final_verifier_pass: status=MISSING required_before_live=true evidence=\n"
                        "\n## Commands\n\n- era69_candidate_scope: requires_network=false "
                        "requires_operator_approval=false mutates_runtime=false "
                        "`.\\\\workshop\\\\tools\\\\tavrin-era69-scope-package.ps1`\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("\n- era69_live_readonly_canary: requires_network=true requires_operator_approval=true "
                        "mutates_runtime=false `.\\\\workshop\\\\tools\\\\"),
            std::string::npos);
  EXPECT_TRUE(textutil::hasSuffix(report, "`.\\\\workshop\\\\tools\\\\tavrin-era69-era72-final-verifier.ps1`\n" +
                                              testutil::boundariesSection("write_operations") +
                                              "\n## Findings\n\n- canonical_operator_scope=MISSING\n"
                                              "- era69_operator_decision_bundle_preflight_pass=MISSING\n"
                                              "- real_mtls_preflight_pass=MISSING\n- ready_gate_pass=MISSING\n"
                                              "- era69_evidence_secret_scan_pass=MISSING\n"
                                              "- era69_pre_live_audit_pass=MISSING\n- live_readonly_canary_pass=MISSING\n"
                                              "- era69_era72_final_verifier_pass=MISSING\n"))
      << report;
}

TEST(Handoff, CanonicalScopeByItsOwnRule) {
  struct Case {
    const char* name;
    std::string text;
    const char* status;
  } cases[] = {
      {"approved and executable, no approval identifiers", canonicalScope(), "PASS"},
      {"empty assets", canonicalScope("\"assets\": []"), "INVALID"},
      {"wildcard allowed", canonicalScope("\"wildcard_allowed\": true"), "INVALID"},
      {"public network allowed", canonicalScope("\"public_network_allowed\": true"), "INVALID"},
      {"approved as a string", canonicalScope("\"approved\": \"true\""), "INVALID"},
      {"execute switch off", canonicalScope("\"execute_switch\": false"), "INVALID"},
      {"other schema", canonicalScope("\"schema\": \"tavrin.era69.live_readonly_canary.scope.v2\""), "INVALID"},
      {"not JSON", "{", "INVALID"},
      {"trailing text", canonicalScope() + "{}", "INVALID"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EraEvidence t;
    t.file(testutil::kCanonicalRel, c.text);
    // The requirement is judged directly, so the audit and the other reports have no part in the
    // result.
    const HandoffRequirement r = canonicalScopeRequirement(t.root());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.evidence, platform::fromSlash(testutil::kCanonicalRel));
    // The scope is judged by its members and not by a status word, so there is no observed word to
    // record, whether it passes or not.
    EXPECT_EQ(r.observedStatus, "");
  }
}

TEST(Handoff, RequirementsAndStatus) {
  const std::vector<ReportRequirementRow>& rows = handoffReportRequirements();
  const auto auditPasses = [](const EraEvidence& t) {
    for (const AuditRange& r : auditRanges()) {
      std::string dir = r.directoryPattern;
      // The replace changes dir in place and returns it for the path. This stamp has no leading
      // dash, unlike the one in requirementReport, so the pattern must supply any separator
      // itself.
      t.report("deploy-logs/" + dir.replace(dir.find('*'), 1, "20260601T000000Z") + "/" + r.report,
               {"status: PASS"});
    }
  };
  // Each case fills its tree, then names one requirement to inspect and the overall result. Index
  // i in rows is requirement i + 2, so rows[9] is the ready gate, requirement 11, and rows[13] is
  // the final verifier, requirement 15.
  struct Case {
    const char* name;
    std::function<void(const EraEvidence&)> tree;
    const char* id;  // the requirement looked at
    const char* status;
    const char* observed;
    const char* handoffStatus;
    std::int64_t missing;
  } cases[] = {
      {"a scope review at the blocked word passes requirement 2, which never blocks",
       [&](const EraEvidence& t) { requirementReport(t, rows[0], "BLOCKED_PENDING_CANONICAL_OPERATOR_SCOPE"); },
       "era69_scope_review_packet", "PASS", "BLOCKED_PENDING_CANONICAL_OPERATOR_SCOPE",
       "BLOCKED_READY_FOR_OPERATOR_INPUT", 8},
      {"a worksheet at another word is blocked",
       [&](const EraEvidence& t) { requirementReport(t, rows[1], "BLOCKED_CANDIDATE_SCOPE_MISSING"); },
       "era69_operator_approval_worksheet", "BLOCKED", "BLOCKED_CANDIDATE_SCOPE_MISSING",
       "BLOCKED_READY_FOR_OPERATOR_INPUT", 8},
      {"a ready gate at PASS without a manifest",
       [&](const EraEvidence& t) {
         requiredInputsPass(t);
         requirementReport(t, rows[9], "PASS", EraEvidence::Listing::Unlisted);
         // The first, listed write put the report into a manifest, so that file has to go as well.
         // The report still says PASS and is observed as such, yet the requirement fails and is
         // the one input counted missing.
         EXPECT_FALSE(platform::removeFile(t.at("deploy-logs/era69-live-canary-ready-gate-20260601T000000Z/SHA256SUMS.txt")));
       },
       "ready_gate_pass", "SHA256_FAIL", "PASS", "BLOCKED_READY_FOR_OPERATOR_INPUT", 1},
      {"every required input passes while the audit blocks", requiredInputsPass, "ready_gate_pass", "PASS", "PASS",
       "BLOCKED_READY_FOR_OPERATOR_INPUT", 0},
      {"with the audit passing too",
       [&](const EraEvidence& t) {
         // Both halves are needed for PASS: the case before this one has every required input and
         // still blocks on the audit.
         requiredInputsPass(t);
         auditPasses(t);
       },
       "era69_era72_final_verifier_pass", "PASS", "PASS", "PASS", 0},
      {"a COMPLETE final verifier passes requirement 15",
       [&](const EraEvidence& t) {
         requiredInputsPass(t);
         // Replaces the verifier's first accepted word with another accepted one. No input is
         // missing, but the handoff stays blocked because the audit reports were not written.
         requirementReport(t, rows[13], "COMPLETE");
       },
       "era69_era72_final_verifier_pass", "PASS", "COMPLETE", "BLOCKED_READY_FOR_OPERATOR_INPUT", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EraEvidence t;
    c.tree(t);
    // The zero time takes the clock, which is fine here because nothing compared below depends on
    // the time.
    const Handoff h = BuildHandoff(t.root(), {});
    const HandoffRequirement& r = requirement(h, c.id);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.observedStatus, c.observed);
    EXPECT_FALSE(r.evidence.empty());
    EXPECT_EQ(h.status, c.handoffStatus);
    EXPECT_EQ(h.missingInputCount, c.missing);
    // Findings are null exactly when nothing is missing, even if the audit still blocks the
    // handoff.
    EXPECT_EQ(h.toJSON().find("findings")->isNull(), c.missing == 0);
  }
}

}  // namespace
}  // namespace sequenceux
