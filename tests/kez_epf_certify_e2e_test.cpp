// kez epf adapter-certify (certify-adapter, certified-adapter) as a black box: a target signed
// by the signing verb, certified into evidence that sha256sum accepts, and every refusal of
// the gate writing no directory. The rows run through kez's entry in this process
// (tests/entry_runs.h), a few of each table as the built program; a race held at a pause point
// and a run without the superuser's rights are always the program.
#include <gtest/gtest.h>

#include <map>

#include "internal/epfenforcementcert/adapter_findings_fixture.h"
#include "internal/jsonx/reader.h"
#include "internal/jsonx/value.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/json_helpers.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"
#include "tests/acting_trees.h"
#include "tests/entry_runs.h"
#include "tests/swapped_folder.h"

namespace {

using Args = std::vector<std::string>;
using testsupport::at;
using testsupport::compact;
using testsupport::readAll;
using testsupport::RunAs;
using testsupport::rowRun;

const char* const kPhrase = "FUOPQTM_SDQ_FOQDVBMLH_SAMKLDLSHLF_BNRVCPN_EFXW";
const std::string kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

std::string adapterText(const std::map<std::string, std::string>& changes = {}) {
  std::map<std::string, std::string> f = {
      {"schema", R"("kez.epf.certified_enforcement.adapter_manifest.v1")"},
      {"adapter_id", R"("adapter-linux-ssh-systemd-official-v1")"},
      {"display_name", R"("Linux adapter")"},
      {"platform", R"("linux")"},
      {"official_channel", R"("ssh")"},
      {"safety_class", R"("CERTIFIED_CONTROL")"},
      {"supported_protocol_version", R"("1")"},
      {"max_frame_size", "65536"},
      {"binary_sha256", "\"" + kDigest + "\""},
      {"sbom_sha256", "\"" + kDigest + "\""},
      {"signature_status", R"("VERIFIED")"},
      {"capabilities", R"(["policy.apply"])"},
      {"revocation_state", R"("NOT_REVOKED")"},
      {"admission_state", R"("ADMITTED")"},
      {"denial_behavior", R"("FAIL_CLOSED")"},
      {"secret_logging_proof", R"("PASS")"},
      {"credential_ref_behavior", R"("CREDENTIAL_REF_ONLY")"},
  };
  for (const auto& [k, v] : changes) f[k] = v;
  std::string out = "{";
  for (const auto& [k, v] : f) {
    if (v.empty()) continue;
    if (out.size() > 1) out += ", ";
    out += "\"" + k + "\": " + v;
  }
  return out + "}\n";
}

std::string targetText(const std::map<std::string, std::string>& changes = {}) {
  std::map<std::string, std::string> f = {
      {"schema", R"("kez.epf.certified_enforcement.target_manifest.v1")"},
      {"manifest_id", R"("m1")"},
      {"contract_id", R"("c1")"},
      {"adapter_id", R"("adapter-linux-ssh-systemd-official-v1")"},
      {"target_id", R"("t1")"},
      {"target_ref", R"("host-1")"},
      {"platform", R"("linux")"},
      {"environment", R"("lab")"},
      {"scope", R"("one host")"},
      {"operator", R"("op")"},
      {"change_ticket", R"("CHG-1")"},
      {"requested_capability", R"("policy.apply")"},
      {"policy_intent_id", R"("intent-1")"},
      {"rollback_owner", R"("owner")"},
      {"rollback_plan", R"(["restore"])"},
      {"monitor_window", R"({"owner": "watcher", "duration": "15m", "signals": ["errors"], "rollback_triggers": ["rate"]})"},
      {"post_state_freeze", R"({"owner": "freezer", "artifacts": ["state.json"], "sha256_required": true})"},
      {"evidence_refs", R"(["ticket"])"},
  };
  for (const auto& [k, v] : changes) f[k] = v;
  std::string out = "{";
  for (const auto& [k, v] : f) {
    if (v.empty()) continue;
    if (out.size() > 1) out += ", ";
    out += "\"" + k + "\": " + v;
  }
  return out + "}\n";
}

struct Answer {
  std::string out;
  jsonx::Value doc;
  std::string status() const { return doc.getString("status"); }
  std::vector<std::string> blockers() const { return testsupport::stringsOf(doc.find("blockers")); }
  std::vector<std::string> findings() const { return testsupport::stringsOf(at(doc, "data.findings")); }
  bool flag(const std::string& key) const {
    const jsonx::Value* v = at(doc, "data." + key);
    return v && v->isBool() && v->asBool();
  }
  std::string str(const std::string& key) const {
    const jsonx::Value* v = at(doc, "data." + key);
    return v && v->isString() ? v->asString() : "<none>";
  }
};

// A run with --json added, its answer read: through kez's entry unless asked to run the program.
Answer kez(const Args& args, const std::string& workDir, RunAs how = RunAs::Entry) {
  Args all = args;
  all.push_back("--json");
  const auto r = testsupport::runKez(how, all, workDir);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  Answer a{r.out, {}};
  EXPECT_FALSE(jsonx::parse(r.out, a.doc)) << r.out;
  return a;
}

// A tree with a root, both manifests, a key file and the target signed by the signing verb.
struct Tree {
  testsupport::TempDir t;
  std::string root;
  Tree(const std::map<std::string, std::string>& target = {}) {
    root = t.mkdir("root");
    t.write("adapter.json", adapterText());
    t.write("target.json", targetText(target));
    t.write("key.txt", "test-key");
    const Answer s = kez({"epf", "sign-target", "--target-manifest", "target.json", "--key-file", "key.txt",
                          "--output", "signed.json"},
                         t.path());
    EXPECT_EQ(s.status(), "PASS_TARGET_MANIFEST_SIGNED") << s.out;
  }
  // The certification's words, run from t.
  Args words(const Args& more, const std::string& verb = "adapter-certify") const {
    return testsupport::withOptions({"epf", verb, "--root", root, "--adapter-manifest", "adapter.json",
                                     "--target-manifest", "signed.json", "--key-file", "key.txt", "--approval", kPhrase},
                                    more);
  }
  Answer certify(const Args& more, const std::string& verb = "adapter-certify", RunAs how = RunAs::Entry) const {
    return kez(words(more, verb), t.path(), how);
  }
};

void expectSumsVerify(const std::string& dir) {
  SCOPED_TRACE(dir);
  for (const std::string& line : textutil::split(readAll(platform::join(dir, "SHA256SUMS.txt")), "\n")) {
    if (line.empty()) continue;
    EXPECT_EQ(line.substr(0, 64), platform::sha256Hex(readAll(platform::join(dir, line.substr(66))))) << line;
  }
  if (platform::separator() == '/' && testsupport::haveTool("sha256sum")) {
    const auto r = testsupport::runShell("cd '" + dir + "' && sha256sum -c --quiet SHA256SUMS.txt");
    EXPECT_EQ(r.code, 0) << r.out;
  }
}

TEST(KezEpfCertify, Passes) {
  const Tree tree;
  const Answer a = tree.certify({"--output", "ev"}, "certified-adapter", RunAs::Program);
  ASSERT_EQ(a.status(), "PASS_CERTIFIED_ENFORCEMENT_ADAPTER_GATE") << a.out;
  EXPECT_TRUE(a.flag("certification_passed"));
  EXPECT_EQ(a.blockers(), std::vector<std::string>{});
  EXPECT_EQ(a.doc.getString("message"),
            "EPF certified enforcement adapter gate passed and froze signed target manifest, rollback owner, monitor "
            "window, post-state freeze plan, evidence ledger, and SHA256SUMS.");
  const std::string dir = platform::join(tree.root, "ev");
  EXPECT_EQ(a.str("output_dir"), dir);
  const jsonx::Value* files = at(a.doc, "data.evidence_files");
  ASSERT_NE(files, nullptr);
  ASSERT_EQ(files->items().size(), 9u);
  EXPECT_EQ(files->items()[8].getString("path"), "SHA256SUMS.txt");
  expectSumsVerify(dir);
  const std::string sums = platform::sha256Hex(readAll(platform::join(dir, "SHA256SUMS.txt")));
  EXPECT_EQ(a.str("sha256sums_hash"), sums);
  const jsonx::Value onDisk = testsupport::readJSON(platform::join(dir, "CERTIFIED_ENFORCEMENT_ADAPTER_RESULT.json"));
  EXPECT_NE(onDisk.getString("sha256sums_hash"), sums);  // the first summing's
  EXPECT_EQ(compact(*onDisk.find("certification_passed")), "true");
  const std::string report = readAll(platform::join(dir, "CERTIFIED_ENFORCEMENT_ADAPTER_REPORT.md"));
  EXPECT_TRUE(textutil::hasPrefix(report, "# KEZ EPF Certified Enforcement Adapter Gate\n\nstatus: "
                                          "PASS_CERTIFIED_ENFORCEMENT_ADAPTER_GATE\ncreated_utc: "))
      << report;
  EXPECT_NE(report.find("\n- target_manifest_sha256: " + a.str("target_manifest_sha256") + "\n"), std::string::npos);
  EXPECT_TRUE(textutil::hasSuffix(report, "- evidence_ledger: EVIDENCE_LEDGER.json\n- sha256sums: SHA256SUMS.txt\n"));

  // Output "." certifies into the root; a second run into the same directory replaces its own.
  const Answer intoRoot = tree.certify({"--output", "."});
  EXPECT_EQ(intoRoot.status(), "PASS_CERTIFIED_ENFORCEMENT_ADAPTER_GATE") << intoRoot.out;
  expectSumsVerify(tree.root);
  EXPECT_EQ(tree.certify({"--output", "ev"}).status(), "PASS_CERTIFIED_ENFORCEMENT_ADAPTER_GATE");

  // --output=json: JSON printed, evidence in the folder json under the root.
  const auto j = testsupport::runKezEntry(
      {"epf", "certify-adapter", "--root", tree.root, "--adapter", "adapter.json", "--manifest", "signed.json",
       "--key-file", "key.txt", "--operator-phrase", kPhrase, "--output=json"},
      tree.t.path());
  jsonx::Value doc;
  ASSERT_FALSE(jsonx::parse(j.out, doc)) << j.out;
  EXPECT_EQ(at(doc, "data.output_dir")->asString(), platform::join(tree.root, "json"));
}

// The root swapped for a link to the folder above it once the run has made its output, which a
// link inside the root leads into the frozen dist/releases: judged against the root held first,
// the output lies in the frozen area. Refused, and nothing sealed or left there.
TEST(KezEpfCertify, ARootSwappedAfterItsHoldKeepsItsFrozenArea) {
  const Tree tree;
  const std::string frozen = tree.t.mkdir("root/dist/releases");
  if (platform::makeSymlink(frozen, tree.t.at("root/o"))) GTEST_SKIP() << "no symbolic links here";
  bool reached = false, swappedIn = false;
  const auto r = swapped::runSwapped(testsupport::kezBin(), tree.words({"--output", platform::fromSlash("o/new"), "--json"}),
                                     "output-made", tree.root, tree.t.path(), reached, swappedIn, tree.t.path());
  ASSERT_TRUE(reached) << r.out << r.err;
  if (!swappedIn) GTEST_SKIP() << "no links on this system";
  Answer a{r.out, {}};
  ASSERT_FALSE(jsonx::parse(r.out, a.doc)) << r.out << r.err;
  EXPECT_EQ(a.status(), "BLOCKED_OUTPUT_ROOT_INVALID") << a.out;
  EXPECT_EQ(a.findings(), std::vector<std::string>{"output_dir_outside_approved_non_frozen_root"}) << a.out;
  EXPECT_TRUE(testsupport::names(tree.t.at("root.moved/dist/releases")).empty()) << a.out;
}

// The root swapped, once held, for a link to a folder D inside itself, while the output is named
// through the operator's link root/www (absolute, to the root or to a folder in it, or relative
// and climbing out and back in by the root's name): the link's text leaves the root and comes back
// in only at the root itself. Reached after the swap, through the root's name now a link into D,
// the output is refused as outside, nothing made; made before it, the evidence is sealed in the
// real root's folder, and the answer says that the root's path no longer leads to the folder the
// run held, naming no output folder. Nothing in D changes.
TEST(KezEpfCertify, AnOperatorsLinkThroughTheRootsSwappedNameComesBackOnlyAtTheRoot) {
  struct Case {
    const char* what;
    std::string text;
    const char* real;  // where the evidence goes, below the real root
  };
  for (const char* point : {"root-held", "output-made"}) {
    const Tree tree;
    const std::vector<Case> cases = {
        {"an absolute link to the root", tree.root, "ev"},
        {"an absolute link to a folder in it", tree.t.at("root/in"), "in/ev"},
        {"a climbing relative link", platform::fromSlash("../root"), "ev"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(point) + ", " + c.what);
      for (const char* gone : {"root.moved", "root"}) (void)platform::removeAll(tree.t.at(gone));
      tree.t.write("root/D/ev/notes.md", "D's own\n");
      tree.t.write("root/D/in/ev/notes.md", "D's own\n");
      tree.t.mkdir("root/in");
      if (platform::makeSymlink(c.text, tree.t.at("root/www"))) GTEST_SKIP() << "no symbolic links here";
      const auto dBefore = swapped::listing(tree.t.at("root/D"));
      bool reached = false, swappedIn = false;
      const auto r = swapped::runSwapped(testsupport::kezBin(),
                                         tree.words({"--output", platform::fromSlash("www/ev"), "--json"}), point,
                                         tree.root, tree.t.at("root.moved/D"), reached, swappedIn, tree.t.path());
      ASSERT_TRUE(reached) << r.out << r.err;
      if (!swappedIn) GTEST_SKIP() << "no links on this system";
      EXPECT_EQ(swapped::listing(tree.t.at("root.moved/D")), dBefore) << "nothing written or made in D\n" << r.out;
      Answer a{r.out, {}};
      ASSERT_FALSE(jsonx::parse(r.out, a.doc)) << r.out << r.err;
      if (std::string(point) == "root-held") {
        EXPECT_EQ(a.status(), "BLOCKED_OUTPUT_ROOT_INVALID") << a.out;
        EXPECT_EQ(a.findings(), std::vector<std::string>{"output_dir_outside_approved_non_frozen_root"}) << a.out;
        EXPECT_FALSE(platform::exists(tree.t.at("root.moved/" + std::string(c.real)))) << a.out;
      } else {
        EXPECT_EQ(a.status(), "BLOCKED_CERTIFICATION_EVIDENCE_ERROR") << a.out;
        EXPECT_EQ(a.findings(), std::vector<std::string>{"approved_root_moved:" + tree.root +
                                                         " no longer leads to the folder this run held: its evidence "
                                                         "is in that folder, wherever it is now"})
            << a.out;
        EXPECT_EQ(a.str("output_dir"), "<none>") << a.out;
        expectSumsVerify(tree.t.at("root.moved/" + std::string(c.real)));
      }
      (void)platform::removeFile(tree.root);
    }
  }
}

// The root renamed aside while the certification is held at each pause point, a link to a
// sibling tree put at its name: the evidence is sealed in the folder the run held (the renamed
// root), and the answer says that the root's path no longer leads there, naming no output folder;
// nothing in the sibling changes.
TEST(KezEpfCertify, TheRootRenamedDuringTheCertificationIsSaid) {
  for (const char* point : {"root-held", "output-made", "output-seal"}) {
    SCOPED_TRACE(point);
    const Tree tree;
    tree.t.write("sibling/ev/notes.md", "the sibling's own\n");
    const auto siblingBefore = swapped::listing(tree.t.at("sibling"));
    bool reached = false, swappedIn = false;
    const auto r = swapped::runSwapped(testsupport::kezBin(), tree.words({"--output", "ev", "--json"}), point, tree.root,
                                       tree.t.at("sibling"), reached, swappedIn, tree.t.path());
    ASSERT_TRUE(reached) << r.out << r.err;
    if (!swappedIn) GTEST_SKIP() << "no links on this system";
    Answer a{r.out, {}};
    ASSERT_FALSE(jsonx::parse(r.out, a.doc)) << r.out << r.err;
    EXPECT_EQ(a.status(), "BLOCKED_CERTIFICATION_EVIDENCE_ERROR") << a.out;
    EXPECT_EQ(a.findings(), std::vector<std::string>{"approved_root_moved:" + tree.root +
                                                     " no longer leads to the folder this run held: its evidence is in "
                                                     "that folder, wherever it is now"})
        << a.out;
    EXPECT_EQ(a.str("output_dir"), "<none>") << a.out;
    EXPECT_FALSE(a.flag("certification_passed")) << a.out;
    expectSumsVerify(tree.t.at("root.moved/ev"));
    EXPECT_EQ(swapped::listing(tree.t.at("sibling")), siblingBefore) << a.out;
  }
}

// The root named through a link (W/L, L a relative link to P/R) or by its real path (P/R), and the
// output www/cev through the operator's link www in it, climbing back by each name or absolute with
// each spelling: the system reads ".." at the root as the real parent P, so a text that climbs back
// by the link's name (../L/in) leads to P/L/in beside the root, refused as outside with nothing
// made there; every form the system reads inside seals the evidence in the root's own R/in/cev.
TEST(KezEpfCertify, TheRootIsKnownByItsIdentity) {
  struct Case {
    const char* what;
    std::string (*text)(const testsupport::TempDir& t);
    bool inside;
  };
  const Case cases[] = {
      {"../L/in", [](const testsupport::TempDir&) { return platform::fromSlash("../L/in"); }, false},
      {"../R/in", [](const testsupport::TempDir&) { return platform::fromSlash("../R/in"); }, true},
      {"../../P/R/in", [](const testsupport::TempDir&) { return platform::fromSlash("../../P/R/in"); }, true},
      {"../../W/L/in", [](const testsupport::TempDir&) { return platform::fromSlash("../../W/L/in"); }, true},
      {"<t>/P/R/in", [](const testsupport::TempDir& t) { return t.at("P/R/in"); }, true},
      {"<t>/W/L/in", [](const testsupport::TempDir& t) { return t.at("W/L/in"); }, true},
      {"<t>/P/L/in", [](const testsupport::TempDir& t) { return t.at("P/L/in"); }, false},
  };
  std::size_t row = 0;
  for (const Case& c : cases) {
    for (const bool named : {true, false}) {
      SCOPED_TRACE(std::string("www -> ") + c.what + ", the root named " + (named ? "W/L" : "P/R"));
      const Tree tree;
      tree.t.mkdir("P/R/in");
      tree.t.write("P/L/in/notes.md", "another target's\n");
      tree.t.mkdir("W");
      if (platform::makeSymlink(platform::fromSlash("../P/R"), tree.t.at("W/L")) ||
          platform::makeSymlink(c.text(tree.t), tree.t.at("P/R/www")))
        GTEST_SKIP() << "no symbolic links here";
      const auto before = swapped::listing(tree.t.path());
      const Answer a = kez({"epf", "adapter-certify", "--root", tree.t.at(named ? "W/L" : "P/R"), "--adapter-manifest",
                            "adapter.json", "--target-manifest", "signed.json", "--key-file", "key.txt", "--approval",
                            kPhrase, "--output", platform::fromSlash("www/cev")},
                           tree.t.path(), rowRun(row++));
      if (!c.inside) {
        EXPECT_EQ(a.status(), "BLOCKED_OUTPUT_ROOT_INVALID") << a.out;
        EXPECT_EQ(a.findings(), std::vector<std::string>{"output_dir_outside_approved_non_frozen_root"}) << a.out;
        EXPECT_EQ(swapped::listing(tree.t.path()), before) << "nothing made\n" << a.out;
        continue;
      }
      EXPECT_EQ(a.status(), "PASS_CERTIFIED_ENFORCEMENT_ADAPTER_GATE") << a.out;
      expectSumsVerify(tree.t.at("P/R/in/cev"));
      EXPECT_EQ(testsupport::names(tree.t.at("P/L/in")), std::vector<std::string>{"notes.md"}) << a.out;
    }
  }
}

// The output with a step back after a link (www -> in/deep), read once as the system reads it: one
// step up from where the link leads (root/in/cevx; two steps: root/cevx), never where the cleaned
// text leads; the answer names the folder reached. One that climbs out of the root is refused.
TEST(KezEpfCertify, AStepBackAfterALinkInTheOutputIsReadOnce) {
  struct Case {
    const char* output;
    const char* reached;  // below the root; "" for a refusal
  };
  const Case cases[] = {{"www/../cevx", "in/cevx"}, {"www/../../cevx", "cevx"}, {"www/../../../cevx", ""}};
  std::size_t row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const Tree tree;
    tree.t.mkdir("root/in/deep");
    if (platform::makeSymlink(platform::fromSlash("in/deep"), tree.t.at("root/www"))) GTEST_SKIP() << "no symbolic links here";
    const auto before = swapped::listing(tree.t.path());
    const Answer a = tree.certify({"--output", platform::fromSlash(c.output)}, "adapter-certify", rowRun(row++));
    if (!*c.reached) {
      EXPECT_EQ(a.status(), "BLOCKED_OUTPUT_ROOT_INVALID") << a.out;
      EXPECT_EQ(a.findings(), std::vector<std::string>{"output_dir_outside_approved_non_frozen_root"}) << a.out;
      EXPECT_EQ(swapped::listing(tree.t.path()), before) << "nothing made\n" << a.out;
      continue;
    }
    EXPECT_EQ(a.status(), "PASS_CERTIFIED_ENFORCEMENT_ADAPTER_GATE") << a.out;
    expectSumsVerify(tree.t.at("root/" + std::string(c.reached)));
    EXPECT_EQ(a.str("output_dir"), tree.t.at("root/" + std::string(c.reached))) << a.out;
    if (std::string(c.reached) != "cevx") {
      EXPECT_FALSE(platform::exists(tree.t.at("root/cevx"))) << a.out;
    }
  }
}

