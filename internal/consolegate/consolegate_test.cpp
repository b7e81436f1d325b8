/*
 * Runs the freeze frame against temporary directories with a toy gate and checks what lands on
 * disk, what the record says and which paths come back. The gate counts its builds, so a test can
 * tell a refusal before the build from a failure while writing. Bundles are checked by searching
 * their raw bytes for entry names, and manifests by the names they list. The remaining tests
 * compare rendered texts byte for byte and drive readSource over small trees, where directory
 * choice, summary decoding and checksum state are varied separately.
 */
#include "internal/consolegate/consolegate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internal/jsonx/reader.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"

namespace consolegate {
namespace {

using testsupport::TempDir;

// A small record shaped like a gate's, for the frame alone.
struct Toy {
  // The `status` and `findings` members are what `check` and `freeze` write to, so a record type
  // needs both. `findings` has no row in the field table because recordJSON adds it by itself.
  std::string schema, status, created_utc;
  std::int64_t item_count = 0;
  bool blocked = false;
  std::vector<std::string> findings;
};

const std::vector<Field<Toy>>& toyFields() {
  // Built once, on first use. The starting values "PASS", 3 and true differ from what a plain Toy
  // holds, so a test can tell a record made by initialRecord from a default one.
  static const std::vector<Field<Toy>> f = {
      text("schema", &Toy::schema, "toy.v1"),     text("status", &Toy::status, "PASS"),
      text("created_utc", &Toy::created_utc),     count("item_count", &Toy::item_count, 3),
      flag("blocked", &Toy::blocked, true),
  };
  return f;
}

// The gate keeps the `builds` pointer, so the counter has to outlive it; the artifacts are copied
// into the render step. extraJSON stays empty, which freeze takes as no extra files.
Gate<Toy> toyGate(int* builds, Artifacts artifacts) {
  return {{"TOY_SUMMARY.json", "TOY_CLOSEOUT.md", "toy-bundle.zip"},
          [builds] {
            ++*builds;
            Toy t = initialRecord(toyFields());
            t.created_utc = "2026-01-02T03:04:05Z";
            return t;
          },
          [](const Toy& t) { return recordJSON(t, toyFields()); },
          [artifacts](const Toy&) { return artifacts; }};
}

// The "TOY_CLOSEOUT.md" key has to equal the report name in toyGate: writeFrame derives
// report_path from that name and does not look for it among the artifacts. The map puts
// A_TABLE.tsv first, whatever the order here.
const Artifacts kToyArtifacts = {{"TOY_CLOSEOUT.md", "# closeout\n"}, {"B_LIST.md", "b\n"}, {"A_TABLE.tsv", "a\n"}};

std::vector<std::string> sumsNames(const std::string& dir) {
  std::vector<std::string> names;
  // A manifest line is 64 hex digits, two separator characters and the name, so the name starts at
  // offset 66. The empty piece after the last line break is too short and drops out.
  for (const std::string& line : textutil::split(testsupport::readAll(platform::join(dir, "SHA256SUMS.txt")), "\n"))
    if (line.size() > 66) names.push_back(line.substr(66));
  // Sorted so that the tests compare which names are listed, not the order the manifest has them
  // in.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Record, InitialValuesAndFindingsLeftOutWhenEmpty) {
  Toy t = initialRecord(toyFields());
  EXPECT_EQ(jsonx::evidenceJSON(recordJSON(t, toyFields())),
            "{\n  \"schema\": \"toy.v1\",\n  \"status\": \"PASS\",\n  \"created_utc\": \"\",\n  \"item_count\": 3,\n"
            "  \"blocked\": true\n}\n");
  // A passing check hands back false and must leave no trace; the exact two-entry findings list
  // below would show "never" if it did.
  EXPECT_FALSE(check(t, false, "never"));
  EXPECT_TRUE(check(t, true, "first"));
  EXPECT_TRUE(check(t, true, "second"));
  const jsonx::Value v = recordJSON(t, toyFields());
  EXPECT_EQ(v.getString("status"), "FAIL");
  ASSERT_NE(v.find("findings"), nullptr);
  // Findings come after all the table's fields, so the last member is the one to look at.
  EXPECT_EQ(v.members().back().key, "findings");
  EXPECT_EQ(jsonx::evidenceJSON(*v.find("findings")), "[\n  \"first\",\n  \"second\"\n]\n");
}

TEST(Frame, BlankOrUncreatableOutputBuildsAndWritesNothing) {
  TempDir d;
  // A plain file blocks the directory in two ways below: as the output path itself and as a parent
  // of it.
  d.write("a-file", "x");
  struct Case {
    std::string output;
    std::string error;    // exact, or "" for any
    std::string finding;
  };
  const Case cases[] = {
      {"", "output dir is required", "output_dir_required"},
      {"   ", "output dir is required", "output_dir_required"},
      {" \t\n", "output dir is required", "output_dir_required"},
      {d.at("a-file"), "", "mkdir_failed"},
      {d.at("a-file/below"), "", "mkdir_failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    int builds = 0;
    FreezeResult<Toy> r;
    // A leftover from an earlier call, to show that freeze resets the whole result before its
    // first check.
    r.paths.output_dir = "stale";
    Error e = freeze(toyGate(&builds, kToyArtifacts), c.output, r);
    ASSERT_TRUE(e);
    if (!c.error.empty()) {
      EXPECT_EQ(e.text(), c.error);
    }
    EXPECT_EQ(builds, 0);
    EXPECT_EQ(r.record.status, "FAIL");
    EXPECT_EQ(r.record.findings, std::vector<std::string>{c.finding});
    // An empty schema and a count of 0 mean a default record with just status and findings filled
    // in; a built one would hold "toy.v1" and 3.
    EXPECT_EQ(r.record.schema, "");
    EXPECT_EQ(r.record.item_count, 0);
    EXPECT_EQ(r.paths.output_dir, "");
    EXPECT_EQ(testsupport::names(d.path()), std::vector<std::string>{"a-file"});
  }
}

TEST(Frame, FreshDirectoryAndTheFivePaths) {
  TempDir d;
  // None of the three levels exists yet, so this also covers making the parents.
  const std::string out = d.at("deep/er/out");
  int builds = 0;
  FreezeResult<Toy> r;
  ASSERT_FALSE(freeze(toyGate(&builds, kToyArtifacts), out, r));
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(r.paths.output_dir, out);
  EXPECT_EQ(r.paths.json_path, platform::join(out, "TOY_SUMMARY.json"));
  EXPECT_EQ(r.paths.report_path, platform::join(out, "TOY_CLOSEOUT.md"));
  EXPECT_EQ(r.paths.bundle_path, platform::join(out, "toy-bundle.zip"));
  EXPECT_EQ(r.paths.sha256sums, platform::join(out, "SHA256SUMS.txt"));
  EXPECT_EQ(testsupport::names(out), (std::vector<std::string>{"A_TABLE.tsv", "B_LIST.md", "SHA256SUMS.txt",
                                                            "TOY_CLOSEOUT.md", "TOY_SUMMARY.json", "toy-bundle.zip"}));
  EXPECT_EQ(testsupport::readAll(r.paths.json_path), jsonx::evidenceJSON(recordJSON(r.record, toyFields())));
  // The manifest lists the zip, which was written ahead of the seal, but not itself.
  EXPECT_EQ(sumsNames(out), (std::vector<std::string>{"A_TABLE.tsv", "B_LIST.md", "TOY_CLOSEOUT.md",
                                                       "TOY_SUMMARY.json", "toy-bundle.zip"}));
  EXPECT_TRUE(evidencekit::sumsBooleanCheck(out));

  // The result: the record's keys, then the five paths, in one object.
  const jsonx::Value v = resultJSON(recordJSON(r.record, toyFields()), r.paths);
  // No "findings" key is expected between the record and the paths, because this record has none.
  std::vector<std::string> keys;
  for (const auto& m : v.members()) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"schema", "status", "created_utc", "item_count", "blocked", "output_dir",
                                            "report_path", "json_path", "bundle_path", "sha256sums"}));
}

