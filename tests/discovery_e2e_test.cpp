// The discovery and admission commands of the operator program as a black box: scope files
// written into a temp dir, the programs run on them, the answers and evidence directories read.
#include <gtest/gtest.h>

#include <algorithm>

#include "internal/jsonx/reader.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/json_helpers.h"
#include "internal/testsupport/testsupport.h"

namespace {

using testsupport::compact;
using testsupport::readAll;
using testsupport::readJSON;
using testsupport::runProgram;
using testsupport::stringsOf;

// Runs the built operator program with these words and hands back its exit code, stdout and
// stderr. Every run in the tests below goes through here, so they share nothing in memory with the
// program and see its answer and the files it leaves.
testsupport::ProgramResult tavrinctl(std::vector<std::string> words) {
  return runProgram(testsupport::tavrinctlBin(), words);
}

// A scope file's parts, each a JSON fragment; the defaults make a PASS scope.
struct Scope {
  // Each part is raw JSON text, with the quotes of a string included, so that a test can put a
  // wrong type, a null or odd blanks in a single place while the rest of the scope stays valid.
  std::string schema = "\"tavrin.discovery.scope.v3\"";
  std::string mode = "\"read_only\"";
  std::string approved = "true";
  std::string cidrs = R"(["10.0.0.0/8"])";
  std::string protocols = R"(["snmp-read","lldp"])";
  // Spliced in just before `authorized_asset_seed`, which is why each member must bring its own
  // trailing comma; left empty, the object is still well formed.
  std::string booleans = "";  // extra members, each followed by a comma
  std::string seeds = R"([{"id":"gw-01","kind":"gateway","address":"10.0.0.1"},
                          {"id":"sw-02","kind":"switch","address":"10.0.0.2"},
                          {"id":"ap-03","kind":"ap","address":"10.0.0.3"}])";

  // Joins the parts as they stand, without escaping or checking them, so a part that is not valid
  // JSON makes the whole file invalid. `admission_permitted` is always written as false here; a
  // test that wants it true adds the key a second time through `booleans`.
  std::string json() const {
    return "{\"schema\":" + schema + ",\"mode\":" + mode + ",\"operator_approved\":" + approved +
           ",\"authorized_cidrs\":" + cidrs + ",\"read_only_protocols\":" + protocols + ",\"admission_permitted\":false," + booleans +
           "\"authorized_asset_seed\":" + seeds + "}";
  }
};

const char* kReport97 = "ERA97_AUTHORIZED_DISCOVERY_V3.json";
// In byte order, since the directory listing is compared with this array element by element: '.'
// sorts before '_', which puts `..._V3.json` ahead of `..._V3_RAW.log`, and the lower case
// `connection-log` name comes after all those in capitals.
const char* kSevenFiles97[] = {"AUTHORIZED_DISCOVERY_SCOPE_V3.json",
                               "ERA97_AUTHORIZED_DISCOVERY_V3.json",
                               "ERA97_AUTHORIZED_DISCOVERY_V3_RAW.log",
                               "ERA97_AUTHORIZED_DISCOVERY_V3_REPORT.md",
                               "OBSERVED_ASSET_INVENTORY_V3.json",
                               "SHA256SUMS.txt",
                               "connection-log-era97-authorized-discovery-v3.tsv"};

// Collects one string member from each object of a list, in list order. A null pointer or a value
// that is no list gives an empty result, so an expectation of no identifiers holds for a JSON null
// as well as for [].
std::vector<std::string> idsOf(const jsonx::Value* list, const char* key) {
  std::vector<std::string> out;
  if (list && list->isArray())
    for (const auto& item : list->items()) out.push_back(item.getString(key));
  return out;
}

// Lets the system's own sha256sum check the manifest, a second opinion that doesn't rest on the
// program's hashing. It runs inside the directory because the manifest holds bare file names, and
// `--strict` makes a badly formed line fail too. Where the tool is lacking or paths don't use '/',
// it returns without checking anything. The path goes into the shell command between single
// quotes, so it must contain none.
void expectSumsVerify(const std::string& dir) {
  if (!testsupport::haveTool("sha256sum") || platform::separator() != '/') return;
  auto check = testsupport::runShell("cd '" + dir + "' && sha256sum -c --strict SHA256SUMS.txt");
  EXPECT_EQ(check.code, 0) << check.out;
}