// An honest link below the root into the operator's own folder inside a folder the run's account
// may search but not read (mode 0711, another account's): the names come from the link's text,
// so nothing is listed, and the certification passes there, as with the folder named directly.
TEST(KezEpfCertify, AnHonestLinkIntoAFolderThatCanOnlyBeSearchedPasses) {
  if (!swapped::asRootWithChown()) GTEST_SKIP() << "needs another account's folder";
  const Tree tree;
  tree.t.mkdir("root/in/sub");
  const std::string in = tree.t.at("root/in");
  ASSERT_EQ(testsupport::runShell("chown 65534:65534 " + testsupport::shellQuoted(in) + " && chmod 0711 " +
                                  testsupport::shellQuoted(in))
                .code,
            0);
  ASSERT_FALSE(platform::makeSymlink(platform::fromSlash("in/sub"), tree.t.at("root/rel")));
  ASSERT_FALSE(platform::makeSymlink(tree.t.at("root/in/sub"), tree.t.at("root/abs")));
  for (const char* link : {"rel", "abs"}) {
    SCOPED_TRACE(link);
    const auto r = testsupport::runDenied(
        testsupport::kezBin(), tree.words({"--output", platform::fromSlash(std::string(link) + "/ev"), "--json"}),
        tree.t.path());
    Answer a{r.out, {}};
    ASSERT_FALSE(jsonx::parse(r.out, a.doc)) << r.out << r.err;
    EXPECT_EQ(a.status(), "PASS_CERTIFIED_ENFORCEMENT_ADAPTER_GATE") << a.out;
    expectSumsVerify(tree.t.at("root/in/sub/ev"));
    ASSERT_FALSE(platform::removeAll(tree.t.at("root/in/sub/ev")));
  }
}

