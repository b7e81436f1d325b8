// The sequence family as a black box: the built tavrinctl run on small evidence trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>

#include "internal/jsonx/reader.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/platform/process.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"
#include "internal/timeutil/timeutil.h"
#include "internal/sequenceux/sequence_fixture.h"
#include "internal/testsupport/era_evidence.h"

namespace {

using namespace sequenceux::testutil;

using testsupport::ProgramResult;
using testsupport::TempDir;

// The gate writes these three files plus SHA256SUMS.txt. The tests use the names to check the
// printed paths, the directory listing and the manifest, so a renamed file shows up in several
// places at once.
const char* const kReportName = "ERA69_LIVE_CANARY_READY_GATE_REPORT.md";
const char* const kJSONName = "ERA69_LIVE_CANARY_READY_GATE.json";
const char* const kLogName = "connection-log-era69-live-canary-ready-gate.tsv";

// A bare run of JSON members, without braces or an outer comma, so that approvedScope can splice
// it between its own members. The six values all differ, which lets a case change one identifier
// by replacing its quoted value: "q-7" with its quotes occurs only as the quorum_id.
const char* const kIDs =
    "\"operator_approval_id\": \"op-7\", \"guardian_validation_id\": \"g-7\", \"quorum_id\": \"q-7\", "
    "\"rollback_plan_id\": \"rb-7\", \"revocation_plan_id\": \"rv-7\", \"emergency_freeze_id\": \"ef-7\"";

// With the defaults this is a scope the gate accepts; a case passes other text to spoil one part.
// Both arguments must be comma-separated members with no comma at either end, because the commas
// around them are added here. The result is the same on each call, so a test can rebuild the text
// to compute its digest.
std::string approvedScope(const std::string& ids = kIDs, const std::string& switches =
                                                           "\"approved\": true, \"execute_switch\": true") {
  return "{\"schema\": \"tavrin.era69.live_readonly_canary.scope.v1\", \"scope_id\": \"s\", " + switches +
         ", \"wildcard_allowed\": false, \"public_network_allowed\": false, " + ids +
         ", \"allowed_operations\": [\"read\"], \"assets\": [{\"host\": \"n1\"}]}\n";
}

// Builds one preflight directory: a report with a single status line, and on request a manifest
// that matches it. The folder name and the modification time are set independently, so a test can
// make the two disagree about which report is newer.
void writeMTLS(const TempDir& t, const std::string& folder, const std::string& status, bool manifest,
               std::int64_t mtime) {
  const std::string text = "# mTLS material preflight\n\nstatus: " + status + "\n";
  const std::string report = t.write("deploy-logs/" + folder + "/" + kMTLSName, text);
  // A manifest line is the digest, two spaces and the bare file name, the form sha256sum reads.
  // The digest comes from the string in memory, so it fits only if the file holds exactly those
  // bytes.
  if (manifest) t.write("deploy-logs/" + folder + "/SHA256SUMS.txt", platform::sha256Hex(text) + "  " + kMTLSName + "\n");
  // This has to come after the write, since writing the file would set its time to the present
  // again.
  testsupport::setMtime(report, mtime);
}

// The two inputs that are enough for the gate to pass: an approved scope and a PASS preflight with
// its manifest. The time 1780000000 is the middle point for the table of cases below, which adds
// reports at 1790000000 (newer) and 1770000000 (older).
void passingTree(const TempDir& t) {
  t.write(kCanonicalRel, approvedScope());
  writeMTLS(t, "era69-mtls-material-preflight-20260601T000000Z", "PASS", true, 1780000000);
}

// Runs the built program as a separate process with "sequence" put before the given words, so
// tests see only its exit code, standard output, standard error and the files it leaves. The
// vector is taken by value because it is changed here.
ProgramResult sequence(std::vector<std::string> args, const std::string& workDir = "") {
  args.insert(args.begin(), "sequence");
  return testsupport::runProgram(testsupport::tavrinctlBin(), args, workDir);
}

// Text that ends in a newline splits into one empty last piece, which is dropped. Only one is
// dropped, so a surplus blank line still shows: "a\n" gives one line, "a\n\n" gives "a" and an
// empty line.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out = textutil::split(text, "\n");
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// The only directory below root/deploy-logs whose name starts with the gate's prefix.
std::string onlyGateDir(const std::string& root) {
  std::vector<platform::DirEntry> entries;
  // The platform calls return an error that tests as true when the call failed, so EXPECT_FALSE
  // here means that the listing worked. The same holds for jsonx::parse and timeutil::parseRFC3339
  // below.
  EXPECT_FALSE(platform::listDir(platform::join(root, "deploy-logs"), entries));
  std::vector<std::string> found;
  for (const auto& e : entries)
    if (textutil::hasPrefix(e.name, "era69-live-canary-ready-gate-")) found.push_back(e.name);
  // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
  // returns void. With no match the caller gets an empty string and must cope with it; with
  // several it gets the first, and the test has already failed.
  EXPECT_EQ(found.size(), 1u);
  return found.empty() ? "" : found[0];
}

// Checks the shape only: eight digits, T, six digits, then the fixed "000Z", as in
// 20260601T123456000Z. It does not check that month or hour are in range. The length is tested
// first, which keeps the index and the substr within the string.
bool stampShaped(const std::string& stamp) {  // YYYYMMDDThhmmss000Z
  if (stamp.size() != 19 || stamp[8] != 'T' || stamp.substr(15) != "000Z") return false;
  // Positions 0 to 14 hold the date, the T at 8 and the time. The cast is needed because isdigit
  // is undefined for negative char values.
  for (std::size_t i = 0; i < 15; i++)
    if (i != 8 && !std::isdigit(static_cast<unsigned char>(stamp[i]))) return false;
  return true;
}

// Without a scope and without preflight evidence both requirements fail, so this run shows the
// blocked form of each output: the printed lines, the directory, the manifest, the report, the
// record and the log.
TEST(SequenceReadyGate, EmptyRootIsBlocked) {
  TempDir t;
  // Taken before the run and cut down to whole seconds, so a record stamped within the same second
  // still passes the comparison further down.
  const std::int64_t before = platform::nowUnixNanos() / 1000000000;
  // There is no --output, so the program has to choose a stamped directory below deploy-logs by
  // itself.
  ProgramResult r = sequence({kGate, "--root", t.path()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "");

  const std::string name = onlyGateDir(t.path());
  // Fatal because the next line cuts the prefix off: substr throws when the name is shorter than
  // the prefix, as it is when onlyGateDir found nothing.
  ASSERT_TRUE(textutil::hasPrefix(name, "era69-live-canary-ready-gate-"));
  const std::string stamp = name.substr(std::string("era69-live-canary-ready-gate-").size());
  EXPECT_TRUE(stampShaped(stamp)) << stamp;
  const std::string dir = platform::join({t.path(), "deploy-logs", name});
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{
                              "Tavrin Era69 Live Canary Ready Gate Freeze",
                              "status: BLOCKED",
                              "ready_for_live_runner: false",
                              "output_dir: " + dir,
                              "report: " + platform::join(dir, kReportName),
                              "json: " + platform::join(dir, kJSONName),
                              "sha256sums: " + platform::join(dir, "SHA256SUMS.txt"),
                          }));

