// The topology console v2: the authorized-discovery, admission-registry and admission-closeout
// evidence under a root joined into one read-only view (one site, one cell, the assets with
// their admission state and trust class, the admission queue, the read-only bridge view, the
// evidence overlay and a temporal store), and the evidence directory it is frozen into.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/jsonx/value.h"
#include "internal/platform/error.h"
#include "internal/timeutil/timeutil.h"

namespace topologyconsole {

using Error = platform::Error;

struct Node {
  std::string node_id;
  std::string role;
};

struct Asset {
  std::string asset_id;
  std::string kind;
  std::string address;
  std::string admission_state;
  std::string trust_class;
  std::string evidence_ref;
  std::string status;
  jsonx::Value toJSON() const;
};

struct Bridge {
  std::string bridge_id;
  std::string mode;
  std::string asset_id;
};

struct Link {
  std::string from;
  std::string to;
  std::string kind;
};

struct Cell {
  std::string cell_id;
  std::vector<Node> nodes;
  std::vector<Asset> assets;    // null when none
  std::vector<Bridge> bridges;  // [] when none
  std::vector<Link> links;      // [] when none
  jsonx::Value toJSON() const;
};

struct Site {
  std::string site_id;
  std::vector<Cell> cells;
  jsonx::Value toJSON() const;
};

struct EvidenceRef {
  std::string name;
  std::string path;
  std::string sha256;
  std::string status;
};

struct AdmissionQueueItem {
  std::string asset_id;
  std::string current_state;
  std::string draft_decision;
};

struct BridgeProfile {
  std::string profile_id;
  std::string asset_id;
  std::string mode;
};

struct TemporalEntry {
  std::string event_id;
  std::string kind;
  std::string path;
  std::string sha256;
  std::string status;
};

struct TemporalStore {
  std::vector<TemporalEntry> entries;  // null when none
  jsonx::Value toJSON() const;         // schema "tavrin.era106.temporal.topology.store.v2"
};

struct Console {
  std::string status = "PASS";
  std::string created_utc;
  std::vector<Site> sites;
  std::vector<Asset> assets;
  std::vector<EvidenceRef> evidence_overlay;
  std::vector<AdmissionQueueItem> admission_queue;
  std::vector<BridgeProfile> bridge_profiles;  // the bridge view's profiles; its mode is "read_only"
  TemporalStore temporal_store;
  std::vector<std::string> findings;

  jsonx::Value toJSON() const;
};

// Builds the console from the evidence under root at now (zero: the clock); never fails:
// every missing, damaged or inconsistent input is a finding and makes the status FAIL.
Console BuildConsole(std::string_view root, const timeutil::Time& now);

struct EvidenceBundle {
  std::string status;
  std::string output_dir;
  std::string report_path;
  std::string console_path;
  std::string temporal_path;
  std::string index_path;
  std::string sha256sums;
  std::vector<std::string> findings;
  jsonx::Value toJSON() const;
};

// Creates outputDir (an empty or blank one fails with "output directory is required" before
// anything is read), builds the console and writes its record, temporal store, page, raw
// log, connection log, report and SHA256SUMS.txt, whatever the status. The first write
// failure is returned; the files written before it stay.
Error WriteConsoleEvidence(std::string_view root, std::string_view outputDir, const timeutil::Time& now,
                           EvidenceBundle& out);

std::string renderHTML(const Console& c);
std::string markdown(const Console& c);
// "- none", or one "- <finding>" line per finding (each shown on one line).
std::string findingsMarkdown(const std::vector<std::string>& findings);

}  // namespace topologyconsole