// A root that the run's account may search but not read (mode 0711, another account's): its
// place is told with search alone, and the certification passes into a folder of its own below.
TEST(KezEpfCertify, ARootThatCanOnlyBeSearchedTellsThePlace) {
  if (!swapped::asRootWithChown()) GTEST_SKIP() << "needs another account's folder";
  const Tree tree;
  tree.t.mkdir("root/mine");
  ASSERT_EQ(testsupport::runShell("chown 65534:65534 " + testsupport::shellQuoted(tree.root) + " && chmod 0711 " +
                                  testsupport::shellQuoted(tree.root))
                .code,
            0);
  const auto r = testsupport::runDenied(testsupport::kezBin(), tree.words({"--output", "mine/ev", "--json"}),
                                        tree.t.path());
  Answer a{r.out, {}};
  ASSERT_FALSE(jsonx::parse(r.out, a.doc)) << r.out << r.err;
  EXPECT_EQ(a.status(), "PASS_CERTIFIED_ENFORCEMENT_ADAPTER_GATE") << a.out;
  expectSumsVerify(tree.t.at("root/mine/ev"));
}

TEST(KezEpfCertify, RefusalsWriteNoDirectory) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> target;  // changes to the target before it is signed
    Args more;
    std::string status;
    std::vector<std::string> findings;  // an entry ending in ":" is a prefix
  };
  const std::string kSig = "BLOCKED_TARGET_MANIFEST_SIGNATURE_INVALID";
  const std::vector<Case> cases = {
      {"a phrase in lower case", {}, {"--approval", textutil::toLowerASCII(kPhrase)}, "BLOCKED_APPROVAL_PHRASE_INVALID",
       {"approval_phrase_invalid"}},
      {"the unsigned manifest", {}, {"--target-manifest", "target.json"}, kSig, {"target_manifest_signature_missing"}},
      {"another key", {}, {"--signature-key", "other-key"}, kSig, {"target_manifest_signature_mismatch"}},
      {"an invalid adapter", {}, {"--adapter-manifest", "bad-adapter.json"}, "BLOCKED_ADAPTER_MANIFEST_INVALID",
       {"adapter_signature_not_verified", "adapter_signature_status_unknown_word:PENDING"}},
      {"fifteen minutes without triggers", {{"monitor_window", R"({"owner": "w", "duration": "900s", "signals": ["e"]})"}},
       {}, "BLOCKED_TARGET_MANIFEST_INVALID", {"monitor_window_invalid"}},
      // Two parts of 2^63 nanoseconds, then fifteen minutes: beyond any duration, never
      // fifteen minutes after the sum wrapped.
      {"a duration beyond the range",
       {{"monitor_window", R"({"owner": "w", "duration": "9223372036854775808ns9223372036854775808ns15m", )"
                           R"("signals": ["e"], "rollback_triggers": ["r"]})"}},
       {}, "BLOCKED_TARGET_MANIFEST_INVALID", {"monitor_window_invalid"}},
      {"output outside the root", {}, {"--output", "<outside>"}, "BLOCKED_OUTPUT_ROOT_INVALID",
       {"output_dir_outside_approved_non_frozen_root"}},
      {"output in a frozen area", {}, {"--output", platform::fromSlash("dist/releases/x")}, "BLOCKED_OUTPUT_ROOT_INVALID",
       {"output_dir_outside_approved_non_frozen_root"}},
      {"a foreign SHA256SUMS.txt", {}, {"--output", "foreign"}, "BLOCKED_OUTPUT_ROOT_INVALID",
       {"output_dir_holds_foreign_sha256sums"}},
      {"a link leading out", {}, {"--output", "out-link"}, "BLOCKED_OUTPUT_ROOT_INVALID",
       {"output_dir_outside_approved_non_frozen_root"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Tree tree(c.target);
    tree.t.write("bad-adapter.json", adapterText({{"signature_status", R"("PENDING")"}}));
    const std::string sums = tree.t.write("root/foreign/SHA256SUMS.txt", kDigest + "  other.txt\n");
    if (c.name == "a link leading out" && platform::makeSymlink(tree.t.mkdir("outside"), tree.t.at("root/out-link")))
      continue;  // no symbolic links here
    Args more = c.more;
    for (auto& m : more)
      if (m == "<outside>") m = tree.t.at("elsewhere");
    std::vector<std::string> before;
    (void)platform::walk(tree.t.path(), [&](const std::string& p, const platform::DirEntry&) -> platform::Error {
      before.push_back(p);
      return {};
    });
    // (The first and the last as the program.)
    const bool program = &c == &cases.front() || &c == &cases.back();
    const Answer a = tree.certify(more, "adapter-certify", program ? RunAs::Program : RunAs::Entry);
    EXPECT_EQ(a.status(), c.status) << a.out;
    const auto findings = a.findings();
    ASSERT_EQ(findings.size(), c.findings.size()) << a.out;
    for (std::size_t i = 0; i < findings.size(); ++i) EXPECT_EQ(findings[i], c.findings[i]);
    // Each finding, then, for a refused value, one that names it.
    std::vector<std::string> bare;
    for (const std::string& b : a.blockers())
      if (bare.empty() || !b.starts_with(bare.back() + ": ")) bare.push_back(b);
    EXPECT_EQ(bare, findings);
    EXPECT_FALSE(a.flag("certification_passed"));
    EXPECT_EQ(testsupport::stringsOf(a.doc.find("next")).size(), 6u);
    // Fifteen minutes bind the window although the validator wants triggers too.
    if (c.name == "fifteen minutes without triggers") {
      EXPECT_TRUE(a.flag("monitor_window_bound"));
    }
    if (c.name == "a duration beyond the range") {
      EXPECT_FALSE(a.flag("monitor_window_bound"));
    }
    std::vector<std::string> after;
    (void)platform::walk(tree.t.path(), [&](const std::string& p, const platform::DirEntry&) -> platform::Error {
      after.push_back(p);
      return {};
    });
    EXPECT_EQ(after, before);  // no directory, no file
    EXPECT_EQ(readAll(sums), kDigest + "  other.txt\n");
  }
}

// Every entry below dir with a file's digest: what a run left on disk.
std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> out;
  (void)platform::walk(dir, [&](const std::string& path, const platform::DirEntry& e) -> platform::Error {
    out.push_back(e.type == platform::FileType::Regular ? path + " " + platform::sha256Hex(readAll(path)) : path);
    return {};
  });
  return out;
}

// A key id is written only when it reads as a label. The signing verb refuses any other before
// it reads or writes anything, naming the option and never the value; the certification refuses
// a signed manifest whose key id is another (its signature holding, since the key id is not
// signed) before it writes any evidence, showing the key id as redacted. A fingerprint is a
// label, and goes through both into the evidence.
TEST(KezEpfCertify, AKeyIdThatIsNoLabelIsNeverWritten) {
  const std::string fingerprint = "0123456789abcdef0123456789abcdef01234567";
  struct Case {
    std::string id;
    std::string shows;  // a part of it that must show nowhere ("" for a label)
  };
  const std::vector<Case> cases = {
      {"-----BEGIN PRIVATE KEY-----MIIEvQIBADANBgkqhkiG9w0BAQEFAASC-----END PRIVATE KEY-----", "MIIEvQ"},
      {"https://op:PWXa@keys.example/k1", "PWXa"},
      {"dGhpc2lzYXNlY3JldGtleWZvcnNpZ25pbmc", "dGhpc2lz"},
      {"lab key\nNz3kQ8pWv", "Nz3kQ8pWv"},
      {fingerprint, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.id));
    const Tree tree;
    // Signed under it: refused, nothing written, the value shown nowhere (JSON or text).
    const std::vector<std::string> before = listing(tree.t.path());
    const Args sign = {"epf", "sign-target", "--target-manifest", "target.json", "--key-file", "key.txt",
                       "--signature-key-id=" + c.id, "--output", "labelled.json"};
    const RunAs how = rowRun(static_cast<std::size_t>(&c - cases.data()));
    const Answer a = kez(sign, tree.t.path(), how);
    if (c.shows.empty()) {
      EXPECT_EQ(a.status(), "PASS_TARGET_MANIFEST_SIGNED") << a.out;
      EXPECT_EQ(at(testsupport::readJSON(tree.t.at("labelled.json")), "signature.key_id")->asString(), c.id);
    } else {
      EXPECT_EQ(a.status(), "BLOCKED_TARGET_SIGNING_OPTION_REFUSED") << a.out;
      // (A value that begins as an option does, a PEM line, is refused as such after its "=".)
      const std::string blocker = c.id.starts_with("-") ? "option_value_mistyped:--signature-key-id"
                                                         : "signature_key_id_not_a_label:--signature-key-id";
      EXPECT_EQ(a.blockers(), std::vector<std::string>{blocker});
      // (Shown by the place of the word it was written in, the seventh.)
      EXPECT_EQ(at(a.doc, "global_flags.signature-key-id")->asString(), "word-7");
      EXPECT_EQ(a.out.find(c.shows), std::string::npos) << a.out;
      EXPECT_EQ(listing(tree.t.path()), before) << "nothing written";
      const auto text = testsupport::runKez(how, sign, tree.t.path());
      EXPECT_NE(text.out.find("\nfinding: " + blocker + "\n"), std::string::npos) << text.out;
      EXPECT_EQ(text.out.find(c.shows), std::string::npos) << text.out;
    }
    // The key id written into a manifest the signing verb signed: the signature holds, but the
    // certification refuses it before it writes anything.
    std::string key;
    jsonx::appendString(key, c.id, false);
    const std::string signedText = readAll(tree.t.at("signed.json"));
    const std::string relabelled = textutil::replaceAll(signedText, "\"kez-local-certification-key\"", key);
    ASSERT_NE(relabelled, signedText);
    tree.t.write("signed.json", relabelled);
    const std::vector<std::string> beforeCertify = listing(tree.t.path());
    const Answer cert = tree.certify({"--output", "ev"}, "adapter-certify", how);
    if (c.shows.empty()) {
      EXPECT_EQ(cert.status(), "PASS_CERTIFIED_ENFORCEMENT_ADAPTER_GATE") << cert.out;
      for (const char* file : {"SIGNED_TARGET_MANIFEST.json", "CERTIFIED_ENFORCEMENT_ADAPTER_RESULT.json"})
        EXPECT_NE(readAll(platform::join({tree.root, "ev", file})).find(c.id), std::string::npos) << file;
      continue;
    }
    EXPECT_EQ(cert.status(), "BLOCKED_TARGET_MANIFEST_SIGNATURE_INVALID") << cert.out;
    EXPECT_EQ(cert.findings(), std::vector<std::string>{"target_manifest_signature_key_id_not_a_label"});
    EXPECT_EQ(cert.str("target_manifest.signature.key_id"), "redacted");
    EXPECT_EQ(cert.out.find(c.shows), std::string::npos) << cert.out;
    EXPECT_EQ(listing(tree.t.path()), beforeCertify) << "no evidence written";
  }
}