  std::vector<platform::DirEntry> files;
  ASSERT_FALSE(platform::listDir(dir, files));
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f.name);
  // Exactly these four files and no leftover. The names are expected in byte order: "GATE.json"
  // comes before "GATE_REPORT.md" because '.' sorts before '_', and the lower-case log name comes
  // last.
  EXPECT_EQ(names, (std::vector<std::string>{kJSONName, kReportName, "SHA256SUMS.txt", kLogName}));

  // The expected manifest is recomputed from the files on disk. Its lines are sorted as whole
  // strings, which means by digest and not by file name, so their order changes with the content
  // of the files.
  std::vector<std::string> sums;
  for (const char* f : {kReportName, kJSONName, kLogName})
    sums.push_back(platform::sha256Hex(testsupport::readAll(platform::join(dir, f))) + "  " + f);
  std::sort(sums.begin(), sums.end());
  EXPECT_EQ(testsupport::readAll(platform::join(dir, "SHA256SUMS.txt")), textutil::joinStrings(sums, "\n") + "\n");

  const std::string report = testsupport::readAll(platform::join(dir, kReportName));
  // The order of the two findings is fixed, scope before preflight. The suffix check after it adds
  // that the findings close the report, with nothing following them.
  EXPECT_NE(report.find("\n## Findings\n\n- operator-approved scope missing or invalid\n"
                        "- mTLS preflight evidence missing\n"),
            std::string::npos)
      << report;
  EXPECT_TRUE(textutil::hasSuffix(report, "- mTLS preflight evidence missing\n"));
  // A value that could not be found is printed as empty after the colon and space; the line itself
  // is not left out.
  EXPECT_NE(report.find("- approved_scope_sha256: \n"), std::string::npos);
  EXPECT_NE(report.find("- mtls_preflight_evidence: \n"), std::string::npos);

  jsonx::Value rec;
  ASSERT_FALSE(jsonx::parse(testsupport::readAll(platform::join(dir, kJSONName)), rec));
  EXPECT_EQ(rec.getString("status"), "BLOCKED");
  // The record holds paths with the platform's own separator, so the slash form of the constant is
  // converted before the comparison.
  EXPECT_EQ(rec.getString("approved_scope_path"), platform::fromSlash(kCanonicalRel));
  EXPECT_EQ(rec.find("findings")->items().size(), 2u);
  const std::string created = rec.getString("created_utc");
  timeutil::Time c;
  ASSERT_FALSE(timeutil::parseRFC3339(created, c));
  EXPECT_GE(c.unixSeconds, before);
  // The log carries the same created_utc as the record, which shows that one time is used for both
  // files. The expected text is the header line and a single row.
  EXPECT_EQ(testsupport::readAll(platform::join(dir, kLogName)),
            "timestamp_utc\tconnection_id\tresult\n" + created +
                "\tlocal-era69-live-canary-ready-gate\tno-network-no-runtime-mutation\n");
}

// Here --output names the directory itself, so the files go straight into evidence/gate with no
// stamped folder below it, and --json turns standard output into one JSON document.
TEST(SequenceReadyGate, PassingTreeWithJSON) {
  TempDir t;
  passingTree(t);
  const std::string out = t.at("evidence/gate");
  ProgramResult r = sequence({kGate, "--root", t.path(), "--output", out, "--json"});
  EXPECT_EQ(r.code, 0) << r.err;
  jsonx::Value res;
  ASSERT_FALSE(jsonx::parse(r.out, res)) << r.out;
  std::vector<std::string> keys;
  for (const auto& m : res.members()) keys.push_back(m.key);
  // Fatal because of the subtraction below: with fewer than six keys, size() - 6 would wrap to a
  // huge index.
  ASSERT_GE(keys.size(), 6u);
  // The printed document is the record, which ends with findings, followed by five path members.
  // Counting from the end keeps the test independent of how many members the record has before
  // findings.
  EXPECT_EQ(keys[keys.size() - 6], "findings");
  EXPECT_EQ(std::vector<std::string>(keys.end() - 5, keys.end()),
            (std::vector<std::string>{"output_dir", "report_path", "json_path", "connection_log", "sha256sums"}));
  EXPECT_EQ(res.getString("status"), "PASS");
  // No findings is written as null and not as an empty array, so a reader must not expect an array
  // in the passing case.
  EXPECT_TRUE(res.find("findings")->isNull());
  EXPECT_EQ(res.getString("output_dir"), out);
  // The evidence path is relative to the root, although --root was given in full.
  EXPECT_EQ(res.getString("mtls_preflight_evidence"),
            platform::fromSlash(std::string("deploy-logs/era69-mtls-material-preflight-20260601T000000Z/") + kMTLSName));
  // The digest covers the file's raw bytes, including the newline that approvedScope puts at the
  // end.
  EXPECT_EQ(res.getString("approved_scope_sha256"), platform::sha256Hex(approvedScope()));
  EXPECT_TRUE(textutil::hasSuffix(testsupport::readAll(platform::join(out, kReportName)), "## Findings\n\n- none\n"));
  // No comma follows null, so findings is the last member in the file. The five path members are
  // thus added only to what is printed.
  EXPECT_NE(testsupport::readAll(platform::join(out, kJSONName)).find("\"findings\": null\n"), std::string::npos);
}