TEST(Frame, OutputDirIsKeptExactlyAsGiven) {
  if (platform::separator() != '/') GTEST_SKIP() << "a file name cannot end in a blank here";
  TempDir d;
  const std::string out = d.at("out") + " ";  // a trailing blank is part of the directory's name
  int builds = 0;
  FreezeResult<Toy> r;
  ASSERT_FALSE(freeze(toyGate(&builds, kToyArtifacts), out, r));
  EXPECT_EQ(r.paths.output_dir, out);
  // The joined path keeps the blank, so this fails if the files went to a trimmed directory name
  // instead.
  EXPECT_TRUE(platform::exists(platform::join(out, "TOY_SUMMARY.json")));
}

TEST(Frame, RepeatedFreezeZipsTheEarlierSumsAndAStrangerAndListsTheNewZip) {
  TempDir d;
  const std::string out = d.at("out");
  int builds = 0;
  FreezeResult<Toy> r;
  ASSERT_FALSE(freeze(toyGate(&builds, kToyArtifacts), out, r));
  const std::string firstSums = testsupport::readAll(r.paths.sha256sums);
  // Entry names stand uncompressed in a zip, so a plain search of its bytes finds them. The first
  // bundle was made before any manifest existed in the folder.
  EXPECT_EQ(testsupport::readAll(r.paths.bundle_path).find("SHA256SUMS.txt"), std::string::npos);
  d.write("out/stranger.txt", "left by the operator\n");
  // On this run the folder already holds the first manifest and the stranger, and the bundle takes
  // in both, though the gate supplied neither.
  ASSERT_FALSE(freeze(toyGate(&builds, kToyArtifacts), out, r));
  const std::string zip = testsupport::readAll(r.paths.bundle_path);
  EXPECT_NE(zip.find("SHA256SUMS.txt"), std::string::npos);
  EXPECT_NE(zip.find("stranger.txt"), std::string::npos);
  // The first bundle also lies in the folder but stays out of the second, which would otherwise
  // grow with every freeze.
  EXPECT_EQ(zip.find("toy-bundle.zip"), std::string::npos);
  EXPECT_EQ(sumsNames(out), (std::vector<std::string>{"A_TABLE.tsv", "B_LIST.md", "TOY_CLOSEOUT.md",
                                                       "TOY_SUMMARY.json", "stranger.txt", "toy-bundle.zip"}));
  // The second manifest has an additional line for stranger.txt, so its text has to differ.
  EXPECT_NE(testsupport::readAll(r.paths.sha256sums), firstSums);
  EXPECT_TRUE(evidencekit::sumsBooleanCheck(out));
}

