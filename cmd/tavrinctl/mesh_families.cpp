// The agent mesh's later families: knowledge (the Era26 knowledge factory and its skill
// packages), security (the Era27 security immune review), scale (the Era28 scale
// intelligence) and marketplace (the Era29 federation, economy and marketplace review). Each builds its record from built-in tables and the documents under the
// knowledge root, prints it or freezes it; `knowledge skill show` reads its words itself.
#include <ostream>

#include "cmd/tavrinctl/families.h"
#include "cmd/tavrinctl/verb_table.h"
#include "internal/agentmesh/knowledge.h"
#include "internal/agentmesh/marketplace.h"
#include "internal/agentmesh/scale.h"
#include "internal/agentmesh/security.h"
#include "internal/platform/error.h"
#include "internal/textutil/textutil.h"

namespace tavrinctl {

namespace am = agentmesh;

namespace {

// Spells the value as JSON does; std::to_string on a bool would print 1 or 0.
std::string flag(bool b) { return b ? "true" : "false"; }

// An empty list gives an empty string, so callers can append the result without testing for
// findings first.
std::string findingLines(const std::vector<std::string>& findings) {
  std::string text;
  for (const auto& f : findings) text += "finding: " + textutil::lineValue(f) + "\n";
  return text;
}

// These three specs are shared by the rows of all four families, so a change to one alters every
// verb that lists it. The tables copy them when they are first built.
const auto kJSON = switchOption("json", "emit JSON");
const auto kRoot = rootOption(".", "evidence root");
const auto kOutput = textOption("output", "", "output evidence directory");

using FreezeFn = platform::Error (*)(std::string_view, std::string_view, const timeutil::Time&,
                                     am::EvidenceFreezeResult&);

// The "freeze" verb every mesh family has: the freeze's result, ready on PASS.
VerbSpec freezeVerb(const char* title, FreezeFn fn) {
  // The rows differ only in title and function. That function is captured by value, since the row
  // outlives this call inside a static table.
  return {.name = "freeze",
          .options = {kRoot, kOutput, kJSON},
          .title = title,
          .lines = {{"status"}, {"output_dir"}, {"report: {report_path}"}, {"sha256sums"}},
          .readyWord = "PASS",
          .call = [fn](const Values& v) -> Outcome {
            am::EvidenceFreezeResult r;
            // The error travels in Outcome's second member beside an empty result, so the result
            // record is converted to JSON only after a freeze that succeeded.
            if (platform::Error e = fn(v.text("root"), v.text("output"), timeutil::Time{}, r)) return {{}, e};
            return {r.toJSON()};
          }};
}


// ---- knowledge ----

Outcome knowledgeValidate(const Values& v) {
  // Two steps: the factory record is built from the root, then judged. Only the judgement is
  // printed; the factory itself is not part of the answer.
  const am::ValidationReport r = am::ValidateKnowledgeFactory(am::BuildKnowledgeFactory(v.text("root"), {}));
  Outcome o{r.toJSON()};
  o.text = "Tavrin Knowledge Factory Validation\nstatus: " + r.status + "\n" + findingLines(r.findings);
  return o;
}

// The skill packages of the factory built for the root: always the three built-in ones.
std::vector<am::SkillPackage> skillsFor(const std::string& root) {
  // The factory is a temporary that dies at the end of this statement, so the list is returned by
  // value and not by reference.
  return am::BuildKnowledgeFactory(root, {}).skill_registry.skills;
}

Outcome skillList(const Values& v) {
  Outcome o;
  // Made an array before the loop so that each skill can be pushed onto it. JSON and text are
  // built side by side in one pass, which keeps both in the same order.
  o.result = jsonx::Value::array();
  o.text = "Tavrin Knowledge Skills\n";
  for (const auto& s : skillsFor(v.text("root"))) {
    o.result.push(s.toJSON());
    o.text += "skill: " + s.skill_id + " version=" + s.version + " owner=" + s.owner_agent_id +
              " can_execute=" + flag(s.can_execute) + "\n";
  }
  return o;
}

// `knowledge skill show` reads its words left to right: "--json", "--root" and its next
// word, any other "-" word refused, the first non-empty other word the id and a second one
// refused.
int skillShow(const Args& args, std::ostream& out, std::ostream& err) {
  // This verb bypasses parseVerb, so its defaults are set by hand; the root "." repeats the
  // default in kRoot and has to change together with it.
  bool json = false;
  std::string root = ".";
  std::string id;
  // For "--root data alpha --json", the first turn takes "data" as the root and steps past it, the
  // next sets the id to "alpha", and the last turns on JSON.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& w = args[i];
    if (w == "--json") {
      json = true;
    } else if (w == "--root") {
      // The bound is tested before the index moves on, so a trailing "--root" is refused instead
      // of reading past the end. The next word is taken whatever it looks like: "--root --json"
      // makes "--json" the root.
      if (i + 1 >= args.size()) {
        err << "missing --root value\n";
        return 2;
      }
      root = args[++i];
    } else if (!w.empty() && w[0] == '-') {
      // Comes after the known flags, so only other words with a dash land here, a lone "-" among
      // them.
      err << "unknown knowledge skill show flag: " << textutil::lineValue(w) << "\n";
      return 2;
    } else if (!id.empty()) {
      err << "unexpected knowledge skill show argument: " << textutil::lineValue(w) << "\n";
      return 2;
    } else {
      // An empty word may also arrive here. It leaves the id empty, so a later word can still
      // become the id; once an id is set, an empty word is refused as one too many.
      id = w;
    }
  }
  // True when no id was given or when only empty words were. Mistakes in the words exit 2, while
  // an id that matches no skill exits 1 below.
  if (id.empty()) {
    err << "missing skill id\n";
    return 2;
  }
  for (const auto& s : skillsFor(root)) {
    if (s.skill_id != id) continue;
    // The JSON form returns writeJSON's own code, so its result decides the exit and the text
    // below is never built.
    if (json) return writeJSON(out, err, s.toJSON());
    std::string text = "Tavrin Knowledge Skill\nskill_id: " + s.skill_id + "\nversion: " + s.version +
                       "\nowner_agent_id: " + s.owner_agent_id + "\ncan_execute: " + flag(s.can_execute) + "\n";
    for (const auto& ref : s.evidence_refs) text += "evidence_ref: " + ref + "\n";
    out << text;
    return 0;
  }
  err << "unknown skill: " << textutil::lineValue(id) << "\n";
  return 1;
}

// "skill list" is a two-word name, and its first word gives the front the "skill" entry that
// buildKnowledgeFront extends. That row has no ready word because its answer is a list without a
// status.
const VerbTable& knowledgeTable() {
  static const VerbTable table{
      "knowledge",
      {},
      {
          {.name = "skill list", .options = {kRoot, kJSON}, .call = skillList},
          {.name = "validate", .options = {kRoot, kJSON}, .readyWord = "PASS", .call = knowledgeValidate},
          freezeVerb("Tavrin Knowledge Factory Freeze", am::FreezeKnowledgeFactory),
      }};
  return table;
}

// ---- security ----

Outcome securityReview(const Values& v) {
  const am::SecurityImmuneReview r = am::BuildSecurityImmuneReview(v.text("root"), {});
  Outcome o{r.toJSON()};
  o.text = "Tavrin Security Guardian Healer Review\nstatus: " + r.status +
           "\nguardian_verdicts: " + std::to_string(r.guardian_verdicts.size()) +
           "\nthreat_signals: " + std::to_string(r.threat_signals.size()) +
           "\nrepair_can_execute: " + flag(r.repair_proposal.can_execute) + "\n";
  // Findings appear in the text only when the review did not pass, whereas knowledgeValidate
  // prints them whatever the status. The JSON form comes from the record and does not depend on
  // this test.
  if (r.status != "PASS") o.text += findingLines(r.findings);
  return o;
}

const VerbTable& securityTable() {
  static const VerbTable table{
      "security",
      {},
      {
          {.name = "review", .options = {kRoot, kJSON}, .readyWord = "PASS", .call = securityReview},
          freezeVerb("Tavrin Security Guardian Healer Freeze", am::FreezeSecurityImmuneReview),
      }};
  return table;
}

// ---- scale ----

Outcome scaleSimulate(const Values& v) {
  const am::ScaleIntelligence s = am::BuildScaleIntelligence(v.text("root"), {});
  Outcome o{s.toJSON()};
  o.text = "Tavrin Scale Intelligence Simulation\nstatus: " + s.status +
           "\ngate_simulation_digest: " + s.gate_simulation_digest + "\n";
  // Adds one line per simulated gate, in the order of the record; with no gates the text goes
  // straight from the digest to any findings.
  for (const auto& g : s.gate_simulations)
    o.text += "gate: " + g.gate_id + " target_nodes=" + std::to_string(g.target_nodes) +
              " can_approve_deployment=" + flag(g.can_approve_deployment) + "\n";
  if (s.status != "PASS") o.text += findingLines(s.findings);
  return o;
}

const VerbTable& scaleTable() {
  static const VerbTable table{
      "scale",
      {},
      {
          {.name = "simulate", .options = {kRoot, kJSON}, .readyWord = "PASS", .call = scaleSimulate},
          freezeVerb("Tavrin Scale Intelligence Freeze", am::FreezeScaleIntelligence),
      }};
  return table;
}

// ---- marketplace ----

Outcome marketplaceReview(const Values& v) {
  // The four flags in the text come from four different parts of the record: the federation
  // proposal, the gateway review, the adapter report and the risk report. They are shown as
  // recorded and do not affect the status here.
  const am::FederationEconomyMarketplace m = am::BuildFederationEconomyMarketplace(v.text("root"), {});
  Outcome o{m.toJSON()};
  o.text = "Tavrin Federation Economy Marketplace Review\nstatus: " + m.status +
           "\ntrust_granted_automatically: " + flag(m.federation_proposal.trust_granted_automatically) +
           "\npartner_admitted: " + flag(m.volunteer_gateway_review.partner_admitted) +
           "\nadapter_installed: " + flag(m.adapter_candidate_report.adapter_installed) +
           "\neconomic_action_applied: " + flag(m.marketplace_risk_report.economic_action_applied) + "\n";
  if (m.status != "PASS") o.text += findingLines(m.findings);
  return o;
}

const VerbTable& marketplaceTable() {
  static const VerbTable table{
      "marketplace",
      {},
      {
          {.name = "review", .options = {kRoot, kJSON}, .readyWord = "PASS", .call = marketplaceReview},
          freezeVerb("Tavrin Federation Economy Marketplace Freeze", am::FreezeFederationEconomyMarketplace),
      }};
  return table;
}

// Works on a copy of the table's front, because an entry has to be changed before the front is
// published as const.
std::shared_ptr<const Front> buildKnowledgeFront() {
  auto front = std::make_shared<Front>(*frontOf(knowledgeTable()));
  // "skill" leads to a front of its own; its "show" reads its words itself.
  for (auto& e : front->entries) {
    // An entry without a front of its own is passed over, since the next line dereferences it.
    if (e.word != "skill" || !e.front) continue;
    auto skill = std::make_shared<Front>(*e.front);
    skill->entries.push_back({"show", skillShow, nullptr});
    // The copy with "show" added takes the place of the old inner front. Copying the outer front
    // copied only the pointer to it, so adding to the inner one in place would have changed an
    // object others may share.
    e.front = skill;
  }
  return front;
}

}  // namespace

// Names are compared exactly, so "Security" gives nullptr just as an unknown family does. Callers
// have to test the result before using it.
std::shared_ptr<const Front> meshFront(std::string_view family) {
  if (family == "knowledge") return knowledgeFront();
  if (family == "security") return securityFront();
  if (family == "scale") return scaleFront();
  if (family == "marketplace") return marketplaceFront();
  return nullptr;
}

// Goes through buildKnowledgeFront, not straight through frontOf as the other three do; otherwise
// "skill show" would be lost.
std::shared_ptr<const Front> knowledgeFront() {
  static const std::shared_ptr<const Front> front = buildKnowledgeFront();
  return front;
}

std::shared_ptr<const Front> securityFront() {
  static const std::shared_ptr<const Front> front = frontOf(securityTable());
  return front;
}

std::shared_ptr<const Front> scaleFront() {
  static const std::shared_ptr<const Front> front = frontOf(scaleTable());
  return front;
}

std::shared_ptr<const Front> marketplaceFront() {
  static const std::shared_ptr<const Front> front = frontOf(marketplaceTable());
  return front;
}

}  // namespace tavrinctl