// Exit code 2 stands for a wrong command word or option, 1 for a run that was understood but
// refused its input or output. Either way the message goes to stderr and stdout stays empty. The
// rows that name an output all use the same `out`, so the one check after the loop covers them
// together.
TEST(DiscoveryFronts, WordsOptionsAndInputs) {
  testsupport::TempDir dir;
  // A valid scope behind a UTF-8 byte order mark. The mark is the only thing wrong with it, and
  // the file must be refused rather than the mark skipped.
  const std::string bom = dir.write("bom.json", "\xEF\xBB\xBF" + Scope().json());
  Scope textBool;
  // The text "true" in place of the boolean. A wrong type is a read error with no evidence
  // written, unlike a wrong value such as false, which gives a finding and a full directory.
  textBool.approved = "\"true\"";
  const std::string wrongType = dir.write("text-bool.json", textBool.json());
  Scope listBool;
  // An empty list where a boolean belongs: it must be refused as a wrong type and not be taken for
  // false.
  listBool.booleans = "\"control_permitted\":[],";
  const std::string listType = dir.write("list-bool.json", listBool.json());
  Scope seedText;
  // The seed list is a list, but its item is a text and not an object, so the type check has to
  // reach into the items.
  seedText.seeds = R"(["gw-01"])";
  const std::string seedType = dir.write("seed-text.json", seedText.json());
  const std::string good = dir.write("good.json", Scope().json());
  const std::string out = dir.at("out");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;  // exact, or a prefix when it ends with "..."
  };
  // Each command has its own name for the scope option: `discovery scope-freeze` takes `--input`
  // and refuses `--scope`, `admission simulate` the other way round. An input of blanks alone
  // counts as none given. The rows without an output use the good scope, so the missing directory
  // is the only cause left for their message.
  const Case cases[] = {
      {{"discovery"}, 2, "missing discovery command\n"},
      {{"discovery", "Scope-Freeze"}, 2, "unknown discovery command: Scope-Freeze\n"},
      {{"discovery", "scope-freeze", "-h"}, 2, "Usage of discovery scope-freeze:\n..."},
      {{"discovery", "scope-freeze", "--scope", good}, 2, "flag provided but not defined: -scope\n..."},
      {{"discovery", "scope-freeze", "--output", out}, 1, "discovery scope-freeze failed: scope input is required\n"},
      {{"discovery", "scope-freeze", "--input", " ", "--output", out}, 1,
       "discovery scope-freeze failed: scope input is required\n"},
      {{"discovery", "scope-freeze", "--input", dir.at("absent.json"), "--output", out}, 1,
       "discovery scope-freeze failed: ..."},
      {{"discovery", "scope-freeze", "--input", bom, "--output", out}, 1, "discovery scope-freeze failed: ..."},
      {{"discovery", "scope-freeze", "--input", wrongType, "--output", out}, 1, "discovery scope-freeze failed: ..."},
      {{"discovery", "scope-freeze", "--input", listType, "--output", out}, 1, "discovery scope-freeze failed: ..."},
      {{"discovery", "scope-freeze", "--input", seedType, "--output", out}, 1, "discovery scope-freeze failed: ..."},
      {{"discovery", "scope-freeze", "--input", good}, 1,
       "discovery scope-freeze failed: output directory is required\n"},
      {{"admission"}, 2, "missing admission command\n"},
      {{"admission", "freeze"}, 2, "unknown admission command: freeze\n"},
      {{"admission", "simulate", "--input", good}, 2, "flag provided but not defined: -input\n..."},
      {{"admission", "simulate", "--output", out}, 1, "admission simulate failed: scope input is required\n"},
      {{"admission", "simulate", "--scope", bom, "--output", out}, 1, "admission simulate failed: ..."},
      {{"admission", "simulate", "--scope", wrongType, "--output", out}, 1, "admission simulate failed: ..."},
      {{"admission", "simulate", "--scope", good, "--output", ""}, 1,
       "admission simulate failed: output directory is required\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto r = tavrinctl(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, "");
    // An expectation ending in "..." is compared as a prefix without those three characters:
    // "discovery scope-freeze failed: ..." asks only that stderr begin with "discovery
    // scope-freeze failed: ". `rfind` with position 0 can match at the very start alone, which
    // makes it a starts-with test.
    if (c.err.size() > 3 && c.err.compare(c.err.size() - 3, 3, "...") == 0)
      EXPECT_EQ(r.err.rfind(c.err.substr(0, c.err.size() - 3), 0), 0u) << r.err;
    else
      EXPECT_EQ(r.err, c.err);
  }
  // A refused scope writes nothing at all.
  EXPECT_FALSE(platform::exists(out));
}