// A key id that holds the key (a hexadecimal key, a label, given as its own id) would show the
// key wherever the id goes. The signing verb refuses it, with the key inline or read from a key
// file (trimmed as it is read), in any letter case and inside a longer label, before it signs or
// writes anything, the id shown as redacted; the certification refuses a signed manifest whose
// key id holds its key before it writes any evidence. The key shows nowhere.
TEST(KezEpfCertify, AKeyIdThatHoldsTheKeyIsNeverWritten) {
  const std::string hex = "9f2c4e7a1b3d5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8";
  const std::string half = hex.substr(0, 32);
  struct Case {
    const char* name;
    std::string keyText;  // key.txt
    Args key;             // how the signing verb is given the key
    std::string id;       // "" for none: the default, kez-local-certification-key
  };
  const std::vector<Case> cases = {
      {"the key file's key", hex + "\n", {"--key-file", "key.txt"}, hex},
      {"the key file's key, the file padded with blanks", "  " + hex + " \r\n", {"--signature-key-file", "key.txt"}, hex},
      {"the key inline", hex, {"--signature-key", hex}, hex},
      {"the key in capitals", hex, {"--key-file", "key.txt"}, textutil::toUpperASCII(hex)},
      {"the key inside a label", half, {"--key-file", "key.txt"}, "lab-" + half + "-2"},
      {"a key the default key id holds", "Certification\n", {"--key-file", "key.txt"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Tree tree;
    tree.t.write("key.txt", c.keyText);
    auto showsNoKey = [&](const std::string& out) {
      if (c.id.empty()) return;  // (the default shows, as it is no secret of this run's)
      for (const std::string& part : {half.substr(0, 16), textutil::toUpperASCII(half.substr(0, 16))})
        EXPECT_EQ(out.find(part), std::string::npos) << out;
    };
    const std::vector<std::string> before = listing(tree.t.path());
    Args sign = testsupport::withOptions({"epf", "sign-target", "--target-manifest", "target.json"}, c.key);
    if (!c.id.empty()) sign = testsupport::withOptions(sign, {"--signature-key-id", c.id});
    sign = testsupport::withOptions(sign, {"--output", "own.json"});
    const RunAs how = rowRun(static_cast<std::size_t>(&c - cases.data()));
    const Answer a = kez(sign, tree.t.path(), how);
    EXPECT_EQ(a.status(), "BLOCKED_TARGET_SIGNING_OPTION_REFUSED") << a.out;
    EXPECT_EQ(a.blockers(), std::vector<std::string>{"signature_key_id_holds_the_key:--signature-key-id"});
    if (!c.id.empty()) {
      EXPECT_EQ(at(a.doc, "global_flags.signature-key-id")->asString(), "redacted");
    }
    showsNoKey(a.out);
    EXPECT_EQ(listing(tree.t.path()), before) << "nothing written";
    const auto text = testsupport::runKez(how, sign, tree.t.path());
    EXPECT_NE(text.out.find("\nfinding: signature_key_id_holds_the_key:--signature-key-id\n"), std::string::npos)
        << text.out;
    showsNoKey(text.out);
    // Signed under the key with a label, then the label changed to the id (the key id is not
    // signed): the signature holds, and the certification refuses it.
    const Answer signedOnce = kez({"epf", "sign-target", "--target-manifest", "target.json", "--key-file", "key.txt",
                                   "--signature-key-id", "lab-1", "--output", "signed.json"},
                                  tree.t.path());
    ASSERT_EQ(signedOnce.status(), "PASS_TARGET_MANIFEST_SIGNED") << signedOnce.out;
    const std::string signedText = readAll(tree.t.at("signed.json"));
    const std::string id = c.id.empty() ? std::string("kez-local-certification-key") : c.id;
    const std::string relabelled = textutil::replaceAll(signedText, "\"lab-1\"", "\"" + id + "\"");
    ASSERT_NE(relabelled, signedText);
    tree.t.write("signed.json", relabelled);
    const std::vector<std::string> beforeCertify = listing(tree.t.path());
    const Answer cert = tree.certify({"--output", "ev"}, "adapter-certify", how);
    EXPECT_EQ(cert.status(), "BLOCKED_TARGET_MANIFEST_SIGNATURE_INVALID") << cert.out;
    EXPECT_EQ(cert.findings(), std::vector<std::string>{"target_manifest_signature_key_id_holds_the_key"});
    EXPECT_EQ(cert.str("target_manifest.signature.key_id"), "redacted");
    showsNoKey(cert.out);
    EXPECT_EQ(listing(tree.t.path()), beforeCertify) << "no evidence written";
  }
}

// The text answer names the folder the certification wrote, named or its own default below the
// root, on an output_dir: line as its JSON answer does.
TEST(KezEpfCertify, TheTextAnswerNamesTheFolderItWrote) {
  const Tree tree;
  const auto named = testsupport::runProgram(testsupport::kezBin(), tree.words({"--output", "ev"}), tree.t.path());
  EXPECT_NE(named.out.find("\nstatus: PASS_CERTIFIED_ENFORCEMENT_ADAPTER_GATE\n"), std::string::npos) << named.out;
  EXPECT_NE(named.out.find("\noutput_dir: " + platform::join(tree.root, "ev") + "\n"), std::string::npos) << named.out;
  const auto own = testsupport::runKezEntry(tree.words({}), tree.t.path());
  const std::size_t at = own.out.find("\noutput_dir: " + tree.root);
  ASSERT_NE(at, std::string::npos) << own.out;
  const std::string dir = own.out.substr(at + 13, own.out.find('\n', at + 1) - at - 13);
  EXPECT_TRUE(platform::exists(platform::join(dir, "SHA256SUMS.txt"))) << dir;
}

// A key file as an editor or a shell writes it: with a byte-order mark (PowerShell's UTF-8), with
// a comment line above the key, or as "KEY=<key>"; the key given as its own id (as written, in
// capitals, or inside a label) is refused by the signing and by the certification, nothing
// written and the key shown nowhere. The signing reads the key as before: the same file signs
// under a label.
TEST(KezEpfCertify, AKeyIdThatHoldsTheKeyOfAnyKeyFileFormIsNeverWritten) {
  const std::string hex = "4be1c07d9a2f3e5b6c8d0e1f2a3b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5d";
  struct Case {
    const char* name;
    std::string keyText;
    std::string id;
  };
  const std::vector<Case> cases = {
      {"a byte-order mark", "\xEF\xBB\xBF" + hex + "\r\n", hex},
      {"a byte-order mark, the id in capitals", "\xEF\xBB\xBF" + hex, textutil::toUpperASCII(hex)},
      {"a comment line above the key", "# lab signing key\n" + hex + "\n", hex},
      {"a comment line above the key, part of it inside a label", "# lab signing key\n" + hex + "\n",
       "lab-" + hex.substr(8, 20) + "-2"},
      {"KEY=", "KEY=" + hex + "\n", hex},
      {"KEY= with blanks around it", "KEY = " + hex + "\n", hex},
      {"UTF-16 with its mark", [&] {
         std::string wide = "\xFF\xFE";
         for (char c : hex + "\r\n") wide += std::string{c, '\0'};
         return wide;
       }(), hex},
  };
  const std::string run = hex.substr(8, 16);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Tree tree;
    tree.t.write("key.txt", c.keyText);
    auto showsNoKey = [&](const std::string& out) {
      for (const std::string& part : {run, textutil::toUpperASCII(run)}) EXPECT_EQ(out.find(part), std::string::npos) << out;
    };
    const std::vector<std::string> before = listing(tree.t.path());
    const Args sign = {"epf", "adapter-sign-target", "--target-manifest", "target.json", "--key-file", "key.txt",
                       "--signature-key-id", c.id, "--output", "own.json"};
    const RunAs how = rowRun(static_cast<std::size_t>(&c - cases.data()));
    const Answer a = kez(sign, tree.t.path(), how);
    EXPECT_EQ(a.status(), "BLOCKED_TARGET_SIGNING_OPTION_REFUSED") << a.out;
    EXPECT_EQ(a.blockers(), std::vector<std::string>{"signature_key_id_holds_the_key:--signature-key-id"});
    showsNoKey(a.out);
    EXPECT_EQ(listing(tree.t.path()), before) << "nothing written";
    // Signed under a label, then the label changed to the id (the key id is not signed): the
    // certification refuses it, nothing written.
    const Answer signedOnce = kez({"epf", "adapter-sign-target", "--target-manifest", "target.json", "--key-file",
                                   "key.txt", "--signature-key-id", "lab-1", "--output", "signed.json"},
                                  tree.t.path());
    ASSERT_EQ(signedOnce.status(), "PASS_TARGET_MANIFEST_SIGNED") << signedOnce.out;
    const std::string signedText = readAll(tree.t.at("signed.json"));
    tree.t.write("signed.json", textutil::replaceAll(signedText, "\"lab-1\"", "\"" + c.id + "\""));
    const std::vector<std::string> beforeCertify = listing(tree.t.path());
    const Answer cert = tree.certify({"--output", "ev"}, "adapter-certify", how);
    EXPECT_EQ(cert.status(), "BLOCKED_TARGET_MANIFEST_SIGNATURE_INVALID") << cert.out;
    EXPECT_EQ(cert.findings(), std::vector<std::string>{"target_manifest_signature_key_id_holds_the_key"});
    EXPECT_EQ(cert.str("target_manifest.signature.key_id"), "redacted");
    showsNoKey(cert.out);
    EXPECT_EQ(listing(tree.t.path()), beforeCertify) << "no evidence written";
    // Under its label, the same key file certifies: the key is read as before.
    tree.t.write("signed.json", signedText);
    EXPECT_EQ(tree.certify({"--output", "ev"}).status(), "PASS_CERTIFIED_ENFORCEMENT_ADAPTER_GATE");
  }
}

// On Windows the output and the root as the system reads them: a bare drive and a drive-relative
// output (from a working directory that is the root) and a verbatim output pass as their full
// forms do, written and named there; a name the system keeps as another, or cannot keep, is
// refused with its reason, nothing written.
TEST(KezEpfCertify, WindowsPathFormsNameThePlaceTheSystemOpens) {
  if (platform::separator() != '\\') GTEST_SKIP() << "drive letters and verbatim paths are Windows paths";
  const Tree tree;
  tree.t.write("root/dist/releases/keep.txt", "frozen\n");
  const std::string drive = tree.root.substr(0, 2);
  auto certify = [&](const std::string& root, const std::string& output, RunAs how = RunAs::Entry) {
    return kez({"epf", "adapter-certify", "--root", root, "--adapter-manifest", tree.t.at("adapter.json"),
                "--target-manifest", tree.t.at("signed.json"), "--key-file", tree.t.at("key.txt"), "--approval", kPhrase,
                "--output", output},
               tree.root, how);
  };
  const Answer rel = certify(drive, drive + "ev", RunAs::Program);
  EXPECT_EQ(rel.status(), "PASS_CERTIFIED_ENFORCEMENT_ADAPTER_GATE") << rel.out;
  EXPECT_EQ(rel.str("output_dir"), platform::join(tree.root, "ev"));
  expectSumsVerify(platform::join(tree.root, "ev"));
  const Answer verbatim = certify(tree.root, "\\\\?\\" + tree.root + "\\ev2");
  EXPECT_EQ(verbatim.status(), "PASS_CERTIFIED_ENFORCEMENT_ADAPTER_GATE") << verbatim.out;
  expectSumsVerify(platform::join(tree.root, "ev2"));
  const Answer verbatimRoot = certify("\\\\?\\" + tree.root, platform::join(tree.root, "ev3"));
  EXPECT_EQ(verbatimRoot.status(), "PASS_CERTIFIED_ENFORCEMENT_ADAPTER_GATE") << verbatimRoot.out;
  expectSumsVerify(platform::join(tree.root, "ev3"));

  const std::string dot = "a name ending in a dot or a blank, which Windows keeps as another name";
  const std::string device = "a device name, not a file name";
  const std::vector<std::pair<std::pair<std::string, std::string>, std::string>> refused = {
      {{tree.root, "dist\\releases.\\x"}, "output_dir_invalid:mkdir dist\\releases.\\x: " + dot},
      {{tree.root, "sandbox\\CON"}, "output_dir_invalid:mkdir sandbox\\CON: " + device},
      {{tree.root + ".", "ev4"}, "root_invalid:open " + tree.root + ".: " + dot},
  };
  for (const auto& [given, finding] : refused) {
    SCOPED_TRACE(finding);
    std::vector<std::string> before, after;
    auto walked = [&](std::vector<std::string>& into) {
      (void)platform::walk(tree.t.path(), [&](const std::string& p, const platform::DirEntry&) -> platform::Error {
        into.push_back(p);
        return {};
      });
    };
    walked(before);
    const Answer a = certify(given.first, given.second);
    EXPECT_EQ(a.status(), "BLOCKED_OUTPUT_ROOT_INVALID") << a.out;
    EXPECT_EQ(a.findings(), std::vector<std::string>{finding});
    walked(after);
    EXPECT_EQ(after, before);
  }
  {
    // A stream's name fits no path the answer can show: refused before anything is read or
    // written, naming the option.
    std::vector<std::string> before, after;
    (void)platform::walk(tree.t.path(), [&](const std::string& p, const platform::DirEntry&) -> platform::Error {
      before.push_back(p);
      return {};
    });
    const Answer a = certify(tree.root, "ev::$DATA");
    EXPECT_EQ(a.status(), "BLOCKED_ADAPTER_CERTIFICATION_OPTION_REFUSED") << a.out;
    ASSERT_EQ(a.blockers().size(), 1u) << a.out;
    EXPECT_EQ(a.blockers()[0].rfind("option_value_not_shown:--output: ", 0), 0u) << a.out;
    (void)platform::walk(tree.t.path(), [&](const std::string& p, const platform::DirEntry&) -> platform::Error {
      after.push_back(p);
      return {};
    });
    EXPECT_EQ(after, before);
  }
}

// An adapter manifest with one field's value changed.
struct FieldCase {
  const char* key;
  std::string value;
  std::vector<std::string> findings;  // none: certified
};

// Certifies each case's adapter: with no finding it passes and freezes its evidence; otherwise
// it is refused with exactly those findings and writes nothing.
void expectFieldCases(const Tree& tree, const std::vector<FieldCase>& cases) {
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const FieldCase& c = cases[i];
    SCOPED_TRACE(std::string(c.key) + ": " + c.value);
    tree.t.write("adapter-x.json", adapterText({{c.key, compact(jsonx::Value(c.value))}}));
    const std::string output = "ev-" + std::to_string(i);
    const Answer a =
        tree.certify({"--adapter-manifest", "adapter-x.json", "--output", output}, "adapter-certify", rowRun(i));
    EXPECT_EQ(a.findings(), c.findings) << a.out;
    EXPECT_EQ(a.status(), c.findings.empty() ? "PASS_CERTIFIED_ENFORCEMENT_ADAPTER_GATE"
                                             : "BLOCKED_ADAPTER_MANIFEST_INVALID")
        << a.out;
    EXPECT_EQ(a.flag("certification_passed"), c.findings.empty());
    EXPECT_EQ(platform::exists(platform::join(tree.root, output)), c.findings.empty());
  }
}

