#include "internal/kezcli/bridge_pilot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "internal/jsonx/reader.h"
#include "internal/kezcli/bridge_views.h"
#include "internal/kezcli/evidence_files.h"
#include "internal/platform/files.h"
#include "internal/platform/http.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/http_server.h"
#include "internal/testsupport/json_helpers.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"

namespace kezcli {
namespace {

using jsonx::Value;
using testsupport::HTTPAnswer;
using testsupport::HTTPServer;
using testsupport::readAll;
using testsupport::TempDir;
using Strings = std::vector<std::string>;

const char* const kPhrase = "OXGEERU_ECF_ZWYKWU_QWTNTKC_YSK_WNDYJ";
const Strings kGets = {"/vantl/health", "/vantl/interfaces", "/vantl/audit/events", "/vantl/envelopes",
                       "/vantl/metrics"};

// A sidecar that passes: every GET 200 (observe_only on one body, mutation_allowed on another)
// and the POST refused with 405.
void sidecar(HTTPServer& s) {
  s.route("GET", "/vantl/health", {200, R"({"observe_only":true})", {}, false});
  s.route("GET", "/vantl/interfaces", {200, R"({"mutation_allowed":false})", {}, false});
  s.route("GET", "/vantl/audit/events", {200, "[]", {}, false});
  s.route("GET", "/vantl/envelopes", {200, "not json", {}, false});
  s.route("GET", "/vantl/metrics", {200, R"({"observe_only":"yes"})", {}, false});
  s.route("POST", "/vantl/health", {405, "denied", {}, false});
}

struct PilotRun {
  BridgePilotOutcome outcome;
  std::string dir;
};

BridgeReadiness vantel() {
  const auto bridges = normalizeBridgeReadiness(defaultBridgeReadiness("src"), "src");
  for (const auto& b : bridges)
    if (b.BridgeID == "vantel-bridge") return b;
  return bridges[0];
}

PilotRun pilot(const TempDir& root, Flags flags) {
  const BridgeReadiness b = vantel();
  Value v = bridgeReadinessVerificationData(b).data;
  v.set("source_path", "src");
  v.set("bridge_count", 5);
  if (flags.find("output") == flags.end()) flags["output"] = "ev";
  PilotRun run;
  run.outcome = runBridgePrivateLabPilot(root.path(), flags, v, b);
  run.dir = root.at("ev");
  return run;
}

std::string target(const HTTPServer& s, const std::string& host = "127.0.0.1") {
  return "http://" + host + ":" + std::to_string(s.port());
}

std::string blocker(const PilotRun& r) { return r.outcome.blockers.empty() ? "" : r.outcome.blockers[0]; }

Strings lines(const std::string& text) {
  Strings out = textutil::split(text, "\n");
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

void setEnv(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

TEST(BridgePilot, RefusedBeforeAnyContact) {
  HTTPServer server;
  sidecar(server);
  struct Case {
    const char* name;
    Flags flags;
    std::string blocker;
    std::string targetURL;  // "" when the record has none
  };
  const std::string good = target(server);
  const std::string port = std::to_string(server.port());
  const std::vector<Case> cases = {
      {"no phrase", {{"target-url", good}}, "bridge_private_lab_pilot_approval_required", ""},
      {"a trailing space", {{"approval", std::string(kPhrase) + " "}, {"target-url", good}},
       "bridge_private_lab_pilot_approval_required", ""},
      {"the phrase in lower case", {{"operator-phrase", textutil::toLowerASCII(kPhrase)}},
       "bridge_private_lab_pilot_approval_required", ""},
      // A target that does not parse shows as "redacted" whole, whatever it holds.
      {"a bare --target-url", {{"approval", kPhrase}, {"target-url", "true"}}, "bridge_private_lab_pilot_target_invalid",
       "redacted"},
      {"no scheme", {{"approval", kPhrase}, {"target-url", "localhost:9096"}}, "bridge_private_lab_pilot_target_invalid",
       "redacted"},
      {"an unparsed target with a password",
       {{"approval", kPhrase}, {"target-url", "http://op:PW@127.0.0.1:x/p"}},
       "bridge_private_lab_pilot_target_invalid", "redacted"},
      {"one slash", {{"approval", kPhrase}, {"target-url", "http:/u:PW@127.0.0.1:" + port + "/"}},
       "bridge_private_lab_pilot_target_invalid", "redacted"},
      {"backslashes", {{"approval", kPhrase}, {"target-url", "http:\\\\u:PW@127.0.0.1:" + port + "\\"}},
       "bridge_private_lab_pilot_target_invalid", "redacted"},
      {"no scheme, a password", {{"approval", kPhrase}, {"target-url", "u:PW@127.0.0.1:" + port}},
       "bridge_private_lab_pilot_target_invalid", "redacted"},
      // User information is read between "//" and the first "/", "?" or "#" alone: an "@" after
      // the host is none, and the target is refused for the host read. Such an "@" may end a
      // password written with a "/", "?", "#" or "@" unescaped, whose user and head were read as
      // host and port: none of it shows.
      {"an @ in the query", {{"approval", kPhrase}, {"target-url", "http://evil.example/?next=a@127.0.0.1:" + port}},
       "bridge_private_lab_pilot_target_not_loopback", "http://redacted/redacted"},
      {"an @ in the fragment", {{"approval", kPhrase}, {"target-url", "http://evil.example#a@127.0.0.1:" + port}},
       "bridge_private_lab_pilot_target_not_loopback", "http://redacted/redacted"},
      {"an @ in the path", {{"approval", kPhrase}, {"target-url", "http://u:12/PW@127.0.0.1:" + port + "/x?q"}},
       "bridge_private_lab_pilot_target_not_loopback", "http://redacted/redacted"},
      {"a password's head read as port", {{"approval", kPhrase}, {"target-url", "http://op:2024/PW@127.0.0.1:" + port + "/"}},
       "bridge_private_lab_pilot_target_not_loopback", "http://redacted/redacted"},
      {"a password's middle read as host", {{"approval", kPhrase}, {"target-url", "http://op:p@PWhunter2/Zq9@127.0.0.1:" + port + "/"}},
       "bridge_private_lab_pilot_target_not_loopback", "http://redacted/redacted"},
      {"a password's head before a ?", {{"approval", kPhrase}, {"target-url", "http://op:2024?PW@127.0.0.1:" + port + "/"}},
       "bridge_private_lab_pilot_target_not_loopback", "http://redacted/redacted"},
      {"an unspecified address", {{"approval", kPhrase}, {"target-url", "http://0.0.0.0:" + std::to_string(server.port())}},
       "bridge_private_lab_pilot_target_not_loopback", "http://0.0.0.0:" + std::to_string(server.port())},
      {"another scheme", {{"approval", kPhrase}, {"target-url", "ftp://127.0.0.1"}},
       "bridge_private_lab_pilot_target_not_loopback", "ftp://127.0.0.1"},
      {"a short IPv4 form", {{"approval", kPhrase}, {"target-url", target(server, "127.1")}},
       "bridge_private_lab_pilot_target_not_loopback", target(server, "127.1")},
      {"localhost with a dot", {{"approval", kPhrase}, {"target-url", "http://u:pw@localhost.:9096"}},
       "bridge_private_lab_pilot_target_not_loopback", "http://redacted:redacted@localhost.:9096"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    const PilotRun r = pilot(root, c.flags);
    EXPECT_FALSE(r.outcome.error) << r.outcome.error.text();
    ASSERT_EQ(r.outcome.blockers, Strings{c.blocker});
    EXPECT_EQ(r.outcome.record.getString("target_url"), c.targetURL);
    EXPECT_EQ(testsupport::compact(r.outcome.record).find("PW"), std::string::npos) << "no password in the record";
    EXPECT_FALSE(r.outcome.record.find("loopback_target")->asBool());
    EXPECT_EQ(r.outcome.record.getString("schema"), "kez.beta.bridge_private_lab_pilot.run.v1");
    EXPECT_EQ(testsupport::names(root.path()), Strings{}) << "nothing may be written";
  }
  EXPECT_EQ(server.seen().size(), 0u);
}

TEST(BridgePilot, HappyPathFreezesWhatItSaw) {
  HTTPServer server;
  sidecar(server);
  TempDir root;
  // Proxy settings of the environment are not used.
  HTTPServer proxy;
  for (const char* name : {"http_proxy", "HTTP_PROXY", "ALL_PROXY"})
    setEnv(name, "http://127.0.0.1:" + std::to_string(proxy.port()));
  const PilotRun r = pilot(root, {{"approval", " "},
                             {"operator-phrase", kPhrase},
                             {"target-url", target(server, "LOCALHOST") + "/base/path?q=1#frag"}});
  for (const char* name : {"http_proxy", "HTTP_PROXY", "ALL_PROXY"}) setEnv(name, "");
  ASSERT_FALSE(r.outcome.error) << r.outcome.error.text();
  ASSERT_EQ(r.outcome.blockers, Strings{});
  EXPECT_EQ(proxy.seen().size(), 0u);

  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 6u);
  for (std::size_t i = 0; i < 6; i++) {
    EXPECT_EQ(seen[i].method, i < 5 ? "GET" : "POST");
    EXPECT_EQ(seen[i].path, i < 5 ? kGets[i] : "/vantl/health");
    EXPECT_EQ(seen[i].userAgent, "kez-bridge-private-lab-pilot/1");
    EXPECT_EQ(seen[i].authorization, "");
  }

  const Strings files = {"BRIDGE_PRIVATE_LAB_PILOT_RAW.log",
                         "BRIDGE_PRIVATE_LAB_PILOT_REPORT.md",
                         "KEZ_BRIDGE_PRIVATE_LAB_PILOT.json",
                         "connection-log-bridge-private-lab-pilot.tsv",
                         "credential-ref-inventory.json",
                         "operator-approval.json",
                         "response-post-vantl-health.txt",
                         "response-vantl-audit-events.json",
                         "response-vantl-envelopes.json",
                         "response-vantl-health.json",
                         "response-vantl-interfaces.json",
                         "response-vantl-metrics.json",
                         "target-scope.json"};
  Strings all = files;
  all.insert(all.begin() + 3, "SHA256SUMS.txt");
  EXPECT_EQ(testsupport::names(r.dir), all);
  Strings listed;
  for (const std::string& line : lines(readAll(platform::join(r.dir, "SHA256SUMS.txt")))) listed.push_back(line.substr(66));
  EXPECT_EQ(listed, files);
  if (platform::separator() == '/' && testsupport::haveTool("sha256sum")) {
    auto check = testsupport::runShell("cd '" + r.dir + "' && sha256sum --strict -c SHA256SUMS.txt");
    EXPECT_EQ(check.code, 0) << check.out;
  }
  EXPECT_EQ(readAll(platform::join(r.dir, "response-vantl-envelopes.json")), "not json");
  EXPECT_EQ(readAll(platform::join(r.dir, "response-post-vantl-health.txt")), "denied");

  const Value& rec = r.outcome.record;
  EXPECT_EQ(rec.getString("target_url"), target(server, "LOCALHOST") + "/base/path?q=redacted#redacted");
  EXPECT_EQ(rec.getString("output_dir"), "ev");
  EXPECT_TRUE(rec.find("observe_only_verified")->asBool());
  EXPECT_TRUE(rec.find("mutation_denial_verified")->asBool());
  EXPECT_EQ(rec.find("post_denial_status")->asInt(), 405);
  EXPECT_EQ(rec.find("get_probe_pass_count")->asInt(), 5);
  EXPECT_EQ(rec.find("sha256sums_entry_count")->asInt(), 13);
  EXPECT_EQ(rec.getString("sha256sums_path"), "ev/SHA256SUMS.txt");
  EXPECT_EQ(rec.getString("sha256sums_hash"), sha256String(readAll(platform::join(r.dir, "SHA256SUMS.txt"))));
  EXPECT_EQ(rec.find("get_probes")->items()[2].getString("evidence"), "ev/response-vantl-audit-events.json");
  EXPECT_EQ(rec.getString("bridge_id"), "vantel-bridge");
  EXPECT_EQ(rec.find("bridge_count")->asInt(), 5);  // copied from the verification map

  Value onDisk;
  ASSERT_FALSE(jsonx::parse(readAll(platform::join(r.dir, "KEZ_BRIDGE_PRIVATE_LAB_PILOT.json")), onDisk));
  for (const char* key : {"sha256sums_verified", "sha256sums_hash", "sha256sums_entry_count", "sha256sums_path"}) {
    EXPECT_EQ(onDisk.find(key), nullptr) << key;
    EXPECT_NE(rec.find(key), nullptr) << key;
  }
  EXPECT_EQ(onDisk.size() + 4, rec.size());

  const Strings raw = lines(readAll(platform::join(r.dir, "BRIDGE_PRIVATE_LAB_PILOT_RAW.log")));
  ASSERT_EQ(raw.size(), 6u);
  EXPECT_EQ(raw[0].substr(20), " GET /vantl/health status=200 bytes=21");
  EXPECT_EQ(raw[5].substr(20), " POST /vantl/health status=405 bytes=6");
  const Strings log = lines(readAll(platform::join(r.dir, "connection-log-bridge-private-lab-pilot.tsv")));
  ASSERT_EQ(log.size(), 7u);
  EXPECT_EQ(log[0], "timestamp_utc\tbridge_id\tmethod\turl\tstatus\tresult");
  EXPECT_EQ(log[6].substr(20), "\tvantel-bridge\tPOST\t/vantl/health\t405\tPASS");

  EXPECT_EQ(readAll(platform::join(r.dir, "BRIDGE_PRIVATE_LAB_PILOT_REPORT.md")),
            "# KEZ Bridge Private Lab Pilot Report\n\nstatus: PASS\nbridge_id: vantel-bridge\n"
            "display_name: KEZ Vantel Bridge\noutput_dir: ev\n\n## Boundary\n\n"
            "- target_system_contact: false\n- customer_system_access: false\n- public_exposure: false\n"
            "- bridge_control_mode: false\n- runtime_mutation: false\n- ai_direct_mutation: false\n"
            "- automatic_admission: false\n- loopback_target: true\n- sidecar_contact: true\n\n"
            "## Verification\n\n- approval phrase verified by SHA256 match.\n- read-only GET probes passed: 5\n"
            "- POST /vantl/health denial status: 405\n- observe_only verified: true\n"
            "- mutation denial verified: true\n\n## Evidence\n\n- KEZ_BRIDGE_PRIVATE_LAB_PILOT.json\n"
            "- operator-approval.json\n- target-scope.json\n- credential-ref-inventory.json\n"
            "- BRIDGE_PRIVATE_LAB_PILOT_RAW.log\n- connection-log-bridge-private-lab-pilot.tsv\n- SHA256SUMS.txt\n");
}

// What a blocked run leaves: the bodies so far and the two logs, never a report or a manifest.
void expectPartial(const PilotRun& r, std::size_t bodies, bool rawLog) {
  std::size_t count = 0;
  for (const std::string& name : testsupport::names(r.dir)) {
    if (name.rfind("response-", 0) == 0) count++;
    EXPECT_NE(name, "SHA256SUMS.txt");
    EXPECT_NE(name, "BRIDGE_PRIVATE_LAB_PILOT_REPORT.md");
    EXPECT_NE(name, "KEZ_BRIDGE_PRIVATE_LAB_PILOT.json");
  }
  EXPECT_EQ(count, bodies);
  EXPECT_TRUE(platform::exists(platform::join(r.dir, "connection-log-bridge-private-lab-pilot.tsv")));
  EXPECT_EQ(platform::exists(platform::join(r.dir, "BRIDGE_PRIVATE_LAB_PILOT_RAW.log")), rawLog);
}

TEST(BridgePilot, SidecarsThatFail) {
  struct Case {
    const char* name;
    std::function<void(HTTPServer&)> change;
    std::string blocker;
    std::size_t bodies;
    bool rawLog;
    std::string lastRow;  // the connection log's last row after its time, or "" not to look
  };
  const std::vector<Case> cases = {
      {"a 404", [](HTTPServer& s) { s.route("GET", "/vantl/interfaces", {404, "gone", {}, false}); },
       "bridge_private_lab_pilot_get_probe_status:/vantl/interfaces", 2, true,
       "\tvantel-bridge\tGET\t/vantl/interfaces\t404\tFAIL"},
      {"no observe_only",
       [](HTTPServer& s) { s.route("GET", "/vantl/health", {200, R"({"observe_only":false})", {}, false}); },
       "bridge_private_lab_pilot_observe_only_not_verified", 6, true, ""},
      {"no mutation denial",
       [](HTTPServer& s) { s.route("GET", "/vantl/interfaces", {200, R"({"mutation_allowed":"false"})", {}, false}); },
       "bridge_private_lab_pilot_mutation_denial_not_verified", 6, true, ""},
      {"a POST answered 200", [](HTTPServer& s) { s.route("POST", "/vantl/health", {200, "ok", {}, false}); },
       "bridge_private_lab_pilot_post_denial_failed", 6, true, "\tvantel-bridge\tPOST\t/vantl/health\t200\tFAIL"},
      {"a redirect off the machine",
       [](HTTPServer& s) {
         s.route("GET", "/vantl/health", {302, "", {{"Location", "http://0.0.0.0:9/vantl/health"}}, false});
       },
       "bridge_private_lab_pilot_get_probe_failed:/vantl/health", 0, false,
       "\tvantel-bridge\tGET\t/vantl/health\t0\tredirect refused: 302"},
      {"a redirect of the POST",
       [](HTTPServer& s) { s.route("POST", "/vantl/health", {307, "", {{"Location", "/elsewhere"}}, false}); },
       "bridge_private_lab_pilot_post_probe_failed", 5, true,
       "\tvantel-bridge\tPOST\t/vantl/health\t0\tredirect refused: 307"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HTTPServer server;
    sidecar(server);
    c.change(server);
    TempDir root;
    const PilotRun r = pilot(root, {{"approval", kPhrase}, {"target-url", target(server)}});
    EXPECT_FALSE(r.outcome.error) << r.outcome.error.text();
    EXPECT_EQ(blocker(r), c.blocker);
    expectPartial(r, c.bodies, c.rawLog);
    if (!c.lastRow.empty()) {
      const Strings log = lines(readAll(platform::join(r.dir, "connection-log-bridge-private-lab-pilot.tsv")));
      EXPECT_EQ(log.back().substr(20), c.lastRow);
    }
    if (c.blocker.find("probe_failed") != std::string::npos) {
      EXPECT_EQ(r.outcome.record.getString("last_probe_error").rfind("redirect refused: 3", 0), 0u);
      EXPECT_EQ(server.seen().size(), c.bodies + 1) << "the redirect was not followed";
    }
    if (c.blocker.find("not_verified") != std::string::npos) {
      EXPECT_TRUE(r.outcome.record.find("post_denial_verified")->asBool());
      EXPECT_TRUE(r.outcome.record.find("evidence_freeze_performed")->asBool());
    }
  }
}

TEST(BridgePilot, BoundedProbes) {
  {
    SCOPED_TRACE("a body over the cap is stored cut and the run goes on");
    HTTPServer server;
    sidecar(server);
    server.route("GET", "/vantl/metrics", {200, std::string(2 * 1024 * 1024, 'm'), {}, false});
    TempDir root;
    const PilotRun r = pilot(root, {{"approval", kPhrase}, {"target-url", target(server)}});
    ASSERT_FALSE(r.outcome.error) << r.outcome.error.text();
    EXPECT_EQ(r.outcome.blockers, Strings{});
    EXPECT_EQ(readAll(platform::join(r.dir, "response-vantl-metrics.json")).size(), 1048576u);
    const Strings raw = lines(readAll(platform::join(r.dir, "BRIDGE_PRIVATE_LAB_PILOT_RAW.log")));
    EXPECT_NE(raw[4].find("status=200 bytes=1048576"), std::string::npos) << raw[4];
  }
  {
    SCOPED_TRACE("a sidecar that never answers ends the run after the deadline");
    HTTPServer server;
    sidecar(server);
    server.route("GET", "/vantl/audit/events", {200, "", {}, true});
    TempDir root;
    const auto start = std::chrono::steady_clock::now();
    const PilotRun r = pilot(root, {{"approval", kPhrase}, {"target-url", target(server)}});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(blocker(r), "bridge_private_lab_pilot_get_probe_failed:/vantl/audit/events");
    EXPECT_NE(r.outcome.record.getString("last_probe_error").find("deadline of 5000 ms exceeded"), std::string::npos)
        << r.outcome.record.getString("last_probe_error");
    EXPECT_EQ(r.outcome.record.getString("last_probe_method"), "GET");
    EXPECT_GE(took, std::chrono::milliseconds(4900));
    EXPECT_LT(took, std::chrono::seconds(9));
  }
}

// On Linux the HTTP library is loaded when the pilot sends its first probe: without it the pilot
// refuses with that probe's failure and says why, and nothing reaches the sidecar.
TEST(BridgePilot, WithoutTheHTTPLibrary) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows client uses the system's WinHTTP";
#else
  HTTPServer server;
  sidecar(server);
  TempDir root;
  platform::setHTTPLibraryForTests("libcurl-not-installed.so.4");
  const PilotRun r = pilot(root, {{"approval", kPhrase}, {"target-url", target(server)}});
  platform::setHTTPLibraryForTests("");
  EXPECT_FALSE(r.outcome.error) << r.outcome.error.text();
  EXPECT_EQ(blocker(r), "bridge_private_lab_pilot_get_probe_failed:/vantl/health");
  EXPECT_EQ(r.outcome.record.getString("last_probe_method"), "GET");
  EXPECT_EQ(r.outcome.record.getString("last_probe_error")
                .rfind("GET /vantl/health: cannot load the HTTP client library libcurl-not-installed.so.4: ", 0),
            0u)
      << r.outcome.record.getString("last_probe_error");
  expectPartial(r, 0, false);
  EXPECT_EQ(server.seen().size(), 0u);
#endif
}

TEST(BridgePilot, OtherLoopbackTargetsAndUserInformation) {
  struct Case {
    const char* listen;
    std::string host;  // as written in the target
  };
  for (const Case& c : std::vector<Case>{{"127.8.9.10", "127.8.9.10"}, {"::1", "[::1]"}}) {
    SCOPED_TRACE(c.host);
    HTTPServer server(c.listen);
    if (!server.listening()) {
      std::cout << "skipped: cannot listen on " << c.listen << "\n";
      continue;
    }
    sidecar(server);
    TempDir root;
    const PilotRun r = pilot(root, {{"approval", kPhrase}, {"target-url", target(server, c.host)}});
    EXPECT_FALSE(r.outcome.error) << r.outcome.error.text();
    EXPECT_EQ(r.outcome.blockers, Strings{});
    EXPECT_EQ(server.seen().size(), 6u);
  }
  HTTPServer server;
  sidecar(server);
  TempDir root;
  const std::string password = "pw-Zq9-never-shown";
  const PilotRun r = pilot(root, {{"approval", kPhrase},
                             {"target-url", "http://operator:" + password + "@127.0.0.1:" + std::to_string(server.port())}});
  ASSERT_FALSE(r.outcome.error) << r.outcome.error.text();
  EXPECT_EQ(r.outcome.blockers, Strings{});
  for (const auto& seen : server.seen())
    EXPECT_EQ(seen.authorization, "Basic " + textutil::base64Encode("operator:" + password));
  EXPECT_EQ(r.outcome.record.getString("target_url"),
            "http://redacted:redacted@127.0.0.1:" + std::to_string(server.port()));
  for (const std::string& name : testsupport::names(r.dir))
    EXPECT_EQ(readAll(platform::join(r.dir, name)).find(password), std::string::npos) << name;
}

// A token in the target's path parameters, query or fragment is never sent and never kept (a
// query item without a value may be the token itself); user information is sent as basic
// authentication on every probe, and the credential inventory says so (without the value)
// exactly when the sidecar received it.
TEST(BridgePilot, RecordsKeepNoTokenAndSayWhatWasSent) {
  const std::string token = "tok-Vq7-never-kept";
  const std::string password = "pw-Lm4-never-kept";
  struct Case {
    const char* name;
    std::string userInfo;  // before "@", or ""
    std::string tail;      // after the port
    std::string shown;     // the tail as target_url shows it
    std::string whole = "";  // the whole target as target_url shows it, when only its scheme shows
  };
  const std::vector<Case> cases = {
      {"a token in the query", "", "/x?access_token=" + token + "&mode=ro#frag",
       "/x?access_token=redacted&mode=redacted#redacted"},
      {"a token in the fragment", "", "#id_token=" + token, "#id_token=redacted"},
      {"a password and a token", "operator:" + password, "/?access_token=" + token, "/?access_token=redacted"},
      {"a user name alone", "operator", "", ""},
      {"a session parameter in the path", "", "/x;jsessionid=" + token, "/x;jsessionid=redacted"},
      {"a parameter between segments", "", "/x;token=" + token + "/y;mode=ro", "/x;token=redacted/y;mode=redacted"},
      {"a bare parameter and a password", "operator:" + password, "/x;" + token + "/y", "/x;redacted/y"},
      {"query items without a value", "", "/x?" + token + "=&" + token + "&mode=ro",
       "/x?redacted&redacted&mode=redacted"},
      // An "@" after the authority may end a password written with "/", "?" or "#" unescaped,
      // what was read as host and port its user and head: only the scheme is kept.
      {"an @ in the path", "", "/" + token + "@x", "", "http://redacted/redacted"},
      {"an @ in the query", "", "/x?next=" + token + "@x", "", "http://redacted/redacted"},
      {"an @ in the path and a password", "operator:" + password, "/" + token + "@x", "", "http://redacted/redacted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HTTPServer server;
    sidecar(server);
    TempDir root;
    const std::string port = std::to_string(server.port());
    const std::string at = c.userInfo.empty() ? "" : c.userInfo + "@";
    const PilotRun r = pilot(root, {{"approval", kPhrase}, {"target-url", "http://" + at + "127.0.0.1:" + port + c.tail}});
    ASSERT_FALSE(r.outcome.error) << r.outcome.error.text();
    ASSERT_EQ(r.outcome.blockers, Strings{});

    // What the sidecar received: the probe paths alone, and the user information when given.
    const bool sent = !c.userInfo.empty();
    const std::string basic =
        "Basic " + textutil::base64Encode(c.userInfo.find(':') == std::string::npos ? c.userInfo + ":" : c.userInfo);
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 6u);
    for (const auto& request : seen) {
      EXPECT_EQ(request.path.find(token), std::string::npos) << request.path;
      EXPECT_EQ(request.authorization, sent ? basic : "") << request.path;
    }

    // What the records say.
    const std::string shown = !c.whole.empty() ? c.whole
                                               : "http://" + std::string(sent ? "redacted:redacted@" : "") +
                                                     "127.0.0.1:" + port + c.shown;
    EXPECT_EQ(r.outcome.record.getString("target_url"), shown);
    const Value scope = testsupport::readJSON(platform::join(r.dir, "target-scope.json"));
    EXPECT_EQ(scope.getString("target_url"), shown);
    const Value inventory = testsupport::readJSON(platform::join(r.dir, "credential-ref-inventory.json"));
    EXPECT_EQ(inventory.find("credential_secret_material")->asBool(), sent);
    EXPECT_FALSE(inventory.find("credential_refs_used")->asBool());
    EXPECT_FALSE(inventory.find("raw_secret_material_logged")->asBool());
    EXPECT_EQ(inventory.getString("note"),
              sent ? "loopback simulator/private sidecar pilot sent the user information of the target URL as HTTP "
                     "basic authentication on every probe; its value is not recorded"
                   : "loopback simulator/private sidecar pilot used no credential material");
    std::string everything;
    jsonx::EncodeOptions compact;
    ASSERT_FALSE(jsonx::encode(r.outcome.record, compact, everything));
    for (const std::string& name : testsupport::names(r.dir)) everything += readAll(platform::join(r.dir, name));
    EXPECT_EQ(everything.find(token), std::string::npos);
    EXPECT_EQ(everything.find(password), std::string::npos);
    EXPECT_EQ(everything.find("frag"), std::string::npos);
  }
}

}  // namespace
}  // namespace kezcli