// One scope per row, changed from the PASS scope; the findings in check order, the wildcard
// flag and the observed assets.
TEST(DiscoveryScopeFreeze, NetworkProtocolAndSeedChecks) {
  struct Case {
    const char* name;
    Scope scope;
    std::vector<std::string> findings;
    // Both defaults fit the PASS scope, so a row names them only where it differs. Most failing
    // rows keep the three observed assets: a finding on the schema, a network or a protocol takes
    // no seed out of the inventory.
    bool wildcard = false;
    std::vector<std::string> observed = {"gw-01", "sw-02", "ap-03"};
  };
  // Builds a row's scope by applying the change to a fresh PASS scope, so no row inherits the
  // change of another and its findings come from that change alone.
  auto with = [](auto change) {
    Scope s;
    change(s);
    return s;
  };
  const std::vector<Case> cases = {
      {"pass", Scope(), {}},
      {"schema with a leading blank", with([](Scope& s) { s.schema = "\" tavrin.discovery.scope.v3\""; }),
       {"scope_schema_mismatch"}},
      {"mode upper case with blanks", with([](Scope& s) { s.mode = "\"  READ_ONLY \""; }), {}},
      {"mode read-only", with([](Scope& s) { s.mode = "\"read-only\""; }), {"mode_must_be_read_only"}},
      {"boundary booleans", with([](Scope& s) {
         s.approved = "false";
         // `admission_permitted` now stands in the object twice, first false from `json()` and
         // then true from here; the expected finding shows that the later one counts. The members
         // are also in another order than the findings, which follow the program's checks and not
         // the input.
         s.booleans = R"("control_permitted":true,"bridge_control_mode":true,"ai_direct_mutation":true,)"
                      R"("automatic_admission":true,"admission_permitted":true,)";
       }),
       {"operator_approval_required", "admission_must_be_false", "control_must_be_false",
        "bridge_control_mode_must_be_false", "ai_direct_mutation_must_be_false", "automatic_admission_must_be_false"}},
      {"wildcards with and without blanks", with([](Scope& s) { s.cidrs = R"(["0.0.0.0/0"," ::/0 ","10.0.0.0/8"])"; }),
       {"wildcard_scope_rejected:0.0.0.0/0", "wildcard_scope_rejected:::/0"},
       true},
      {"half the space is no wildcard", with([](Scope& s) { s.cidrs = R"(["0.0.0.0/1"])"; }),
       {"public_cidr_requires_separate_contract:0.0.0.0/1"}},
      {"blank entry", with([](Scope& s) { s.cidrs = R"(["10.0.0.0/8","   "])"; }), {"invalid_cidr:"}},
      {"no prefix", with([](Scope& s) { s.cidrs = R"(["192.168.7.0"])"; }), {"invalid_cidr:192.168.7.0"}},
      {"octet above 255", with([](Scope& s) { s.cidrs = R"(["10.0.0.256/32"])"; }), {"invalid_cidr:10.0.0.256/32"}},
      {"private networks", with([](Scope& s) {
         s.cidrs = R"(["10.1.2.3/24","172.31.0.0/16","::ffff:192.168.7.0/120","192.168.0.0/16","172.16.0.0/12"])";
       }),
       {}},
      {"public networks", with([](Scope& s) { s.cidrs = R"(["172.32.0.0/16","fd00::/8","127.0.0.0/8","8.8.8.8/32"])"; }),
       {"public_cidr_requires_separate_contract:172.32.0.0/16", "public_cidr_requires_separate_contract:fd00::/8",
        "public_cidr_requires_separate_contract:127.0.0.0/8", "public_cidr_requires_separate_contract:8.8.8.8/32"}},
      // The whole range must be private, not only the address before the slash.
      {"ranges reaching past the private space", with([](Scope& s) {
         s.cidrs = R"(["10.0.0.0/1","192.168.0.0/8","172.16.0.0/11","::ffff:192.168.7.0/95","::ffff:10.0.0.0/100"])";
       }),
       {"public_cidr_requires_separate_contract:10.0.0.0/1", "public_cidr_requires_separate_contract:192.168.0.0/8",
        "public_cidr_requires_separate_contract:172.16.0.0/11",
        "public_cidr_requires_separate_contract:::ffff:192.168.7.0/95",
        "public_cidr_requires_separate_contract:::ffff:10.0.0.0/100"}},
      {"write words, blank protocol", with([](Scope& s) {
         // Unlike networks, a rejected protocol is quoted exactly as written, so "  Reset " keeps
         // its blanks in the finding. An entry of blanks has a finding of its own without any
         // text. Letter case doesn't get a word through, nor does the dotted capital İ, a letter
         // outside ASCII. The two accepted protocols around them leave no finding.
         s.protocols = R"(["snmp-read","  Reset ","   ","SSH-Shell","asset-list","WRİTE-ish","lldp"])";
       }),
       {"non_read_only_protocol_rejected:  Reset ", "empty_read_only_protocol",
        "non_read_only_protocol_rejected:SSH-Shell", "non_read_only_protocol_rejected:asset-list",
        "non_read_only_protocol_rejected:WRİTE-ish"}},
      {"identifiers differing by blanks", with([](Scope& s) {
         // Identifiers are compared after trimming, so " gw-01 " repeats "gw-01" and "  " counts
         // as missing. The inventory then holds the first "gw-01" and "sw-02" only: the repeated
         // and the blank seed are left out, and the good seed after them is still taken.
         s.seeds = R"([{"id":"gw-01","kind":" gateway ","address":" 8.8.8.8 "},{"id":" gw-01 "},{"id":"  "},
                       {"id":"sw-02"}])";
       }),
       {"duplicate_asset_id:gw-01", "asset_id_required"},
       false,
       {"gw-01", "sw-02"}},
      {"all checks in order", with([](Scope& s) {
         // One fault in each of four parts, to fix the order between the groups: schema, networks,
         // protocols, seeds. Mode and approval stay valid and add nothing. The only seed has no
         // identifier, so no asset is observed.
         s.schema = "\"v2\"";
         s.cidrs = R"(["::/0"])";
         s.protocols = R"(["exec"])";
         s.seeds = R"([{"id":""}])";
       }),
       {"scope_schema_mismatch", "wildcard_scope_rejected:::/0", "non_read_only_protocol_rejected:exec",
        "asset_id_required"},
       true,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    const std::string input = dir.write("scope.json", c.scope.json());
    auto r = tavrinctl({"discovery", "scope-freeze", "--input", input, "--output", dir.at("out"), "--json"});
    // A failing scope is still an answer: the exit code is 1, but stderr stays empty and the whole
    // evidence is written. That sets it apart from a refused input, which also exits with 1 but
    // explains itself on stderr and writes nothing.
    EXPECT_EQ(r.code, c.findings.empty() ? 0 : 1) << r.err;
    EXPECT_EQ(r.err, "");
    jsonx::Value bundle;
    // `parse` returns an error that tests true on failure, so ASSERT_FALSE means that the text was
    // read. The assertion ends the test here, as the checks below would have no bundle to look at.
    ASSERT_FALSE(jsonx::parse(r.out, bundle)) << r.out;
    EXPECT_EQ(stringsOf(bundle.find("findings")), c.findings);
    const jsonx::Value report = readJSON(dir.at("out/" + std::string(kReport97)));
    // The printed bundle and the report on disk must carry the same findings; a change that
    // updates only one of them is caught by this pair of checks.
    EXPECT_EQ(stringsOf(report.find("findings")), c.findings);
    EXPECT_EQ(report.getString("status"), c.findings.empty() ? "PASS" : "FAIL");
    EXPECT_EQ(report.find("wildcard_scope_rejected")->asBool(), c.wildcard);
    EXPECT_EQ(idsOf(report.find("observed_assets"), "asset_id"), c.observed);
    EXPECT_EQ(report.find("observed_asset_count")->asInt(), static_cast<std::int64_t>(c.observed.size()));
  }
}