// The gate certifies an adapter only on values it knows: a gated value certifies when it states
// its word and its field's grammar places every other word of it (a word that names the field,
// an authority, a level, a count, a date, a version...), in any letter case and with any
// separator; any other word refuses, named in a finding, and nothing is written. A revocation
// or admission state certifies only from its table; outside it, one that says revoked,
// suspended, withdrawn, denied, rejected, blocked or quarantined keeps the adapter out, and any
// other is refused as unknown.
TEST(KezEpfCertify, AnAdapterCertifiesOnlyOnValuesTheGateKnows) {
  const Tree tree;
  namespace ec = epfenforcementcert;
  using Words = std::vector<std::string>;
  const Words ok = {};
  using namespace ec::fixture;
  using Case = FieldCase;
  const std::vector<Case> cases = {
      // signature_status
      {"signature_status", "VERIFIED", ok},
      {"signature_status", "Signature Verified by vendor", ok},
      {"signature_status", "signature verified by lab key", ok},
      {"signature_status", "Signature Verified By Release Key", ok},
      {"signature_status", "SIGNATURE_VERIFIED", ok},
      {"signature_status", "VERIFIED_BY_LAB_KEY", ok},
      {"signature_status", "Verified.", ok},
      {"signature_status", "verified (2026-12-01)", ok},
      {"signature_status", "VERIFIED OK", ok},
      {"signature_status", "sig:verified", ok},
      {"signature_status", "verified\u00a0by lab key", ok},
      {"signature_status", "signature \u201cverified\u201d", ok},
      {"signature_status", "verified\u2014lab key", ok},
      {"signature_status", "UNVERIFIED", unverified("UNVERIFIED")},
      {"signature_status", "signature unverified: verification FAILED", unverified("unverified")},
      {"signature_status", "NOT_VERIFIED", unverified("NOT")},
      {"signature_status", "NEVER VERIFIED", unverified("NEVER")},
      {"signature_status", "not yet verified", unverified("not")},
      {"signature_status", "signature could not be verified", unverified("could")},
      {"signature_status", "isn't verified", unverified("isn")},
      {"signature_status", "VERIFIED: NO", unverified("NO")},
      {"signature_status", "verified=false", unverified("verified=false")},
      {"signature_status", "VERIFIED? no", unverified("VERIFIED?")},
      {"signature_status", "un-verified", unverified("un-verified")},
      {"signature_status", "verification failed; previously verified", unverified("verification")},
      {"signature_status", "to be verified", unverified("to")},
      {"signature_status", "verified: pending", unverified("pending")},
      {"signature_status", "UN\u200bVERIFIED", unverified("UN\\u200bVERIFIED")},
      {"signature_status", "PENDING", unverified("PENDING")},
      {"signature_status", "VERIFIED: FAIL", unverified("FAIL")},
      {"signature_status", "verified [FAIL]", unverified("FAIL")},
      {"signature_status", "VERIFIED: SKIPPED", unverified("SKIPPED")},
      {"signature_status", "VERIFIED: MISMATCH", unverified("MISMATCH")},
      {"signature_status", "VERIFIED: ERROR", unverified("ERROR")},
      {"signature_status", "VERIFIED \u2717", unverified("\\u2717")},
      {"signature_status", "NOT\nVERIFIED", unverified("NOT\\nVERIFIED")},
      {"signature_status", "NOT: VERIFIED", unverified("NOT")},
      {"signature_status", "lacks: VERIFIED", unverified("lacks")},
      {"signature_status", "NICHT VERIFIED", unverified("NICHT")},
      {"signature_status", "VERIFIED: not revoked", unverified("not")},
      {"signature_status", "VERIFIED: 0", unverified("0")},
      // safety_class
      {"safety_class", "certified", ok},
      {"safety_class", "CERTIFIED", ok},
      {"safety_class", "CERTIFIED_CONTROL", ok},
      {"safety_class", "CERTIFIED-ENFORCEMENT", ok},
      {"safety_class", "Certified (lab 2026)", ok},
      {"safety_class", "safety: CERTIFIED", ok},
      {"safety_class", "re-certified", uncertified("re-certified")},
      {"safety_class", "UNCERTIFIED", uncertified("UNCERTIFIED")},
      {"safety_class", "de-certified", uncertified("de-certified")},
      {"safety_class", "not yet certified", uncertified("not")},
      {"safety_class", "CERTIFIED: NO", uncertified("NO")},
      {"safety_class", "certification withdrawn (was CERTIFIED)", uncertified("certification")},
      {"safety_class", "CERTIFIED_PENDING", uncertified("PENDING")},
      {"safety_class", "CERTIFIED: skipped", uncertified("skipped")},
      // secret_logging_proof
      {"secret_logging_proof", "pass", ok},
      {"secret_logging_proof", "PASS", ok},
      {"secret_logging_proof", "PASSED", ok},
      {"secret_logging_proof", "Passed", ok},
      {"secret_logging_proof", "PASS: no secrets logged", ok},
      {"secret_logging_proof", "PASS: 0 secrets logged", ok},
      {"secret_logging_proof", "NO SECRETS LOGGED: PASS", noProof("NO")},
      {"secret_logging_proof", "BYPASSED", noProof("BYPASSED")},
      {"secret_logging_proof", "NOT_PASSED_SECRETS_LOGGED", noProof("NOT")},
      {"secret_logging_proof", "FAILED (was PASS)", noProof("FAILED")},
      {"secret_logging_proof", "PASS? no", noProof("PASS?")},
      {"secret_logging_proof", "PASS=false", noProof("PASS=false")},
      {"secret_logging_proof", "PASS (not run)", noProof("not")},
      {"secret_logging_proof", "PASS (skipped)", noProof("skipped")},
      {"secret_logging_proof", "PASS absent", noProof("absent")},
      {"secret_logging_proof", "FAIL\nPASS", noProof("FAIL\\nPASS")},
      {"secret_logging_proof", "PASS=0", noProof("PASS=0")},
      {"secret_logging_proof", "PASS: 12 passed, 0 failed", noProof("12")},
      // credential_ref_behavior
      {"credential_ref_behavior", "credential_ref", ok},
      {"credential_ref_behavior", "CREDENTIAL_REF_ONLY", ok},
      {"credential_ref_behavior", "credential_ref only", ok},
      {"credential_ref_behavior", "credential ref", ok},
      {"credential_ref_behavior", "NO_CREDENTIAL_REF_RAW_SECRETS", noRef("NO")},
      {"credential_ref_behavior", "credential_ref: no", noRef("no")},
      {"credential_ref_behavior", "raw secrets, never credential_ref", noRef("raw")},
      {"credential_ref_behavior", "CREDENTIAL_REF_NOT_USED", noRef("NOT")},
      {"credential_ref_behavior", "CREDENTIAL_REF_UNSUPPORTED", noRef("UNSUPPORTED")},
      {"credential_ref_behavior", "credential_ref ignored", noRef("ignored")},
      // revocation_state
      {"revocation_state", "ACTIVE", ok},
      {"revocation_state", "NOT_REVOKED", ok},
      {"revocation_state", "not revoked", ok},
      {"revocation_state", "UNREVOKED", ok},
      {"revocation_state", "never revoked", ok},
      {"revocation_state", "not yet revoked", ok},
      {"revocation_state", "revoked: no", ok},
      {"revocation_state", "REVOKED=false", ok},
      {"revocation_state", "REVOKED", revoked("REVOKED")},
      {"revocation_state", "SUSPENDED", revoked("SUSPENDED")},
      {"revocation_state", "WITHDRAWN", revoked("WITHDRAWN")},
      {"revocation_state", "not revoked but suspended", revoked("suspended")},
      {"revocation_state", "NO LONGER ACTIVE - REVOKED", revoked("REVOKED")},
      {"revocation_state", "REVOKED: not reinstated", revoked("REVOKED")},
      {"revocation_state", "EXPIRED", revocationUnknown("EXPIRED")},
      {"revocation_state", "REV\u041eKED", revocationUnknown("REV\\u041eKED")},
      {"revocation_state", "\uff32\uff25\uff36\uff2f\uff2b\uff25\uff24",
       revocationUnknown("\\uff32\\uff25\\uff36\\uff2f\\uff2b\\uff25\\uff24")},
      {"revocation_state", "REV\u00adOKED", revocationUnknown("REV\\u00adOKED")},
      {"revocation_state", "REV\u200bOKED", revocationUnknown("REV\\u200bOKED")},
      {"revocation_state", "R E V O K E D", revocationUnknown("R")},
      {"revocation_state", "REVO\u0301KED", revocationUnknown("REVO\\u0301KED")},
      {"revocation_state", "ACTIVE (checked)", revocationUnknown("checked")},
      {"revocation_state", "ACTIVE VALID", revocationUnknown("VALID")},
      // admission_state
      {"admission_state", "ADMITTED", ok},
      {"admission_state", "PENDING", ok},
      {"admission_state", "NOT_ADMITTED", ok},
      {"admission_state", "NOT_DENIED", ok},
      {"admission_state", "never denied", ok},
      {"admission_state", "denied: no", ok},
      {"admission_state", "DENIED_REVOKED", denied("DENIED")},
      {"admission_state", "QUARANTINED", denied("QUARANTINED")},
      {"admission_state", "SUSPENDED", denied("SUSPENDED")},
      {"admission_state", "REJECTED", denied("REJECTED")},
      {"admission_state", "NON_COMPLIANT_BLOCKED", denied("BLOCKED")},
      {"admission_state", "MISSING_SIGNATURE_REJECTED", denied("REJECTED")},
      {"admission_state", "NOT ADMITTED - DENIED", denied("DENIED")},
      {"admission_state", "DENIED: not on allow-list", denied("DENIED")},
      {"admission_state", "ACTIVE", admissionUnknown("ACTIVE")},
      // A word that turns credential_ref_behavior round: "key" is a credential's opposite.
      {"credential_ref_behavior", "credential-ref behaviour: key only", noRef("key")},
      {"credential_ref_behavior", "credential key, credential ref", noRef("key")},
      {"credential_ref_behavior", "credential ref key", noRef("key")},
      // Each neutral word only where it cannot turn the value round.
      {"credential_ref_behavior", "CREDENTIAL_REF ok", ok},
      {"credential_ref_behavior", "credential_ref by vendor", noRef("by")},
      {"credential_ref_behavior", "credential_ref (release)", noRef("release")},
      {"credential_ref_behavior", "CREDENTIAL_REF: lab only", noRef("lab")},
      {"credential_ref_behavior", "CREDENTIAL_REF_CONTROL", noRef("CONTROL")},
      {"signature_status", "VERIFIED: lab only", unverified("only")},
      {"signature_status", "VERIFIED control", unverified("control")},
      {"safety_class", "CERTIFIED key", uncertified("key")},
      {"safety_class", "CERTIFIED (lab only)", uncertified("only")},
      {"secret_logging_proof", "PASS (control)", noProof("control")},
      {"secret_logging_proof", "PASS: key", noProof("key")},
      // Dates that are not real, named whole.
      {"signature_status", "VERIFIED (2026-02-31)", unverified("2026-02-31")},
      {"signature_status", "VERIFIED 0000-01-01", unverified("0000-01-01")},
      {"signature_status", "verified (2026-13-01)", unverified("2026-13-01")},
      {"revocation_state", "ACTIVE (2026-02-30)", revocationUnknown("2026-02-30")},
      {"admission_state", "ADMITTED (0000-01-01)", admissionUnknown("0000-01-01")},
      // The forms a vendor's tool writes.
      {"safety_class", "CERTIFIED_LOW", ok},
      {"safety_class", "CERTIFIED_MEDIUM", ok},
      {"safety_class", "CERTIFIED_HIGH", ok},
      {"safety_class", "CERTIFIED critical", ok},
      {"safety_class", "CERTIFIED L2", ok},
      {"safety_class", "CERTIFIED class B", ok},
      {"safety_class", "Certified tier 2", ok},
      {"safety_class", "CERTIFIED level 9", ok},
      {"safety_class", "CERTIFIED_NONE", uncertified("NONE")},
      {"safety_class", "CERTIFIED ZERO", uncertified("ZERO")},
      {"safety_class", "CERTIFIED tier 0", uncertified("0")},
      {"safety_class", "CERTIFIED L0", uncertified("L0")},
      {"safety_class", "CERTIFIED class F", uncertified("F")},
      {"signature_status", "VERIFIED 2026-12-01T10:00:00Z", ok},
      {"signature_status", "verified (2026-12-01T10:00:00Z)", ok},
      {"signature_status", "VERIFIED 2026-12-01T25:00:00Z", unverified("2026-12-01T25:00:00Z")},
      {"revocation_state", "ACTIVE (2026-12-01T00:00:00Z)", ok},
      {"admission_state", "ADMITTED [2026-12-01T00:00:00Z]", ok},
      {"credential_ref_behavior", "uses credential_ref only", ok},
      {"signature_status", "signature verified (sha256)", ok},
      {"signature_status", "VERIFIED by release key 0x1A2B", ok},
      {"signature_status", "VERIFIED 0x1A2B", unverified("0x1A2B")},
      {"revocation_state", "ACTIVE (\u00a02026-12-01\u00a0)", ok},
      {"revocation_state", "NOT REVOKED (\u00a02026-12-01T00:00:00Z)", ok},
  };
  expectFieldCases(tree, cases);
}