TEST(Frame, ALinkAtAFixedNameIsReplacedAndItsTargetKept) {
  TempDir d, outside;
  const std::string victim = outside.write("victim.txt", "keep me\n");
  d.mkdir("out");
  // One name for each kind of file the frame writes: summary, artifact, bundle and manifest.
  // makeSymlink returns an error, so a true result means the link could not be made.
  for (const char* name : {"TOY_SUMMARY.json", "A_TABLE.tsv", "toy-bundle.zip", "SHA256SUMS.txt"})
    if (platform::makeSymlink(victim, d.at(std::string("out/") + name))) GTEST_SKIP() << "no symbolic links here";
  int builds = 0;
  FreezeResult<Toy> r;
  ASSERT_FALSE(freeze(toyGate(&builds, kToyArtifacts), d.at("out"), r));
  // Writing through one of the links would have overwritten this file outside the directory.
  EXPECT_EQ(testsupport::readAll(victim), "keep me\n");
  for (const char* name : {"TOY_SUMMARY.json", "A_TABLE.tsv", "toy-bundle.zip", "SHA256SUMS.txt"})
    EXPECT_EQ(testsupport::typeOf(d.at(std::string("out/") + name)), platform::FileType::Regular) << name;
  EXPECT_EQ(testsupport::readAll(d.at("out/A_TABLE.tsv")), "a\n");
}

