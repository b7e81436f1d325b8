// Missions: the stored, reviewable unit of agent work. A mission names a goal, a scope and the
// agents that may take part, carries the first mission's seven-task graph, and is stored as
// one JSON file named by an identifier derived from its content. Nothing in a mission is ever
// executed; the closeout freezes an index of a mission directory and fails when the directory
// holds no mission or a mission claims an effect beyond the mesh's boundary.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/agentmesh/era24.h"
#include "internal/agentmesh/freeze.h"
#include "internal/agentmesh/registry.h"
#include "internal/jsonx/value.h"
#include "internal/timeutil/timeutil.h"

namespace agentmesh {

inline constexpr const char* kMissionSchema = "tavrin.agent.mission.v1";
inline constexpr const char* kMissionDirRequired = "mission dir is required";

struct MissionRecord {
  std::string schema = kMissionSchema;
  std::string mission_id;
  std::string goal;
  std::string scope;
  std::vector<std::string> allowed_agents;
  TaskGraph task_graph;
  bool guardian_review_required = true;
  std::string operator_status = "PENDING_REVIEW";
  bool runtime_mutation = false;
  bool network_mutation = false;
  bool node_admission = false;
  bool public_exposure = false;

  jsonx::Value toJSON() const;
};

// "mission-" and the first 12 hex digits of the SHA-256 of goal, "\n", scope, "\n" and the
// agent ids joined by "," (the bytes as given).
std::string missionID(std::string_view goal, std::string_view scope, const std::vector<std::string>& sortedAgents);

// Builds the record (also when the report fails): trimmed goal and scope, the agents sorted
// (the three defaults when none is given), the first mission's tasks.
ValidationReport BuildMission(std::string_view goal, std::string_view scope, const std::vector<std::string>& agents,
                              MissionRecord& out);

// Stores the mission file "<mission_id>.json" in the directory, creating it with its parents;
// the directory is held as an output folder while the file is written.
Error WriteMission(std::string_view dir, const MissionRecord& m);

// The missions of a directory: every non-directory entry whose name ends in ".json" (exact
// case) that reads as a mission record with the mission schema, sorted by mission_id (equal
// ids keep their file-name order). A file that cannot be read (a FIFO or a device included:
// only regular files are read) ends the listing with its error; a file that is no mission is
// skipped.
Error ListMissions(std::string_view dir, std::vector<MissionRecord>& out);

// The missions of a directory as the closeout judges them: as ListMissions, except that
// nothing named like a mission file is lost. Every entry whose name ends in ".json", other than
// a directory, that cannot be read, whose bytes are no JSON document, or that fails the typed
// read as a mission record, whatever it holds (a flag stored as a string, a schema that is a
// number, a list in place of a record), is named in unreadable (in name order) instead of
// ending the listing or being skipped. Skipped are only a file that reads cleanly with another
// schema and the index that a closeout into this directory wrote (AGENT_MISSION_INDEX.json
// holding a list of records that each read cleanly as missions). Only a directory that cannot
// be listed is an error.
Error listMissionFiles(std::string_view dir, std::vector<MissionRecord>& out, std::vector<std::string>& unreadable);

// Freezes the closeout of a mission directory into the output directory (a zero time: the
// clock): AGENT_MISSION_INDEX.json, AGENT_MISSION_CLOSEOUT_REPORT.md and SHA256SUMS.txt.
Error CloseoutMission(std::string_view missionDir, std::string_view outputDir, const timeutil::Time& t,
                      EvidenceFreezeResult& out);

}  // namespace agentmesh
