// The agent command: the agent mesh's registry (list, show, registry digest|validate), the
// guardian review of a proposal file, the Era24 simulation and evidence freeze, missions
// (task list|create) and the mission closeout. Every verb but `show` is a verb row; `show`
// reads its few words itself.
#include <ostream>

#include "cmd/tavrinctl/families.h"
#include "cmd/tavrinctl/verb_table.h"
#include "internal/agentmesh/era24.h"
#include "internal/agentmesh/missions.h"
#include "internal/agentmesh/registry.h"
#include "internal/agentmesh/review.h"
#include "internal/platform/error.h"
#include "internal/textutil/textutil.h"

namespace tavrinctl {

namespace am = agentmesh;

namespace {

// A value from outside as one line of a text answer shows it: bytes outside UTF-8 as U+FFFD,
// control characters escaped.
std::string shown(std::string_view s) { return textutil::lineValue(am::validUTF8Text(s)); }

std::string flag(bool b) { return b ? "true" : "false"; }

// "status: S" and one "finding: F" line per finding.
std::string statusLines(const std::string& status, const std::vector<std::string>& findings) {
  std::string text = "status: " + shown(status) + "\n";
  for (const auto& f : findings) text += "finding: " + shown(f) + "\n";
  return text;
}

Outcome list(const Values&) {
  const am::Registry r = am::DefaultRegistry();
  Outcome o;
  o.result = jsonx::Value::array();
  o.text = "Tavrin Agent Mesh Registry\n";
  for (const auto& a : r.agents) {
    o.result.push(a.toJSON());
    o.text += "agent: " + a.agent_id + " role=" + a.role + " recommendation_only=" + flag(a.recommendation_only) + "\n";
  }
  return o;
}

Outcome registryDigest(const Values&) {
  jsonx::Value r = jsonx::Value::object();
  r.add("registry_digest_sha256", am::DigestRegistry(am::DefaultRegistry()));
  return {r};
}

Outcome registryValidate(const Values&) {
  const am::ValidationReport r = am::ValidateRegistry(am::DefaultRegistry());
  Outcome o{r.toJSON()};
  o.text = "Tavrin Agent Registry Validation\n" + statusLines(r.status, r.findings);
  o.refused = !r.pass();
  return o;
}

Outcome review(const Values& v) {
  am::GuardianVerdict verdict;
  if (platform::Error e = am::reviewProposalFile(v.text("input"), verdict)) return {{}, e};
  // A completed review exits 0 on either verdict: the verdict judges, it permits nothing.
  Outcome o{verdict.toJSON()};
  o.text = "Tavrin Agent Review\n" + statusLines(verdict.status, verdict.findings);
  return o;
}

Outcome simulate(const Values&) { return {am::BuildFirstMissionSimulation().toJSON()}; }

Outcome freezeAnswer(platform::Error e, const am::EvidenceFreezeResult& r) {
  if (e) return {{}, e};
  return {r.toJSON()};
}

Outcome evidenceFreeze(const Values& v) {
  am::EvidenceFreezeResult r;
  platform::Error e = am::FreezeEvidence(v.text("output"), timeutil::Time{}, r);
  return freezeAnswer(e, r);
}

Outcome closeout(const Values& v) {
  am::EvidenceFreezeResult r;
  platform::Error e = am::CloseoutMission(v.text("mission-dir"), v.text("output"), timeutil::Time{}, r);
  return freezeAnswer(e, r);
}

Outcome taskList(const Values& v) {
  std::vector<am::MissionRecord> missions;
  if (platform::Error e = am::ListMissions(v.text("dir"), missions)) return {{}, e};
  Outcome o;
  o.text = "Tavrin Agent Tasks\n";
  for (const auto& m : missions)
    o.text += "mission: " + shown(m.mission_id) + " status=" + shown(m.operator_status) + " goal=" + shown(m.goal) + "\n";
  // The records, for the JSON answer only: a long mission is not copied for the text.
  if (v.on("json") && !missions.empty()) o.result = jsonx::listOf(missions);
  return o;
}

Outcome taskCreate(const Values& v) {
  am::MissionRecord m;
  const am::ValidationReport report = am::BuildMission(v.text("goal"), v.text("scope"), v.repeated("agent"), m);
  if (!report.pass()) {
    // Nothing is written; the report is the answer, with no title line.
    Outcome o{report.toJSON()};
    o.text = statusLines(report.status, report.findings);
    o.refused = true;
    return o;
  }
  if (platform::Error e = am::WriteMission(v.text("output"), m)) return {{}, e};
  Outcome o{m.toJSON()};
  o.text = "Tavrin Agent Task Create\nstatus: PASS\nmission_id: " + shown(m.mission_id) +
           "\noperator_status: " + shown(m.operator_status) + "\n";
  return o;
}

const auto kJSON = switchOption("json", "emit JSON");

const VerbTable& agentTable() {
  static const VerbTable table{
      "agent",
      {},
      {
          {.name = "list", .options = {kJSON}, .call = list},
          {.name = "registry digest",
           .options = {kJSON},
           .lines = {{"registry_digest_sha256"}},
           .call = registryDigest},
          {.name = "registry validate", .options = {kJSON}, .call = registryValidate},
          {.name = "review",
           .options = {textOption("input", "", "proposal JSON file"), kJSON},
           .call = review},
          {.name = "simulate",
           .options = {kJSON},
           .title = "Tavrin Era24 Agent Mesh Simulation",
           .lines = {{"status"},
                     {"mission_id"},
                     {"runtime_mutation"},
                     {"network_mutation"},
                     {"node_admission"},
                     {"task: {task_id} agent={agent_id} output={output_kind}", "tasks"}},
           .readyWord = "PASS",
           .call = simulate},
          {.name = "evidence freeze",
           .options = {textOption("output", "", "output evidence directory"), kJSON},
           .title = "Tavrin Agent Evidence Freeze",
           .lines = {{"status"}, {"output_dir"}, {"report: {report_path}"}, {"sha256sums"}},
           .readyWord = "PASS",
           .call = evidenceFreeze},
          {.name = "task list",
           .options = {textOption("dir", "", "mission directory"), kJSON},
           .call = taskList},
          {.name = "task create",
           .options = {textOption("output", "", "mission output directory"), textOption("goal", "", "mission goal"),
                       textOption("scope", "", "mission scope"), kJSON,
                       repeatedOption("agent", "allowed agent id; repeatable")},
           .call = taskCreate},
          {.name = "closeout",
           .options = {textOption("mission-dir", "", "mission directory"),
                       textOption("output", "", "closeout output directory"), kJSON},
           .title = "Tavrin Agent Closeout",
           .lines = {{"status"}, {"output_dir"}, {"report: {report_path}"}, {"sha256sums"}},
           .readyWord = "PASS",
           .call = closeout},
      }};
  return table;
}

// `agent show` reads its words itself: "--json" (exactly) selects JSON, any other word that
// begins with "-" is refused wherever it stands, empty words are skipped, and the first other
// word is the agent id (later ones are ignored).
int show(const Args& args, std::ostream& out, std::ostream& err) {
  bool json = false;
  std::string id;
  for (const auto& w : args) {
    if (w == "--json") {
      json = true;
    } else if (!w.empty() && w[0] == '-') {
      err << "unknown agent show flag: " << shown(w) << "\n";
      return 2;
    } else if (!w.empty() && id.empty()) {
      id = w;
    }
  }
  if (id.empty()) {
    err << "missing agent id\n";
    return 2;
  }
  const am::Registry r = am::DefaultRegistry();
  const am::AgentDefinition* a = r.find(id);
  if (!a) {
    err << "unknown agent: " << shown(id) << "\n";
    return 1;
  }
  if (json) return writeJSON(out, err, a->toJSON());
  out << "Tavrin Agent\nagent_id: " << a->agent_id << "\nrole: " << a->role << "\ntitle: " << a->title
      << "\nrecommendation_only: " << flag(a->recommendation_only)
      << "\noutputs: " << textutil::joinStrings(a->outputs, ",") << "\n";
  return 0;
}

std::shared_ptr<const Front> buildAgentFront() {
  auto front = std::make_shared<Front>(*frontOf(agentTable()));
  front->entries.push_back({"show", show, nullptr});
  return front;
}

}  // namespace

std::shared_ptr<const Front> agentFront() {
  static const std::shared_ptr<const Front> front = buildAgentFront();
  return front;
}

int runAgent(const Args& args, std::ostream& out, std::ostream& err) { return dispatch(*agentFront(), args, out, err); }

}  // namespace tavrinctl