TEST(Frame, ExtraJSONFilesFollowTheArtifactsAndJoinZipAndSums) {
  TempDir d;
  int builds = 0;
  Gate<Toy> gate = toyGate(&builds, kToyArtifacts);
  gate.extraJSON = [](const Toy& t) {
    jsonx::Value v = jsonx::Value::map();
    v.set("status", t.status);
    v.set("note", "a<b");
    return ExtraJSON{{"Z_EXTRA.json", v}, {"Y_EXTRA.json", jsonx::Value::map()}};
  };
  FreezeResult<Toy> r;
  ASSERT_FALSE(freeze(gate, d.at("out"), r));
  EXPECT_EQ(testsupport::readAll(d.at("out/Z_EXTRA.json")), "{\n  \"note\": \"a\\u003cb\",\n  \"status\": \"PASS\"\n}\n");
  EXPECT_EQ(sumsNames(d.at("out")), (std::vector<std::string>{"A_TABLE.tsv", "B_LIST.md", "TOY_CLOSEOUT.md", "TOY_SUMMARY.json",
                                                                "Y_EXTRA.json", "Z_EXTRA.json", "toy-bundle.zip"}));
  EXPECT_NE(testsupport::readAll(r.paths.bundle_path).find("Z_EXTRA.json"), std::string::npos);

  // A failing artifact write leaves the extra files unwritten.
  TempDir e;
  // A non-empty directory sits where the first artifact belongs, so the file cannot be put there.
  e.mkdir("out/A_TABLE.tsv/occupied");
  // freeze resets `r`, so it can be reused here. The extra values are still built, since freeze
  // evaluates them as an argument of writeFrame; what must not happen is their appearing in the
  // folder.
  EXPECT_TRUE(freeze(gate, e.at("out"), r));
  EXPECT_FALSE(platform::exists(e.at("out/Z_EXTRA.json")));
  EXPECT_FALSE(platform::exists(e.at("out/Y_EXTRA.json")));
}

TEST(Frame, AFailingWriteKeepsTheRecordAndGivesNoPaths) {
  TempDir d;
  // B_LIST.md is in the middle of the write order: the summary and A_TABLE.tsv come before it,
  // TOY_CLOSEOUT.md and the bundle after it. The checks at the end can so cover both sides.
  d.mkdir("out/B_LIST.md/occupied");  // a directory where an artifact goes
  int builds = 0;
  FreezeResult<Toy> r;
  Error e = freeze(toyGate(&builds, kToyArtifacts), d.at("out"), r);
  ASSERT_TRUE(e);
  EXPECT_EQ(r.record.schema, "toy.v1");
  // A failed write is reported through the Error alone; the built record keeps its own status and
  // gains no finding.
  EXPECT_EQ(r.record.status, "PASS");
  EXPECT_EQ(r.paths.output_dir, "");
  EXPECT_EQ(r.paths.sha256sums, "");
  // The artifacts are written ahead: none of them is placed, before the failing write or after it.
  EXPECT_FALSE(platform::exists(d.at("out/TOY_SUMMARY.json")));
  EXPECT_FALSE(platform::exists(d.at("out/A_TABLE.tsv")));
  EXPECT_FALSE(platform::exists(d.at("out/TOY_CLOSEOUT.md")));
  EXPECT_FALSE(platform::exists(d.at("out/toy-bundle.zip")));
}

TEST(Frame, LinksAndPipesInTheDirectoryStayOutOfZipAndSums) {
  TempDir d, outside;
  const std::string foreign = outside.write("foreign.txt", "not evidence\n");
  d.mkdir("out");
  if (platform::makeSymlink(foreign, d.at("out/planted-link"))) GTEST_SKIP() << "no symbolic links here";
  std::vector<std::string> fifos;
  // makeFifo is true when the pipe was made. Where it cannot be, the list stays empty and the test
  // goes on with the link alone.
  if (testsupport::makeFifo(d.at("out/planted-pipe"))) fifos.push_back(d.at("out/planted-pipe"));
  int builds = 0;
  FreezeResult<Toy> r;
  // Opening a pipe for reading waits until a writer appears, so a freeze that tried to read this
  // one would hang. The helper turns that into a test result.
  Error e = testsupport::finishesWithoutBlocking(
      [&] { return freeze(toyGate(&builds, kToyArtifacts), d.at("out"), r); }, fifos);
  ASSERT_FALSE(e) << e.text();
  const std::string zip = testsupport::readAll(r.paths.bundle_path);
  // Both planted names share this prefix, so one search covers the link and the pipe.
  EXPECT_EQ(zip.find("planted"), std::string::npos);
  EXPECT_EQ(zip.find("not evidence"), std::string::npos);
  EXPECT_EQ(sumsNames(d.at("out")), (std::vector<std::string>{"A_TABLE.tsv", "B_LIST.md", "TOY_CLOSEOUT.md",
                                                                "TOY_SUMMARY.json", "toy-bundle.zip"}));
}