// Each field is read by its own grammar, end to end: a count is a count, a level slot takes only
// a level, once, and no date lies after the run's own time; each refusal names its word whole,
// and the honest forms certify.
TEST(KezEpfCertify, EachFieldIsReadByItsGrammar) {
  using namespace epfenforcementcert::fixture;
  const std::vector<FieldCase> cases = {
      // A number, year, date or version never joins a count.
      {"secret_logging_proof", "PASS: 2048.0 secrets logged", noProof("2048.0")},
      {"secret_logging_proof", "PASS: 2026.0 secrets logged", noProof("2026.0")},
      {"secret_logging_proof", "PASS: 2048,0 secrets logged", noProof("2048,0")},
      {"secret_logging_proof", "PASS: 2099.0 secrets logged", noProof("2099.0")},
      {"secret_logging_proof", "PASS: 2026 0 secrets logged", noProof("2026")},
      {"secret_logging_proof", "PASS: v2,0 secrets logged", noProof("v2,0")},
      {"secret_logging_proof", "PASS: 2026-12-01.0 secrets logged", noProof("2026-12-01.0")},
      {"secret_logging_proof", "PASS: 2,048 secrets logged", noProof("2,048")},
      {"secret_logging_proof", "PASS: v2 0 secrets logged", noProof("v2")},
      {"secret_logging_proof", "PASS: -0 secrets logged", noProof("-0")},
      {"secret_logging_proof", "PASS: 0 secrets logged, 0 secrets logged", noProof("0")},
      {"secret_logging_proof", "PASS: no secrets were found", noProof("found")},
      // A level slot takes a level, once.
      {"safety_class", "CERTIFIED level v0", uncertified("v0")},
      {"safety_class", "CERTIFIED tier v0", uncertified("v0")},
      {"safety_class", "CERTIFIED level -1", uncertified("-1")},
      {"safety_class", "CERTIFIED tier -9", uncertified("-9")},
      {"safety_class", "CERTIFIED level 2000", uncertified("2000")},
      {"safety_class", "CERTIFIED tier 2099", uncertified("2099")},
      {"safety_class", "CERTIFIED class 2026", uncertified("2026")},
      {"safety_class", "CERTIFIED tier 2026-12-01", uncertified("2026-12-01")},
      {"safety_class", "CERTIFIED LOW CRITICAL", uncertified("CRITICAL")},
      {"safety_class", "CERTIFIED L2 L3", uncertified("L3")},
      {"safety_class", "CERTIFIED level 2.5", uncertified("2.5")},
      {"safety_class", "CERTIFIED level 0", uncertified("0")},
      {"safety_class", "CERTIFIED tier 10", uncertified("10")},
      {"safety_class", "CERTIFIED class F", uncertified("F")},
      {"safety_class", "CERTIFIED tier 9", {}},
      {"safety_class", "CERTIFIED class A (lab)", {}},
      // No date after the run's own time.
      {"signature_status", "VERIFIED 2099-12-31T23:59:59Z", unverified("2099-12-31T23:59:59Z")},
      {"signature_status", "VERIFIED (2099-01-01)", unverified("2099-01-01")},
      {"signature_status", "VERIFIED 2099", unverified("2099")},
      {"signature_status", "VERIFIED 2099-12-01 10:00:00Z", unverified("2099-12-01\\x2010:00:00Z")},
      {"revocation_state", "ACTIVE (2099-12-31T23:59:59Z)", revocationUnknown("2099-12-31T23:59:59Z")},
      {"revocation_state", "not revoked (checked 2099-12-01)", revocationUnknown("2099-12-01")},
      {"admission_state", "ADMITTED (2099-12-31)", admissionUnknown("2099-12-31")},
      {"signature_status", "VERIFIED 2026-12-01T10:00:00Z", {}},
      // The honest forms certify.
      {"secret_logging_proof", "PASS: no secrets were logged", {}},
      {"secret_logging_proof", "PASS: 0 secrets were logged", {}},
      {"signature_status", "VERIFIED 2026-12-01 10:00:00Z", {}},
      {"signature_status", "VERIFIED (SHA-256)", {}},
      {"revocation_state", "not revoked (checked 2026-12-01)", {}},
      {"revocation_state", "Not revoked as of 2026-12-01", {}},
      // A word is named whole: not a piece of a time, a hyphenated word or a state.
      {"signature_status", "VERIFIED 2026-12-01 10:00", unverified("2026-12-01\\x2010:00")},
      {"signature_status", "VERIFIED (SHA-512)", unverified("SHA-512")},
      {"signature_status", "NON-VERIFIED", unverified("NON-VERIFIED")},
      {"revocation_state", "not revoked (checked by vendor)", revocationUnknown("by")},
      {"revocation_state", "NOT REVOKED YET", revocationUnknown("YET")},
      {"revocation_state", "not revoked but suspended", revoked("suspended")},
      // A field's own name is never its state; before the state, it is the field's name.
      {"credential_ref_behavior", "<credential_ref_behavior>", noRef("credential_ref_behavior")},
      {"credential_ref_behavior", "credential_ref_behavior: CREDENTIAL_REF_ONLY", {}},
      {"revocation_state", "revocation_state: NOT_REVOKED", {}},
      // A sign beside a level is part of its word; a state is found before any mark.
      {"safety_class", "CERTIFIED LOW-", uncertified("LOW-")},
      {"revocation_state", "Not revoked; checked 2026-12-01", revocationUnknown(";")},
      {"admission_state", "has not been denied", admissionUnknown("has")},
      // A refusal names a word or the form the field wants.
      {"signature_status", "OK", unverified("")},
      {"denial_behavior", "FAIL CLOSED",
       {"adapter_denial_behavior_expected:FAIL_CLOSED", "adapter_denial_behavior_not_fail_closed"}},
      {"signature_status", "VERIFIED by release key 1A2B", {}},
      // Every dash of Unicode's dash punctuation beside a level or state is part of its word.
      {"safety_class", "CERTIFIED LOW\u058a", uncertified("LOW\\u058a")},
      {"safety_class", "CERTIFIED LOW\u2e17", uncertified("LOW\\u2e17")},
      {"safety_class", "CERTIFIED \u30a0HIGH", uncertified("\\u30a0HIGH")},
      {"safety_class", "CERTIFIED L2\U00010ead", uncertified("L2\\U00010ead")},
      {"revocation_state", "ACTIVE\u2e17", revocationUnknown("ACTIVE\\u2e17")},
      {"admission_state", "ADMITTED\u1400", admissionUnknown("ADMITTED\\u1400")},
      {"signature_status", "\u2014VERIFIED\u2014", unverified("\\u2014VERIFIED\\u2014")},
      // A refused state names a word: the honest negations the table does not hold name the word
      // read as said, and a "no" that begins another phrase answers nothing.
      {"revocation_state", "not revoked or suspended", revoked("suspended")},
      {"revocation_state", "isn't revoked", revoked("revoked")},
      {"revocation_state", "Not currently revoked", revoked("revoked")},
      {"admission_state", "neither denied nor rejected", denied("denied")},
      {"revocation_state", "revoked \u2014 no appeal", revoked("revoked")},
      {"revocation_state", "REVOKED (no grace period)", revoked("REVOKED")},
      {"revocation_state", "Revoked: no appeal", revoked("Revoked")},
      {"revocation_state", "Revoked: no", {}},
      // The field's own name before "=" is the name.
      {"revocation_state", "revocation_state=NOT_REVOKED", {}},
      {"revocation_state", "revocation_state=EXPIRED", revocationUnknown("EXPIRED")},
      {"signature_status", "signature_status=VERIFIED", unverified("=")},
  };
  expectFieldCases(Tree(), cases);
}

