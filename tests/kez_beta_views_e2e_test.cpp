// kez's read-only views of the private beta as a black box: release inspect|verify, evidence
// list|inspect|get|verify and the beta operator console, on small trees built here.
#include <gtest/gtest.h>

#include <regex>

#include "internal/jsonx/reader.h"
#include "internal/jsonx/value.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/json_helpers.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"

namespace {

using Args = std::vector<std::string>;
using testsupport::at;
using testsupport::readAll;
using testsupport::TempDir;

// Relative to the root and written with forward slashes, because the tests compare it as text with
// data.release_dir. It is also where release and console look when no --manifest is given, so
// release() must seal its files here.
const char* const kReleaseDir = "dist/releases/kez-first-beta-full-release";
// Besides being the file the evidence verbs read, this path is expected as the last evidence_refs
// entry of the release and console answers too, even in a root where the pointer was not written.
const char* const kPointer = "workshop/beta-expansion/release-pointer.json";

// Lowercase or not, the digest text goes both into the sums files and into the expected answers,
// so the two sides agree by construction.
std::string sha(const std::string& text) { return platform::sha256Hex(text); }

// Writes the files into dir (below the root) and a SHA256SUMS.txt listing them, in the given order.
void sealed(const TempDir& root, const std::string& dir, const std::vector<std::pair<std::string, std::string>>& files) {
  // Each line is the digest, two spaces and the name, the form sha256sum reads. The order of files
  // is the order of the check, which matters to tests that expect a count of the lines passed
  // before a failure.
  std::string sums;
  for (const auto& [name, body] : files) {
    root.write(dir + "/" + name, body);
    sums += sha(body) + "  " + name + "\n";
  }
  // The sums file does not list itself, so a sealed directory's file_count is files.size(). A test
  // that rewrites a listed file afterwards, without sealing again, gets a mismatch.
  root.write(dir + "/SHA256SUMS.txt", sums);
}

// The values show what the command does with a manifest's claims. 7.9 is cut to 7, the text "12"
// gives 0 because it is not a number, "not-checked" passes through as the bundle's digest, and
// release_directory is repeated as claimed beside the release_dir really used. The approvals are
// all true so that a leak of them into boundary_flags would be caught.
const std::string kManifest =
    R"({"release_name":"kez-first-beta","release_directory":"elsewhere/claimed","bundle_path":"dist/kez.zip",)"
    R"("bundle_sha256":"not-checked","evidence_count":7.9,"doc_count":"12","public_publication_approved":true,)"
    R"("runtime_admission_approved":true,"bridge_control_mode_approved":true,"ai_direct_mutation_approved":true,)"
    R"("automatic_admission_approved":true,"customer_system_access_approved":true})";

// A verifying release: the manifest and two files, all listed.
void release(const TempDir& root, const std::string& manifest = kManifest) {
  // notes.md stands last on purpose: ChecksumFailures spoils it and expects the two lines before
  // it to have been counted.
  sealed(root, kReleaseDir, {{"RELEASE_MANIFEST.json", manifest}, {"kez.exe", "binary"}, {"notes.md", "notes"}});
}

// "verified" and "file_count" collide with keys the command writes itself, so a test can see whose
// value wins. The <, > and & in the decision exercise JSON and HTML escaping, and "nested" has its
// keys out of order to show that they come back sorted.
const std::string kSummary =
    R"({"decision":"GO <ready> & signed","final_closeout_bundle_sha256":"f00d","release_directory_sha256sums_hash":)"
    R"("beef","verified":"summary says","file_count":99,"nested":{"b":[1,2],"a":true}})";

// A pointer with a verifying GO/NO-GO directory (summary and report) and a closeout directory.
void evidence(const TempDir& root, const std::string& summary = kSummary) {
  // The closeout archive named here is not created. Its path only serves to find the directory and
  // the names of the closeout summary and report.
  root.write(kPointer, R"({"status":"FROZEN_PRIVATE_BETA","go_nogo_summary":"evidence/go-nogo/GO_NOGO_SUMMARY.json",)"
                       R"("go_nogo_report":"evidence/go-nogo/GO_NOGO_REPORT.md",)"
                       R"("closeout_bundle":"evidence/closeout/kez-beta-delivery-closeout-v1.zip"})");
  sealed(root, "evidence/go-nogo", {{"GO_NOGO_SUMMARY.json", summary}, {"GO_NOGO_REPORT.md", "# go"}});
  // Only the summary is sealed here. The closeout report does not exist, yet list still gives its
  // path and the closeout directory verifies, since the check covers just what the sums file
  // lists.
  sealed(root, "evidence/closeout",
         {{"KEZ_BETA_DELIVERY_CLOSEOUT_BUNDLE_SUMMARY.json", R"({"bundle":"closeout","decision":"closed"})"}});
}

// code stays -1 until a run fills it in, so a reply that was not filled cannot pass for exit code
// 0. out keeps the raw text for failure messages.
struct Reply {
  int code = -1;
  jsonx::Value doc;
  std::string out;
};

// kez with the words, then --root and the root, then --json; run in the root.
Reply kezAt(const std::string& root, Args args) {
  // The root comes after the caller's words, so a caller may end with an option that has no value.
  // In {"console", "freeze", "--output"} the next word is then "--root", another option, and
  // --output counts as bare.
  args.insert(args.end(), {"--root", root, "--json"});
  auto r = testsupport::runProgram(testsupport::kezBin(), args, root);
  Reply reply{r.code, {}, r.out};
  // parse gives something true on failure, hence EXPECT_FALSE. An ASSERT cannot be used in a
  // function that returns a value, so after a failed parse the caller goes on with whatever doc
  // holds.
  EXPECT_FALSE(jsonx::parse(r.out, reply.doc)) << r.out << r.err;
  return reply;
}
Reply kez(const TempDir& root, const Args& args) { return kezAt(root.path(), args); }

std::string compactAt(const jsonx::Value& doc, const std::string& path) {
  const jsonx::Value* v = at(doc, path);
  return v ? testsupport::compact(*v) : "<absent>";
}

// Holds for passing and blocked answers alike, so tests call it on both. A run given --dry-run
// must also report dry_run false, because the view is read-only anyway.
void expectReadOnlyView(const jsonx::Value& doc) {
  EXPECT_EQ(compactAt(doc, "safety_mode"), R"("read-only")");
  EXPECT_EQ(compactAt(doc, "read_only"), "true");
  EXPECT_EQ(compactAt(doc, "dry_run"), "false");
  EXPECT_EQ(compactAt(doc, "requires_approval"), "false");
  EXPECT_EQ(compactAt(doc, "can_execute"), "false");
  // kManifest claims every approval as true, and these flags must still be false: what a manifest
  // says is repeated in data and changes no boundary.
  for (const auto& m : at(doc, "boundary_flags")->members()) EXPECT_FALSE(m.value.asBool()) << m.key;
  const auto refs = testsupport::stringsOf(at(doc, "evidence_refs"));
  // Guards back() against an empty list. The ASSERT leaves only this helper, and the calling test
  // carries on.
  ASSERT_FALSE(refs.empty());
  EXPECT_EQ(refs.back(), kPointer);
}

// ---- release inspect|verify ----

TEST(KezRelease, NoManifestBlocksWithoutData) {
  // The root stays empty, so both verbs meet a missing manifest.
  TempDir root;
  for (const char* verb : {"inspect", "verify"}) {
    SCOPED_TRACE(verb);
    Reply r = kez(root, {"release", verb});
    // A blocked view still exits 0. The verdict is in status and blockers, so a caller that looks
    // at the exit code alone would miss it.
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(compactAt(r.doc, "status"), R"("BLOCKED")");
    const auto blockers = testsupport::stringsOf(at(r.doc, "blockers"));
    // An ASSERT, because blockers[0] is read next. Only the head of the blocker is compared,
    // leaving the detail after the colon free.
    ASSERT_EQ(blockers.size(), 1u);
    EXPECT_TRUE(textutil::hasPrefix(blockers[0], "release_manifest_unreadable:")) << blockers[0];
    // The data key is absent altogether. Contrast a failed checksum, where data is given with
    // verified false.
    EXPECT_EQ(at(r.doc, "data"), nullptr);
    EXPECT_EQ(compactAt(r.doc, "message"),
              R"("Release command failed closed because the frozen release manifest could not be read.")");
    expectReadOnlyView(r.doc);
  }
}

TEST(KezRelease, VerifyingRelease) {
  TempDir root;
  release(root);
  // A file the sums do not list neither fails the check nor counts: file_count below stays 3.
  root.write(std::string(kReleaseDir) + "/unlisted.txt", "not in the sums");
  // --dry-run and a mutation-shaped router classification are both undone.
  Reply r = kez(root, {"release", "verify", "--dry-run"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(compactAt(r.doc, "status"), R"("PASS")");
  EXPECT_EQ(compactAt(r.doc, "blockers"), "[]");
  EXPECT_EQ(compactAt(r.doc, "message"),
            R"("Frozen private beta release directory verified from local SHA256 manifest.")");
  expectReadOnlyView(r.doc);
  const jsonx::Value& data = *at(r.doc, "data");
  EXPECT_EQ(data.members().size(), 19u);
  // Read back from disk, so the expected digests are those of the bytes the command itself reads.
  const std::string manifestBytes = readAll(root.at(std::string(kReleaseDir) + "/RELEASE_MANIFEST.json"));
  const std::string sums = readAll(root.at(std::string(kReleaseDir) + "/SHA256SUMS.txt"));
  // The whole object is compared as text with its keys in alphabetical order. A key added to the
  // answer must be put at its sorted place here, and the count of 19 above raised with it.
  EXPECT_EQ(testsupport::compact(data),
            R"({"ai_direct_mutation_approved":true,"automatic_admission_approved":true,)"
            R"("bridge_control_mode_approved":true,"bundle_path":"dist/kez.zip","bundle_sha256":"not-checked",)"
            R"("customer_system_access_approved":true,"doc_count":0,"evidence_count":7,"file_count":3,)"
            R"("manifest_path":"dist/releases/kez-first-beta-full-release/RELEASE_MANIFEST.json",)"
            R"("manifest_sha256":")" + sha(manifestBytes) + R"(","public_publication_approved":true,)"
            R"("release_dir":"dist/releases/kez-first-beta-full-release",)"
            R"("release_directory":"elsewhere/claimed","release_name":"kez-first-beta",)"
            R"("runtime_admission_approved":true,"sha256sums_hash":")" + sha(sums) +
            R"(","sha256sums_verified":true,"verified":true})");

  // inspect runs the same check as verify and passes with it; only the message tells the two
  // apart.
  Reply inspect = kez(root, {"release", "inspect"});
  EXPECT_EQ(compactAt(inspect.doc, "status"), R"("PASS")");
  EXPECT_EQ(compactAt(inspect.doc, "message"),
            R"("Frozen private beta release directory inspected locally; no runtime or network contact was performed.")");
}

TEST(KezRelease, ManifestOption) {
  TempDir root;
  release(root);
  // Another release below dist, named with forward slashes relative to the root; its directory is the one checked.
  sealed(root, "dist/other", {{"M.json", R"({"release_name":"other","evidence_count":-2.5})"}});
  Reply other = kez(root, {"release", "verify", "--manifest", "dist/other/M.json"});
  EXPECT_EQ(compactAt(other.doc, "status"), R"("PASS")");
  EXPECT_EQ(compactAt(other.doc, "data.release_name"), R"("other")");
  // The directory checked is the one holding the named manifest, with no regard to the default
  // release that also exists in this root.
  EXPECT_EQ(compactAt(other.doc, "data.release_dir"), R"("dist/other")");
  EXPECT_EQ(compactAt(other.doc, "data.manifest_path"), R"("dist/other/M.json")");
  EXPECT_EQ(compactAt(other.doc, "data.file_count"), "1");
  // -2.5 is cut toward zero to -2, where rounding down would give -3.
  EXPECT_EQ(compactAt(other.doc, "data.evidence_count"), "-2");
  // A bare --manifest, a blank one, or one followed by another option: the default manifest.
  for (const Args& args : {Args{"release", "verify", "--manifest", "true"}, Args{"release", "verify", "--manifest", "  "},
                           Args{"release", "verify", "--manifest", "--dry-run"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    Reply r = kez(root, args);
    // Both releases exist and have different names, so the name shows which manifest was read. The
    // third case also shows that a following option is not swallowed as the path.
    EXPECT_EQ(compactAt(r.doc, "data.release_name"), R"("kez-first-beta")");
  }
  // An absolute manifest path is used as it is.
  Reply abs = kez(root, {"release", "inspect", "--manifest", root.at("dist/other/M.json")});
  EXPECT_EQ(compactAt(abs.doc, "data.release_name"), R"("other")");
}

TEST(KezRelease, ChecksumFailures) {
  // Each case starts from a verifying release and spoils one thing. The blocker is compared whole,
  // and fileCount is the number of lines that passed before the one that failed.
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> spoil;
    std::string blocker;
    int fileCount;
  };
  // A std::string rather than the char pointer, so that the lambdas can build paths with +. They
  // capture it by reference, so it must outlive the cases.
  const std::string dir = kReleaseDir;
  // With notes.md changed, the manifest and kez.exe pass first, giving 2. The other two cases fail
  // on their first line, giving 0. The malformed line is named by its number, counted from 1. The
  // line for ../x has a well-formed digest, so the name is the only ground for refusing it.
  const Case cases[] = {
      {"a changed file, after the lines before it", [&](const TempDir& r) { r.write(dir + "/notes.md", "changed"); },
       "release_sha256_verify_failed:sha256_mismatch:notes.md", 2},
      {"a malformed line", [&](const TempDir& r) { r.write(dir + "/SHA256SUMS.txt", "onlyonefield\n"); },
       "release_sha256_verify_failed:malformed_sha256_line:1", 0},
      {"a name leading out", [&](const TempDir& r) { r.write(dir + "/SHA256SUMS.txt", sha("x") + "  ../x\n"); },
       "release_sha256_verify_failed:unsafe_sha256_target:../x", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    release(root);
    c.spoil(root);
    for (const char* verb : {"inspect", "verify"}) {
      Reply r = kez(root, {"release", verb});
      EXPECT_EQ(r.code, 0);
      // A failed check blocks both release verbs. This differs from evidence, where inspect still
      // passes and only verify blocks.
      EXPECT_EQ(compactAt(r.doc, "status"), R"("BLOCKED")");
      EXPECT_EQ(testsupport::stringsOf(at(r.doc, "blockers")), std::vector<std::string>{c.blocker});
      EXPECT_EQ(compactAt(r.doc, "message"), R"("Release command failed closed because SHA256 verification failed.")");
      EXPECT_EQ(compactAt(r.doc, "data.verified"), "false");
      EXPECT_EQ(compactAt(r.doc, "data.sha256sums_verified"), "false");
      // The hash is left empty on failure although the sums file can be read, so a digest in the
      // answer goes with a check that passed.
      EXPECT_EQ(compactAt(r.doc, "data.sha256sums_hash"), R"("")");
      EXPECT_EQ(compactAt(r.doc, "data.file_count"), std::to_string(c.fileCount));
    }
  }
  // An empty manifest verifies with no lines.
  TempDir root;
  // "null" is valid JSON without any fields, so the manifest counts as readable and its values
  // fall back to empties, as release_name shows below.
  root.write(dir + "/RELEASE_MANIFEST.json", "null");
  root.write(dir + "/SHA256SUMS.txt", "");
  Reply r = kez(root, {"release", "verify"});
  EXPECT_EQ(compactAt(r.doc, "status"), R"("PASS")");
  EXPECT_EQ(compactAt(r.doc, "data.file_count"), "0");
  EXPECT_EQ(compactAt(r.doc, "data.release_name"), R"("")");
}

// ---- evidence list|inspect|get|verify ----

TEST(KezEvidence, NoPointerBlocksEveryVerb) {
  TempDir root;
  for (const char* verb : {"list", "inspect", "get", "verify"}) {
    SCOPED_TRACE(verb);
    Reply r = kez(root, {"evidence", verb});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(compactAt(r.doc, "status"), R"("BLOCKED")");
    const auto blockers = testsupport::stringsOf(at(r.doc, "blockers"));
    // One blocker for the missing pointer and no second one for the record that could not be
    // looked up.
    ASSERT_EQ(blockers.size(), 1u);
    EXPECT_TRUE(textutil::hasPrefix(blockers[0], "release_pointer_unreadable:")) << blockers[0];
    EXPECT_EQ(at(r.doc, "data"), nullptr);
    expectReadOnlyView(r.doc);
  }
}

TEST(KezEvidence, ListShowsBothRecords) {
  TempDir root;
  evidence(root);
  Reply r = kez(root, {"evidence", "list"});
  EXPECT_EQ(compactAt(r.doc, "status"), R"("PASS")");
  // frozen_input is the pointer's status. The closeout paths are built by putting the summary's
  // and the report's names in place of the archive's name. list does not ask whether the files
  // exist: the closeout report was not written.
  EXPECT_EQ(compactAt(r.doc, "data"),
            R"({"evidence":[{"dir":"evidence/go-nogo","id":"go-nogo","report_path":"evidence/go-nogo/GO_NOGO_REPORT.md",)"
            R"("summary_path":"evidence/go-nogo/GO_NOGO_SUMMARY.json","type":"private_beta_go_nogo"},)"
            R"({"dir":"evidence/closeout","id":"closeout",)"
            R"("report_path":"evidence/closeout/KEZ_BETA_DELIVERY_CLOSEOUT_BUNDLE_REPORT.md",)"
            R"("summary_path":"evidence/closeout/KEZ_BETA_DELIVERY_CLOSEOUT_BUNDLE_SUMMARY.json",)"
            R"("type":"private_beta_closeout_bundle"}],"evidence_count":2,"frozen_input":"FROZEN_PRIVATE_BETA",)"
            R"("pointer_path":"workshop/beta-expansion/release-pointer.json"})");

  // Values as written: a bundle name that is not the closeout archive is a prefix; blank
  // values still give two records (the blank summary's directory is the root's parent).
  root.write(kPointer, R"({"go_nogo_summary":"","closeout_bundle":"out/bundle"})");
  Reply odd = kez(root, {"evidence", "list"});
  EXPECT_EQ(compactAt(odd.doc, "status"), R"("PASS")");
  EXPECT_EQ(compactAt(odd.doc, "data.evidence_count"), "2");
  EXPECT_EQ(compactAt(odd.doc, "data.frozen_input"), R"("")");
  EXPECT_EQ(compactAt(odd.doc, "data.evidence.0.dir"), R"("..")");
  EXPECT_EQ(compactAt(odd.doc, "data.evidence.0.summary_path"), R"("")");
  EXPECT_EQ(compactAt(odd.doc, "data.evidence.1.dir"), R"("out")");
  // The value is joined to the summary's name with no separator, so "out/bundle" gives
  // "out/bundleKEZ_...". The record's dir is the directory of that joined path, hence "out".
  EXPECT_EQ(compactAt(odd.doc, "data.evidence.1.summary_path"), R"("out/bundleKEZ_BETA_DELIVERY_CLOSEOUT_BUNDLE_SUMMARY.json")");
  EXPECT_EQ(compactAt(odd.doc, "data.evidence.1.report_path"), R"("out/bundleKEZ_BETA_DELIVERY_CLOSEOUT_BUNDLE_REPORT.md")");
}

TEST(KezEvidence, VerifyInspectAndGet) {
  TempDir root;
  evidence(root);
  // The expected sha256sums_hash below is the digest of this file's own bytes, not of the files it
  // lists.
  const std::string sums = readAll(root.at("evidence/go-nogo/SHA256SUMS.txt"));
  // No resource word: the GO/NO-GO record. The command's keys replace the summary's own.
  Reply v = kez(root, {"evidence", "verify"});
  EXPECT_EQ(compactAt(v.doc, "status"), R"("PASS")");
  EXPECT_EQ(compactAt(v.doc, "message"), R"("Frozen beta evidence SHA256 manifest verified locally.")");
  // file_count is 2 rather than the summary's 99, and verified is true rather than its text, so
  // the command's keys win. Sorting reaches into "nested", where a comes before b, while the array
  // [1,2] keeps its order.
  EXPECT_EQ(compactAt(v.doc, "data"),
            R"({"decision":"GO \u003cready\u003e \u0026 signed","evidence_dir":"evidence/go-nogo","evidence_id":"go-nogo",)"
            R"("file_count":2,"final_closeout_bundle_sha256":"f00d","nested":{"a":true,"b":[1,2]},)"
            R"("pointer_path":"workshop/beta-expansion/release-pointer.json",)"
            R"("release_directory_sha256sums_hash":"beef","report_path":"evidence/go-nogo/GO_NOGO_REPORT.md",)"
            R"("sha256sums_hash":")" + sha(sums) + R"(","summary_path":"evidence/go-nogo/GO_NOGO_SUMMARY.json",)"
            R"("verified":true})");
  expectReadOnlyView(v.doc);

  Reply get = kez(root, {"evidence", "get", "closeout"});
  EXPECT_EQ(compactAt(get.doc, "status"), R"("PASS")");
  EXPECT_EQ(compactAt(get.doc, "message"),
            R"("Frozen beta evidence inspected locally; no runtime or network contact was performed.")");
  EXPECT_EQ(compactAt(get.doc, "data.evidence_id"), R"("closeout")");
  EXPECT_EQ(compactAt(get.doc, "data.bundle"), R"("closeout")");
  EXPECT_EQ(compactAt(get.doc, "data.verified"), "true");
  // get and inspect are held to the same data for the same record.
  EXPECT_EQ(compactAt(kez(root, {"evidence", "inspect", "closeout"}).doc, "data"), compactAt(get.doc, "data"));

  // Ids are matched exactly: "GO-NOGO" is not "go-nogo", and "final" is no other name for the
  // closeout.
  for (const char* id : {"final", "GO-NOGO"}) {
    SCOPED_TRACE(id);
    Reply r = kez(root, {"evidence", "inspect", id});
    EXPECT_EQ(compactAt(r.doc, "status"), R"("BLOCKED")");
    EXPECT_EQ(testsupport::stringsOf(at(r.doc, "blockers")),
              std::vector<std::string>{std::string("evidence_target_not_found:") + id});
    EXPECT_EQ(compactAt(r.doc, "data.requested"), "\"" + std::string(id) + "\"");
    // Unlike a missing pointer, an unknown id still brings data: the id asked for and the two
    // records that could have been named.
    EXPECT_EQ(at(r.doc, "data.available")->size(), 2u);
    EXPECT_EQ(compactAt(r.doc, "data.available.1.id"), R"("closeout")");
  }
}

// An empty SHA256SUMS.txt (or one of blank lines and comments alone) verifies with a count of 0,
// its own digest given, where `sha256sum --strict -c` refuses it: the one difference from the tool.
TEST(KezEvidence, AnEmptyManifestVerifiesWithCountZero) {
  for (const std::string manifest : {"", "\n# sealed\n\n"}) {
    SCOPED_TRACE(manifest);
    TempDir root;
    evidence(root);
    root.write("evidence/go-nogo/SHA256SUMS.txt", manifest);
    Reply v = kez(root, {"evidence", "verify", "go-nogo"});
    EXPECT_EQ(compactAt(v.doc, "status"), R"("PASS")");
    EXPECT_EQ(compactAt(v.doc, "blockers"), "[]");
    EXPECT_EQ(compactAt(v.doc, "data.verified"), "true");
    EXPECT_EQ(compactAt(v.doc, "data.file_count"), "0");
    // The hash is given because the check passed. A failed check leaves it empty, so this line
    // tells a count of 0 after success from a count of 0 after failure.
    EXPECT_EQ(compactAt(v.doc, "data.sha256sums_hash"), "\"" + sha(manifest) + "\"");
  }
}

TEST(KezEvidence, FailedCheckBlocksOnlyVerify) {
  TempDir root;
  evidence(root);
  // Changed after sealing, so the summary's line still passes and the report's line, the second,
  // does not. That is why file_count is 1 below.
  root.write("evidence/go-nogo/GO_NOGO_REPORT.md", "# changed");
  Reply v = kez(root, {"evidence", "verify", "go-nogo"});
  EXPECT_EQ(compactAt(v.doc, "status"), R"("BLOCKED")");
  EXPECT_EQ(testsupport::stringsOf(at(v.doc, "blockers")),
            std::vector<std::string>{"evidence_sha256_verify_failed:sha256_mismatch:GO_NOGO_REPORT.md"});
  EXPECT_EQ(compactAt(v.doc, "message"), R"("Evidence command failed closed because SHA256 verification failed.")");
  // No id is given, so inspect reads the same spoiled GO/NO-GO record. It shows the failure
  // through verified false and the empty hash instead of blocking.
  Reply i = kez(root, {"evidence", "inspect"});
  EXPECT_EQ(compactAt(i.doc, "status"), R"("PASS")");
  EXPECT_EQ(compactAt(i.doc, "blockers"), "[]");
  EXPECT_EQ(compactAt(i.doc, "data.verified"), "false");
  EXPECT_EQ(compactAt(i.doc, "data.sha256sums_hash"), R"("")");
  EXPECT_EQ(compactAt(i.doc, "data.file_count"), "1");

  // A summary that is not JSON only takes its keys away.
  TempDir other;
  // The broken text is sealed like any other, so its digest matches and the check passes. The
  // check is about bytes, not about what they mean.
  evidence(other, "{not json");
  Reply s = kez(other, {"evidence", "verify"});
  EXPECT_EQ(compactAt(s.doc, "status"), R"("PASS")");
  // The eight keys are the command's own: evidence_dir, evidence_id, file_count, pointer_path,
  // report_path, sha256sums_hash, summary_path and verified.
  EXPECT_EQ(at(s.doc, "data")->members().size(), 8u);
}

// The pointer is a file: a value in it that is blank, absolute or leads out of the root is
// never opened. Beside the root lies a directory whose summary and sums would verify, and the
// root's parent holds an empty SHA256SUMS.txt, which would verify as well.
TEST(KezEvidence, PointerPathsStayUnderTheRoot) {
  // This must be the exact archive name, since only then is it replaced by the summary's name.
  // "../outside/" with it leads to the closeout summary that really lies in outside, so an
  // unguarded read would find it.
  const std::string bundle = "kez-beta-delivery-closeout-v1.zip";
  struct Case {
    std::string summary, closeout;
  };
  // Declared before the cases because the absolute ones are built from its path. All the cases
  // share this folder and each pass writes the same files again, changing only the pointer.
  TempDir probe;
  // In turn blank, relative and leading out, absolute, and leading out after a step inward. In the
  // last, "sub/../../outside" comes down to "../outside", so looking at the first part of the path
  // alone would not catch it.
  const Case cases[] = {
      {"", ""},
      {"../outside/S.json", "../outside/" + bundle},
      {probe.at("outside/S.json"), probe.at("outside/" + bundle)},
      {"sub/../../outside/S.json", "evidence/../../outside/" + bundle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.summary);
    {
      const TempDir* top = &probe;
      // These files are sealed properly, so if one were opened the verb would pass and show
      // "stolen". A refusal therefore cannot be owed to a missing or failing file.
      sealed(*top, "outside",
             {{"S.json", R"({"decision":"GO","stolen":"secret"})"},
              {"KEZ_BETA_DELIVERY_CLOSEOUT_BUNDLE_SUMMARY.json", R"({"stolen":"secret"})"}});
      top->write("SHA256SUMS.txt", "");
      top->mkdir("root");
      // Built as a value instead of pasted into a string, so that the writer escapes whatever
      // characters the temporary folder's path holds.
      jsonx::Value pointer = jsonx::Value::object();
      pointer.add("go_nogo_summary", c.summary);
      pointer.add("closeout_bundle", c.closeout);
      top->write("root/" + std::string(kPointer), testsupport::compact(pointer));
      const std::string root = top->at("root");

      Reply v = kezAt(root, {"evidence", "verify"});
      EXPECT_EQ(compactAt(v.doc, "status"), R"("BLOCKED")");
      // The blocker repeats the pointer's value as it was written, not cleaned. In the blank case
      // it simply ends at the colon.
      EXPECT_EQ(testsupport::stringsOf(at(v.doc, "blockers")),
                std::vector<std::string>{"evidence_sha256_verify_failed:unsafe_evidence_path:" + c.summary});
      // Neither key may appear. A summary that was read would have given its keys to data even
      // where the sums were refused.
      EXPECT_EQ(at(v.doc, "data.stolen"), nullptr);
      EXPECT_EQ(at(v.doc, "data.decision"), nullptr);
      EXPECT_EQ(compactAt(v.doc, "data.verified"), "false");
      EXPECT_EQ(compactAt(v.doc, "data.sha256sums_hash"), R"("")");
      EXPECT_EQ(compactAt(v.doc, "data.file_count"), "0");
      Reply g = kezAt(root, {"evidence", "get", "closeout"});
      // As with a failed checksum, an unsafe path blocks only verify. get passes, but with
      // verified false and nothing taken from the outside summary.
      EXPECT_EQ(compactAt(g.doc, "status"), R"("PASS")");
      EXPECT_EQ(compactAt(g.doc, "data.verified"), "false");
      EXPECT_EQ(at(g.doc, "data.stolen"), nullptr);
      Reply gv = kezAt(root, {"evidence", "verify", "closeout"});
      // The value named is the closeout_bundle of the pointer, not the summary path worked out
      // from it.
      EXPECT_EQ(testsupport::stringsOf(at(gv.doc, "blockers")),
                std::vector<std::string>{"evidence_sha256_verify_failed:unsafe_evidence_path:" + c.closeout});
      // list still shows the records as the pointer names them.
      Reply l = kezAt(root, {"evidence", "list"});
      EXPECT_EQ(compactAt(l.doc, "status"), R"("PASS")");
      EXPECT_EQ(at(l.doc, "data.evidence.0.summary_path")->asString(), c.summary);
    }
  }
}

TEST(KezEvidence, PointerThroughALinkIsRefused) {
  // The link is made with ln, so without a host shell there is nothing to test.
  if (!testsupport::haveHostShell()) GTEST_SKIP() << "links need the host shell";
  TempDir top;
  sealed(top, "outside", {{"S.json", R"({"stolen":"secret"})"}});
  top.mkdir("root/evidence");
  // An ASSERT, since without the link the path would merely be missing and the refusal would prove
  // nothing about links.
  ASSERT_EQ(testsupport::runShell("ln -s " + testsupport::shellQuoted(top.at("outside")) + " " +
                                  testsupport::shellQuoted(top.at("root/evidence/go")))
                .code,
            0);
  // As text this path is harmless, being relative and without "..". Only following the link named
  // go shows that it leaves the root.
  top.write("root/" + std::string(kPointer), R"({"go_nogo_summary":"evidence/go/S.json"})");
  // Run without a working folder being given, so the root is known from --root alone.
  auto r = testsupport::runProgram(testsupport::kezBin(), {"evidence", "verify", "--root", top.at("root"), "--json"});
  jsonx::Value doc;
  ASSERT_FALSE(jsonx::parse(r.out, doc)) << r.out;
  EXPECT_EQ(testsupport::stringsOf(at(doc, "blockers")),
            std::vector<std::string>{"evidence_sha256_verify_failed:unsafe_evidence_path:evidence/go/S.json"});
  EXPECT_EQ(at(doc, "data.stolen"), nullptr);
}

// ---- the beta operator console ----

std::string metricOf(const std::string& label, const std::string& value) {
  // The label and value are put in as they are, so a value holding <, > or & must be passed
  // already escaped to match the page.
  return "<div class=\"metric\"><span>" + label + "</span><b>" + value + "</b></div>";
}

// A root the console passes on: a verifying release and GO/NO-GO directory; no bridge
// contract, so the five built-in bridges stand in.
void consoleRoot(const TempDir& root) {
  release(root);
  evidence(root);
}

// Where freeze writes when --output is bare or left out. The answers give it relative to the root,
// so it is compared as text and needs root.at() before a file is opened.
const char* const kLiveSnapshot = "workshop/beta-expansion/operator-console/live-snapshot";

TEST(KezConsole, SnapshotOnAVerifyingRoot) {
  TempDir root;
  consoleRoot(root);
  Reply r = kez(root, {"console", "snapshot"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(compactAt(r.doc, "status"), R"("PASS")");
  EXPECT_EQ(compactAt(r.doc, "blockers"), "[]");
  EXPECT_EQ(compactAt(r.doc, "message"),
            R"("Beta operator console snapshot generated from verified local kez outputs; no network or runtime contact was performed.")");
  expectReadOnlyView(r.doc);
  const jsonx::Value& data = *at(r.doc, "data");
  // The same 42 returns in the freeze tests: 42 and 9 more after a successful freeze, 42 in the
  // JSON record, and 42 when the freeze fails. A new snapshot key changes all four.
  EXPECT_EQ(data.members().size(), 42u);
  EXPECT_EQ(compactAt(data, "console_state"), R"("BETA_OPERATOR_CONSOLE_READY")");
  EXPECT_EQ(compactAt(data, "command_card_count"), "5");
  // Compared through asString and not as JSON text, so the path needs no escaping here.
  EXPECT_EQ(at(data, "source_root")->asString(), root.path());
  const std::string releaseSums = readAll(root.at(std::string(kReleaseDir) + "/SHA256SUMS.txt"));
  const std::string goSums = readAll(root.at("evidence/go-nogo/SHA256SUMS.txt"));
  // This digest is computed from the release's sums file. release_directory_sha256sums below is a
  // different thing, the "beef" that the GO/NO-GO summary claims, passed on without being
  // compared.
  EXPECT_EQ(compactAt(data, "release_sha256sums_hash"), "\"" + sha(releaseSums) + "\"");
  EXPECT_EQ(compactAt(data, "go_nogo_evidence_sha256sums"), "\"" + sha(goSums) + "\"");
  EXPECT_EQ(compactAt(data, "go_nogo_decision"), R"("GO \u003cready\u003e \u0026 signed")");
  EXPECT_EQ(compactAt(data, "final_closeout_bundle_sha256"), R"("f00d")");
  EXPECT_EQ(compactAt(data, "release_directory_sha256sums"), R"("beef")");
  EXPECT_EQ(compactAt(data, "release_report_path"), R"("evidence/go-nogo/GO_NOGO_REPORT.md")");
  EXPECT_EQ(compactAt(data, "release_dir"), R"("dist/releases/kez-first-beta-full-release")");
  // The two records of the pointer, not the evidence_count of 7 that the release manifest gives.
  EXPECT_EQ(compactAt(data, "evidence_count"), "2");
  EXPECT_EQ(compactAt(data, "bridge_count"), "5");
  EXPECT_EQ(compactAt(data, "release_verified"), "true");
  EXPECT_EQ(compactAt(data, "go_nogo_evidence_verified"), "true");
  EXPECT_EQ(compactAt(data, "status_result"), R"("PASS")");
  EXPECT_EQ(compactAt(data, "local_static_only"), "true");
  EXPECT_EQ(compactAt(data, "runtime_mutation"), "false");
  EXPECT_EQ(compactAt(data, "execute_controls_enabled"), "false");

  // Paired by index with words, and both follow the order in which the cards must stand. The id is
  // also what begins a blocker such as "release-verify:BLOCKED".
  const char* const ids[] = {"status", "release-verify", "evidence-list", "evidence-verify-go-nogo", "bridge-readiness"};
  const char* const words[] = {"status", "release verify", "evidence list", "evidence verify go-nogo", "bridge list"};
  for (int i = 0; i < 5; ++i) {
    const jsonx::Value& card = *at(data, "command_cards." + std::to_string(i));
    EXPECT_EQ(card.members().size(), 10u);
    EXPECT_EQ(card.getString("id"), ids[i]);
    // The card's command names the real root and has no --json. The frozen report writes the same
    // commands with "." and --json.
    EXPECT_EQ(card.getString("command"), std::string("kez ") + words[i] + " --root " + root.path());
    EXPECT_EQ(card.getString("status"), "PASS");
    EXPECT_EQ(compactAt(card, "blockers"), "[]");
    EXPECT_EQ(at(card, "boundary_flags")->members().front().key, "public_exposure");
  }
  // snapshot writes nothing.
  EXPECT_FALSE(platform::exists(root.at("workshop/beta-expansion/operator-console")));
}

TEST(KezConsole, FreezeToTheLiveSnapshot) {
  TempDir root;
  consoleRoot(root);
  Reply r = kez(root, {"console", "freeze", "--output"});  // a bare --output: the default directory
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(compactAt(r.doc, "status"), R"("PASS")") << r.out;
  EXPECT_EQ(compactAt(r.doc, "message"),
            R"("Beta operator console frozen as local static HTML, JSON, report, connection log, and SHA256 manifest.")");
  expectReadOnlyView(r.doc);
  const std::string dir = root.at(kLiveSnapshot);
  const std::string rel = kLiveSnapshot;
  EXPECT_EQ(compactAt(r.doc, "data.output_dir"), "\"" + rel + "\"");
  EXPECT_EQ(compactAt(r.doc, "data.json_path"), "\"" + rel + "/KEZ_BETA_OPERATOR_CONSOLE.json\"");
  EXPECT_EQ(compactAt(r.doc, "data.console_path"), "\"" + rel + "/index.html\"");
  EXPECT_EQ(compactAt(r.doc, "data.sha256sums_path"), "\"" + rel + "/SHA256SUMS.txt\"");
  // The four listed files; SHA256SUMS.txt is not among them.
  EXPECT_EQ(compactAt(r.doc, "data.file_count"), "4");
  EXPECT_EQ(compactAt(r.doc, "data.sha256sums_verified"), "true");
  EXPECT_EQ(at(r.doc, "data")->members().size(), 42u + 9u);

  const std::string sums = readAll(platform::join(dir, "SHA256SUMS.txt"));
  EXPECT_EQ(compactAt(r.doc, "data.sha256sums_hash"), "\"" + sha(sums) + "\"");
  std::string expected;
  // The names stand in byte order: capitals before small letters, and ".json" before "_REPORT.md"
  // because '.' sorts below '_'. The equality below pins the order as well as the digests.
  for (const char* name : {"KEZ_BETA_OPERATOR_CONSOLE.json", "KEZ_BETA_OPERATOR_CONSOLE_REPORT.md",
                           "connection-log-kez-beta-operator-console.tsv", "index.html"})
    expected += sha(readAll(platform::join(dir, name))) + "  " + name + "\n";
  EXPECT_EQ(sums, expected);
  // Lets the standard tool check the file too, so that the format is not judged only by this
  // project's own hashing. The separator test keeps it to hosts with slash paths.
  if (testsupport::haveTool("sha256sum") && platform::separator() == '/') {
    auto check = testsupport::runShell("cd " + testsupport::shellQuoted(dir) + " && sha256sum -c --strict SHA256SUMS.txt");
    EXPECT_EQ(check.code, 0) << check.out;
  }
  // The four records are expected to be created as 0600 and the sums file as 0644. Masking with
  // 0777 leaves out bits other than the permissions.
  if (platform::hasPermissionBits()) {
    platform::FileInfo info;
    for (const char* name : {"KEZ_BETA_OPERATOR_CONSOLE.json", "index.html", "KEZ_BETA_OPERATOR_CONSOLE_REPORT.md",
                             "connection-log-kez-beta-operator-console.tsv"}) {
      ASSERT_FALSE(platform::stat(platform::join(dir, name), info));
      EXPECT_EQ(info.mode & 0777, testsupport::createdMode(0600)) << name;
    }
    ASSERT_FALSE(platform::stat(platform::join(dir, "SHA256SUMS.txt"), info));
    EXPECT_EQ(info.mode & 0777, testsupport::createdMode(0644));
  }

  // The JSON record is the snapshot, written escaped.
  const std::string json = readAll(platform::join(dir, "KEZ_BETA_OPERATOR_CONSOLE.json"));
  EXPECT_NE(json.find(R"("go_nogo_decision": "GO \u003cready\u003e \u0026 signed")"), std::string::npos);
  // The record has the snapshot's 42 keys without the nine about the output. It could not hold
  // sha256sums_hash, since the sums file lists this record's own digest.
  EXPECT_EQ(testsupport::readJSON(platform::join(dir, "KEZ_BETA_OPERATOR_CONSOLE.json")).members().size(), 42u);

  const std::string report = readAll(platform::join(dir, "KEZ_BETA_OPERATOR_CONSOLE_REPORT.md"));
  std::vector<std::string> lines = textutil::split(report, "\n");
  // A final newline makes split give one empty last part. It is checked and dropped, so that 41 is
  // the count of real lines and index 40 the last.
  ASSERT_EQ(lines.back(), "");
  lines.pop_back();
  ASSERT_EQ(lines.size(), 41u);
  EXPECT_EQ(lines[7], "- kez status --root . --json");
  EXPECT_EQ(lines[11], "- kez bridge list --root . --json");
  EXPECT_EQ(lines[15], "- release_verified: true");
  EXPECT_EQ(lines[19], "- go_nogo_decision: GO <ready> & signed");
  EXPECT_EQ(lines[20], "- release_sha256sums_hash: " + at(r.doc, "data.release_sha256sums_hash")->asString());
  EXPECT_EQ(lines[34], "- runtime_mutation: false");
  EXPECT_EQ(lines[40], "before execution.");

  const std::string page = readAll(platform::join(dir, "index.html"));
  EXPECT_NE(page.find("<strong>GO &lt;ready&gt; &amp; signed</strong>"), std::string::npos);
  EXPECT_EQ(page.find("GO <ready>"), std::string::npos);
  const std::string hash = at(r.doc, "data.release_sha256sums_hash")->asString();
  EXPECT_NE(page.find("<span>Release SHA</span><strong>" + hash.substr(0, 16) + "</strong>"), std::string::npos);
  // With one character more than the 16 shown, the hash must not be found, which proves that the
  // page holds the short form alone.
  EXPECT_EQ(page.find(hash.substr(0, 17)), std::string::npos);
  EXPECT_NE(page.find(metricOf("State", "BETA_OPERATOR_CONSOLE_READY")), std::string::npos);
  EXPECT_NE(page.find(metricOf("Evidence", "2")), std::string::npos);
  EXPECT_NE(page.find("<button type=\"button\" disabled>Execute blocked</button>"), std::string::npos);
  EXPECT_NE(page.back(), '\n');

  // A second freeze lists and counts a file that was added to the directory.
  root.write(rel + "/operator-note.txt", "kept");
  Reply again = kez(root, {"console", "freeze"});
  // The four records and the note make 5. The SHA256SUMS.txt left by the first freeze is not
  // counted, and a folder that already holds a freeze can be written again.
  EXPECT_EQ(compactAt(again.doc, "data.file_count"), "5");
  EXPECT_NE(readAll(platform::join(dir, "SHA256SUMS.txt")).find("  operator-note.txt\n"), std::string::npos);
}

TEST(KezConsole, OutputOptionForms) {
  TempDir root;
  consoleRoot(root);
  // --output=json asks for JSON printing and names the directory "json" below the root.
  auto r = testsupport::runProgram(testsupport::kezBin(), {"console", "freeze", "--root", root.path(), "--output=json"});
  jsonx::Value doc;
  // This run was given no --json, so an answer that parses shows that --output=json alone brought
  // it.
  ASSERT_FALSE(jsonx::parse(r.out, doc)) << r.out;
  EXPECT_EQ(compactAt(doc, "data.output_dir"), R"("json")");
  EXPECT_TRUE(platform::exists(root.at("json/index.html")));
  // A relative --output below the root; an absolute one used as it is.
  Reply rel = kez(root, {"console", "freeze", "--output", "frozen/console"});
  EXPECT_EQ(compactAt(rel.doc, "data.output_dir"), R"("frozen/console")");
  EXPECT_TRUE(platform::exists(root.at("frozen/console/SHA256SUMS.txt")));
  TempDir elsewhere;
  Reply abs = kez(root, {"console", "freeze", "--output", elsewhere.at("c")});
  EXPECT_EQ(compactAt(abs.doc, "status"), R"("PASS")");
  EXPECT_TRUE(platform::exists(elsewhere.at("c/index.html")));
  // A directory that cannot be made: the freeze fails closed.
  root.write("blocker", "a file");
  // "blocker" is a plain file, so no directory can be made below it.
  Reply bad = kez(root, {"console", "freeze", "--output", "blocker/c"});
  EXPECT_EQ(compactAt(bad.doc, "status"), R"("BLOCKED")");
  const auto blockers = testsupport::stringsOf(at(bad.doc, "blockers"));
  ASSERT_EQ(blockers.size(), 1u);
  EXPECT_TRUE(textutil::hasPrefix(blockers[0], "console_freeze_failed:")) << blockers[0];
  // The snapshot's data is still given, but none of the nine output keys, so the answer names no
  // files as written.
  EXPECT_EQ(at(bad.doc, "data")->members().size(), 42u);
}

TEST(KezConsole, BlockedSnapshotWritesNothing) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> setup;
    // Compared whole and in order: first the cards that did not pass, in card order, then the
    // conditions drawn from them.
    std::vector<std::string> blockers;
  };
  // A missing pointer stops both evidence cards and leaves the list empty, hence four blockers.
  // With the pointer there and only the report spoiled, the list card still passes and two remain.
  // A bridge contract that is present but empty blocks, whereas a missing one brings in the five
  // built-in bridges.
  const Case cases[] = {
      {"no release manifest", [](const TempDir& r) { evidence(r); }, {"release-verify:BLOCKED", "release_not_verified"}},
      {"no release pointer", [](const TempDir& r) { release(r); },
       {"evidence-list:BLOCKED", "evidence-verify-go-nogo:BLOCKED", "go_nogo_evidence_not_verified",
        "evidence_list_empty"}},
      {"a GO/NO-GO directory that fails its check",
       [](const TempDir& r) {
         consoleRoot(r);
         r.write("evidence/go-nogo/GO_NOGO_REPORT.md", "changed");
       },
       {"evidence-verify-go-nogo:BLOCKED", "go_nogo_evidence_not_verified"}},
      {"an empty bridge contract",
       [](const TempDir& r) {
         consoleRoot(r);
         r.write("workshop/beta-expansion/bridges/bridge-readiness.json", R"({"bridges":[]})");
       },
       {"bridge-readiness:BLOCKED", "bridge_readiness_empty"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    c.setup(root);
    Reply snap = kez(root, {"console", "snapshot"});
    Reply freeze = kez(root, {"console", "freeze"});
    for (const Reply* r : {&snap, &freeze}) {
      EXPECT_EQ(r->code, 0);
      EXPECT_EQ(compactAt(r->doc, "status"), R"("BLOCKED")");
      EXPECT_EQ(testsupport::stringsOf(at(r->doc, "blockers")), c.blockers);
      EXPECT_EQ(compactAt(r->doc, "message"),
                R"("Console command failed closed because one or more source command outputs could not be verified.")");
      EXPECT_EQ(compactAt(r->doc, "data.status"), R"("BLOCKED")");
      EXPECT_EQ(compactAt(r->doc, "data.console_state"), R"("BLOCKED")");
    }
    // Copies, so that the keys which may differ between the two verbs can be erased: the words of
    // the command, the times, next and requires_approval. Everything left must be equal, so a
    // blocked freeze says just what the snapshot says.
    jsonx::Value a = snap.doc, b = freeze.doc;
    for (jsonx::Value* v : {&a, &b}) {
      v->erase("verb");
      v->erase("positionals");
      v->erase("created_utc");
      v->erase("next");
      v->erase("requires_approval");
      // created_utc stands both at the top and inside data, and either one could make the two runs
      // differ. A blocked console answer still has data, as checked above, so find has something
      // to give.
      v->find("data")->erase("created_utc");
    }
    EXPECT_EQ(testsupport::compact(a), testsupport::compact(b));
    // Checked after both verbs ran: a blocked freeze must not leave even an empty output folder.
    EXPECT_FALSE(platform::exists(root.at("workshop/beta-expansion/operator-console")));
  }
}

}  // namespace