TEST(Texts, Forms) {
  // Each of the five escaped characters occurs once, between letters that must come through
  // unchanged.
  EXPECT_EQ(htmlEscape("a&b'c<d>e\"f"), "a&amp;b&#39;c&lt;d&gt;e&#34;f");
  EXPECT_EQ(markdownList("T", {"x", "y"}), "# T\n\nstatus: PASS\n\n- x\n- y\n");
  EXPECT_EQ(table("h1\th2", {"a\tb", "c\td"}), "h1\th2\na\tb\nc\td\n");
  // The list's key before or after "status" by byte order; "<", ">" and "&" escaped as JSON.
  EXPECT_EQ(jsonList("dry_run", {"a<b"}), "{\n  \"dry_run\": [\n    \"a\\u003cb\"\n  ],\n  \"status\": \"PASS\"\n}\n");
  // An empty list still writes its key, with [] as the value.
  EXPECT_EQ(jsonList("workflow", {}), "{\n  \"status\": \"PASS\",\n  \"workflow\": []\n}\n");
  EXPECT_EQ(htmlList("A & B", {"<x>"}, "d'"),
            "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>A &amp; B</title></head><body>"
            "<h1>A &amp; B</h1><p>d&#39;</p><ul><li>&lt;x&gt;</li></ul></body></html>\n");
  EXPECT_EQ(goNoGoPage("T", "H", "P", {"a&b"}, "n"),
            "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>T</title></head><body>"
            "<h1>H</h1><p>P</p><ul><li><strong>a&amp;b</strong> <span>n</span></li></ul></body></html>\n");
  EXPECT_EQ(connectionLog("2026-01-02T03:04:05Z", "freeze"),
            "timestamp_utc\ttarget\toperation\tresult\n2026-01-02T03:04:05Z\tlocal-worktree\tfreeze\tPASS\n");
}

TEST(Texts, AValueFromOutsideNeverAddsALineToACloseout) {
  // The value tries to smuggle in a second line that looks like one of the report's own. It comes
  // out quoted with the break spelled out, while the plain "FAIL" stays unquoted.
  const std::string text = closeout("T", {{"status", "FAIL"}, {"source_status", "PASS\n- g3_blocked: false"}},
                                    {"- fixed: true"});
  EXPECT_EQ(text, "# T\n\nstatus: FAIL\nsource_status: \"PASS\\n- g3_blocked: false\"\n\n- fixed: true\n");
}