// A signed target manifest has one reading: one that also gives a name in another letter case
// (read here as the later member, by most other readers as the first) is refused on loading,
// naming the member, whatever its signature says.
TEST(KezEpfCertify, ATargetWithANameGivenTwiceIsRefused) {
  const Tree tree;
  const std::string signedText = readAll(tree.t.at("signed.json"));
  const std::size_t brace = signedText.find('{');
  ASSERT_NE(brace, std::string::npos);
  tree.t.write("twice.json", signedText.substr(0, brace + 1) + R"("TARGET_ID": "prod-db-01", )" +
                                 signedText.substr(brace + 1));
  const Answer a = tree.certify({"--target-manifest", "twice.json", "--output", "ev"});
  EXPECT_EQ(a.status(), "BLOCKED_TARGET_MANIFEST_INVALID") << a.out;
  ASSERT_EQ(a.blockers().size(), 1u) << a.out;
  EXPECT_TRUE(textutil::hasPrefix(a.blockers()[0], "target_manifest_load_failed:json: member \"target_id\" of "
                                                   "TargetManifest repeats the name of member \"TARGET_ID\""))
      << a.blockers()[0];
  EXPECT_FALSE(platform::exists(platform::join(tree.root, "ev")));
  // The same file without the second name certifies.
  EXPECT_EQ(tree.certify({"--output", "ev"}).status(), "PASS_CERTIFIED_ENFORCEMENT_ADAPTER_GATE");
}

// A refusal says what happened: a manifest refused on loading (a value of another type than a
// string among them) was never evaluated, and a refusal of the gate froze nothing; both say so
// in the text answer as in the record, the text answer naming every finding of the record, and
// neither writes anything.
TEST(KezEpfCertify, ARefusalSaysThatNothingWasFrozen) {
  const Tree tree;
  const std::string refusedInputs =
      "EPF certified enforcement adapter gate refused its inputs before evaluating them and froze no evidence; no "
      "live target contact or runtime mutation was performed.";
  const std::string refused =
      "EPF certified enforcement adapter gate evaluated and refused the certification; no evidence was frozen, and "
      "no live target contact or runtime mutation was performed.";
  struct Case {
    const char* key;
    std::string json;  // the value as written in the manifest
    std::string status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"signature_status", "true", "BLOCKED_ADAPTER_MANIFEST_INVALID", refusedInputs},
      {"revocation_state", "0", "BLOCKED_ADAPTER_MANIFEST_INVALID", refusedInputs},
      {"admission_state", R"(["ADMITTED"])", "BLOCKED_ADAPTER_MANIFEST_INVALID", refusedInputs},
      {"secret_logging_proof", R"({"PASS": true})", "BLOCKED_ADAPTER_MANIFEST_INVALID", refusedInputs},
      {"signature_status", R"("VERIFIED: FAIL")", "BLOCKED_ADAPTER_MANIFEST_INVALID", refused},
      {"revocation_state", R"("EXPIRED")", "BLOCKED_ADAPTER_MANIFEST_INVALID", refused},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::string(c.key) + ": " + c.json);
    tree.t.write("adapter-x.json", adapterText({{c.key, c.json}}));
    const std::string output = "ev-" + std::to_string(i);
    const Answer a =
        tree.certify({"--adapter-manifest", "adapter-x.json", "--output", output}, "adapter-certify", rowRun(i));
    EXPECT_EQ(a.status(), c.status) << a.out;
    EXPECT_EQ(a.doc.getString("message"), c.message);
    const auto text = testsupport::runKez(
        rowRun(i),
        {"epf", "adapter-certify", "--root", tree.root, "--adapter-manifest", "adapter-x.json", "--target-manifest",
         "signed.json", "--key-file", "key.txt", "--approval", kPhrase, "--output", output},
        tree.t.path());
    EXPECT_NE(text.out.find("\nmessage: " + c.message + "\n"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("froze evidence"), std::string::npos) << text.out;
    std::string findings;  // the warnings first, as the JSON answer has them
    for (const std::string& w : testsupport::stringsOf(a.doc.find("warnings"))) findings += "warning: " + w + "\n";
    for (const std::string& b : a.blockers()) findings += "finding: " + b + "\n";
    EXPECT_FALSE(a.blockers().empty());
    EXPECT_TRUE(textutil::hasSuffix(text.out, "\nmessage: " + c.message + "\n" + findings)) << text.out;
    EXPECT_FALSE(platform::exists(platform::join(tree.root, output)));
  }
  // A certification shows no finding.
  const auto passed = testsupport::runKezEntry(
      {"epf", "adapter-certify", "--root", tree.root, "--adapter-manifest", "adapter.json", "--target-manifest",
       "signed.json", "--key-file", "key.txt", "--approval", kPhrase, "--output", "ev-pass"},
      tree.t.path());
  EXPECT_NE(passed.out.find("\nstatus: PASS_CERTIFIED_ENFORCEMENT_ADAPTER_GATE\n"), std::string::npos) << passed.out;
  EXPECT_EQ(passed.out.find("finding:"), std::string::npos) << passed.out;
}

TEST(KezEpfCertify, FrontRefusals) {
  const Tree tree;
  // No key: refused whatever the phrase.
  const Answer noKey = kez({"epf", "adapter-certify", "--root", tree.root, "--adapter-manifest", "adapter.json",
                            "--target-manifest", "signed.json", "--approval", "wrong"},
                           tree.t.path(), RunAs::Program);
  EXPECT_EQ(noKey.status(), "BLOCKED_TARGET_MANIFEST_SIGNATURE_INVALID");
  EXPECT_EQ(noKey.blockers(), std::vector<std::string>{"signature_key_missing"});
  const Answer none = kez({"epf", "adapter-certify"}, tree.t.path());
  EXPECT_EQ(none.status(), "BLOCKED_TARGET_MANIFEST_INVALID");
  EXPECT_EQ(none.blockers(),
            (std::vector<std::string>{
                "adapter_manifest_missing",
                "adapter_manifest_missing: no adapter manifest was given; give its path with --adapter-manifest",
                "target_manifest_missing",
                "target_manifest_missing: no target manifest was given; give the signed target manifest's path with "
                "--target-manifest"}));
  const Answer badAdapter = kez({"epf", "adapter-certify", "--adapter-manifest", "absent.json", "--target-manifest",
                                 "signed.json", "--key-file", "key.txt"},
                                tree.t.path());
  EXPECT_EQ(badAdapter.status(), "BLOCKED_ADAPTER_MANIFEST_INVALID");
  ASSERT_EQ(badAdapter.blockers().size(), 1u);
  EXPECT_TRUE(textutil::hasPrefix(badAdapter.blockers()[0], "adapter_manifest_load_failed:"));
  EXPECT_EQ(badAdapter.str("manifest_path"), "absent.json");
}