// Each case makes one change to the passing tree, and a blocked one must give exactly one finding,
// so one fault does not cause a second message. The two preflight cases set name against time: a
// folder dated 2025 but modified at 1790000000 replaces the PASS report, while a folder dated 2099
// but modified at 1770000000 is ignored. The modification time decides, not the name.
TEST(SequenceReadyGate, WhatBreaksTheGateAndWhatDoesNot) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything; what they
    // need must come from the argument or from file-level names.
    void (*change)(const TempDir&);
    const char* status;
    const char* finding;  // the one finding of a blocked gate
  } cases[] = {
      {"alias directory",
       [](const TempDir& t) { t.mkdir("deploy-logs/era71-live-readonly-canary-execution/latest"); }, "BLOCKED",
       "Era69-Era72 latest aliases already exist before PASS live run"},
      {"newer mTLS report says FAIL",
       [](const TempDir& t) { writeMTLS(t, "era69-mtls-material-preflight-20250101T000000Z", "FAIL", true, 1790000000); },
       "BLOCKED", "mTLS preflight status is not PASS"},
      {"older mTLS report says FAIL",
       [](const TempDir& t) { writeMTLS(t, "era69-mtls-material-preflight-20990101T000000Z", "FAIL", true, 1770000000); },
       "PASS", nullptr},
      {"missing manifest",
       [](const TempDir& t) {
         // The report stays in place and still says PASS. Only its manifest is gone, so the
         // finding must speak of the checksum and not of the status.
         EXPECT_FALSE(platform::removeFile(t.at("deploy-logs/era69-mtls-material-preflight-20260601T000000Z/SHA256SUMS.txt")));
       },
       "BLOCKED", "mTLS preflight SHA256SUMS validation failed"},
      {"execute_switch false",
       [](const TempDir& t) {
         // approved stays true here, which shows that execute_switch alone is enough to block the
         // gate. A scope that is present but refused gives the same finding as one that is
         // missing.
         t.write(kCanonicalRel, approvedScope(kIDs, "\"approved\": true, \"execute_switch\": false"));
       },
       "BLOCKED", "operator-approved scope missing or invalid"},
      {"capitalised keys",
       [](const TempDir& t) {
         // Member names are matched without regard to case, so these spellings still count as
         // approved and execute_switch.
         t.write(kCanonicalRel, approvedScope(kIDs, "\"Approved\": true, \"EXECUTE_SWITCH\": true"));
       },
       "PASS", nullptr},
      {"byte-order mark", [](const TempDir& t) { t.write(kCanonicalRel, "\xEF\xBB\xBF" + approvedScope()); }, "BLOCKED",
       "operator-approved scope missing or invalid"},
      {"trailing text", [](const TempDir& t) { t.write(kCanonicalRel, approvedScope() + "{}"); }, "BLOCKED",
       "operator-approved scope missing or invalid"},
      {"identifiers still <required>",
       [](const TempDir& t) {
         std::string ids = kIDs;
         // The quotes are part of both the search text and the replacement, so only whole values
         // are exchanged and the result remains valid JSON.
         for (const char* v : {"\"op-7\"", "\"g-7\"", "\"q-7\"", "\"rb-7\"", "\"rv-7\"", "\"ef-7\""})
           ids = textutil::replaceAll(ids, v, "\"<required>\"");
         // The gate asks only that an identifier is not blank. The literal text "<required>"
         // therefore passes, while the two spaces in the next case do not.
         t.write(kCanonicalRel, approvedScope(ids));
       },
       "PASS", nullptr},
      {"blank identifier",
       [](const TempDir& t) { t.write(kCanonicalRel, approvedScope(textutil::replaceAll(kIDs, "\"q-7\"", "\"  \""))); },
       "BLOCKED", "operator-approved scope missing or invalid"},
  };
  // A new directory for each case keeps one change from reaching the next. The passing tree must
  // be built before the change, because several changes overwrite or remove its files.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    passingTree(t);
    c.change(t);
    ProgramResult r = sequence({kGate, "--root", t.path(), "--output", t.at("out"), "--json"});
    EXPECT_EQ(r.code, std::string(c.status) == "PASS" ? 0 : 1);
    jsonx::Value res;
    // Fatal since the checks below read res. Standard error is printed too, because a run that
    // fails outright gives no JSON and explains itself there.
    ASSERT_FALSE(jsonx::parse(r.out, res)) << r.out << r.err;
    EXPECT_EQ(res.getString("status"), c.status);
    // A null finding marks a case that should pass, where the exit code and the status say enough.
    if (c.finding) {
      ASSERT_TRUE(res.find("findings")->isArray());
      EXPECT_EQ(res.find("findings")->items().size(), 1u);
      EXPECT_EQ(res.find("findings")->items()[0].asString(), c.finding);
    }
  }
}

// The link exists but its target is never created. In the table above a real "latest" directory
// blocks the gate; a link of that name that leads nowhere must neither block it nor make it fail.
TEST(SequenceReadyGate, DanglingAliasLinkDoesNotBreakTheGate) {
  TempDir t;
  passingTree(t);
  t.mkdir("deploy-logs/era69-operator-scope-freeze");
  // A true result is an error, so the test is skipped where the system or the account does not
  // allow symbolic links.
  if (platform::makeSymlink(t.at("nowhere"), t.at("deploy-logs/era69-operator-scope-freeze/latest")))
    GTEST_SKIP() << "no symbolic links here";
  ProgramResult r = sequence({kGate, "--root", t.path(), "--output", t.at("out")});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("status: PASS\n"), std::string::npos);
}

// Command words are matched exactly, so the upper-case spelling of a real command and an empty
// word are both unknown. These errors exit with 2, which keeps them apart from the 1 of a blocked
// gate, and they leave standard output empty.
TEST(SequenceFrontEnd, UsageErrorsAndOptionWords) {
  TempDir t;
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{}, 2, "missing sequence command\n"},
      {{"help"}, 2, "unknown sequence command: help\n"},
      {{"ERA69-88-AUDIT"}, 2, "unknown sequence command: ERA69-88-AUDIT\n"},
      {{""}, 2, "unknown sequence command: \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ProgramResult r = sequence(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }

  // A correct --root before -h does not start the run: the usage text goes to standard error and
  // the exit code is that of a usage error.
  ProgramResult h = sequence({kGate, "--root", t.path(), "-h"});
  EXPECT_EQ(h.code, 2);
  EXPECT_EQ(h.out, "");
  EXPECT_TRUE(textutil::hasPrefix(h.err, "Usage of sequence era69-ready-gate-freeze:\n")) << h.err;
  // The search only pins the option words, since "-json" would also be found inside "--json".
  for (const char* option : {"-json", "-output", "-root"}) EXPECT_NE(h.err.find(option), std::string::npos);
  EXPECT_FALSE(platform::exists(t.at("deploy-logs")));  // nothing written
}

// Every case must end up with R as its root, whichever way it is written: the last of two --root
// options counts, one dash works like two, and a value may follow an equals sign. Words after a
// stray word are not read as options, so the fourth case neither switches to JSON nor moves to A.
TEST(SequenceFrontEnd, RootOptionFormsAndStrayWords) {
  TempDir t;
  const std::string a = t.mkdir("A"), rroot = t.mkdir("R");
  struct Case {
    std::vector<std::string> args;
    bool json;
  } cases[] = {
      {{"--root", a, "--root", rroot}, false},
      {{"-root=" + rroot}, false},
      {{"--root=" + rroot, "--json=false"}, false},
      {{"--root", rroot, "extra", "--json", "--root", a}, false},  // stray word ends the options
      {{"--root", rroot, "-json=true"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // The row is const, so its words are copied before the command is put in front of them;
    // sequence() then adds its own word before that.
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), kGate);
    ProgramResult r = sequence(args);
    // R holds no evidence, so 1 means here that the options were accepted and the gate ran and was
    // blocked. A usage error would give 2.
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "");
    // rfind starting at position 0 can only match at the beginning, so this is a prefix test.
    EXPECT_EQ(r.out.rfind(c.json ? "{\n" : "Tavrin Era69 Live Canary Ready Gate Freeze\nstatus: BLOCKED\n", 0), 0u)
        << r.out;
    EXPECT_EQ(onlyGateDir(rroot).empty(), false);
    // An untouched A shows that the --root options naming it had no effect.
    EXPECT_FALSE(platform::exists(platform::join(a, "deploy-logs")));
    // R is shared by the cases, so its output has to go before the next one; otherwise onlyGateDir
    // would find two directories. A failed removal ends the test for that reason.
    ASSERT_FALSE(platform::removeAll(platform::join(rroot, "deploy-logs")));
  }
}

