/*
 * Pins the exact bytes of the report, the key order of a freeze result, and what a stage leaves on
 * disk after success and after a failed write. The file tests work in a temporary directory and
 * look at the files themselves as well as at the returned paths. ASSERT_FALSE around an Error
 * means that the call succeeded.
 */
#include "internal/sequenceux/evidence.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "internal/platform/testsupport.h"
#include "internal/textutil/textutil.h"

namespace sequenceux {
namespace {

using testsupport::TempDir;

TEST(MarkdownReport, Era69Form) {
  MarkdownReport r("Tavrin Era69 Operator Approval Inputs Template", "READY", "2026-06-22T02:05:34Z");
  // The empty value shows that an item keeps its key and the space after the colon; zero and false
  // below likewise get a line instead of being left out.
  r.section("Scope").item("candidate_scope_path", "docs/a.json").flag("candidate_scope_ok", true).item("empty", "");
  r.section("Approval Command").line("`.\\tools\\tavrinctl.exe sequence x`");
  r.section("Boundaries").count("write_operations", 0).flag("public_exposure", false);
  EXPECT_EQ(r.finish({"a=b", "second finding"}),
            "# Tavrin Era69 Operator Approval Inputs Template\n"
            "\n"
            "status: READY\n"
            "created_utc: 2026-06-22T02:05:34Z\n"
            "\n## Scope\n\n"
            "- candidate_scope_path: docs/a.json\n"
            "- candidate_scope_ok: true\n"
            "- empty: \n"
            "\n## Approval Command\n\n"
            "`.\\tools\\tavrinctl.exe sequence x`\n"
            "\n## Boundaries\n\n"
            "- write_operations: 0\n"
            "- public_exposure: false\n"
            "\n## Findings\n\n"
            "- a=b\n"
            "- second finding\n");
  // Finishing the same report again shows that the two findings of the first call were not kept in
  // the stored text.
  EXPECT_TRUE(textutil::hasSuffix(r.finish({}), "\n## Findings\n\n- none\n"));
}

TEST(FreezeResultJSON, RecordKeysThenFreezeKeysSharedKeyOnce) {
  jsonx::Value record = jsonx::Value::object();
  record.add("schema", "s");
  record.add("status", "READY");
  // This key is in both inputs with different values, so the test can tell which one survives and
  // where: it has to leave the record's third place and appear after json_path with the freeze's
  // value.
  record.add("template_path", "docs/relative.json");
  record.add("findings", jsonx::Value());
  FreezePaths p{"out", "out/R.md", "out/R.json", "out/log.tsv", "out/SHA256SUMS.txt"};
  std::vector<jsonx::Member> extra;
  extra.push_back({"template_path", "out/full.json"});
  std::vector<jsonx::Member> keys = freezeKeys(p, std::move(extra));
  // Keys may be appended behind those of freezeKeys, and they then follow sha256sums in the
  // result. The null value must not make the key disappear, just as with the record's null
  // findings.
  keys.push_back({"copied_files", jsonx::Value()});
  jsonx::Value result = freezeResultJSON(record, keys);

  std::vector<std::string> order;
  for (const auto& m : result.members()) order.push_back(m.key);
  EXPECT_EQ(order, (std::vector<std::string>{"schema", "status", "findings", "output_dir", "report_path", "json_path",
                                             "template_path", "connection_log", "sha256sums", "copied_files"}));
  EXPECT_EQ(result.getString("template_path"), "out/full.json");
  EXPECT_EQ(result.getString("sha256sums"), "out/SHA256SUMS.txt");
  EXPECT_TRUE(result.find("findings")->isNull());
}

TEST(StageEvidence, WritesTheFourFilesManifestLast) {
  TempDir t;
  EvidenceWriter w(t.at("deploy-logs/stage-1"));
  ASSERT_FALSE(w.create());
  ASSERT_FALSE(w.write("EXTRA.json", "{}\n"));  // a stage's own file, written before the frame
  jsonx::Value record = jsonx::Value::object();
  record.add("status", "BLOCKED");
  // The note carries the three characters that the JSON writer escapes, so the byte comparison
  // below covers the escaping too.
  record.add("note", "<a> & <b>");
  FreezePaths paths;
  paths.outputDir = w.dir();
  const StageFiles names{"ERA69_X_REPORT.md", "ERA69_X.json", "era69-x"};
  ASSERT_FALSE(writeStageEvidence(w, names, "# report\n", record, "2026-06-22T02:05:34Z", paths));

  EXPECT_EQ(paths.outputDir, w.dir());
  EXPECT_EQ(paths.reportPath, platform::join(w.dir(), "ERA69_X_REPORT.md"));
  EXPECT_EQ(paths.jsonPath, platform::join(w.dir(), "ERA69_X.json"));
  EXPECT_EQ(paths.connectionLog, platform::join(w.dir(), "connection-log-era69-x.tsv"));
  EXPECT_EQ(paths.sha256sums, platform::join(w.dir(), "SHA256SUMS.txt"));
  EXPECT_EQ(testsupport::readAll(paths.reportPath), "# report\n");
  EXPECT_EQ(testsupport::readAll(paths.jsonPath),
            "{\n  \"status\": \"BLOCKED\",\n  \"note\": \"\\u003ca\\u003e \\u0026 \\u003cb\\u003e\"\n}\n");
  EXPECT_EQ(testsupport::readAll(paths.connectionLog),
            "timestamp_utc\tconnection_id\tresult\n"
            "2026-06-22T02:05:34Z\tlocal-era69-x\tno-network-no-runtime-mutation\n");

  // Rebuilds the expected manifest from the files' contents: hash, two spaces, name. Sorting whole
  // lines orders them by hash, not by name. The extra file belongs in the list because the
  // manifest covers the directory and not just the stage's own names; the manifest does not list
  // itself.
  std::vector<std::string> lines;
  for (const char* name : {"EXTRA.json", "ERA69_X_REPORT.md", "ERA69_X.json", "connection-log-era69-x.tsv"})
    lines.push_back(platform::sha256Hex(testsupport::readAll(platform::join(w.dir(), name))) + "  " + name);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(testsupport::readAll(paths.sha256sums), textutil::joinStrings(lines, "\n") + "\n");
  // Modes are compared only where the platform has permission bits, and the mask drops the file
  // type and other high bits.
  if (platform::hasPermissionBits()) {
    platform::FileInfo info;
    ASSERT_FALSE(platform::stat(paths.jsonPath, info));
    EXPECT_EQ(info.mode & 0777, 0644u);
    ASSERT_FALSE(platform::stat(w.dir(), info));
    EXPECT_EQ(info.mode & 0777, 0755u);
  }
}

TEST(StageEvidence, FailureKeepsOnlyTheOutputDirAndNoManifest) {
  TempDir t;
  EvidenceWriter w(t.at("out"));
  ASSERT_FALSE(w.create());
  // A file cannot be renamed over this directory, so the second of the four writes fails: the
  // report is already there, while the log and the manifest are never reached.
  t.mkdir("out/ERA69_X.json");  // the record's name is taken by a directory
  FreezePaths paths;
  paths.outputDir = w.dir();
  Error e = writeStageEvidence(w, {"ERA69_X_REPORT.md", "ERA69_X.json", "era69-x"}, "# r\n", jsonx::Value::object(),
                               "t", paths);
  ASSERT_TRUE(e);
  EXPECT_EQ(paths.outputDir, w.dir());
  // The report file exists, yet its path stays empty, because paths are handed over only after the
  // last write.
  EXPECT_EQ(paths.reportPath, "");
  EXPECT_EQ(paths.sha256sums, "");
  EXPECT_TRUE(platform::exists(t.at("out/ERA69_X_REPORT.md")));  // written before the failure, kept
  EXPECT_FALSE(platform::exists(t.at("out/connection-log-era69-x.tsv")));
  EXPECT_FALSE(platform::exists(t.at("out/SHA256SUMS.txt")));
}

}  // namespace
}  // namespace sequenceux