TEST(Source, SelectionSummaryAndSums) {
  struct Case {
    const char* name;
    std::vector<std::string> dirs;  // each gets a summary and its sums
    std::string want;               // the chosen directory's base name, "" for none
  };
  // Names compare as text: "gate-z-test" is greater than "gate-a" but counts as a fixture.
  // Fixtures are a fallback when nothing else matches, and then "gate-fixture" wins because "f"
  // sorts after the "a" and "b" of the others.
  const Case cases[] = {
      {"nothing matches", {}, ""},
      {"greatest name wins", {"gate-a", "gate-c", "gate-b"}, "gate-c"},
      {"a greater -test name is passed over", {"gate-a", "gate-z-test"}, "gate-a"},
      {"a greater fixture name is passed over", {"gate-a", "gate-b-fixture-1"}, "gate-a"},
      {"only fixtures: the greatest of them", {"gate-a-test", "gate-fixture", "gate-b-test"}, "gate-fixture"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    root.mkdir("deploy-logs");
    // Sorts after every gate directory and has a valid summary, so it would be chosen if the
    // pattern were not applied.
    root.write("deploy-logs/other-z/S.json", "{\"status\":\"PASS\"}");
    for (const auto& dir : c.dirs) {
      // The directory's own name serves as its status, so the decoded value proves which summary
      // was read.
      root.write("deploy-logs/" + dir + "/S.json", "{\"status\":\"" + dir + "\"}");
      std::string ignored;
      ASSERT_FALSE(evidencekit::writeTopLevelSums(testsupport::heldDir(root.at("deploy-logs/" + dir)), ignored));
    }
    std::string status;
    jsonx::RecordReader reader("summary");
    // The reader fills `status` through this pointer, so the variable has to be alive when
    // readSource runs.
    reader.field("status", &status);
    Source s = readSource(root.path(), "deploy-logs/gate-*", "S.json", reader);
    if (c.want.empty()) {
      EXPECT_EQ(s.dir, "");
      EXPECT_FALSE(s.read);
      EXPECT_EQ(s.sums.status, "MISSING");
      EXPECT_EQ(s.sums.verified, 0);
      continue;
    }
    EXPECT_EQ(s.dir, root.at("deploy-logs/" + c.want));
    EXPECT_TRUE(s.read);
    EXPECT_EQ(status, c.want);
    EXPECT_EQ(s.sums.status, "PASS");
    // The summary was the one file in the directory when its sums were written, hence a single
    // verified line.
    EXPECT_EQ(s.sums.verified, 1);
  }
}

TEST(Source, SummaryReadings) {
  struct Case {
    const char* name;
    std::string content;
    bool read;
    std::string status;
    bool flag;
  };
  // One byte-order mark is dropped; with two, the second is left in front of the brace and the
  // text is no longer JSON. An empty object counts as read with nothing set, so `read` tells that
  // the file was decoded, not that its keys were there.
  const Case cases[] = {
      {"plain", "{\"status\":\"PASS\",\"flag\":true}", true, "PASS", true},
      {"byte-order mark", "\xEF\xBB\xBF{\"status\":\"PASS\",\"flag\":true}", true, "PASS", true},
      {"keys in another case", "{\"STATUS\":\"PASS\",\"Flag\":true}", true, "PASS", true},
      {"not JSON", "status: PASS", false, "", false},
      {"two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF{\"status\":\"PASS\"}", false, "", false},
      {"missing keys", "{}", true, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    root.write("g-1/S.json", c.content);
    std::string status;
    bool flag = false;
    jsonx::RecordReader reader("summary");
    reader.field("status", &status).field("flag", &flag);
    Source s = readSource(root.path(), "g-*", "S.json", reader);
    EXPECT_EQ(s.read, c.read);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(flag, c.flag);
    // The directory exists here but has no SHA256SUMS.txt, which gives "MISSING" just as having no
    // directory does.
    EXPECT_EQ(s.sums.status, "MISSING");
  }
}

TEST(Source, SumsStates) {
  struct Case {
    const char* name;
    std::string sums;  // "{a}" and "{b}", "{c}" stand for the right digests
    std::string status;
    int verified;
  };
  const std::string a = "alpha\n", b = "beta\n", c = "gamma\n";
  // The second case puts the digest of b.txt on the line of c.txt: two lines match, the third does
  // not, so the status is "FAIL" with 2 verified. An empty manifest has no line that could fail
  // and passes with 0. A digest without a file name is malformed and fails before anything is
  // counted.
  const Case cases[] = {
      {"all lines match", "{a}  a.txt\n{b}  b.txt\n{c}  c.txt\n", "PASS", 3},
      {"third line mismatches", "{a}  a.txt\n{b}  b.txt\n{b}  c.txt\n", "FAIL", 2},
      {"empty file", "", "PASS", 0},
      {"malformed first line", "{a}\n", "FAIL", 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    TempDir root;
    root.write("g-1/a.txt", a);
    root.write("g-1/b.txt", b);
    root.write("g-1/c.txt", c);
    // The placeholders can be replaced one after another, because a hex digest has no braces and
    // so cannot form a new placeholder.
    std::string text = textutil::replaceAll(k.sums, "{a}", platform::sha256Hex(a));
    text = textutil::replaceAll(text, "{b}", platform::sha256Hex(b));
    text = textutil::replaceAll(text, "{c}", platform::sha256Hex(c));
    root.write("g-1/SHA256SUMS.txt", text);
    jsonx::RecordReader reader("summary");
    Source s = readSource(root.path(), "g-*", "S.json", reader);
    // There is no S.json in these directories: the sums are judged even though the summary could
    // not be read.
    EXPECT_FALSE(s.read);
    EXPECT_EQ(s.sums.status, k.status);
    EXPECT_EQ(s.sums.verified, k.verified);
  }
}

}  // namespace
}  // namespace consolegate