// An empty root falls back to the working directory, so the child process is started in the
// temporary directory to keep its output out of the caller's.
TEST(SequenceFrontEnd, DefaultDirectoryBelowTheWorkingDirectoryForABlankRoot) {
  TempDir t;
  ProgramResult r = sequence({kGate, "--root="}, t.path());
  EXPECT_EQ(r.code, 1);
  const std::string name = onlyGateDir(t.path());
  // The printed paths stay relative and carry no "./" in front. The newline before each searched
  // word ties the match to the start of a line.
  EXPECT_NE(r.out.find("\noutput_dir: " + platform::join("deploy-logs", name) + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nreport: " + platform::join({"deploy-logs", name, kReportName}) + "\n"), std::string::npos);
}

// The output path runs through a regular file, so its directory cannot be created. The exit code
// is 1, as for a blocked gate, and only the empty standard output tells the two apart for a
// caller. With --json the failure is still a plain line.
TEST(SequenceFrontEnd, OperationErrorPrintsTheFailureLineOnly) {
  TempDir t;
  const std::string blocker = t.write("occupied", "a file, not a directory\n");
  for (bool json : {false, true}) {
    std::vector<std::string> args = {kGate, "--root", t.path(), "--output", platform::join(blocker, "gate")};
    if (json) args.push_back("--json");
    ProgramResult r = sequence(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(textutil::hasPrefix(r.err, "sequence era69-ready-gate-freeze failed: ")) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  }
}


// ---- the Era69-Era88 sequence audit ----

const char* const kAudit = "era69-88-audit";
const char* const kAuditFreeze = "era69-88-freeze";
// The status does not depend on which range is open: a single open range such as era81_era84 gives
// this word as well.
const char* const kBlockedAudit = "BLOCKED_PENDING_ERA69_ERA72_LIVE_PASS";

// The eight ranges: id, report directory below deploy-logs (a name the range's pattern
// matches) and report name.
struct AuditRangeRow {
  const char* id;
  const char* dir;
  const char* report;
};
// The order of the rows is the order the audit prints, and the tests below also pick rows by index
// (0, 1 and 4), so a new or moved row changes what they mean.
const AuditRangeRow kAuditRanges[] = {
    {"era69_era72", "era69-era72-final-verifier-20260601T000000Z", "ERA69_ERA72_FINAL_VERIFIER_REPORT.md"},
    {"era73_era76", "era73-tavrinctl-canary-plan-20260601T000000Z", "ERA73_TAVRINCTL_CANARY_PLAN_REPORT.md"},
    {"era77_era80", "era77-continuous-canary-monitor-plan-20260601T000000Z",
     "ERA77_CONTINUOUS_CANARY_MONITOR_PLAN_REPORT.md"},
    {"era77_monitor_check", "era77-continuous-canary-monitor-check-20260601T000000Z",
     "ERA77_CONTINUOUS_CANARY_MONITOR_CHECK_REPORT.md"},
    {"era81_era84", "era81-readonly-bridge-plan-20260601T000000Z", "ERA81_READONLY_BRIDGE_PLAN_REPORT.md"},
    {"era81_bridge_scope", "era81-readonly-bridge-scope-20260601T000000Z", "ERA81_READONLY_BRIDGE_SCOPE_REPORT.md"},
    {"era85_era88", "era85-ai-recommendation-plan-20260601T000000Z", "ERA85_AI_RECOMMENDATION_PLAN_REPORT.md"},
    {"era85_recommendation_evidence", "era85-ai-recommendation-evidence-20260601T000000Z",
     "ERA85_AI_RECOMMENDATION_EVIDENCE_REPORT.md"},
};

// The path is relative to the root and uses slashes. A second argument replaces the directory but
// keeps the report name, which is how a test puts several candidates into one range.
std::string rangeReportRel(const AuditRangeRow& r, const std::string& dir = "") {
  return "deploy-logs/" + (dir.empty() ? std::string(r.dir) : dir) + "/" + r.report;
}

// The line for a range without any report: the status is in upper case, the checksum word in lower
// case, and nothing follows "evidence=".
std::string missingRangeLine(const AuditRangeRow& r) {
  return std::string("range: ") + r.id + " status=MISSING sha256=missing open=true evidence=";
}

// The names keep the order of the listing, and callers compare them with a fixed list, so an
// additional file fails the test as well.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<platform::DirEntry> entries;
  EXPECT_FALSE(platform::listDir(dir, entries));
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  return names;
}

TEST(SequenceAudit, EmptyRootPrintsEightOpenRanges) {
  TempDir t;
  ProgramResult r = sequence({kAudit, "--root", t.path()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "");
  std::vector<std::string> want = {"Tavrin Era69-Era88 Sequence Audit", std::string("status: ") + kBlockedAudit,
                                   "open_gate_count: 8"};
  for (const auto& range : kAuditRanges) want.push_back(missingRangeLine(range));
  EXPECT_EQ(lines(r.out), want);
  EXPECT_FALSE(platform::exists(t.at("deploy-logs")));  // the build writes nothing

  // Only the freeze command writes files, so the plain audit does not know --output. It stops with
  // the usage text before anything is created.
  ProgramResult withOutput = sequence({kAudit, "--root", t.path(), "--output", t.at("o")});
  EXPECT_EQ(withOutput.code, 2);
  EXPECT_EQ(withOutput.out, "");
  EXPECT_NE(withOutput.err.find("Usage of sequence era69-88-audit:"), std::string::npos) << withOutput.err;
  EXPECT_FALSE(platform::exists(t.at("o")));
}

TEST(SequenceAudit, FreezeOfAnEmptyRoot) {
  TempDir t;
  const std::string out = t.at("frozen");
  ProgramResult r = sequence({kAuditFreeze, "--root", t.path(), "--output", out});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "");
  const std::string report = platform::join(out, "ERA69_ERA88_SEQUENCE_AUDIT_REPORT.md");
  const std::string json = platform::join(out, "ERA69_ERA88_SEQUENCE_AUDIT.json");
  const std::string log = platform::join(out, "connection-log-era69-era88-sequence-audit.tsv");
  const std::string sums = platform::join(out, "SHA256SUMS.txt");
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"Tavrin Era69-Era88 Sequence Audit Freeze",
                                                     std::string("status: ") + kBlockedAudit, "output_dir: " + out,
                                                     "report: " + report, "json: " + json, "sha256sums: " + sums}));
  EXPECT_EQ(namesIn(out), (std::vector<std::string>{"ERA69_ERA88_SEQUENCE_AUDIT.json",
                                                     "ERA69_ERA88_SEQUENCE_AUDIT_REPORT.md", "SHA256SUMS.txt",
                                                     "connection-log-era69-era88-sequence-audit.tsv"}));

  // The manifest: three lines in digest order, each the digest of its file.
  const std::vector<std::string> sumLines = lines(testsupport::readAll(sums));
  ASSERT_EQ(sumLines.size(), 3u);
  EXPECT_TRUE(std::is_sorted(sumLines.begin(), sumLines.end()));
  // A manifest line has 64 hex digits, two spaces and then the name, so the digest is characters 0
  // to 63 and the name starts at 66.
  for (const auto& l : sumLines)
    EXPECT_EQ(l.substr(0, 64), platform::sha256Hex(testsupport::readAll(platform::join(out, l.substr(66)))));
  // A second opinion from a program that shares no code with this one, where it is installed. The
  // names in the manifest are bare, so the check has to run inside the directory.
  if (testsupport::haveTool("sha256sum")) {
    ProgramResult check = testsupport::runShell("cd '" + out + "' && sha256sum -c SHA256SUMS.txt");
    EXPECT_EQ(check.code, 0) << check.out;
  }

  const std::string text = testsupport::readAll(json);
  // The file must end with exactly one newline.
  EXPECT_TRUE(textutil::hasSuffix(text, "}\n") && !textutil::hasSuffix(text, "\n\n"));
  jsonx::Value rec;
  ASSERT_FALSE(jsonx::parse(text, rec));
  std::vector<std::string> keys;
  for (const auto& m : rec.members()) keys.push_back(m.key);
  // The order of the members is part of what is checked. The output paths are absent, because they
  // belong to the printed result and not to the frozen record.
  EXPECT_EQ(keys, (std::vector<std::string>{"schema", "created_utc", "status", "root", "open_gate_count",
                                                   "ranges", "network_contact_performed", "live_run_performed",
                                                   "write_operations", "automatic_admissions", "public_exposure",
                                                   "bridge_control_mode", "ai_direct_mutation", "findings"}));
  EXPECT_EQ(rec.getString("schema"), "tavrin.era69_era88.sequence_audit.v1");
  const std::string created = rec.getString("created_utc");
  EXPECT_EQ(testsupport::readAll(log), "timestamp_utc\tconnection_id\tresult\n" + created +
                                           "\tlocal-era69-era88-sequence-audit\tno-network-no-runtime-mutation\n");

  // The two lists follow the table, so range lines and findings appear in its order. A finding is
  // the range's id, an equals sign and the status that was seen.
  std::string ranges, findings;
  for (const auto& range : kAuditRanges) {
    ranges += std::string("- ") + range.id + ": status=MISSING sha256=missing open=true evidence=\n";
    findings += std::string("- ") + range.id + "=MISSING\n";
  }
  // The whole report is compared. created_utc is read back from the record because it differs from
  // run to run, so this also shows that both files carry the same time.
  EXPECT_EQ(testsupport::readAll(report), "# Tavrin Era69-Era88 Sequence Audit\n\nstatus: " + std::string(kBlockedAudit) +
                                              "\ncreated_utc: " + created + "\nopen_gate_count: 8\n\n## Ranges\n\n" +
                                              ranges + boundariesSection("write_operations") + "\n## Findings\n\n" +
                                              findings);
}