TEST(DiscoveryScopeFreeze, AcceptedSeedsAreTrimmedAndKeptWhateverTheirAddress) {
  testsupport::TempDir dir;
  Scope s;
  s.seeds = R"([{"id":" gw-01 ","kind":" gateway ","address":" 8.8.8.8 "}])";
  const std::string input = dir.write("scope.json", s.json());
  auto r = tavrinctl({"discovery", "scope-freeze", "--input", input, "--output", dir.at("out")});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(readAll(dir.at("out/OBSERVED_ASSET_INVENTORY_V3.json")),
            "[\n  {\n    \"asset_id\": \"gw-01\",\n    \"kind\": \"gateway\",\n    \"address\": \"8.8.8.8\",\n"
            "    \"state\": \"observed\",\n    \"admitted\": false,\n    \"controlled\": false,\n"
            "    \"ai_recommendation_only\": true\n  }\n]\n");
}

TEST(DiscoveryScopeFreeze, EmptyScopeAndNullWriteACompleteFailingDirectory) {
  // A JSON null, with or without blanks around it, reads as a scope with no members, just like {}.
  // It is no wrong type, so the run gives findings and not a read error.
  for (const char* text : {"{}", "null", " null\n"}) {
    SCOPED_TRACE(text);
    testsupport::TempDir dir;
    const std::string input = dir.write("scope.json", text);
    const std::string out = dir.at("out");
    auto r = tavrinctl({"discovery", "scope-freeze", "--input", input, "--output", out});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("Tavrin Authorized Discovery Scope Freeze\nstatus: FAIL\n", 0), 0u) << r.out;
    const jsonx::Value report = readJSON(platform::join(out, kReport97));
    // One finding for each part that is missing. The booleans that must be false give none, since
    // an absent boolean counts as false; approval is the one that must be true, so its absence is
    // reported.
    EXPECT_EQ(stringsOf(report.find("findings")),
              (std::vector<std::string>{"scope_schema_mismatch", "mode_must_be_read_only", "operator_approval_required",
                                        "authorized_cidrs_required", "read_only_protocols_required",
                                        "authorized_asset_seed_required"}));
    // A list that was never given is written as null, and the key itself must still be there. The
    // ASSERT_NE has to come first, because the next check goes through the pointer.
    for (const char* key : {"authorized_cidrs", "read_only_protocols", "observed_assets"}) {
      SCOPED_TRACE(key);
      ASSERT_NE(report.find(key), nullptr);
      EXPECT_TRUE(report.find(key)->isNull());
    }
    EXPECT_EQ(report.find("observed_asset_count")->asInt(), 0);
    // The inventory of no assets is the JSON value null and not an empty list, so a reader of this
    // file must accept both a list and null.
    EXPECT_EQ(readAll(platform::join(out, "OBSERVED_ASSET_INVENTORY_V3.json")), "null\n");
    EXPECT_EQ(testsupport::names(out), std::vector<std::string>(std::begin(kSevenFiles97), std::end(kSevenFiles97)));
    // The evidence copy keeps the record's keys, every list absent.
    EXPECT_EQ(compact(readJSON(platform::join(out, "AUTHORIZED_DISCOVERY_SCOPE_V3.json"))),
              R"({"schema":"","mode":"","operator_approved":false,"authorized_cidrs":null,"read_only_protocols":null,)"
              R"("admission_permitted":false,"control_permitted":false,"bridge_control_mode":false,)"
              R"("ai_direct_mutation":false,"automatic_admission":false,"authorized_asset_seed":null})");
    expectSumsVerify(out);
  }
}

