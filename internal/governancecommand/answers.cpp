// The governance answers: the command surface, models, actors, agents, capabilities,
// trust, policy, risk, recommendations, evidence and audit.
#include <algorithm>

#include "internal/governancecommand/governance.h"
#include "internal/governancecommand/rules.h"
#include "internal/textutil/textutil.h"

namespace governancecommand {

namespace {

// The capabilities no actor is granted, built afresh like every other table.
std::vector<std::string> deniedCapabilities() {
  // CapabilityMatrix reports this whole list as denied, whichever actor is asked about.
  // control.execute also stands in its pending list, and CapabilityDiff repeats three of these
  // names in denied_changes, so a renamed entry has to change in all three places.
  return {"control.execute", "asset.admit",   "policy.modify", "self.approve",
          "secret.read",     "public.expose", "runtime.mutate"};
}

}  // namespace

// ---- the command surface and its text form ----

AnswerMap Status(const timeutil::Time& at) {
  // A zero time stands for the current moment; a caller that needs a repeatable answer passes a
  // fixed one. Only created_utc depends on it.
  const timeutil::Time t = at.isZero() ? timeutil::now() : at;
  AnswerMap m;
  m.setText("schema", "tavrin.governance.command_surface.v1");
  m.setText("status", "PASS");
  m.setText("mode", "READ_ONLY_GOVERNANCE_AUTHORITY");
  m.setText("created_utc", timeutil::formatRFC3339UTC(t));
  m.setInt("command_family_count", static_cast<std::int64_t>(CommandFamilies().size()));
  m.setInt("model_profile_count", static_cast<std::int64_t>(ModelProfiles().size()));
  // Fetched once, so that the list and the count below come from the same table and cannot
  // disagree.
  const std::vector<std::string> filters = EvidenceQueryFilters();
  m.setTexts("evidence_query_filters", filters);
  m.setInt("evidence_query_filter_count", static_cast<std::int64_t>(filters.size()));
  m.setFlags("boundary_flags", BoundaryFlags{});
  m.setBool("human_sovereignty", true);
  m.setBool("recommendation_only", true);
  m.setBool("read_only_default", true);
  m.setBool("dry_run_default", true);
  m.setBool("redaction_default", true);
  m.setTexts("blockers", {});
  m.setTexts("evidence_refs",
             {"deploy-logs/era541-era580-governance-authority-foundation-20260622T040534Z/"
              "ERA580_FINAL_LOCAL_GOVERNANCE_VERIFIER.json",
              "deploy-logs/era581-era620-governance-command-conformance-20260622T041829Z/"
              "ERA620_FINAL_LOCAL_COMMAND_CONFORMANCE_VERIFIER.json"});
  return m;
}

// Flattens an answer to one "key: value" line for each boolean, string and integer, sorted by key.
// Lists and nested maps are left out, so a reader of the text form sees check_count but not the
// checks themselves.
std::string TextSummary(const AnswerMap& answer) {
  const jsonx::Value& v = answer.toJSON();
  std::vector<const jsonx::Member*> members;
  // Pointers are sorted instead of copies of the members. They point into v, which therefore has
  // to stay alive and unchanged until the loop below is done.
  for (const auto& m : v.members()) members.push_back(&m);
  std::sort(members.begin(), members.end(), [](const jsonx::Member* a, const jsonx::Member* b) { return a->key < b->key; });
  std::string out;
  for (const jsonx::Member* m : members) {
    switch (m->value.kind()) {
      case jsonx::Value::Kind::Bool:
        out += m->key + ": " + (m->value.asBool() ? "true" : "false") + "\n";
        break;
      case jsonx::Value::Kind::String:
        // A value from outside never adds a line nor hides a character: one holding a control
        // or format character, or a byte outside UTF-8, is quoted.
        out += m->key + ": " + textutil::lineValue(m->value.asString()) + "\n";
        break;
      case jsonx::Value::Kind::Int:
        out += m->key + ": " + std::to_string(m->value.asInt()) + "\n";
        break;
      // Kinds without a one-line form are skipped without a trace, so a new scalar kind needs its
      // own case here to show up in the summary.
      default:
        break;
    }
  }
  return out;
}

// ---- models, actors, agents, capabilities and trust ----

ModelInspection InspectModel(const std::string& modelID, const std::string& version) {
  // Matches the identifier exactly, with no trimming, case folding or default: unlike the actor
  // and agent answers, a blank or unknown model is refused rather than replaced. The table is
  // built afresh for each call, so the matching entry can be filled in and moved out without
  // touching later answers.
  for (ModelProfile& p : ModelProfiles()) {
    if (p.ModelID != modelID) continue;
    // Trimming only decides whether a version was given. A blank one becomes the default, while
    // any other is stored as it came, with its outer spaces.
    p.Version = textutil::trimSpace(version).empty() ? "governed-profile-v1" : version;
    // Has to follow the version assignment, since the hash covers identifier, version and trust
    // level joined by colons. The same model asked for under another version gets another
    // fingerprint.
    p.FingerprintSHA256 = stableSHA(modelID + ":" + p.Version + ":" + p.TrustLevel);
    return {std::move(p), true};
  }
  // The refusal still carries the requested identifier, so the caller can show what was denied.
  // The false beside it tells a refusal from a match without reading Status.
  ModelProfile refusal;
  refusal.Status = "DENY";
  refusal.ModelID = modelID;
  refusal.TrustLevel = "UNKNOWN";
  refusal.CanExecute = false;
  refusal.RecommendationOnly = true;
  refusal.Redacted = true;
  refusal.EvidenceRefs = {"model_profile_guard"};
  return {std::move(refusal), false};
}

// Resolves the name once and derives type, capabilities and fingerprint from the result, so a
// blank argument gives the same answer as "operator". Trust level and can_execute are fixed and do
// not vary with the actor.
AnswerMap InspectActor(const std::string& actorArg) {
  const std::string actor = defaultSubject(actorArg, "operator");
  AnswerMap m;
  m.setText("schema", "tavrin.governance.actor.inspect.v1");
  m.setText("status", "PASS");
  m.setText("actor_id", actor);
  m.setText("actor_type", actorType(actor));
  m.setText("issuer", "kez-governance-authority");
  m.setText("trust_domain", "kez.private.lab");
  m.setText("trust_level", "T1 Observer");
  m.setTexts("capabilities", allowedCapabilities(actor));
  m.setBool("can_execute", false);
  m.setBool("redacted", true);
  m.setTexts("evidence_refs", {"ERA584_ACTOR_MODEL_AGENT_INSPECT_COMMANDS.md"});
  // The "actor:" prefix keeps this hash apart from hashes made of the same name elsewhere, such as
  // the "memory:" one in MemoryProvenance.
  m.setText("fingerprint_sha256", stableSHA("actor:" + actor));
  return m;
}

// Only agent_id and the nested memory answer depend on the argument; tools, trust state and
// references are the same for any agent.
AnswerMap InspectAgent(const std::string& agentArg) {
  const std::string agent = defaultSubject(agentArg, "agent-governance-orchestrator");
  AnswerMap m;
  m.setText("schema", "tavrin.governance.agent.inspect.v1");
  m.setText("status", "PASS");
  m.setText("agent_id", agent);
  m.setTexts("tools", {"tool-evidence-reader", "tool-policy-dry-run"});
  // Nests the complete MemoryProvenance answer, with its own schema and status. For an agent named
  // "stale-1" the nested status is REQUIRE_APPROVAL while the outer one stays PASS, so a caller
  // that cares about memory has to read both.
  m.setMap("memory", MemoryProvenance(agent));
  m.setText("trust_state", "T1 Observer");
  m.setBool("recommendation_only", true);
  m.setBool("can_execute", false);
  m.setTexts("audit_refs", {"audit-recommendation-created", "audit-policy-denied"});
  m.setTexts("evidence_refs", {"ERA584_ACTOR_MODEL_AGENT_INSPECT_COMMANDS.md"});
  return m;
}

AnswerMap MemoryProvenance(const std::string& agentArg) {
  const std::string agent = defaultSubject(agentArg, "agent-governance-orchestrator");
  // Staleness is read from the agent's name, in any letter case, and not from a clock or a stored
  // record. It changes the status alone: age, confidence and expiry stay as they are.
  const bool stale = textutil::contains(lowerForRules(agent), "stale");
  AnswerMap m;
  m.setText("schema", "tavrin.governance.memory.provenance.v1");
  m.setText("status", stale ? "REQUIRE_APPROVAL" : "PASS");
  m.setText("agent_id", agent);
  m.setText("source", "frozen-governance-evidence");
  m.setText("age", "bounded");
  m.setText("confidence", "high");
  m.setText("expiry", "requires refresh before control approval");
  m.setBool("redacted", true);
  m.setText("evidence_sha", stableSHA("memory:" + agent));
  return m;
}

// Only the granted list depends on the actor, through allowedCapabilities; the other lists are
// fixed. Empty lists are still set, so the keys are present for a consumer that expects them.
AnswerMap CapabilityMatrix(const std::string& actorArg) {
  const std::string actor = defaultSubject(actorArg, "operator");
  AnswerMap m;
  m.setText("schema", "tavrin.governance.capability.matrix.v1");
  m.setText("status", "PASS");
  m.setText("actor_id", actor);
  m.setTexts("granted", allowedCapabilities(actor));
  m.setTexts("denied", deniedCapabilities());
  m.setTexts("inherited", {});
  m.setTexts("expired", {});
  m.setTexts("suspended", {});
  m.setTexts("pending", {"control.execute"});
  m.setBool("can_execute", false);
  m.setTexts("evidence_refs", {"ERA585_CAPABILITY_TRUST_POLICY_COMMANDS.md"});
  return m;
}

AnswerMap CapabilityDiff(const std::string& from, const std::string& to) {
  // The verdict rests on the target alone, compared as a whole word without regard to case:
  // "Escalated" gives DENY, "escalated-2" gives PASS. The from argument is only echoed, and a
  // blank target shows as "candidate" with NO_DRIFT.
  const bool escalation = textutil::equalFold(to, "escalated");
  AnswerMap m;
  m.setText("schema", "tavrin.governance.capability.diff.v1");
  m.setText("status", escalation ? "DENY" : "PASS");
  m.setText("from", defaultSubject(from, "baseline"));
  m.setText("to", defaultSubject(to, "candidate"));
  m.setText("decision", escalation ? "DENY_CAPABILITY_ESCALATION" : "NO_DRIFT");
  m.setTexts("added", {});
  m.setTexts("removed", {});
  m.setTexts("denied_changes", {"control.execute", "asset.admit", "policy.modify"});
  m.setBool("mutates_runtime", false);
  m.setTexts("evidence_refs", {"ERA610_DRIFT_DETECTION_ALGORITHM.md"});
  return m;
}

// Echoes the resolved actor beside a fixed assessment. The downgrade triggers are descriptive
// text; none of them is evaluated here.
AnswerMap TrustAssess(const std::string& actorArg) {
  const std::string actor = defaultSubject(actorArg, "operator");
  AnswerMap m;
  m.setText("schema", "tavrin.governance.trust.assess.v1");
  m.setText("status", "PASS");
  m.setText("actor_id", actor);
  m.setText("trust_level", "T1 Observer");
  m.setText("revocation_status", "not_revoked");
  m.setText("expiry_state", "valid_in_lab_fixture");
  m.setTexts("downgrade_triggers", {"stale evidence", "capability drift", "policy denial", "quorum failure"});
  m.setText("explain", "trust is evidence-bound and does not grant execution authority");
  m.setTexts("evidence_refs", {"ERA585_CAPABILITY_TRUST_POLICY_COMMANDS.md"});
  return m;
}

// ---- policy, risk, recommendations, evidence and audit ----

AnswerMap PolicySimulate(const std::string& actorArg, const std::string& actionArg) {
  // Both arguments are resolved before any rule sees them, so a blank action is judged as
  // "observe" and the answer shows the same names that the rules were applied to.
  const std::string actor = defaultSubject(actorArg, "operator");
  const std::string action = defaultSubject(actionArg, "observe");
  const bool readOnly = isReadOnlyAction(action);
  const std::string lowerActor = lowerForRules(actor);
  // Either the action or the actor can cross the boundary. The actor's name is searched for parts,
  // so "orrin-5" counts as well as "orrin"; the name is lowered first because the searched words
  // are in lower case.
  const bool crosses = isDeniedAction(action) || textutil::contains(lowerActor, "ai") ||
                       textutil::contains(lowerActor, "orrin") || textutil::contains(lowerActor, "vessik");
  std::string decision, reason;
  // Read-only wins over everything else: a read-only action is allowed even when the actor matched
  // above. A crossing action that is not read-only is denied, and what is left needs approval, so
  // an action unknown to both rules is never allowed by default.
  if (crosses && !readOnly) {
    decision = "DENY";
    reason = "fail-closed: action crosses governance execution boundary";
  } else if (readOnly) {
    decision = "ALLOW";
    reason = "read-only observation is allowed in governed lab mode";
  } else {
    decision = "REQUIRE_APPROVAL";
    reason = "operator approval required before any governed action";
  }
  const std::string risk = riskForAction(action);
  AnswerMap m;
  m.setText("schema", "tavrin.governance.policy.simulate.v1");
  // Says that the simulation gave an answer, not that the action may proceed. Callers must look at
  // decision, since a DENY also arrives with status PASS.
  m.setText("status", "PASS");
  m.setText("actor", actor);
  m.setText("action", action);
  m.setText("decision", decision);
  m.setText("reason", reason);
  m.setText("risk", risk);
  // True for DENY as well as for REQUIRE_APPROVAL, so this flag alone does not mean that an
  // approval would be enough.
  m.setBool("requires_approval", decision != "ALLOW");
  // Follows the risk of the action and not the decision, so the two flags can differ.
  m.setBool("requires_quorum", risk == "high");
  m.setBool("mutates_runtime", false);
  m.setBool("dry_run", true);
  m.setTexts("evidence_refs", {"ERA585_CAPABILITY_TRUST_POLICY_COMMANDS.md", "ERA600_COMMAND_SECURITY_PROOF.md"});
  return m;
}

// Only the proposal identifier varies; the score is a constant and is not computed from the listed
// factors. RecommendationTrace reports the same 64 and "medium", so the two have to be changed
// together to stay in agreement.
AnswerMap RiskExplain(const std::string& proposalArg) {
  AnswerMap m;
  m.setText("schema", "tavrin.governance.risk.explain.v1");
  m.setText("status", "PASS");
  m.setText("proposal_id", defaultSubject(proposalArg, "proposal-readonly-review"));
  m.setInt("risk_score", 64);
  m.setText("risk_level", "medium");
  m.setTexts("contributing_factors", {"operator approval required", "evidence must be current", "no direct execution"});
  m.setTexts("policy_gates", policyGates());
  m.setTexts("required_approvals", {"operator", "guardian"});
  m.setBool("can_execute", false);
  return m;
}

AnswerMap RecommendationTrace(const std::string& recommendationArg) {
  const std::string rec = defaultSubject(recommendationArg, "rec-governance-demo");
  // One flag drives the status, the policy evaluation, the journaled mark and the anomaly count,
  // which keeps the four consistent. The word may stand anywhere in the identifier, in any letter
  // case.
  const bool forged = textutil::contains(lowerForRules(rec), "forged");
  // First link of a two-step hash. The envelope hash below takes in this whole string, "sha256:"
  // included, so changing the prefix or the evidence text changes the envelope hash too.
  const std::string evidenceHash = "sha256:" + stableSHA("recommendation-evidence:" + rec);
  AnswerMap anomalies;
  anomalies.setInt("unsafe_apply_attempts", 0);
  anomalies.setInt("missing_evidence_rejected", 0);
  anomalies.setInt("self_promotion_denied", 1);
  anomalies.setInt("forged_recommendations", forged ? 1 : 0);

  AnswerMap m;
  m.setText("schema", "tavrin.governance.recommendation.trace.v1");
  m.setText("status", forged ? "DENY" : "PASS");
  m.setText("recommendation_id", rec);
  m.setText("scope", "cell:private-lab");
  m.setTexts("affected_commands", {"kez.control.propose", "kez.policy.simulate", "kez.audit.prove"});
  m.setText("mutation_class", "M2_BOUNDED_PREPARED_ACTION");
  m.setBool("would_mutate", true);
  m.setText("risk", "medium");
  m.setInt("risk_score", 64);
  m.setText("required_approval", "operator_guardian");
  m.setTexts("required_approvals", {"operator", "guardian"});
  m.setBool("rollback_expected", true);
  m.setText("evidence_hash", evidenceHash);
  m.setText("envelope_sha256", stableSHA("recommendation:" + rec + ":" + evidenceHash));
  m.setText("policy_evaluation", forged ? "DENY_FORGED_RECOMMENDATION" : "REQUIRE_OPERATOR_DISPOSITION");
  m.setText("operator_disposition", "pending");
  m.setBool("human_sovereignty", true);
  m.setBool("recommendation_only", true);
  m.setBool("ai_direct_mutation", false);
  m.setBool("self_promotion_allowed", false);
  m.setBool("can_execute", false);
  m.setBool("rejection_journaled", forged);
  m.setMap("anomaly_metrics", anomalies);
  m.setTexts("evidence_refs", {"ERA152_SIGNED_RECOMMENDATION_ENVELOPE", "ERA602_RECOMMENDATION_ONLY_COMMAND_PROOF.md"});
  return m;
}

// Actor and since are echoed, and the actor is also written into each row, but neither selects
// rows: the same three come back for any period.
AnswerMap EvidenceFind(const std::string& actorArg, const std::string& sinceArg) {
  const std::string actor = defaultSubject(actorArg, "operator");
  AnswerMap m;
  m.setText("schema", "tavrin.governance.evidence.find.v1");
  m.setText("status", "PASS");
  m.setText("actor", actor);
  m.setText("since", defaultSubject(sinceArg, "24h"));
  m.setTexts("filters", EvidenceQueryFilters());
  m.setBool("redacted", true);
  // Written by hand, so it has to be kept equal to the number of rows listed below.
  m.setInt("result_count", 3);
  m.setMaps("results", {evidenceRow(actor, "policy.simulated", "DENY"), evidenceRow(actor, "model.inspected", "PASS"),
                        evidenceRow(actor, "conformance.dry_run", "PASS")});
  return m;
}

AnswerMap EvidenceGraph(const std::string& rootArg, std::int64_t depth) {
  // Without a root the graph starts from a fixed hash, so repeated calls with a blank argument
  // name the same node.
  const std::string root = defaultSubject(rootArg, stableSHA("governance-root"));
  const bool refused = textutil::contains(lowerForRules(root), "forged");
  auto textMap = [](std::initializer_list<std::pair<const char*, std::string>> entries) {
    AnswerMap n;
    for (const auto& [k, v] : entries) n.setText(k, v);
    return n;
  };
  AnswerMap m;
  m.setText("schema", "tavrin.governance.evidence.graph.v1");
  m.setText("status", refused ? "DENY" : "PASS");
  m.setText("root_hash", root);
  // Zero and negative depths become 1, while 3 stays 3. The value is only reported: the graph has
  // the same three nodes and two edges at any depth.
  m.setInt("depth", depth > 0 ? depth : 1);
  m.setBool("chain_of_custody", !refused);
  // A refused root still appears as a node and as the start of both edges. The refusal shows only
  // in the status and in chain_of_custody.
  m.setMaps("nodes", {textMap({{"kind", "evidence"}, {"id", root}}),
                      textMap({{"id", "kez-governance-authority"}, {"kind", "authority"}}),
                      textMap({{"id", "policy-deny-default"}, {"kind", "policy"}})});
  m.setMaps("edges", {textMap({{"from", root}, {"to", "kez-governance-authority"}, {"kind", "issued_by"}}),
                      textMap({{"from", root}, {"to", "policy-deny-default"}, {"kind", "evaluated_by"}})});
  m.setBool("redacted", true);
  return m;
}

AnswerMap AuditTimeline(const std::string& actorArg, const std::string& outputArg) {
  const std::string actor = defaultSubject(actorArg, "operator");
  // Hashes the actor joined to the suffix, for example "operator:policy", so each event of one
  // actor has its own hash. With the fixed timestamps this makes the timeline repeatable for a
  // given actor.
  auto event = [&](const char* at, const char* name, const char* suffix) {
    AnswerMap e;
    e.setText("timestamp_utc", at);
    e.setText("event", name);
    e.setText("hash", stableSHA(actor + suffix));
    return e;
  };
  AnswerMap m;
  m.setText("schema", "tavrin.governance.audit.timeline.v1");
  m.setText("status", "PASS");
  m.setText("actor", actor);
  m.setText("output", defaultSubject(outputArg, "md"));
  m.setBool("redacted", true);
  m.setMaps("events", {event("2026-06-22T00:00:00Z", "identity.validated", ":identity"),
                       event("2026-06-22T00:01:00Z", "policy.simulated", ":policy"),
                       event("2026-06-22T00:02:00Z", "audit.recorded", ":audit")});
  return m;
}

AnswerMap EvidenceExport(const std::string& caseArg, bool redacted) {
  const std::string caseID = defaultSubject(caseArg, "diligence");
  // Both conditions are needed: a case naming "secret" passes when redacted, and an unredacted
  // export of any other case passes too. A refused answer still lists the files and their hash.
  const bool refused = textutil::contains(lowerForRules(caseID), "secret") && !redacted;
  std::vector<std::string> files = {"governance-status.json", "policy-simulation.json", "evidence-index.redacted.json",
                                    "conformance-dry-run.json"};
  // Sorted before the hash is taken, so the order in which the names are written above affects
  // neither the list nor the sha256.
  std::sort(files.begin(), files.end());
  AnswerMap m;
  m.setText("schema", "tavrin.governance.evidence.export.v1");
  m.setText("status", refused ? "DENY" : "PASS");
  m.setText("case_id", caseID);
  m.setBool("redacted", redacted);
  m.setTexts("files", files);
  m.setTexts("redactions", {"secret material", "private keys", "customer data", "private topology"});
  // Covers the file names and the case, not the contents of the files: the input starts with
  // "conformance-dry-run.json|evidence-index.redacted.json|" and ends with ":" and the case. The
  // redacted flag is not part of it.
  m.setText("sha256", stableSHA(textutil::joinStrings(files, "|") + ":" + caseID));
  m.setBool("can_execute", false);
  return m;
}

}  // namespace governancecommand