// Each case builds a small tree and names the ranges left open (in order, with the finding
// each gives); the audit runs through the front end with --json.
TEST(SequenceAudit, RangesOnSmallTrees) {
  using testsupport::EraEvidence;
  // Gives every range a PASS report. EraEvidence::report leaves a matching SHA256SUMS.txt beside
  // it, which the cases rely on when they remove that file to open a range again.
  const auto closeAll = [](const EraEvidence& t) {
    for (const auto& r : kAuditRanges) t.report(rangeReportRel(r), {"# R", "", "status: PASS"});
  };
  struct Case {
    const char* name;
    // std::function instead of a function pointer, because several of these lambdas capture
    // closeAll.
    std::function<void(const EraEvidence&)> tree;
    std::vector<std::string> findings;
  } cases[] = {
      {"a COMPLETE verifier report closes range 1 and no other",
       [](const EraEvidence& t) { t.report(rangeReportRel(kAuditRanges[0]), {"status: COMPLETE"}); },
       {"era73_era76=MISSING", "era77_era80=MISSING", "era77_monitor_check=MISSING", "era81_era84=MISSING",
        "era81_bridge_scope=MISSING", "era85_era88=MISSING", "era85_recommendation_evidence=MISSING"}},
      {"PASS without SHA256SUMS.txt",
       [&](const EraEvidence& t) {
         closeAll(t);
         // The report says PASS, yet the range stays open without its manifest. The finding
         // repeats the report's status, so "era73_era76=PASS" in the list of findings is intended.
         EXPECT_FALSE(platform::removeFile(t.at("deploy-logs/" + std::string(kAuditRanges[1].dir) + "/SHA256SUMS.txt")));
       },
       {"era73_era76=PASS"}},
      {"lower-case pass stays open",
       [&](const EraEvidence& t) {
         closeAll(t);
         // The second call replaces the PASS report that closeAll wrote at the same path. Status
         // words are compared exactly, and the finding shows the word as it stood in the report.
         t.report(rangeReportRel(kAuditRanges[4]), {"status: pass"});
       },
       {"era81_era84=pass"}},
      {"of two verifier directories the newer by time is judged, not the greater name",
       [&](const EraEvidence& t) {
         closeAll(t);
         // The name dated 2099 gets the earlier time 1700000000 and the name dated 2020 the later
         // 1800000000. A choice by name would take the PASS and close the range, so FAILED in the
         // finding proves that the time decides.
         t.report(rangeReportRel(kAuditRanges[0], "era69-era72-final-verifier-20990101T000000Z"), {"status: PASS"},
                  1700000000);
         t.report(rangeReportRel(kAuditRanges[0], "era69-era72-final-verifier-20200101T000000Z"), {"status: FAILED"},
                  1800000000);
       },
       {"era69_era72=FAILED"}},
      {"all eight closed", closeAll, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EraEvidence t;
    c.tree(t);
    ProgramResult r = sequence({kAudit, "--root", t.root(), "--json"});
    jsonx::Value rec;
    ASSERT_FALSE(jsonx::parse(r.out, rec)) << r.out << r.err;
    // Exit code, status and count all follow from the expected findings: seven findings mean code
    // 1, the blocked status and open_gate_count 7, while none means code 0 and PASS.
    EXPECT_EQ(r.code, c.findings.empty() ? 0 : 1);
    EXPECT_EQ(rec.getString("status"), c.findings.empty() ? "PASS" : kBlockedAudit);
    EXPECT_EQ(rec.find("open_gate_count")->asInt(), static_cast<std::int64_t>(c.findings.size()));
    if (c.findings.empty()) EXPECT_TRUE(rec.find("findings")->isNull());
    else EXPECT_EQ(stringsOf(rec.find("findings")), c.findings);
  }

  // The PASS without a manifest, range by range, and the frozen report of a passing tree.
  EraEvidence t;
  closeAll(t);
  EXPECT_FALSE(platform::removeFile(t.at("deploy-logs/" + std::string(kAuditRanges[1].dir) + "/SHA256SUMS.txt")));
  ProgramResult r = sequence({kAudit, "--root", t.root()});
  // The text form shows both halves of the judgement: the status is PASS but the checksum is FAIL,
  // so open is true. The evidence here is the full path below the given root.
  EXPECT_NE(r.out.find("\nrange: era73_era76 status=PASS sha256=FAIL open=true evidence=" +
                       t.at(rangeReportRel(kAuditRanges[1])) + "\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\nrange: era69_era72 status=PASS sha256=PASS open=false evidence="), std::string::npos);

  EraEvidence pass;
  closeAll(pass);
  ProgramResult f = sequence({kAuditFreeze, "--root", pass.root(), "--output", pass.at("out")});
  EXPECT_EQ(f.code, 0) << f.out << f.err;
  EXPECT_TRUE(textutil::hasSuffix(testsupport::readAll(pass.at("out/ERA69_ERA88_SEQUENCE_AUDIT_REPORT.md")),
                                  "\n## Findings\n\n- none\n"));
  EXPECT_NE(testsupport::readAll(pass.at("out/ERA69_ERA88_SEQUENCE_AUDIT.json")).find("\"findings\": null\n"),
            std::string::npos);
}

// The audit's default directory is the root joined as given: a root of blanks is "." in the
// record but names its own folder; a relative --output is taken from the working directory.
TEST(SequenceAudit, DefaultAndRelativeDirectories) {
  TempDir t;
  ProgramResult r = sequence({kAuditFreeze, "--root", "   ", "--json"}, t.path());
  EXPECT_EQ(r.code, 1) << r.err;
  // The separator serves as the test for Windows.
  if (platform::separator() != '/') {
    // Windows names no folder of blanks: the freeze fails and prints only its failure line.
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(textutil::hasPrefix(r.err, "sequence era69-88-freeze failed: ")) << r.err;
  } else {
    jsonx::Value res;
    ASSERT_FALSE(jsonx::parse(r.out, res)) << r.out;
    // The record and the directory treat the blanks differently: the root is cleaned to "." while
    // the output path begins with a folder named by three spaces.
    EXPECT_EQ(res.getString("root"), ".");
    const std::string dir = res.getString("output_dir");
    EXPECT_TRUE(textutil::hasPrefix(dir, platform::join({"   ", "deploy-logs", "era69-era88-sequence-audit-"}))) << dir;
    // The printed path is relative to the child's working directory, so the test has to join it to
    // that directory before looking.
    EXPECT_TRUE(platform::exists(platform::join(t.path(), res.getString("sha256sums"))));
    EXPECT_EQ(namesIn(t.path()), std::vector<std::string>{"   "});
  }

  TempDir w;
  // Root and working directory are two separate folders here, so the place of rel/out shows which
  // of them a relative path starts from. It is printed as it was given.
  ProgramResult rel = sequence({kAuditFreeze, "--root", t.path(), "--output", "rel/out"}, w.path());
  EXPECT_EQ(rel.code, 1);
  EXPECT_TRUE(platform::exists(w.at("rel/out/SHA256SUMS.txt")));
  EXPECT_NE(rel.out.find("\noutput_dir: rel/out\n"), std::string::npos) << rel.out;
}


// ---- the operator handoff ----

const char* const kHandoff = "era69-88-handoff";
const char* const kHandoffFreeze = "era69-88-handoff-freeze";
// The digest of the one-byte file "X" that a test below writes as the candidate; the two have to
// change together.
const char* const kXDigest = "4b68ab3847feda7d6c62c1fbcbeebfa35eab7351ed5e78f4ddadea5df64b8015";
// The eight inputs that count as required, in the order of the findings. The handoff lists fifteen
// requirements, and on an empty tree all of them are MISSING, but only these are counted and
// reported.
const std::vector<std::string> kEmptyTreeFindings = {
    "canonical_operator_scope=MISSING",  "era69_operator_decision_bundle_preflight_pass=MISSING",
    "real_mtls_preflight_pass=MISSING",  "ready_gate_pass=MISSING",
    "era69_evidence_secret_scan_pass=MISSING", "era69_pre_live_audit_pass=MISSING",
    "live_readonly_canary_pass=MISSING", "era69_era72_final_verifier_pass=MISSING"};

// Counts overlapping matches, since the search moves on by one character only. Three backslashes
// in a row thus hold two pairs, which the check of the command lines below depends on.
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

// The 48 lines are 3 of heading, 15 requirements (index 3 to 17) and 30 commands (index 18 to 47).
// The second pass adds a candidate file, which changes the digest inside the commands but neither
// the status nor the count.
TEST(SequenceHandoff, EmptyRootPrintsFortyEightLines) {
  for (bool candidate : {false, true}) {
    SCOPED_TRACE(candidate ? "candidate of the single byte X" : "no candidate");
    TempDir t;
    if (candidate) t.write(kCandidateRel, "X");
    ProgramResult r = sequence({kHandoff, "--root", t.path()});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> got = lines(r.out);
    ASSERT_EQ(got.size(), 48u) << r.out;
    EXPECT_EQ(got[0], "Tavrin Era69-Era88 Operator Handoff");
    EXPECT_EQ(got[1], "status: BLOCKED_READY_FOR_OPERATOR_INPUT");
    EXPECT_EQ(got[2], "missing_input_count: 8");
    // The first requirement names the path where its file is expected even while it is missing;
    // the other fourteen leave the evidence empty.
    EXPECT_EQ(got[3], "requirement: canonical_operator_scope status=MISSING evidence=" +
                          platform::fromSlash(kCanonicalRel));
    for (std::size_t i = 4; i < 18; ++i) {
      EXPECT_TRUE(textutil::hasPrefix(got[i], "requirement: ")) << got[i];
      EXPECT_TRUE(textutil::hasSuffix(got[i], " status=MISSING evidence=")) << got[i];
    }
    const std::string digest = candidate ? kXDigest : "<sha256>";
    for (std::size_t i = 18; i < 48; ++i) {
      SCOPED_TRACE(got[i]);
      // The number of the command counted from 1: index 18 is row 1 and index 47 is row 30. Only
      // row 29, at index 46, says that it needs the network.
      const std::size_t row = i - 17;
      EXPECT_TRUE(textutil::hasPrefix(got[i], "command: era69_"));
      EXPECT_NE(got[i].find(row == 29 ? " requires_network=true mutates_runtime=false `"
                                      : " requires_network=false mutates_runtime=false `"),
                std::string::npos);
      EXPECT_TRUE(textutil::hasSuffix(got[i], "`"));
      // Two backslashes per separator: every run of backslashes is a pair (a lone one counts
      // one backslash and no pair, a run of three or four counts more pairs than halves).
      const std::string command = got[i].substr(got[i].find('`'));
      EXPECT_GT(count(command, "\\\\"), 0u);
      EXPECT_EQ(count(command, "\\"), 2 * count(command, "\\\\"));
      // An equality between two truth values, so it checks both ways: rows 6 and 24 must carry the
      // digest, and no other row may.
      EXPECT_EQ(got[i].find("--candidate-scope-sha256 " + digest + " ") != std::string::npos, row == 6 || row == 24);
    }
    // Four backslashes in this literal are two in the output.
    EXPECT_EQ(got[47], "command: era69_era72_final_verifier requires_network=false mutates_runtime=false "
                       "`.\\\\workshop\\\\tools\\\\tavrin-era69-era72-final-verifier.ps1`");
  }
}

TEST(SequenceHandoff, FreezeWithJSON) {
  TempDir t;
  const std::string out = t.at("handoff");
  ProgramResult r = sequence({kHandoffFreeze, "--root", t.path(), "--output", out, "--json"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "");
  jsonx::Value res;
  ASSERT_FALSE(jsonx::parse(r.out, res)) << r.out;
  EXPECT_NE(r.out.find("--operator-approval-id <id> "), std::string::npos);  // placeholders literal on stdout
  EXPECT_NE(r.out.find("--candidate-scope-sha256 <sha256> "), std::string::npos);
  EXPECT_EQ(stringsOf(res.find("findings")), kEmptyTreeFindings);
  EXPECT_EQ(res.getString("output_dir"), out);
  EXPECT_EQ(res.getString("report_path"), platform::join(out, "ERA69_ERA88_OPERATOR_HANDOFF.md"));
  EXPECT_EQ(res.getString("json_path"), platform::join(out, "ERA69_ERA88_OPERATOR_HANDOFF.json"));
  EXPECT_EQ(namesIn(out), (std::vector<std::string>{"ERA69_ERA88_OPERATOR_HANDOFF.json", "ERA69_ERA88_OPERATOR_HANDOFF.md",
                                                     "SHA256SUMS.txt", "connection-log-era69-era88-operator-handoff.tsv"}));

  const std::string file = testsupport::readAll(res.getString("json_path"));
  EXPECT_EQ(file.find('<'), std::string::npos);
  EXPECT_EQ(file.find('>'), std::string::npos);
  EXPECT_NE(file.find("--candidate-scope-sha256 \\u003csha256\\u003e --operator-approval-id \\u003cid\\u003e"),
            std::string::npos);
  jsonx::Value rec;
  ASSERT_FALSE(jsonx::parse(file, rec));
  EXPECT_EQ(stringsOf(rec.find("findings")), kEmptyTreeFindings);

  const std::string report = testsupport::readAll(res.getString("report_path"));
  std::vector<std::string> headings;
  for (const auto& l : lines(report))
    if (textutil::hasPrefix(l, "#")) headings.push_back(l);
  // The prefix "#" takes in headings of both levels, so an added or moved section of either kind
  // fails here.
  EXPECT_EQ(headings, (std::vector<std::string>{"# Tavrin Era69-Era88 Operator Handoff", "## Required Inputs",
                                                "## Commands", "## Boundaries", "## Findings"}));
  EXPECT_NE(report.find("\naudit_status: BLOCKED_PENDING_ERA69_ERA72_LIVE_PASS\nopen_gate_count: 8\n"
                        "missing_input_count: 8\n"),
            std::string::npos);
  // The report states requires_operator_approval for a command, which the printed command lines
  // leave out.
  EXPECT_NE(report.find("\n- era69_operator_approval_inputs_fill: requires_network=false "
                        "requires_operator_approval=true mutates_runtime=false `.\\\\tools\\\\tavrinctl.exe sequence "
                        "era69-operator-approval-inputs-fill-freeze --root . --candidate-scope-sha256 <sha256> "),
            std::string::npos);
  EXPECT_EQ(testsupport::readAll(res.getString("connection_log")),
            "timestamp_utc\tconnection_id\tresult\n" + rec.getString("created_utc") +
                "\tlocal-era69-era88-operator-handoff\tno-network-no-runtime-mutation\n");
}

TEST(SequenceHandoff, OutputDirectories) {
  TempDir t;
  const std::string blocker = t.write("occupied", "a file\n");
  ProgramResult bad = sequence({kHandoffFreeze, "--root", t.path(), "--output", platform::join(blocker, "h")});
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_TRUE(textutil::hasPrefix(bad.err, "sequence era69-88-handoff-freeze failed: ")) << bad.err;

  // An --output of blanks counts as not given, so the stamped directory below the root is used. A
  // --root of blanks is different: in the audit freeze it still names a folder.
  ProgramResult blank = sequence({kHandoffFreeze, "--root", t.path(), "--output", "   "});
  EXPECT_EQ(blank.code, 1);
  std::vector<std::string> made;
  for (const auto& name : namesIn(t.at("deploy-logs")))
    if (textutil::hasPrefix(name, "era69-era88-operator-handoff-")) made.push_back(name);
  // Fatal because made[0] is read next.
  ASSERT_EQ(made.size(), 1u);
  EXPECT_TRUE(stampShaped(made[0].substr(std::string("era69-era88-operator-handoff-").size()))) << made[0];
  EXPECT_NE(blank.out.find("\noutput_dir: " + platform::join({t.path(), "deploy-logs", made[0]}) + "\n"),
            std::string::npos)
      << blank.out;

  TempDir w;
  ProgramResult rel = sequence({kHandoffFreeze, "--root", t.path(), "--output", "rel/h"}, w.path());
  EXPECT_EQ(rel.code, 1);
  EXPECT_TRUE(platform::exists(w.at("rel/h/ERA69_ERA88_OPERATOR_HANDOFF.md")));
  // A relative --output is taken from the working directory and leaves nothing below the root.
  EXPECT_FALSE(platform::exists(t.at("rel")));
}

// Requirements judged on small trees through the front end.
TEST(SequenceHandoff, RequirementsOnSmallTrees) {
  using testsupport::EraEvidence;
  const auto report = [](const EraEvidence& t, const std::string& dir, const std::string& name,
                         const std::string& word) { t.report("deploy-logs/" + dir + "/" + name, {"status: " + word}); };
  EraEvidence t;
  // The scope review meets its requirement with this blocked status: the requirement reads PASS
  // while observed_status keeps the report's own word.
  report(t, "era69-scope-review-20260601T000000Z", "ERA69_SCOPE_REVIEW_REPORT.md",
         "BLOCKED_PENDING_CANONICAL_OPERATOR_SCOPE");
  // file() writes the report without a manifest, unlike report(). The gate's PASS is therefore not
  // accepted, and the requirement becomes SHA256_FAIL.
  t.file("deploy-logs/era69-live-canary-ready-gate-20260601T000000Z/ERA69_LIVE_CANARY_READY_GATE_REPORT.md",
         "status: PASS\n");
  ProgramResult r = sequence({kHandoff, "--root", t.root(), "--json"});
  EXPECT_EQ(r.code, 1);
  jsonx::Value rec;
  ASSERT_FALSE(jsonx::parse(r.out, rec)) << r.out;
  const auto& reqs = rec.find("requirements")->items();
  EXPECT_EQ(reqs[1].getString("status"), "PASS");
  EXPECT_EQ(reqs[1].getString("observed_status"), "BLOCKED_PENDING_CANONICAL_OPERATOR_SCOPE");
  EXPECT_EQ(reqs[1].getString("evidence"),
            platform::fromSlash("deploy-logs/era69-scope-review-20260601T000000Z/ERA69_SCOPE_REVIEW_REPORT.md"));
  EXPECT_EQ(reqs[10].getString("id"), "ready_gate_pass");
  EXPECT_EQ(reqs[10].getString("status"), "SHA256_FAIL");
  EXPECT_EQ(reqs[10].getString("observed_status"), "PASS");
  // Still eight: the scope review that passed is not among the required inputs, and the ready gate
  // with its failed checksum counts as missing.
  EXPECT_EQ(rec.find("missing_input_count")->asInt(), 8);

  // Every required input passing, the audit blocked; then the audit passing too.
  EraEvidence all;
  // This scope has no identifiers, and the handoff still accepts it as the canonical one, whereas
  // the ready gate refuses a blank identifier.
  all.file(kCanonicalRel,
           "{\"schema\": \"tavrin.era69.live_readonly_canary.scope.v1\", \"approved\": true, \"execute_switch\": true, "
           "\"wildcard_allowed\": false, \"public_network_allowed\": false, \"assets\": [{\"host\": \"n1\"}]}\n");
  // Together with the scope these seven reports make up the eight required inputs. The accepted
  // word differs by report: two of them need READY_FOR_LIVE_READONLY_RUNNER and COMPLETE. The last
  // directory name has no hyphen before its number and must be found all the same.
  const std::vector<std::vector<std::string>> required = {
      {"era69-operator-decision-bundle-preflight-1", "ERA69_OPERATOR_DECISION_BUNDLE_PREFLIGHT_REPORT.md", "PASS"},
      {"era69-mtls-material-preflight-1", "ERA69_MTLS_MATERIAL_PREFLIGHT_REPORT.md", "PASS"},
      {"era69-live-canary-ready-gate-1", "ERA69_LIVE_CANARY_READY_GATE_REPORT.md", "PASS"},
      {"era69-evidence-secret-scan-1", "ERA69_EVIDENCE_SECRET_SCAN_REPORT.md", "PASS"},
      {"era69-pre-live-audit-1", "ERA69_PRE_LIVE_AUDIT_REPORT.md", "READY_FOR_LIVE_READONLY_RUNNER"},
      {"era71-live-readonly-canary-execution-1", "ERA71_LIVE_READONLY_CANARY_EXECUTION_REPORT.md", "PASS"},
      {"era69-era72-final-verifier1", "ERA69_ERA72_FINAL_VERIFIER_REPORT.md", "COMPLETE"},
  };
  for (const auto& q : required) report(all, q[0], q[1], q[2]);
  ProgramResult blocked = sequence({kHandoff, "--root", all.root(), "--json"});
  EXPECT_EQ(blocked.code, 1);
  ASSERT_FALSE(jsonx::parse(blocked.out, rec)) << blocked.out;
  // All inputs are there, but the audit still has open ranges, so the handoff stays blocked. The
  // findings cover the inputs only, which is why they are null although the status is not PASS.
  EXPECT_EQ(rec.getString("status"), "BLOCKED_READY_FOR_OPERATOR_INPUT");
  EXPECT_EQ(rec.find("missing_input_count")->asInt(), 0);
  EXPECT_TRUE(rec.find("findings")->isNull());

  // Closing all eight ranges lets the audit pass, the last condition for exit code 0.
  for (const auto& range : kAuditRanges) all.report(rangeReportRel(range), {"status: PASS"});
  ProgramResult pass = sequence({kHandoff, "--root", all.root()});
  EXPECT_EQ(pass.code, 0) << pass.out;
  EXPECT_TRUE(textutil::hasPrefix(pass.out, "Tavrin Era69-Era88 Operator Handoff\nstatus: PASS\nmissing_input_count: 0\n"))
      << pass.out;
}


// ---- the pre-live audit ----

TEST(SequencePreLiveAudit, BlockedThenReady) {
  using testsupport::EraEvidence;
  // The same tree is judged twice, first empty and then with the three reports added. Each run
  // gets its own output directory, so the files of the first cannot satisfy the checks on the
  // second.
  EraEvidence t;
  const std::string out = t.at("pla");
  ProgramResult r = sequence({"era69-pre-live-audit-freeze", "--root", t.root(), "--output", out});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{
                              "Tavrin Era69 Pre-Live Audit Freeze", "status: BLOCKED_PRE_LIVE_AUDIT",
                              "ready_for_live_runner: false", "output_dir: " + out,
                              "report: " + platform::join(out, "ERA69_PRE_LIVE_AUDIT_REPORT.md"),
                              "json: " + platform::join(out, "ERA69_PRE_LIVE_AUDIT.json"),
                              "sha256sums: " + platform::join(out, "SHA256SUMS.txt")}));
  const std::string file = testsupport::readAll(platform::join(out, "ERA69_PRE_LIVE_AUDIT.json"));
  EXPECT_NE(file.find("-ClientCertPath \\u003cclient.crt\\u003e"), std::string::npos);
  // The file escapes angle brackets, while the Markdown report keeps them and has single
  // backslashes in its command, unlike the doubled ones of the handoff.
  EXPECT_EQ(file.find('<'), std::string::npos);
  EXPECT_NE(testsupport::readAll(platform::join(out, "ERA69_PRE_LIVE_AUDIT_REPORT.md"))
                .find("- live_runner_command: .\\workshop\\tools\\tavrin-era69-era72-first-live-readonly-canary.ps1 "
                      "-ExecuteLive -ClientCertPath <client.crt>"),
            std::string::npos);
  jsonx::Value rec;
  ASSERT_FALSE(jsonx::parse(file, rec));
  EXPECT_EQ(stringsOf(rec.find("findings")),
            (std::vector<std::string>{"ready_gate=MISSING", "lifecycle=MISSING", "secret_scan=MISSING"}));

  // One report for each of the three findings above. The lifecycle report has to say
  // READY_FOR_LIVE_READONLY_RUNNER, where the other two say PASS.
  t.report("deploy-logs/era69-live-canary-ready-gate-1/ERA69_LIVE_CANARY_READY_GATE_REPORT.md", {"status: PASS"});
  t.report("deploy-logs/era69-operator-approval-lifecycle-1/ERA69_OPERATOR_APPROVAL_LIFECYCLE_REPORT.md",
           {"status: READY_FOR_LIVE_READONLY_RUNNER"});
  t.report("deploy-logs/era69-evidence-secret-scan-1/ERA69_EVIDENCE_SECRET_SCAN_REPORT.md", {"status: PASS"});
  ProgramResult ready = sequence({"era69-pre-live-audit-freeze", "--root", t.root(), "--output", t.at("pla2"), "--json"});
  EXPECT_EQ(ready.code, 0) << ready.out << ready.err;
  ASSERT_FALSE(jsonx::parse(ready.out, rec));
  EXPECT_TRUE(rec.find("findings")->isNull());
  EXPECT_NE(ready.out.find("<client.crt>"), std::string::npos);  // literal on standard output
  EXPECT_TRUE(textutil::hasSuffix(testsupport::readAll(t.at("pla2/ERA69_PRE_LIVE_AUDIT_REPORT.md")),
                                  "\n## Findings\n\n- none\n"));
}

}  // namespace