// The input has its keys out of order, two of them in other letter case, and one unknown key. The
// copy is written anew from the record that was read, so known keys match whatever their case and
// come out in the record's own order and spelling, and "extra" is gone. An empty list stays [] and
// a null stays null in the copy, whereas the report writes both as null.
TEST(DiscoveryScopeFreeze, EvidenceCopyKeepsRecordOrderDropsUnknownKeysAndEmptyLists) {
  testsupport::TempDir dir;
  const std::string input = dir.write(
      "scope.json", R"({"Authorized_Asset_Seed":[],"extra":{"x":1},"MODE":"read_only","authorized_cidrs":[],)"
                    R"("read_only_protocols":null,"schema":"s"})");
  auto r = tavrinctl({"discovery", "scope-freeze", "--input", input, "--output", dir.at("out")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(compact(readJSON(dir.at("out/AUTHORIZED_DISCOVERY_SCOPE_V3.json"))),
            R"({"schema":"s","mode":"read_only","operator_approved":false,"authorized_cidrs":[],)"
            R"("read_only_protocols":null,"admission_permitted":false,"control_permitted":false,)"
            R"("bridge_control_mode":false,"ai_direct_mutation":false,"automatic_admission":false,)"
            R"("authorized_asset_seed":[]})");
  // The report writes an empty list as null.
  EXPECT_TRUE(readJSON(dir.at("out/" + std::string(kReport97))).find("authorized_cidrs")->isNull());
}

// Works out the expected digest apart from the program: sort the texts, join them with line
// breaks, hash the result. Sorting is what makes the order of the input irrelevant. The list is
// taken by value because it is sorted in place.
std::string digestOf(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  std::string joined;
  // The line break goes between the texts and not after the last one: {"b", "a"} is hashed as
  // "a\nb". A break at the end would change every digest.
  for (std::size_t i = 0; i < texts.size(); ++i) joined += (i ? "\n" : "") + texts[i];
  return platform::sha256Hex(joined);
}

// Freezes the scope in a temp directory of its own and reads the digest from the report. Exit code
// 1 is accepted, since a scope with findings still gets a report with a digest; only 2, a wrong
// command line, would mean that none was written.
std::string frozenDigest(const Scope& s) {
  testsupport::TempDir dir;
  const std::string input = dir.write("scope.json", s.json());
  auto r = tavrinctl({"discovery", "scope-freeze", "--input", input, "--output", dir.at("out")});
  EXPECT_NE(r.code, 2) << r.err;
  return readJSON(dir.at("out/" + std::string(kReport97))).getString("topology_digest_sha256");
}

TEST(DiscoveryScopeFreeze, DigestCoversTheTextsNotTheirOrderNorTheBooleans) {
  Scope base;
  // Capitals and a trailing blank still pass the mode check, but the digest takes the text as
  // written: the expected list below holds "READ_ONLY " and not "read_only".
  base.mode = "\"READ_ONLY \"";
  base.cidrs = R"(["10.0.0.0/8","192.168.7.0/24"])";
  const std::string digest = frozenDigest(base);
  // The digest covers the schema, the mode, each network, each protocol and each seed as one text
  // of the form id|kind|address. None of the booleans is among them.
  EXPECT_EQ(digest, digestOf({"tavrin.discovery.scope.v3", "READ_ONLY ", "10.0.0.0/8", "192.168.7.0/24", "snmp-read",
                              "lldp", "gw-01|gateway|10.0.0.1", "sw-02|switch|10.0.0.2", "ap-03|ap|10.0.0.3"}));

  // All three lists are turned round, with the same texts in them, so the sorted texts and the
  // digest stay the same.
  Scope reordered = base;
  reordered.cidrs = R"(["192.168.7.0/24","10.0.0.0/8"])";
  reordered.protocols = R"(["lldp","snmp-read"])";
  reordered.seeds = R"([{"id":"ap-03","kind":"ap","address":"10.0.0.3"},
                        {"id":"sw-02","kind":"switch","address":"10.0.0.2"},
                        {"id":"gw-01","kind":"gateway","address":"10.0.0.1"}])";
  // These booleans turn the verdict into FAIL, yet the digest stays. It identifies the texts of a
  // scope and says nothing about whether the scope was approved.
  Scope flipped = base;
  flipped.approved = "false";
  flipped.booleans = R"("control_permitted":true,"ai_direct_mutation":true,)";
  EXPECT_EQ(frozenDigest(reordered), digest);
  EXPECT_EQ(frozenDigest(flipped), digest);

  // One blank after "gateway" is enough to change the digest, although the inventory trims it
  // away. Two scopes with equal inventories can therefore have different digests; the same goes
  // for the blank after the network below.
  Scope blankInSeed = base;
  blankInSeed.seeds = R"([{"id":"gw-01","kind":"gateway ","address":"10.0.0.1"},
                          {"id":"sw-02","kind":"switch","address":"10.0.0.2"},
                          {"id":"ap-03","kind":"ap","address":"10.0.0.3"}])";
  Scope blankInNetwork = base;
  blankInNetwork.cidrs = R"(["10.0.0.0/8 ","192.168.7.0/24"])";
  EXPECT_NE(frozenDigest(blankInSeed), digest);
  EXPECT_NE(frozenDigest(blankInNetwork), digest);

  // The admission registry names the same digest.
  testsupport::TempDir dir;
  const std::string input = dir.write("scope.json", base.json());
  auto r = tavrinctl({"admission", "simulate", "--scope", input, "--output", dir.at("out")});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(readJSON(dir.at("out/ADMISSION_REGISTRY_V2.json")).getString("source_scope_digest_sha256"), digest);
}

TEST(DiscoveryScopeFreeze, PassScopeAnswerReportAndFiles) {
  testsupport::TempDir dir;
  const std::string input = dir.write("scope.json", Scope().json());
  const std::string out = dir.at("out");
  // The words "left" and "over" after the options are ignored: the run must succeed and its answer
  // must not mention them.
  auto r = tavrinctl({"discovery", "scope-freeze", "--input", input, "--output", out, "left", "over"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto at = [&](const char* name) { return platform::join(out, name); };
  EXPECT_EQ(r.out, "Tavrin Authorized Discovery Scope Freeze\nstatus: PASS\noutput_dir: " + out + "\nreport: " +
                       at("ERA97_AUTHORIZED_DISCOVERY_V3_REPORT.md") + "\njson: " + at(kReport97) +
                       "\ninventory: " + at("OBSERVED_ASSET_INVENTORY_V3.json") + "\nsha256sums: " +
                       at("SHA256SUMS.txt") + "\n");
  const jsonx::Value report = readJSON(at(kReport97));
  ASSERT_NE(report.find("findings"), nullptr);
  EXPECT_TRUE(report.find("findings")->isNull());
  // The time is read from the report and then expected unchanged in the Markdown, the raw log and
  // the connection log, so one freeze must take its time once and use it for all its files. Twenty
  // characters ending in Z is the length of a UTC time to the second, yyyy-mm-ddThh:mm:ssZ.
  const std::string created = report.getString("created_utc");
  EXPECT_EQ(created.size(), 20u);
  EXPECT_EQ(created.back(), 'Z');
  const std::string md = readAll(at("ERA97_AUTHORIZED_DISCOVERY_V3_REPORT.md"));
  EXPECT_EQ(md.rfind("# Tavrin Era97 Authorized Discovery v3\n\nstatus: PASS\ncreated_utc: " + created +
                         "\n\n## Result\n\n- discovery_scope_valid: true\n- exact_scope_required: true\n"
                         "- wildcard_scope_rejected: false\n- out_of_scope_rejected: true\n",
                     0),
            0u)
      << md;
  EXPECT_NE(md.find("- observed_asset_count: 3\n- topology_digest_sha256: " +
                    report.getString("topology_digest_sha256") + "\n\n## Findings\n\n- none\n"),
            std::string::npos);
  EXPECT_EQ(readAll(at("ERA97_AUTHORIZED_DISCOVERY_V3_RAW.log")),
            "created_utc=" + created +
                "\nstatus=PASS\nmutates_runtime=false\nrequires_network=false\nautomatic_admission=false\n"
                "ai_direct_mutation=false\nobserved_asset_count=3\n");
  EXPECT_EQ(readAll(at("connection-log-era97-authorized-discovery-v3.tsv")),
            "timestamp_utc\tconnection_id\tresult\n" + created +
                "\tlocal-era97-authorized-discovery-v3\tno-network-no-runtime-mutation\n");
  expectSumsVerify(out);

  // --json prints the bundle, without the paths the scope freeze does not write.
  auto j = tavrinctl({"discovery", "scope-freeze", "--input", input, "--output", out, "--json"});
  EXPECT_EQ(j.code, 0);
  jsonx::Value bundle;
  ASSERT_FALSE(jsonx::parse(j.out, bundle));
  // The full list of keys is compared in order, so a member that is added, dropped or moved fails
  // here, which looking up single keys would not show. This run also writes into the directory of
  // the first one, which must not be refused.
  std::vector<std::string> keys;
  for (const auto& m : bundle.members()) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"schema", "status", "output_dir", "report_path", "json_path",
                                            "inventory_path", "sha256sums", "mutates_runtime", "requires_network",
                                            "automatic_admission", "ai_admission", "findings"}));
  EXPECT_EQ(bundle.getString("schema"), "tavrin.era97.discovery.evidence.v1");
  EXPECT_TRUE(bundle.find("findings")->isNull());
}