// An adapter value written in a form the gate does not take is refused as before, and the text
// answer says what to write: the profile's platform as the profile writes it, a digest as 64
// hexadecimal digits without a prefix, a frame size as a whole number.
TEST(KezEpfCertify, AValueInAnotherFormIsToldTheFormItTakes) {
  const Tree tree;
  struct Case {
    const char* name;
    std::map<std::string, std::string> adapter;
    const char* status;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"the platform in capitals", {{"platform", R"("Linux")"}}, "BLOCKED_ADAPTER_MANIFEST_INVALID",
       {"finding: adapter_platform_expected:linux", "finding: adapter_platform_profile_mismatch"}},
      {"another profile's platform", {{"platform", R"("windows")"}}, "BLOCKED_ADAPTER_MANIFEST_INVALID",
       {"finding: adapter_platform_expected:linux", "finding: adapter_platform_profile_mismatch"}},
      {"a digest with its algorithm's name", {{"binary_sha256", "\"sha256:" + kDigest + "\""}},
       "BLOCKED_ADAPTER_MANIFEST_INVALID",
       {"finding: adapter_binary_sha256_expected:64 hexadecimal digits without a prefix",
        "finding: adapter_binary_sha256_invalid"}},
      {"an SBOM digest of 63 digits", {{"sbom_sha256", "\"" + kDigest.substr(1) + "\""}},
       "BLOCKED_ADAPTER_MANIFEST_INVALID",
       {"finding: adapter_sbom_sha256_expected:64 hexadecimal digits without a prefix",
        "finding: adapter_sbom_sha256_invalid"}},
      {"a frame size with a fraction", {{"max_frame_size", "65536.0"}}, "BLOCKED_ADAPTER_MANIFEST_INVALID",
       {"finding: adapter_manifest_load_failed:json: cannot unmarshal number into field "
        "AdapterManifest.max_frame_size of type int: write max_frame_size as a whole number, such as 65536"}},
      {"a frame size in quotes", {{"max_frame_size", R"("65536")"}}, "BLOCKED_ADAPTER_MANIFEST_INVALID",
       {"finding: adapter_manifest_load_failed:json: cannot unmarshal string into field "
        "AdapterManifest.max_frame_size of type int: write max_frame_size as a whole number, such as 65536"}},
      {"the values as the README writes them", {}, "PASS_CERTIFIED_ENFORCEMENT_ADAPTER_GATE", {}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    tree.t.write("adapter-x.json", adapterText(c.adapter));
    const auto r = testsupport::runKez(
        rowRun(i), tree.words({"--adapter-manifest", "adapter-x.json", "--output", "form-" + std::to_string(i)}),
        tree.t.path());
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(std::string("\nstatus: ") + c.status + "\n"), std::string::npos) << r.out;
    for (const std::string& line : c.lines) EXPECT_NE(r.out.find("\n" + line + "\n"), std::string::npos) << line << "\n" << r.out;
    if (c.lines.empty()) {
      EXPECT_EQ(r.out.find("finding:"), std::string::npos) << r.out;
    }
  }
  // A target that names another platform than its adapter's profile is told the profile's.
  const Tree other(std::map<std::string, std::string>{{"platform", R"("LINUX")"}});
  const Answer a = other.certify({"--output", "form-target"});
  EXPECT_EQ(a.status(), "BLOCKED_TARGET_MANIFEST_INVALID") << a.out;
  EXPECT_EQ(a.findings(), (std::vector<std::string>{"target_platform_expected:linux", "target_platform_mismatch"}));
}

// An operator's own absolute path naming the root by another spelling than --root: the root named
// through its link (W/L, L -> ../P/R) and the path given by the real path P/R, or the root named by
// its real path and the path given through the link. The execution's target_root and --output, the
// certification's --output and the rollback's state path and --output lie where the system reads
// them: inside the root, the run acts in P/R. A sibling folder P/S, by its real path or through its
// own link W/S, is refused as outside, and a frozen area by either spelling as frozen, nothing
// changed anywhere.
TEST(RootSpelling, AnAbsolutePathIsJudgedByWhereTheSystemReadsIt) {
  enum class Verb { ExecutionTarget, ExecutionOutput, Certification, Rollback };
  enum class Lies { Inside, Outside, Frozen };
  struct Spelling {
    const char* root;   // --root, below the test's folder
    const char* given;  // the folder the operator's paths are given below, absolute
    Lies lies;
  };
  const Spelling spellings[] = {
      {"W/L", "P/R", Lies::Inside},
      {"P/R", "W/L", Lies::Inside},
      {"W/L", "P/S", Lies::Outside},
      {"W/L", "W/S", Lies::Outside},
      {"P/R", "P/S", Lies::Outside},
      {"P/R", "W/S", Lies::Outside},
      {"W/L", "P/R/dist/releases", Lies::Frozen},
      {"P/R", "W/L/dist/releases", Lies::Frozen},
  };
  const char* const verbs[] = {"the execution's target", "the execution's output", "the certification",
                               "the rollback"};
  std::size_t row = 0;
  for (const Spelling& s : spellings) {
    for (const Verb verb : {Verb::ExecutionTarget, Verb::ExecutionOutput, Verb::Certification, Verb::Rollback}) {
      SCOPED_TRACE(std::string(verbs[static_cast<int>(verb)]) + ", the root named " + s.root + ", the path given by " +
                   s.given);
      const Tree tree;
      const testsupport::TempDir& t = tree.t;
      t.write("P/R/sandbox/epf-policy-state.json", "current state\n");
      t.write("P/S/sandbox/epf-policy-state.json", "another target's state\n");
      t.mkdir("W");
      if (platform::makeSymlink(platform::fromSlash("../P/R"), t.at("W/L")) ||
          platform::makeSymlink(platform::fromSlash("../P/S"), t.at("W/S")))
        GTEST_SKIP() << "no symbolic links here";
      const std::string root = t.at(s.root);
      const std::string sep(1, platform::separator());
      const std::string given = t.at(s.given);
      Args args;
      std::string evidence = "P/R/ev";
      switch (verb) {
        case Verb::ExecutionTarget:
        case Verb::ExecutionOutput: {
          std::string manifest = actingtrees::manifestText();
          if (verb == Verb::ExecutionTarget)
            manifest.replace(manifest.find("\"target_root\": \"sandbox\""), 24,
                             "\"target_root\": " + actingtrees::jsonString(given + sep + "sandbox"));
          args = {"epf", "controlled-execution", "--root", root, "--manifest", t.write("m.json", manifest),
                  "--approval", actingtrees::kExecPhrase, "--output",
                  verb == Verb::ExecutionOutput ? given + sep + "ev" : std::string("ev")};
          break;
        }
        case Verb::Certification:
          args = {"epf", "adapter-certify", "--root", root, "--adapter-manifest", "adapter.json", "--target-manifest",
                  "signed.json", "--key-file", "key.txt", "--approval", kPhrase, "--output", given + sep + "cev"};
          evidence = "P/R/cev";
          break;
        case Verb::Rollback: {
          const std::string previous = "previous state\n";
          const std::string pack = t.write(
              "pack.json", "{\"schema\": \"kez.epf.controlled_execution.rollback_pack.v1\", \"execution_id\": "
                           "\"exec-1\", \"target_id\": \"target-1\", \"target_root\": " +
                               actingtrees::jsonString(given + sep + "sandbox") + ", \"state_path\": " +
                               actingtrees::jsonString(given + sep + "sandbox" + sep + "epf-policy-state.json") +
                               ", \"previous_existed\": true, \"previous_content_base64\": " +
                               actingtrees::jsonString(textutil::base64Encode(previous)) + ", \"previous_sha256\": " +
                               actingtrees::jsonString(platform::sha256Hex(previous)) + "}\n");
          args = {"epf", "controlled-rollback", "--root", root, "--pack", pack, "--approval", actingtrees::kBackPhrase,
                  "--output", given + sep + "rb"};
          evidence = "P/R/rb";
          break;
        }
      }
      args.push_back("--json");
      const auto before = swapped::listing(t.path());
      const auto r = testsupport::runKez(rowRun(row++, 4), args, t.path());
      Answer a{r.out, {}};
      ASSERT_FALSE(jsonx::parse(r.out, a.doc)) << r.out << r.err;
      if (s.lies != Lies::Inside) {
        std::string status = "BLOCKED_TARGET_ROOT_UNSAFE", finding = "output_dir_outside_approved_non_frozen_root";
        const bool frozen = s.lies == Lies::Frozen;
        if (verb == Verb::ExecutionTarget)
          finding = frozen ? "target_root_in_frozen_release_area" : "target_root_outside_approved_root";
        if (verb == Verb::Rollback)
          finding = frozen ? "rollback_state_path_in_frozen_release_area" : "rollback_state_path_outside_approved_root";
        if (verb == Verb::Certification) status = "BLOCKED_OUTPUT_ROOT_INVALID";
        EXPECT_EQ(a.status(), status) << a.out;
        EXPECT_EQ(a.findings(), std::vector<std::string>{finding}) << a.out;
        EXPECT_EQ(swapped::listing(t.path()), before) << "nothing changed\n" << a.out;
        continue;
      }
      EXPECT_EQ(a.status(), verb == Verb::Certification ? "PASS_CERTIFIED_ENFORCEMENT_ADAPTER_GATE"
                            : verb == Verb::Rollback     ? "PASS_CONTROLLED_ROLLBACK_PERFORMED"
                                                         : "PASS_CONTROLLED_EXECUTION_PERFORMED")
          << a.out;
      expectSumsVerify(t.at(evidence));
      const std::string state = readAll(t.at("P/R/sandbox/epf-policy-state.json"));
      if (verb == Verb::Rollback) EXPECT_EQ(state, "previous state\n") << a.out;
      else if (verb == Verb::Certification) EXPECT_EQ(state, "current state\n") << a.out;
      else EXPECT_NE(state.find("\"execution_id\": \"exec-1\""), std::string::npos) << state << a.out;
      EXPECT_EQ(readAll(t.at("P/S/sandbox/epf-policy-state.json")), "another target's state\n");
      EXPECT_EQ(testsupport::names(t.at("P/S")), std::vector<std::string>{"sandbox"}) << a.out;
    }
  }
}

}  // namespace
