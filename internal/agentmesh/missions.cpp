#include "internal/agentmesh/missions.h"

#include <algorithm>

#include "internal/evidencekit/output_dir.h"
#include "internal/jsonx/reader.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/textutil/textutil.h"

namespace agentmesh {

namespace {

const char* const kDefaultAgents[] = {"agente-orchestrator", "agente-guardian", "agente-evidence"};
const char* const kMissionIndexName = "AGENT_MISSION_INDEX.json";

void bindTask(jsonx::RecordReader& r, MissionTask& t) {
  r.field("task_id", &t.task_id).field("agent_id", &t.agent_id).field("output_kind", &t.output_kind).field("purpose", &t.purpose);
}

void bindTaskGraph(jsonx::RecordReader& r, TaskGraph& g) {
  r.field("schema", &g.schema)
      .field("mission_id", &g.mission_id)
      .records("tasks", "[]agentmesh.MissionTask", "agentmesh.MissionTask", &g.tasks, bindTask);
}

// The typed read of a mission record: keys matched exactly or else without regard to case,
// unknown keys ignored, absent keys left empty, a value of the wrong type an error. The reader
// binds the fields of `m`, which it resets.
jsonx::RecordReader missionReader(MissionRecord& m) {
  m = MissionRecord{};
  m.schema.clear();
  m.guardian_review_required = false;
  m.operator_status.clear();
  m.task_graph = TaskGraph{};
  jsonx::RecordReader r("agentmesh.MissionRecord");
  r.field("schema", &m.schema)
      .field("mission_id", &m.mission_id)
      .field("goal", &m.goal)
      .field("scope", &m.scope)
      .field("allowed_agents", &m.allowed_agents)
      .record("task_graph", "agentmesh.TaskGraph", [&m](jsonx::RecordReader& g) { bindTaskGraph(g, m.task_graph); })
      .field("guardian_review_required", &m.guardian_review_required)
      .field("operator_status", &m.operator_status)
      .field("runtime_mutation", &m.runtime_mutation)
      .field("network_mutation", &m.network_mutation)
      .field("node_admission", &m.node_admission)
      .field("public_exposure", &m.public_exposure);
  return r;
}

// Whether a document under the given name is the index that a closeout into the mission
// directory wrote there: the index's name, and a list of records that each read cleanly as a
// mission (every mission in it stands in a file of its own beside it).
bool isCloseoutIndex(std::string_view name, const jsonx::Value& v) {
  if (!platform::sameFileName(name, kMissionIndexName) || !v.isArray()) return false;
  for (const jsonx::Value& item : v.items()) {
    MissionRecord m;
    if (missionReader(m).read(item) || m.schema != kMissionSchema) return false;
  }
  return true;
}

// What one file named like a mission file turned out to be.
enum class Stored {
  Mission,     // a mission record, read whole
  NoMission,   // a document that reads cleanly with another schema, or a closeout's index
  Unreadable,  // bytes that are no JSON document, or a document that fails the typed read
  ReadFailed,  // the file itself could not be read (not a regular file, too large, ...)
};

Stored readStored(std::string_view dir, const platform::DirEntry& en, MissionRecord& m, Error& readErr) {
  std::string text;
  // Regular files only (a link to one included): a FIFO is refused instead of blocking the
  // listing.
  if ((readErr = platform::readRegularFile(platform::join(dir, en.name), text, jsonx::kMaxDocumentBytes)))
    return Stored::ReadFailed;
  // Most files are missions: they are read straight from their text, and only a failed read
  // builds the document to see whether it is a closeout's index.
  if (missionReader(m).readText(text)) {
    jsonx::Value v;
    if (jsonx::parse(text, v)) return Stored::Unreadable;
    return isCloseoutIndex(en.name, v) ? Stored::NoMission : Stored::Unreadable;
  }
  return m.schema == kMissionSchema ? Stored::Mission : Stored::NoMission;
}

bool hasJSONExtension(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot != std::string::npos && name.compare(dot, std::string::npos, ".json") == 0;
}

}  // namespace

jsonx::Value MissionRecord::toJSON() const {
  jsonx::Value v = jsonx::Value::object();
  v.add("schema", schema);
  v.add("mission_id", mission_id);
  v.add("goal", goal);
  v.add("scope", scope);
  v.add("allowed_agents", jsonx::Value::stringsOrNull(allowed_agents));
  v.add("task_graph", task_graph.toJSON());
  v.add("guardian_review_required", guardian_review_required);
  v.add("operator_status", operator_status);
  v.add("runtime_mutation", runtime_mutation);
  v.add("network_mutation", network_mutation);
  v.add("node_admission", node_admission);
  v.add("public_exposure", public_exposure);
  return v;
}

std::string missionID(std::string_view goal, std::string_view scope, const std::vector<std::string>& sortedAgents) {
  std::string text(goal);
  text += '\n';
  text += scope;
  text += '\n';
  text += textutil::joinStrings(sortedAgents, ",");
  return "mission-" + platform::sha256Hex(text).substr(0, 12);
}

ValidationReport BuildMission(std::string_view goal, std::string_view scope, const std::vector<std::string>& agents,
                              MissionRecord& out) {
  out = MissionRecord{};
  out.goal = textutil::trim(goal);
  out.scope = textutil::trim(scope);
  std::vector<std::string> findings;
  if (out.goal.empty()) findings.push_back("goal_required");
  if (out.scope.empty()) findings.push_back("scope_required");
  std::vector<std::string> ids = agents;
  if (ids.empty()) ids.assign(std::begin(kDefaultAgents), std::end(kDefaultAgents));
  const Registry registry = DefaultRegistry();
  for (const auto& id : ids)
    if (!registry.find(id)) findings.push_back("unknown_agent:" + id);
  std::sort(ids.begin(), ids.end());
  out.allowed_agents = ids;
  out.mission_id = missionID(out.goal, out.scope, out.allowed_agents);
  out.task_graph = TaskGraph{kTaskGraphSchema, out.mission_id, BuildFirstMissionSimulation().tasks};
  return ValidationReport::of(std::move(findings));
}

Error WriteMission(std::string_view dir, const MissionRecord& m) {
  if (textutil::trimSpace(dir).empty()) return Error::make(kMissionDirRequired);
  evidencekit::OutputDir out;
  if (Error e = out.make(dir, "task create")) return e;
  if (Error e = out.writeJSON(m.mission_id + ".json", m.toJSON())) return e;
  return out.sync();
}

namespace {

// Lists a mission directory. A directory named like a mission file is no mission file, and
// is passed over. The listing (unreadable == nullptr) keeps what the stored missions were
// always listed as: a file that cannot be read ends it with its error, and whatever does not
// read as a mission record is passed over. The closeout's form loses nothing it cannot read:
// every file named like a mission file that cannot be read, or that holds no JSON document,
// or that fails the typed read (the closeout's own index aside), is named in unreadable.
Error listStored(std::string_view dir, std::vector<MissionRecord>& out, std::vector<std::string>* unreadable) {
  out.clear();
  if (unreadable) unreadable->clear();
  // An empty name is no directory on any platform (a listing of "" must not fall back to the
  // working directory).
  if (dir.empty()) return platform::opError("open", "", "no such file or directory", Error::Kind::NotExist);
  std::vector<platform::DirEntry> entries;
  if (Error e = platform::listDir(dir, entries)) return e;
  for (const auto& en : entries) {
    if (!hasJSONExtension(en.name) || en.isDir()) continue;
    MissionRecord m;
    Error readErr;
    switch (readStored(dir, en, m, readErr)) {
      case Stored::Mission:
        out.push_back(std::move(m));
        break;
      case Stored::NoMission:
        break;
      case Stored::Unreadable:
        if (unreadable) unreadable->push_back(en.name);
        break;
      case Stored::ReadFailed:
        if (unreadable) {
          unreadable->push_back(en.name);
          break;
        }
        out.clear();
        return readErr;
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const MissionRecord& a, const MissionRecord& b) { return a.mission_id < b.mission_id; });
  return {};
}

}  // namespace

Error listMissionFiles(std::string_view dir, std::vector<MissionRecord>& out, std::vector<std::string>& unreadable) {
  return listStored(dir, out, &unreadable);
}

Error ListMissions(std::string_view dir, std::vector<MissionRecord>& out) { return listStored(dir, out, nullptr); }

Error CloseoutMission(std::string_view missionDir, std::string_view outputDir, const timeutil::Time& t,
                      EvidenceFreezeResult& out) {
  out = EvidenceFreezeResult{};
  if (textutil::trimSpace(missionDir).empty()) {
    out.status = "FAIL";
    out.findings = {"mission_dir_required"};
    return Error::make(kMissionDirRequired);
  }
  if (Error e = requireOutputDir(outputDir, out)) return e;
  std::vector<MissionRecord> missions;
  std::vector<std::string> unreadable;
  if (Error e = listMissionFiles(missionDir, missions, unreadable)) {
    out.status = "FAIL";
    out.output_dir = std::string(outputDir);
    out.findings = {"mission_list_failed"};
    return e;
  }
  const timeutil::Time at = settleTime(t);

  FreezeContent c;
  if (missions.empty()) c.findings.push_back("no_missions");
  bool runtime = false, network = false, admission = false, exposure = false;
  jsonx::Value index = jsonx::Value::array();
  for (const auto& m : missions) {
    if (m.runtime_mutation || m.network_mutation || m.node_admission || m.public_exposure)
      c.findings.push_back("mission_boundary_failure:" + m.mission_id);
    runtime = runtime || m.runtime_mutation;
    network = network || m.network_mutation;
    admission = admission || m.node_admission;
    exposure = exposure || m.public_exposure;
    index.push(m.toJSON());
  }
  // A stored mission that cannot be read must not vanish from the closeout, whatever keeps it
  // from being read: it fails the closeout by name.
  for (const auto& name : unreadable) c.findings.push_back("mission_unreadable:" + name);
  c.status = c.findings.empty() ? "PASS" : "FAIL";

  c.records = {{kMissionIndexName, missions.empty() ? jsonx::Value() : std::move(index)}};
  c.reportName = "AGENT_MISSION_CLOSEOUT_REPORT.md";
  FreezeReport& r = c.report;
  r.title = "# Tavrin Agent Mission Closeout";
  r.status = c.status;
  r.mode = "local / simulator-only / recommendation-only";
  r.timestampUTC = timeutil::compactStamp(at);
  r.heading = "## Missions";
  auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
  // The flags tell what the listed missions hold, so a failed closeout never reads "false"
  // for a mission that claims the effect.
  r.checks = {
      {"missions_checked", std::to_string(missions.size())},
      {"runtime_mutation", flag(runtime)},
      {"network_mutation", flag(network)},
      {"node_admission", flag(admission)},
      {"public_exposure", flag(exposure)},
  };
  r.decision =
      "Mission runtime closeout is local and non-mutating. Operator approval remains required before any plan "
      "conversion.";
  // The closeout report lists no findings.
  return writeFreeze(outputDir, c, out);
}

}  // namespace agentmesh