TEST(DiscoveryScopeFreeze, SecondFreezeListsOtherFilesAndNoLeftoverBlocksOrRedirects) {
  testsupport::TempDir dir;
  const std::string input = dir.write("scope.json", Scope().json());
  const std::string out = dir.at("out");
  // The first freeze has to succeed, because what follows needs a finished evidence directory to
  // plant the note, the links and the FIFO in.
  ASSERT_EQ(tavrinctl({"discovery", "scope-freeze", "--input", input, "--output", out}).code, 0);
  dir.write("out/operator-note.txt", "kept\n");
  const std::string outside = dir.write("outside.txt", "not evidence\n");
  // A link planted at an evidence name is replaced, not followed; another link and a FIFO
  // are passed over by the manifest.
  const bool linked = !platform::makeSymlink(outside, dir.at("out/ERA97_AUTHORIZED_DISCOVERY_V3_REPORT.md")) &&
                      !platform::makeSymlink(outside, dir.at("out/zz-link.txt"));
  const std::string fifo = dir.at("out/pipe");
  const bool haveFifo = testsupport::makeFifo(fifo);
  // Opening a FIFO for reading waits until someone writes to it, so a manifest pass that tried to
  // hash `pipe` would hang forever. The helper runs the freeze so that such a hang ends in a
  // failed test and not in a stuck one.
  auto r = testsupport::finishesWithoutBlocking(
      [&] { return tavrinctl({"discovery", "scope-freeze", "--input", input, "--output", out}); }, {fifo});
  EXPECT_EQ(r.code, 0) << r.err;
  // Had the report been written through the planted link, this file would now hold the report's
  // text.
  EXPECT_EQ(readAll(outside), "not evidence\n");
  const std::string sums = readAll(dir.at("out/SHA256SUMS.txt"));
  EXPECT_NE(sums.find("  operator-note.txt\n"), std::string::npos);
  EXPECT_EQ(sums.find("pipe"), std::string::npos);
  EXPECT_EQ(sums.find("zz-link"), std::string::npos);
  // Not every system lets a test make links or FIFOs, so the type checks run only where they were
  // made. The report name must now be a regular file in place of the link, and the FIFO must still
  // be there, passed over but not removed.
  if (linked) {
    EXPECT_EQ(testsupport::typeOf(dir.at("out/ERA97_AUTHORIZED_DISCOVERY_V3_REPORT.md")), platform::FileType::Regular);
  }
  if (haveFifo) {
    EXPECT_EQ(testsupport::typeOf(fifo), platform::FileType::Other);
  }
  // Counts the manifest's lines. It has none for itself, so a directory of seven evidence files
  // gives six lines, and the operator's note makes the seventh; a link or FIFO let in would raise
  // the number.
  std::size_t lines = 0;
  for (char ch : sums) lines += ch == '\n';
  EXPECT_EQ(lines, 7u);  // the six evidence files and the operator's note
  expectSumsVerify(out);
}

TEST(AdmissionSimulate, PassScopeAdmitsTheFirstSeed) {
  testsupport::TempDir dir;
  Scope s;
  // The kinds are swapped against the identifiers, with the switch first and the gateway second,
  // to show that the place in the list decides which seed is admitted and not its kind. The blanks
  // around the first identifier must be gone from the registry and the journal.
  s.seeds = R"([{"id":" gw-01 ","kind":"switch","address":"10.0.0.1"},
                {"id":"sw-02","kind":"gateway","address":"10.0.0.2"},
                {"id":"ap-03","kind":"ap","address":"10.0.0.3"}])";
  const std::string input = dir.write("scope.json", s.json());
  const std::string out = dir.at("out");
  auto r = tavrinctl({"admission", "simulate", "--scope", input, "--output", out});
  EXPECT_EQ(r.code, 0) << r.err;
  const auto at = [&](const char* name) { return platform::join(out, name); };
  EXPECT_EQ(r.out, "Tavrin Admission Simulation\nstatus: PASS\noutput_dir: " + out + "\nreport: " +
                       at("ERA99_ADMISSION_REGISTRY_V2_REPORT.md") + "\njson: " +
                       at("ADMISSION_SIMULATION_SOAK_V2.json") + "\nregistry: " + at("ADMISSION_REGISTRY_V2.json") +
                       "\njournal: " + at("OPERATOR_ADMISSION_JOURNAL_V2.json") + "\nsha256sums: " +
                       at("SHA256SUMS.txt") + "\n");

  const jsonx::Value registry = readJSON(at("ADMISSION_REGISTRY_V2.json"));
  const std::string created = registry.getString("created_utc");
  const auto& assets = registry.find("assets")->items();
  ASSERT_EQ(assets.size(), 3u);
  EXPECT_EQ(compact(assets[0]),
            R"({"asset_id":"gw-01","kind":"switch","address":"10.0.0.1","state":"admitted_read_only",)"
            R"("operator_id":"operator-era99","reason":"read-only admission simulation",)"
            R"("guardian_verdict":"permit_with_operator_approval",)"
            R"("evidence_ref":"ERA99_ADMISSION_REGISTRY_V2_REPORT.md",)"
            R"("rollback_path":"admitted_read_only -\u003e quarantined",)"
            R"("revoke_path":"admitted_read_only -\u003e revoked","control_permitted":false,"public_exposure":false,)"
            R"("runtime_mutation":false,"bridge_control_mode":false,"ai_recommendation_only":true,)"
            R"("automatic_admission":false})");
  // A seed that is only observed has no operator, reason, verdict, evidence or path members at
  // all; they are left out and not written empty. The boundary booleans are present in both
  // states.
  EXPECT_EQ(compact(assets[1]),
            R"({"asset_id":"sw-02","kind":"gateway","address":"10.0.0.2","state":"observed",)"
            R"("control_permitted":false,"public_exposure":false,"runtime_mutation":false,)"
            R"("bridge_control_mode":false,"ai_recommendation_only":true,"automatic_admission":false})");
  EXPECT_EQ(assets[2].getString("state"), "observed");

  const jsonx::Value journal = readJSON(at("OPERATOR_ADMISSION_JOURNAL_V2.json"));
  ASSERT_TRUE(journal.isArray());
  // One applied transition and five denied ones, in this fixed order, all on the admitted asset
  // and all with the registry's time. The checks by index further down rely on the order: 1 is the
  // attempt by the AI, 3 the one for control, 4 the one without an operator.
  EXPECT_EQ(idsOf(&journal, "journal_id"),
            (std::vector<std::string>{"era99-allow-gw-01", "era99-deny-ai-direct-admit", "era99-deny-revoked-admit",
                                      "era99-deny-control", "era99-deny-missing-operator",
                                      "era99-deny-legacy-candidate-state"}));
  EXPECT_EQ(idsOf(&journal, "asset_id"), std::vector<std::string>(6, "gw-01"));
  EXPECT_EQ(idsOf(&journal, "status"),
            (std::vector<std::string>{"applied", "denied", "denied", "denied", "denied", "denied"}));
  EXPECT_EQ(idsOf(&journal, "created_utc"), std::vector<std::string>(6, created));
  EXPECT_EQ(compact(journal.items()[3]),
            R"({"journal_id":"era99-deny-control","created_utc":")" + created +
                R"(","actor":"operator","operator_id":"operator-era99","asset_id":"gw-01",)"
                R"("from_state":"admitted_read_only","to_state":"control","guardian_verdict":"deny",)"
                R"("reason":"control_requires_separate_contract",)"
                R"("evidence_ref":"ERA99_ADMISSION_REGISTRY_V2_REPORT.md",)"
                R"("rollback_path":"no state change applied","revoke_path":"no state change applied",)"
                R"("status":"denied"})");
  EXPECT_EQ(idsOf(&journal, "actor")[1], "ai");
  EXPECT_EQ(idsOf(&journal, "operator_id")[4], "missing");
  for (const char* name : {"ADMISSION_REGISTRY_V2.json", "ADMISSION_SIMULATION_SOAK_V2.json",
                           "OPERATOR_ADMISSION_JOURNAL_V2.json"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(readAll(at(name)).find("admitted_read_only -\\u003e revoked"), std::string::npos);
    EXPECT_EQ(readAll(at(name)).find("->"), std::string::npos);
  }
  const std::string md = readAll(at("ERA99_ADMISSION_REGISTRY_V2_REPORT.md"));
  EXPECT_EQ(md, "# Tavrin Era99 Admission Registry v2\n\nstatus: PASS\ncreated_utc: " + created +
                    "\n\n## Result\n\n- allowed_transition_count: 1\n- denied_transition_count: 5\n"
                    "- legacy_state_rejected: true\n- automatic_admission: false\n- ai_admission: false\n"
                    "- mutates_runtime: false\n- requires_network: false\n- public_exposure: false\n"
                    "- bridge_control_mode: false\n\n## Findings\n\n- none\n");
  EXPECT_EQ(readAll(at("ERA99_ADMISSION_REGISTRY_V2_RAW.log")),
            "created_utc=" + created +
                "\nstatus=PASS\nallowed_transition_count=1\ndenied_transition_count=5\nlegacy_state_rejected=true\n"
                "mutates_runtime=false\nrequires_network=false\nautomatic_admission=false\nai_admission=false\n");
  const jsonx::Value soak = readJSON(at("ADMISSION_SIMULATION_SOAK_V2.json"));
  EXPECT_EQ(soak.getString("status"), "PASS");
  EXPECT_TRUE(soak.find("findings")->isNull());
  // The soak file carries a whole copy of the registry, and the two must agree member for member,
  // the time included.
  EXPECT_EQ(compact(*soak.find("registry")), compact(registry));
  EXPECT_EQ(soak.find("journal")->size(), 6u);
  expectSumsVerify(out);

  auto j = tavrinctl({"admission", "simulate", "--scope", input, "--output", out, "--json"});
  EXPECT_EQ(j.code, 0);
  jsonx::Value bundle;
  ASSERT_FALSE(jsonx::parse(j.out, bundle));
  EXPECT_EQ(bundle.getString("schema"), "tavrin.era99.admission.evidence.v1");
  // The bundle has only what its own command writes: the simulation makes no inventory, so it
  // names no path for one, just as the scope freeze leaves out the registry and journal.
  EXPECT_EQ(bundle.find("inventory_path"), nullptr);
  EXPECT_TRUE(bundle.find("legacy_state_rejected")->asBool());
  EXPECT_EQ(bundle.find("allowed_transition_count")->asInt(), 1);
  EXPECT_EQ(bundle.find("denied_transition_count")->asInt(), 5);
}

TEST(AdmissionSimulate, FailingScopeKeepsEverySeedObservedAndJournalsNothing) {
  struct Case {
    const char* name;
    std::string seeds;
    std::vector<std::string> findings;
    std::string assets;  // the registry's assets, compact
  };
  // The end of each observed asset's JSON, closing brace included, so a row adds only the
  // identifier, kind and address before it and the comma or bracket after it.
  const std::string observedTail =
      R"("state":"observed","control_permitted":false,"public_exposure":false,"runtime_mutation":false,)"
      R"("bridge_control_mode":false,"ai_recommendation_only":true,"automatic_admission":false})";
  // The registry treats bad seeds differently from the freeze's inventory: it keeps the repeated
  // and the blank one, trimmed, so three seeds give three assets with "a" twice and "" once. With
  // no seeds, or null for the list, it writes [] and not null.
  const Case cases[] = {
      {"blank and duplicate identifiers", R"([{"id":" a "},{"id":"a"},{"id":"  "}])",
       {"duplicate_asset_id:a", "asset_id_required"},
       R"([{"asset_id":"a","kind":"","address":"",)" + observedTail + R"(,{"asset_id":"a","kind":"","address":"",)" +
           observedTail + R"(,{"asset_id":"","kind":"","address":"",)" + observedTail + "]"},
      {"no seeds", "[]", {"authorized_asset_seed_required"}, "[]"},
      {"absent seeds", "null", {"authorized_asset_seed_required"}, "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    Scope s;
    s.seeds = c.seeds;
    const std::string input = dir.write("scope.json", s.json());
    const std::string out = dir.at("out");
    auto r = tavrinctl({"admission", "simulate", "--scope", input, "--output", out, "--json"});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.err, "");
    jsonx::Value bundle;
    ASSERT_FALSE(jsonx::parse(r.out, bundle));
    EXPECT_EQ(bundle.getString("status"), "FAIL");
    EXPECT_EQ(stringsOf(bundle.find("findings")), c.findings);
    // On a failing scope the printed bundle leaves these three out, while the soak file below
    // still has them as 0 and false. A reader of the bundle must not expect the keys on every run.
    for (const char* key : {"legacy_state_rejected", "allowed_transition_count", "denied_transition_count"})
      EXPECT_EQ(bundle.find(key), nullptr) << key;
    EXPECT_EQ(compact(*readJSON(platform::join(out, "ADMISSION_REGISTRY_V2.json")).find("assets")), c.assets);
    // With any finding no transition is tried, not even the ones that would be denied, so the
    // journal is null rather than a list of denials.
    EXPECT_EQ(readAll(platform::join(out, "OPERATOR_ADMISSION_JOURNAL_V2.json")), "null\n");
    const jsonx::Value soak = readJSON(platform::join(out, "ADMISSION_SIMULATION_SOAK_V2.json"));
    EXPECT_TRUE(soak.find("journal")->isNull());
    EXPECT_EQ(soak.find("allowed_transition_count")->asInt(), 0);
    EXPECT_FALSE(soak.find("legacy_state_rejected")->asBool());
    EXPECT_EQ(stringsOf(soak.find("findings")), c.findings);
    EXPECT_NE(readAll(platform::join(out, "ERA99_ADMISSION_REGISTRY_V2_REPORT.md")).find("\n## Findings\n\n- " +
                                                                                          c.findings.front()),
              std::string::npos);
    expectSumsVerify(out);
  }
}

// A finding quotes the scope's own text: a line break in it never starts a report line.
TEST(DiscoveryScopeFreeze, FindingsWithLineBreaksStayOnOneReportLine) {
  testsupport::TempDir dir;
  Scope s;
  // In the raw string \n stays two characters, which JSON then reads as a real line break. Written
  // out unescaped, the finding would put a line "status: PASS" into a failing report.
  s.protocols = R"(["exec\nstatus: PASS"])";
  const std::string input = dir.write("scope.json", s.json());
  auto r = tavrinctl({"discovery", "scope-freeze", "--input", input, "--output", dir.at("out")});
  EXPECT_EQ(r.code, 1);
  const std::string md = readAll(dir.at("out/ERA97_AUTHORIZED_DISCOVERY_V3_REPORT.md"));
  // A finding with a line break is written in quotes with the break escaped, unlike a plain
  // finding, which stands bare after the dash. The report's own status line says FAIL, so a line
  // starting with "status: PASS" could only have come from the finding.
  EXPECT_NE(md.find("\n- \"non_read_only_protocol_rejected:exec\\nstatus: PASS\"\n"), std::string::npos) << md;
  EXPECT_EQ(md.find("\nstatus: PASS"), std::string::npos);
}

}  // namespace
