// kez epf adapter-sign-target (and sign-target) as a black box: the block pinned to digests
// derived outside the program, the key sources, the written signed manifest, and the key
// never showing in any output.
// Each test's first run of a program is a run of the built program (its exit code and streams as
// a process leaves them); its later runs go through the program's entry in this process
// (tests/entry_runs.h), which answers alike and costs no program start.
#include <gtest/gtest.h>

#include <algorithm>

#include "internal/jsonx/reader.h"
#include "internal/jsonx/value.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/json_helpers.h"
#include "internal/testsupport/testsupport.h"
#include "tests/entry_runs.h"
#include "internal/textutil/textutil.h"
#include "tests/swapped_folder.h"

namespace {

using Args = std::vector<std::string>;
using testsupport::at;
using testsupport::compact;
using testsupport::readAll;

// A target manifest with texts that need escaping, an unknown key and keys in another order.
// Its canonical form, hashed and keyed with "test-key" by Python's hashlib and hmac, gives:
const char* const kSubject = "c2cecb0e893c18462d5da69a5ac0846c4d62e1b55910bbd8322473057461e7b0";
const char* const kValue = "85eb1c19c0931877d1f1ca7d83ffbc4bfd9a4ccbe88fb3491f9b92e37142013d";
const char* const kManifest = R"({
  "extra_key": "dropped",
  "manifest_id": "m1", "schema": "kez.epf.certified_enforcement.target_manifest.v1",
  "contract_id": "c1", "adapter_id": "adapter-linux-ssh-systemd-official-v1", "target_id": "t1",
  "target_ref": "host-1", "platform": "linux", "environment": "lab", "scope": "a<b&c", "operator": "op\tone",
  "change_ticket": "CHG-1", "requested_capability": "policy.apply", "policy_intent_id": "intent-1",
  "rollback_owner": "owner", "rollback_plan": ["restore"],
  "monitor_window": {"owner": "watcher", "duration": "15m", "signals": ["errors"], "rollback_triggers": ["error rate"]},
  "post_state_freeze": {"owner": "freezer", "artifacts": ["state.json"], "sha256_required": true},
  "signature": {"algorithm": "old", "key_id": "old", "subject_sha256": "old", "value": "old"}
})";
const char* const kInlineKey = "inline-secret-key-7Q";

struct Answer {
  int code = -1;
  std::string out, err;
  jsonx::Value doc;
  std::string status() const { return doc.getString("status"); }
  std::vector<std::string> blockers() const { return testsupport::stringsOf(doc.find("blockers")); }
  std::vector<std::string> warnings() const { return testsupport::stringsOf(doc.find("warnings")); }
  std::string data(const std::string& key) const {
    const jsonx::Value* v = at(doc, "data." + key);
    return v && v->isString() ? v->asString() : "<none>";
  }
};

Answer sign(const Args& args, const std::string& workDir) {
  Args all = {"epf", "adapter-sign-target"};
  all.insert(all.end(), args.begin(), args.end());
  all.push_back("--json");
  const auto r = testsupport::runKez(testsupport::firstOfTestAsProgram("kez"), all, workDir);
  Answer a{r.code, r.out, r.err, {}};
  EXPECT_EQ(r.code, 0);
  EXPECT_FALSE(jsonx::parse(r.out, a.doc)) << r.out;
  // The inline key never shows, whatever the outcome.
  EXPECT_EQ(r.out.find(kInlineKey), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find(kInlineKey), std::string::npos) << r.err;
  return a;
}

jsonx::Value signatureOf(const std::string& path) {
  const jsonx::Value doc = testsupport::readJSON(path);
  const jsonx::Value* s = doc.find("signature");
  return s ? *s : jsonx::Value();
}

TEST(KezEpfSigning, SignsAndWritesTheSignedManifest) {
  testsupport::TempDir t;
  const std::string src = t.write("target.json", kManifest);
  t.write("key.txt", "test-key\n");  // a final newline signs like the bare key
  const std::string before = readAll(src);

  const Answer a = sign({"--target-manifest", "target.json", "--key-file", "key.txt", "--output", "signed.json"}, t.path());
  ASSERT_EQ(a.status(), "PASS_TARGET_MANIFEST_SIGNED") << a.out;
  EXPECT_EQ(a.data("subject_sha256"), kSubject);
  EXPECT_EQ(a.out.find(kValue), std::string::npos);  // the answer reports the subject only
  EXPECT_EQ(a.data("signed_output"), "signed.json");
  EXPECT_EQ(a.data("target_manifest"), "target.json");
  EXPECT_EQ(compact(*at(a.doc, "next")),
            R"(["run kez epf adapter-certify with adapter manifest, signed target manifest, rollback owner, )"
            R"(monitor window, and post-state freeze"])");
  EXPECT_EQ(readAll(src), before);  // the source is never changed

  const std::string signedPath = t.at("signed.json");
  EXPECT_EQ(compact(signatureOf(signedPath)),
            std::string(R"({"algorithm":"HMAC-SHA256-LOCAL-CERT","key_id":"kez-local-certification-key",)") +
                R"("subject_sha256":")" + kSubject + R"(","value":")" + kValue + R"("})");
  const std::string text = readAll(signedPath);
  EXPECT_NE(text.find(R"("scope": "a\u003cb\u0026c")"), std::string::npos) << text;
  EXPECT_EQ(text.find("extra_key"), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
  platform::FileInfo fi;
  ASSERT_FALSE(platform::stat(signedPath, fi));
  if (platform::hasPermissionBits()) {
    EXPECT_EQ(fi.mode & 0777, 0600u);
  }
  if (testsupport::haveTool("jq")) {
    const auto jq = testsupport::runShell("jq -r .signature.value '" + signedPath + "'");
    EXPECT_EQ(jq.out, std::string(kValue) + "\n");
  }

  // Signing the signed file, or the same file again, gives the same block; sign-target is the
  // same verb; another key id only changes the label.
  const Answer again = sign({"--target-manifest", "signed.json", "--signature-key-file", "key.txt", "--output",
                             "signed2.json", "--signature-key-id", "lab-key"},
                            t.path());
  ASSERT_EQ(again.status(), "PASS_TARGET_MANIFEST_SIGNED") << again.out;
  EXPECT_EQ(signatureOf(t.at("signed2.json")).getString("value"), kValue);
  EXPECT_EQ(signatureOf(t.at("signed2.json")).getString("key_id"), "lab-key");
  const auto other = testsupport::runProgram(
      testsupport::kezBin(),
      {"epf", "sign-target", "--manifest", "target.json", "--key-file", "key.txt", "--signed-output", "signed3.json"},
      t.path());
  EXPECT_EQ(other.code, 0);
  EXPECT_EQ(signatureOf(t.at("signed3.json")).getString("value"), kValue);

  // --output=json prints JSON and names the file json in the working directory.
  const auto j = testsupport::runProgram(testsupport::kezBin(),
                                         {"epf", "adapter-sign-target", "--target-manifest", "target.json",
                                          "--key-file", "key.txt", "--output=json"},
                                         t.path());
  jsonx::Value doc;
  ASSERT_FALSE(jsonx::parse(j.out, doc)) << j.out;
  EXPECT_EQ(doc.getString("status"), "PASS_TARGET_MANIFEST_SIGNED");
  EXPECT_EQ(signatureOf(t.at("json")).getString("value"), kValue);
}

TEST(KezEpfSigning, KeySources) {
  testsupport::TempDir t;
  t.write("target.json", kManifest);
  t.write("key.txt", "test-key");
  t.write("blank.txt", " \n\t");
  if (platform::hasPermissionBits()) (void)platform::chmod(t.at("key.txt"), 0600);
  struct Case {
    std::string name;
    Args args;
    std::string status;
    std::vector<std::string> blockers;  // a blocker ending in ":" is a prefix
    std::vector<std::string> warnings;
  };
  const std::string kPass = "PASS_TARGET_MANIFEST_SIGNED";
  const std::string kBad = "BLOCKED_TARGET_MANIFEST_SIGNATURE_INVALID";
  const std::vector<Case> cases = {
      {"key file", {"--key-file", "key.txt"}, kPass, {}, {}},
      {"an inline key wins and the file is not read",
       {"--signature-key", kInlineKey, "--key-file", "absent.txt"}, kPass, {},
       {"signature_key_inline_prefer_key_file"}},
      {"the second inline option", {"--local-signature-key", kInlineKey}, kPass, {},
       {"signature_key_inline_prefer_key_file"}},
      {"a bare --signature-key", {"--signature-key"}, "BLOCKED_TARGET_SIGNING_OPTION_REFUSED",
       {"option_value_missing:--signature-key"}, {}},
      {"no key at all", {}, kBad, {"signature_key_missing"}, {}},
      {"a key file of blanks", {"--key-file", "blank.txt"}, kBad, {"signature_key_file_empty"}, {}},
      {"a key file that is missing", {"--key-file", "absent.txt"}, kBad, {"signature_key_file_read_failed:"}, {}},
      {"no manifest, inline key", {"--signature-key", kInlineKey, "--target-manifest", " "},
       "BLOCKED_TARGET_MANIFEST_INVALID", {"target_manifest_missing"}, {"signature_key_inline_prefer_key_file"}},
      {"an unloadable manifest, inline key", {"--signature-key", kInlineKey, "--target-manifest", "absent.json"},
       "BLOCKED_TARGET_MANIFEST_INVALID", {"target_manifest_load_failed:"}, {"signature_key_inline_prefer_key_file"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The manifest, unless the case names its own.
    Args args = std::find(c.args.begin(), c.args.end(), "--target-manifest") == c.args.end()
                    ? Args{"--target-manifest", "target.json"}
                    : Args{};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Answer a = sign(args, t.path());
    EXPECT_EQ(a.status(), c.status) << a.out;
    const auto blockers = a.blockers();
    ASSERT_EQ(blockers.size(), c.blockers.size()) << a.out;
    for (std::size_t i = 0; i < blockers.size(); ++i) {
      if (c.blockers[i].back() == ':')
        EXPECT_TRUE(textutil::hasPrefix(blockers[i], c.blockers[i])) << blockers[i];
      else
        EXPECT_EQ(blockers[i], c.blockers[i]);
    }
    EXPECT_EQ(a.warnings(), c.warnings);
    if (c.status == kPass) {
      const std::string wantSubject = kSubject;
      EXPECT_EQ(a.data("subject_sha256"), wantSubject);
    }
    EXPECT_EQ(at(a.doc, "global_flags.signature-key"), nullptr);
    EXPECT_EQ(at(a.doc, "global_flags.local-signature-key"), nullptr);
  }
  // A key file that others may read still signs, with a warning.
  if (platform::hasPermissionBits()) {
    (void)platform::chmod(t.at("key.txt"), 0644);
    const Answer a = sign({"--target-manifest", "target.json", "--key-file", "key.txt"}, t.path());
    EXPECT_EQ(a.status(), kPass);
    EXPECT_EQ(a.warnings(), std::vector<std::string>{"signature_key_file_readable_by_others"});
  }
}

// A manifest that gives a name twice (exactly or in another letter case, at any depth) reads
// one way here and another in a reader that tells case apart: it is not signed, the member is
// named, and no signed manifest is written.
TEST(KezEpfSigning, AManifestWithANameGivenTwiceIsNotSigned) {
  testsupport::TempDir t;
  t.write("key.txt", "test-key");
  const std::string body = std::string(kManifest).substr(1);
  // The target named prod-db-01, then renamed t1 under the name in another case.
  std::string renamed = textutil::replaceAll(kManifest, R"("target_id": "t1")", R"("target_id": "prod-db-01")");
  renamed = renamed.substr(0, renamed.rfind('}')) + R"(, "Target_Id": "t1"})";
  struct Case {
    std::string text;
    std::string named;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"target_id": "prod-db-01",)" + body, R"(member "target_id" of TargetManifest)"},
           {renamed, R"(member "Target_Id" of TargetManifest repeats the name of member "target_id")"},
           {R"({"monitor_window": {"OWNER": "x"},)" + body, R"(member "monitor_window" of TargetManifest)"},
           {R"({"signature": {"Value": "a", "value": "b"}, "target_id": "t1"})",
            R"(member "value" of TargetManifest.signature)"}}) {
    SCOPED_TRACE(c.text);
    t.write("twice.json", c.text);
    const Answer a = sign({"--target-manifest", "twice.json", "--key-file", "key.txt", "--output", "signed.json"},
                          t.path());
    EXPECT_EQ(a.status(), "BLOCKED_TARGET_MANIFEST_INVALID") << a.out;
    ASSERT_EQ(a.blockers().size(), 1u) << a.out;
    EXPECT_TRUE(textutil::hasPrefix(a.blockers()[0], "target_manifest_load_failed:json: " + c.named)) << a.out;
    EXPECT_FALSE(platform::exists(t.at("signed.json")));
  }
}

// An inline key's option spelt with "_" for "-" or in other letter case is that option: the key
// is read as the key, with its warning, and never shows; the answer names the option with its
// value redacted.
TEST(KezEpfSigning, AKeyUnderAnotherSpellingIsTheKeyAndNeverShows) {
  testsupport::TempDir t;
  t.write("target.json", kManifest);
  t.write("key.txt", "test-key");
  for (const std::string name : {"signature_key", "Signature-Key", "LOCAL_SIGNATURE_KEY", "local-Signature_key"}) {
    SCOPED_TRACE(name);
    for (const Args& form : {Args{"--" + name, kInlineKey}, Args{"--" + name + "=" + kInlineKey}}) {
      Args args = {"--target-manifest", "target.json", "--key-file", "key.txt"};
      args.insert(args.end(), form.begin(), form.end());
      const Answer a = sign(args, t.path());  // the key shows nowhere
      EXPECT_EQ(a.status(), "PASS_TARGET_MANIFEST_SIGNED") << a.out;
      EXPECT_EQ(a.data("subject_sha256"), kSubject);
      EXPECT_EQ(a.warnings(), std::vector<std::string>{"signature_key_inline_prefer_key_file"});
      const jsonx::Value* shown = at(a.doc, "global_flags." + name);
      ASSERT_NE(shown, nullptr) << a.out;
      EXPECT_EQ(shown->asString(), "redacted");
    }
  }
  // An option that only looks alike is none the verb takes: refused by its place, its name and
  // value shown nowhere, while the options it takes keep theirs.
  const Answer a = sign({"--target-manifest", "target.json", "--key-file", "key.txt", "--signature-key-id", "k-1",
                         "--signaturekey", "looks-alike"},
                        t.path());
  EXPECT_EQ(a.status(), "BLOCKED_TARGET_SIGNING_OPTION_REFUSED") << a.out;
  EXPECT_EQ(a.blockers(), std::vector<std::string>{"unknown_option:word-9"});
  EXPECT_EQ(at(a.doc, "global_flags.signature-key-id")->asString(), "k-1");
  EXPECT_EQ(at(a.doc, "global_flags.signaturekey"), nullptr);
  EXPECT_EQ(a.out.find("looks-alike"), std::string::npos) << a.out;
  EXPECT_EQ(a.out.find("signaturekey"), std::string::npos) << a.out;
}

TEST(KezEpfSigning, NeverOverwritesTheSource) {
  testsupport::TempDir t;
  const std::string src = t.write("target.json", kManifest);
  t.write("key.txt", "test-key");
  std::vector<std::string> outputs = {"target.json", "./target.json", src,
                                      platform::join({t.path(), "sub", "..", "target.json"})};
  if (!platform::makeSymlink(src, t.at("link.json"))) outputs.push_back("link.json");
#ifdef _WIN32
  // The same file under other spellings that Windows reaches it by.
  for (const char* other : {"TARGET.JSON", "target.json ", "target.json.", "Target.Json  "}) outputs.push_back(other);
#endif
  for (const auto& out : outputs) {
    SCOPED_TRACE(out);
    const Answer a =
        sign({"--target-manifest", "target.json", "--signature-key", kInlineKey, "--output", out}, t.path());
    EXPECT_EQ(a.status(), "BLOCKED_TARGET_MANIFEST_SIGNATURE_INVALID");
    EXPECT_EQ(a.blockers(), std::vector<std::string>{"signed_manifest_write_failed:output names the source target manifest"});
    EXPECT_EQ(readAll(src), kManifest);
  }
}

// On Windows a device's name is no file: a signed manifest given NUL, CON or COM1 (in any folder,
// in any letter case, with any extension) as its output would go to the device and be lost. Each
// such output is refused, and nothing appears in the folder it names.
TEST(KezEpfSigning, ADeviceIsNoOutputOnWindows) {
  if (platform::separator() != '\\') GTEST_SKIP() << "these are file names like any other here";
  testsupport::TempDir t;
  t.write("target.json", kManifest);
  t.mkdir("keys");
  for (const std::string& out : {std::string("NUL"), std::string("con"), std::string("nul.json"),
                                 platform::join("keys", "COM1.json"), std::string("CONOUT$"),
                                 std::string("lpt\xc2\xb9.txt")}) {
    SCOPED_TRACE(out);
    const Answer a = sign({"--target-manifest", "target.json", "--signature-key", kInlineKey, "--output", out}, t.path());
    if (out == "CONOUT$") {
      // (A name holding a '$' fits no path: the answer could not show it, so it is refused
      // before anything is written, naming the option.)
      EXPECT_EQ(a.status(), "BLOCKED_TARGET_SIGNING_OPTION_REFUSED") << a.out;
      ASSERT_EQ(a.blockers().size(), 1u) << a.out;
      EXPECT_EQ(a.blockers()[0].rfind("option_value_not_shown:--output: ", 0), 0u) << a.out;
      continue;
    }
    EXPECT_EQ(a.status(), "BLOCKED_TARGET_MANIFEST_SIGNATURE_INVALID") << a.out;
    EXPECT_EQ(a.blockers(),
              std::vector<std::string>{"signed_manifest_write_failed:open " + out + ": a device name, not a file name"});
  }
  std::vector<platform::DirEntry> entries;
  ASSERT_FALSE(platform::listDir(t.path(), entries));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "keys");
  EXPECT_EQ(entries[1].name, "target.json");
  ASSERT_FALSE(platform::listDir(t.at("keys"), entries));
  EXPECT_EQ(entries.size(), 0u);
}

// A second process swaps the output's folder for a link to the key's folder after the guard has
// looked and before the write: the key file stays as it was, nothing appears beside it, and
// the signed manifest goes to the folder the guard looked in.
TEST(KezEpfSigning, AFolderSwappedAfterTheGuardNeverReachesTheKey) {
  testsupport::TempDir t;
  t.write("target.json", kManifest);
  const std::string key = t.write("keys/key.txt", "test-key\n");
  const std::string work = t.mkdir("work");
  bool reached = false, linked = false;
  const auto r = testsupport::runPausedAt(
      testsupport::kezBin(),
      {"epf", "adapter-sign-target", "--target-manifest", t.at("target.json"), "--key-file", key, "--output",
       platform::join(work, "key.txt"), "--json"},
      "sign-target-output", [&] { linked = testsupport::swapForLink(work, work + ".moved", t.at("keys")); }, reached);
  ASSERT_TRUE(reached) << r.out << r.err;
  if (!linked) GTEST_SKIP() << "links cannot be made here";
  EXPECT_EQ(readAll(key), "test-key\n");
  std::vector<platform::DirEntry> entries;
  ASSERT_FALSE(platform::listDir(t.at("keys"), entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "key.txt");
  jsonx::Value doc;
  ASSERT_FALSE(jsonx::parse(r.out, doc)) << r.out;
  EXPECT_EQ(doc.getString("status"), "PASS_TARGET_MANIFEST_SIGNED") << r.out;
  EXPECT_EQ(signatureOf(t.at("work.moved/key.txt")).getString("subject_sha256"), kSubject);
}

// An output that reaches the key file is refused like one that reaches the source: the key
// stays as it was and shows in no answer. Files are told apart by what they are, not by how
// their names are spelled.
TEST(KezEpfSigning, NeverOverwritesTheKeyFile) {
  const std::string keyText = "key-file-secret-5T\n";
  struct Case {
    std::string name;
    Args keyArgs;
    std::string output;  // relative to the working directory unless absolute
  };
  testsupport::TempDir t;
  t.write("target.json", kManifest);
  const std::string key = t.write("keys/key.txt", keyText);
  const std::string keyFile = platform::fromSlash("keys/key.txt");
  std::vector<Case> cases = {
      {"the key file's own name", {"--key-file", keyFile}, keyFile},
      {"the long option", {"--signature-key-file", keyFile}, keyFile},
      {"a dot first", {"--key-file", keyFile}, platform::join(".", keyFile)},
      {"its absolute path", {"--key-file", keyFile}, key},
      {"through a folder that is not there", {"--key-file", keyFile}, platform::fromSlash("keys/none/../key.txt")},
      {"given beside an inline key", {"--signature-key", kInlineKey, "--key-file", keyFile}, keyFile},
      {"the same file under both names of the option",
       {"--signature-key", kInlineKey, "--signature-key-file", keyFile, "--key-file", keyFile},
       keyFile},
  };
  if (!platform::makeSymlink(key, t.at("key-link.txt")))
    cases.push_back({"a link to the key file", {"--key-file", keyFile}, "key-link.txt"});
#ifdef _WIN32
  for (const char* other : {"keys\\KEY.TXT", "keys\\key.txt ", "KEYS\\Key.Txt.", "keys\\key.txt  . "})
    cases.push_back({std::string("spelled ") + other, {"--key-file", keyFile}, other});
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Args args = {"--target-manifest", "target.json", "--output", c.output};
    args.insert(args.end(), c.keyArgs.begin(), c.keyArgs.end());
    const Answer a = sign(args, t.path());
    EXPECT_EQ(a.status(), "BLOCKED_TARGET_MANIFEST_SIGNATURE_INVALID") << a.out;
    EXPECT_EQ(a.blockers(), std::vector<std::string>{"signed_manifest_write_failed:output names the signature key file"});
    EXPECT_EQ(readAll(key), keyText);
    platform::FileInfo fi;
    ASSERT_FALSE(platform::lstat(key, fi));
    EXPECT_TRUE(fi.isRegular());
    EXPECT_EQ(a.out.find("key-file-secret"), std::string::npos) << a.out;
    EXPECT_EQ(a.err.find("key-file-secret"), std::string::npos) << a.err;
  }
  // A link to the key stays a link.
  platform::FileInfo fi;
  if (!platform::lstat(t.at("key-link.txt"), fi)) {
    EXPECT_EQ(fi.type, platform::FileType::Symlink);
  }

  // A file beside the key, with the same bytes, is another file: it takes the signed manifest.
  const std::string copy = t.write("keys/copy.txt", keyText);
  const Answer a = sign({"--target-manifest", "target.json", "--key-file", keyFile, "--output",
                         platform::fromSlash("keys/copy.txt")},
                        t.path());
  EXPECT_EQ(a.status(), "PASS_TARGET_MANIFEST_SIGNED") << a.out;
  EXPECT_EQ(readAll(key), keyText);
  EXPECT_NE(readAll(copy), keyText);
}

// Other names of the key file that Windows gives: its own data stream or a stream beside it
// (on NTFS the first would overwrite the key, the second hide the manifest inside it), and its
// short 8.3 name. Each output is refused, the key stays byte for byte, and nothing new shows
// in its folder.
class KezEpfSigningKeyNames : public ::testing::Test {
 protected:
  void SetUp() override {
    t_.write("target.json", kManifest);
    key_ = t_.write("keys/signing-key-file.txt", keyText_);
    keyFile_ = platform::fromSlash("keys/signing-key-file.txt");
  }

  // Signs with the key file to output and checks that nothing reached the key or its folder;
  // returns the one blocker.
  std::string refused(const std::string& output,
                      const std::string& status = "BLOCKED_TARGET_MANIFEST_SIGNATURE_INVALID") {
    const Answer a = sign({"--target-manifest", "target.json", "--key-file", keyFile_, "--output", output}, t_.path());
    EXPECT_EQ(a.status(), status) << a.out;
    EXPECT_EQ(readAll(key_), keyText_);
    std::vector<platform::DirEntry> entries;
    EXPECT_FALSE(platform::listDir(t_.at("keys"), entries));
    EXPECT_EQ(entries.size(), 1u);
    for (const auto& e : entries) EXPECT_EQ(e.name, "signing-key-file.txt");
    EXPECT_EQ(a.out.find("key-file-secret"), std::string::npos) << a.out;
    const auto blockers = a.blockers();
    EXPECT_EQ(blockers.size(), 1u) << a.out;
    return blockers.empty() ? "" : blockers[0];
  }

  const std::string keyText_ = "key-file-secret-8S\n";
  testsupport::TempDir t_;
  std::string key_, keyFile_;
};

TEST_F(KezEpfSigningKeyNames, AStreamOfTheKeyFileIsNoOutput) {
  if (platform::separator() != '\\') GTEST_SKIP() << "a ':' names a stream on Windows only";
  for (const char* stream : {"::$DATA", ":sig", ":sig:$DATA"}) {
    const std::string output = keyFile_ + stream;
    SCOPED_TRACE(output);
    // A stream's name fits no path: the answer could not show it, so it is refused before
    // anything is read or written, naming the option.
    const std::string blocker = refused(output, "BLOCKED_TARGET_SIGNING_OPTION_REFUSED");
    EXPECT_EQ(blocker.rfind("option_value_not_shown:--output: ", 0), 0u) << blocker;
    EXPECT_FALSE(platform::exists(key_ + ":sig"));
  }
}

TEST_F(KezEpfSigningKeyNames, TheKeyFilesShortNameIsTheKeyFile) {
  const std::string shortName = testsupport::shortName(key_);
  if (shortName.empty()) GTEST_SKIP() << "the file system keeps no short name for the key file here";
  for (const std::string& output : {platform::join("keys", shortName), platform::join(t_.at("keys"), shortName)}) {
    SCOPED_TRACE(output);
    EXPECT_EQ(refused(output), "signed_manifest_write_failed:output names the signature key file");
  }
}

}  // namespace

namespace {

// Key material typed where the signing verbs take no word: under a near name of a key option,
// as a stray word, after "--", as a word a switch took, with a blank after "=" and as a word
// that begins with a hyphen. Each signing verb refuses it before it reads, signs or writes
// anything, names a word it does not take by its place alone, and shows the key nowhere: not in
// the JSON answer, the text answer or on standard error.
TEST(KezEpfSigning, KeyMaterialTheVerbDoesNotTakeShowsNowhere) {
  const std::string key = "K3Y-material-41x";
  testsupport::TempDir t;
  t.write("target.json", kManifest);
  t.write("adapter.json", "{}");
  t.write("key.txt", "test-key");
  struct Form {
    Args words;
    std::string blocker;  // before the place of the word it names, when it names one
    int at;               // that word's place among the form's words, or -1
  };
  const std::vector<Form> forms = {
      {{"--signing-key", key}, "unknown_option", 0},
      {{"--signing-key=" + key}, "unknown_option", 0},
      {{"--key", key}, "unknown_option", 0},
      {{"--sig-key", key}, "unknown_option", 0},
      {{"--Signing_Key=" + key}, "unknown_option", 0},
      {{key}, "unknown_word", 0},
      {{"--", key}, "unknown_option", 0},
      {{"--signature-key=", key}, "unknown_word", 1},
      {{"--JSON", key}, "unknown_word", 1},
      {{"-" + key}, "unknown_option", 0},
      {{"--output", "-" + key}, "option_value_mistyped:--output", -1},
      {{"--reason", "rotation", key}, "unknown_word", 2},
  };
  struct Verb {
    Args words;
    std::string refused;
  };
  const std::vector<Verb> verbs = {
      {{"epf", "adapter-sign-target", "--target-manifest", "target.json", "--key-file", "key.txt", "--output", "s.json"},
       "BLOCKED_TARGET_SIGNING_OPTION_REFUSED"},
      {{"epf", "sign-target", "--target-manifest", "target.json", "--key-file", "key.txt", "--output", "s.json"},
       "BLOCKED_TARGET_SIGNING_OPTION_REFUSED"},
      {{"epf", "adapter-certify", "--root", ".", "--adapter-manifest", "adapter.json", "--target-manifest",
        "target.json", "--key-file", "key.txt", "--approval", "FUOPQTM_SDQ_FOQDVBMLH_SAMKLDLSHLF_BNRVCPN_EFXW",
        "--output", "ev"},
       "BLOCKED_ADAPTER_CERTIFICATION_OPTION_REFUSED"},
      {{"epf", "certified-adapter", "--root", ".", "--adapter", "adapter.json", "--manifest", "target.json"},
       "BLOCKED_ADAPTER_CERTIFICATION_OPTION_REFUSED"},
  };
  const std::vector<std::string> before = swapped::listing(t.path());
  for (const Verb& verb : verbs)
    for (const Form& form : forms)
      for (const bool json : {true, false}) {
        Args args = verb.words;
        args.insert(args.end(), form.words.begin(), form.words.end());
        if (json) args.push_back("--json");
        else args.insert(args.end(), {"--format", "text"});  // after a switch that took the key as its word
        SCOPED_TRACE(::testing::PrintToString(args));
        const std::size_t place = verb.words.size() + 1 + static_cast<std::size_t>(std::max(form.at, 0));
        const std::string blocker = form.at < 0 ? form.blocker : form.blocker + ":word-" + std::to_string(place);
        const auto r = testsupport::runKez(testsupport::firstOfTestAsProgram("kez"), args, t.path());
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out.find("K3Y"), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find("K3Y"), std::string::npos) << r.err;
        EXPECT_EQ(swapped::listing(t.path()), before) << "nothing written";
        if (!json) {
          EXPECT_NE(r.out.find("\nstatus: " + verb.refused + "\n"), std::string::npos) << r.out;
          EXPECT_NE(r.out.find("\nfinding: " + blocker + "\n"), std::string::npos) << r.out;
          continue;
        }
        jsonx::Value doc;
        ASSERT_FALSE(jsonx::parse(r.out, doc)) << r.out;
        EXPECT_EQ(doc.getString("status"), verb.refused);
        EXPECT_EQ(testsupport::stringsOf(doc.find("blockers")), std::vector<std::string>{blocker});
        EXPECT_EQ(testsupport::stringsOf(doc.find("next")),
                  std::vector<std::string>{"run again with only the options the command takes"});
        if (form.at >= 0) {
          EXPECT_TRUE(doc.getString("message").starts_with("Word " + blocker.substr(blocker.find(":word-") + 6) + " "))
              << doc.getString("message");
        }
      }
}

// A private key pasted whole as a word begins as an option does ("-----BEGIN"), and with its
// line breaks holds control characters: as the first word after the verb, as a stray word at
// the end and after "--", both signing verbs refuse it by its place alone, and no part of it
// shows in the JSON answer, the text answer or on standard error; nothing is written.
TEST(KezEpfSigning, APastedPrivateKeyIsNamedByItsPlaceAlone) {
  const std::string body = "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7";
  struct Key {
    std::string text;
    std::string finding;  // before the word's place
  };
  const std::vector<Key> keys = {
      {"-----BEGIN PRIVATE KEY-----" + body + "-----END PRIVATE KEY-----", "unknown_option"},
      {"-----BEGIN PRIVATE KEY-----\n" + body + "\n-----END PRIVATE KEY-----\n", "option_control_or_format_character"},
      {"-----BEGIN RSA PRIVATE KEY-----\r\n" + body + "==\r\n-----END RSA PRIVATE KEY-----",
       "option_control_or_format_character"},
  };
  testsupport::TempDir t;
  t.write("target.json", kManifest);
  t.write("adapter.json", "{}");
  t.write("key.txt", "test-key");
  struct Verb {
    Args head, tail;  // the words before the key where it is the first word, and the rest
    std::string refused;
  };
  const std::vector<Verb> verbs = {
      {{"epf", "sign-target"}, {"--target-manifest", "target.json", "--key-file", "key.txt", "--output", "s.json"},
       "BLOCKED_TARGET_SIGNING_OPTION_REFUSED"},
      {{"epf", "adapter-certify"},
       {"--root", ".", "--adapter-manifest", "adapter.json", "--target-manifest", "target.json", "--key-file",
        "key.txt", "--approval", "FUOPQTM_SDQ_FOQDVBMLH_SAMKLDLSHLF_BNRVCPN_EFXW", "--output", "ev"},
       "BLOCKED_ADAPTER_CERTIFICATION_OPTION_REFUSED"},
  };
  const std::vector<std::string> before = swapped::listing(t.path());
  for (const Verb& verb : verbs)
    for (const Key& key : keys) {
      // The words of each place, and the place of the key among them.
      Args first = verb.head, stray = verb.head, afterDashes = verb.head;
      first.push_back(key.text);
      first.insert(first.end(), verb.tail.begin(), verb.tail.end());
      stray.insert(stray.end(), verb.tail.begin(), verb.tail.end());
      stray.push_back(key.text);
      afterDashes.insert(afterDashes.end(), verb.tail.begin(), verb.tail.end());
      afterDashes.insert(afterDashes.end(), {"--", key.text});
      for (const auto& [words, place] : std::vector<std::pair<Args, std::size_t>>{
               {first, verb.head.size() + 1}, {stray, stray.size()}, {afterDashes, afterDashes.size()}})
        for (const bool json : {true, false}) {
          // (Under wine, where a run is dear, the text answer is read for the first form only.)
          if (!json && testsupport::underWine() && &key != &keys.front()) continue;
          Args args = words;
          args.push_back(json ? "--json" : "--format=text");
          SCOPED_TRACE(::testing::PrintToString(args));
          const auto r = testsupport::runKez(testsupport::firstOfTestAsProgram("kez"), args, t.path());
          const std::string finding = key.finding + ":word-" + std::to_string(place);
          EXPECT_EQ(r.code, 0);
          for (const std::string& part : {std::string("BEGIN"), std::string("MIIEvQ"), std::string("-----")}) {
            EXPECT_EQ(r.out.find(part), std::string::npos) << r.out;
            EXPECT_EQ(r.err.find(part), std::string::npos) << r.err;
          }
          EXPECT_EQ(swapped::listing(t.path()), before) << "nothing written";
          if (!json) {
            EXPECT_NE(r.out.find("\nstatus: " + verb.refused + "\n"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("\nfinding: " + finding + "\n"), std::string::npos) << r.out;
            continue;
          }
          jsonx::Value doc;
          ASSERT_FALSE(jsonx::parse(r.out, doc)) << r.out;
          EXPECT_EQ(doc.getString("status"), verb.refused);
          EXPECT_EQ(testsupport::stringsOf(doc.find("blockers")), std::vector<std::string>{finding});
          EXPECT_TRUE(doc.getString("message").starts_with("Word " + std::to_string(place) + " "))
              << doc.getString("message");
        }
    }
}

// A signing verb mistyped (or an alias spelt otherwise) signs nothing: it answers PLAN_ONLY with
// the verb it was near, and uses none of its words: a private key given to --signature-key,
// joined to it or pasted as a word shows in no part, in the JSON answer, the text answer or on
// standard error; each word after the verb is named by its place; its options show as every
// route's do (a key never), and one that holds key material where a key id goes is refused before
// it answers, as on every route; nothing is written.
TEST(KezEpfSigning, AMisspeltSigningVerbShowsNoneOfItsWords) {
  const std::string body = "MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7";
  const std::string pem = "-----BEGIN PRIVATE KEY-----" + body + "-----END PRIVATE KEY-----";
  testsupport::TempDir t;
  t.write("target.json", kManifest);
  t.write("key.txt", "test-key");
  struct Verb {
    const char* word;
    const char* near;
  };
  const std::vector<Verb> verbs = {
      {"adapter-sign-targt", "adapter-sign-target"}, {"Sign-Target", "sign-target"},
      {"sign_target", "sign-target"},                {"adapter-certfy", "adapter-certify"},
      {"certify-adaptor", "certify-adapter"},        {"Adapter_Certify", "adapter-certify"},
  };
  const std::vector<Args> forms = {
      {"--signature-key", pem},
      {"--signature-key=" + pem},
      {"--target-manifest", "target.json", body},
      {"--key-file", "key.txt", "--signature-key-id", body, "--output", "s.json"},
      {"--target-manifest", "target.json", "-----BEGIN PRIVATE KEY-----\n" + body + "\n-----END PRIVATE KEY-----"},
  };
  const std::vector<std::string> before = swapped::listing(t.path());
  for (const Verb& verb : verbs)
    for (const Args& form : forms)
      for (const bool json : {true, false}) {
        // (Under wine, where a run is dear, the text answer is read for the first form only.)
        if (!json && testsupport::underWine() && &form != &forms.front()) continue;
        Args args = {"epf", verb.word};
        args.insert(args.end(), form.begin(), form.end());
        args.push_back(json ? "--json" : "--format=text");
        SCOPED_TRACE(::testing::PrintToString(args));
        const auto r = testsupport::runKez(testsupport::firstOfTestAsProgram("kez"), args, t.path());
        for (const std::string& part : {std::string("BEGIN"), std::string("MIIEvQ"), std::string("-----")}) {
          EXPECT_EQ(r.out.find(part), std::string::npos) << r.out;
          EXPECT_EQ(r.err.find(part), std::string::npos) << r.err;
        }
        EXPECT_EQ(swapped::listing(t.path()), before) << "nothing written";
        // Key material as a key id is refused by its grammar. A key pasted where an option's name
        // goes (its armour begins with "--") is an option kez does not know: it shows by its place.
        const bool keyAsId = std::find(form.begin(), form.end(), "--signature-key-id") != form.end();
        const bool keyAsOption =
            std::any_of(form.begin(), form.end(), [](const std::string& w) { return w.starts_with("-----"); });
        if (keyAsId) {
          EXPECT_EQ(r.code, 2);
          EXPECT_NE(r.out.find("option_value_not_shown:--signature-key-id: "), std::string::npos) << r.out;
          continue;
        }
        EXPECT_EQ(r.code, 0);
        const std::string warning = std::string("unknown_verb_did_you_mean:") + verb.near;
        if (!json) {
          EXPECT_NE(r.out.find("\nstatus: PLAN_ONLY\n"), std::string::npos) << r.out;
          EXPECT_NE(r.out.find("\nwarning: " + warning + "\n"), std::string::npos) << r.out;
          continue;
        }
        jsonx::Value doc;
        ASSERT_FALSE(jsonx::parse(r.out, doc)) << r.out;
        EXPECT_EQ(doc.getString("status"), "PLAN_ONLY");
        EXPECT_EQ(testsupport::stringsOf(doc.find("warnings")), std::vector<std::string>{warning});
        // A key shows nowhere among the flags; every other option as typed, the pasted key by its
        // place; each word after the verb by its place.
        for (const auto& member : doc.find("global_flags")->members()) {
          if (member.key.starts_with("word-")) {
            EXPECT_TRUE(keyAsOption) << member.key;
            EXPECT_EQ(member.key, "word-" + std::to_string(form.size() + 2));
          }
          EXPECT_NE(member.key.find("signature-key"), 0u) << member.key;
        }
        const std::vector<std::string> positionals = testsupport::stringsOf(doc.find("positionals"));
        ASSERT_GE(positionals.size(), 2u);
        EXPECT_EQ(positionals[1], verb.word);
        for (std::size_t i = 2; i < positionals.size(); ++i) EXPECT_TRUE(positionals[i].starts_with("word-"));
      }
}

// A key file that cannot be read is named as the key file, never by the text it was given as:
// that text may be the key itself, typed where the file's name belongs.
TEST(KezEpfSigning, AKeyFileThatCannotBeReadIsNotNamedByItsText) {
  const std::string key = "K3Y-material-41x";
  testsupport::TempDir t;
  t.write("target.json", kManifest);
  t.write("adapter.json", "{}");
  for (const Args& verb :
       {Args{"epf", "adapter-sign-target", "--target-manifest", "target.json", "--output", "s.json"},
        Args{"epf", "adapter-certify", "--adapter-manifest", "adapter.json", "--target-manifest", "target.json"}})
    for (const Args& form : {Args{"--key-file", key}, Args{"--signature-key-file=" + key}})
      for (const bool json : {true, false}) {
        Args args = verb;
        args.insert(args.end(), form.begin(), form.end());
        if (json) args.push_back("--json");
        SCOPED_TRACE(::testing::PrintToString(args));
        const auto r = testsupport::runKez(testsupport::firstOfTestAsProgram("kez"), args, t.path());
        EXPECT_EQ(r.out.find("K3Y"), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find("K3Y"), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("signature_key_file_read_failed:key file: "), std::string::npos) << r.out;
        EXPECT_FALSE(platform::exists(t.at("s.json")));
      }
}

// One option given twice with two values, in any spelling, is refused, naming the option and
// neither value, with nothing read, signed or written; the same value twice is taken.
TEST(KezEpfSigning, AnOptionGivenTwiceWithTwoValuesIsRefused) {
  testsupport::TempDir t;
  t.write("target.json", kManifest);
  t.write("key.txt", "test-key");
  t.write("key2.txt", "other-key");
  const Args base = {"--target-manifest", "target.json", "--key-file", "key.txt", "--output", "s.json"};
  struct Case {
    Args more;
    std::string blocker;  // "" when it signs
  };
  const std::vector<Case> cases = {
      {{"--Output=other.json"}, "option_given_twice_with_different_values:--output"},
      {{"--KEY_FILE", "key2.txt"}, "option_given_twice_with_different_values:--key-file"},
      {{"--target_manifest", "absent.json"}, "option_given_twice_with_different_values:--target-manifest"},
      {{"--signature-key", kInlineKey, "--Signature_Key=other"}, "option_given_twice_with_different_values:--signature-key"},
      {{"--reason", "a", "--REASON=b"}, "option_given_twice_with_different_values:--reason"},
      {{"--json", "--JSON=false"}, "option_given_twice_with_different_values:--json"},
      {{"--Output=s.json", "--key-file", "key.txt"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.more));
    Args args = base;
    args.insert(args.end(), c.more.begin(), c.more.end());
    const Answer a = sign(args, t.path());
    if (c.blocker.empty()) {
      EXPECT_EQ(a.status(), "PASS_TARGET_MANIFEST_SIGNED") << a.out;
      EXPECT_TRUE(platform::exists(t.at("s.json")));
      ASSERT_FALSE(platform::removeFile(t.at("s.json")));
      continue;
    }
    EXPECT_EQ(a.status(), "BLOCKED_TARGET_SIGNING_OPTION_REFUSED") << a.out;
    EXPECT_EQ(a.blockers(), std::vector<std::string>{c.blocker});
    const std::string option = c.blocker.substr(c.blocker.find(':') + 1);
    EXPECT_TRUE(a.doc.getString("message").starts_with("Option " + option + " is given twice with two different values"))
        << a.doc.getString("message");
    EXPECT_EQ(a.doc.getString("message").find("other"), std::string::npos) << a.out;
    EXPECT_FALSE(platform::exists(t.at("s.json")));
    EXPECT_FALSE(platform::exists(t.at("other.json")));
  }
}

// A blank value is no value, on both signing verbs: a blank key id is none and the default key id
// is written; a blank value beside another name of its option, after or before it, falls to the
// other name's value. Nothing is refused as given twice.
TEST(KezEpfSigning, ABlankValueFallsToTheDefaultOrTheOtherName) {
  testsupport::TempDir t;
  t.write("target.json", kManifest);
  t.write("key.txt", "test-key");
  t.write("adapter.json", "{}");
  struct Case {
    Args args;
    std::string written;  // the signed manifest it writes ("" for the certification)
    std::string status;
  };
  const std::string signedStatus = "PASS_TARGET_MANIFEST_SIGNED";
  // The certification takes its words, its phrase among them, and weighs the target, which is
  // not signed: refused by the gate, not by its words.
  const std::string weighed = "BLOCKED_TARGET_MANIFEST_SIGNATURE_INVALID";
  const Args certify = {"epf", "adapter-certify", "--root", ".", "--target-manifest", "target.json", "--key-file",
                        "key.txt", "--approval", "FUOPQTM_SDQ_FOQDVBMLH_SAMKLDLSHLF_BNRVCPN_EFXW"};
  const std::vector<Case> cases = {
      {{"epf", "sign-target", "--target-manifest", "target.json", "--key-file", "key.txt", "--signature-key-id", "  ",
        "--output", "a.json"}, "a.json", signedStatus},
      {{"epf", "sign-target", "--signature-key-id=", "--target-manifest", "target.json", "--key-file", "key.txt",
        "--output", "b.json"}, "b.json", signedStatus},
      {{"epf", "adapter-sign-target", "--target-manifest", "target.json", "--key-file", "key.txt", "--output", "  ",
        "--signed-output", "c.json"}, "c.json", signedStatus},
      {{"epf", "adapter-sign-target", "--signed-output", "d.json", "--Output=", "--target-manifest", "target.json",
        "--key-file", "key.txt"}, "d.json", signedStatus},
      {{"epf", "sign-target", "--manifest", " ", "--target-manifest", "target.json", "--signature-key-file", "key.txt",
        "--key-file", "", "--output", "e.json", "--OUTPUT", "\t"}, "e.json", signedStatus},
      {{"epf", "sign-target", "--target-manifest", "target.json", "--key-file", "key.txt", "--local-signature-key",
        " ", "--output", "f.json"}, "f.json", signedStatus},
      {testsupport::withOptions(certify, {"--adapter-manifest", "adapter.json", "--adapter", "  "}), "", weighed},
      {testsupport::withOptions(certify, {"--adapter=", "--adapter-manifest", "adapter.json", "--operator-phrase", ""}),
       "", weighed},
      {testsupport::withOptions(certify, {"--adapter", "adapter.json", "--output", "ev", "--evidence-output", " ",
                                          "--Manifest", " "}),
       "", weighed},
      {{"epf", "certify-adapter", "--adapter-manifest", "adapter.json", "--target-manifest", "target.json",
        "--key-file", "key.txt", "--approval", "", "--operator-phrase", "FUOPQTM_SDQ_FOQDVBMLH_SAMKLDLSHLF_BNRVCPN_EFXW"},
       "", weighed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Args args = c.args;
    args.push_back("--json");
    const auto r = testsupport::runKez(testsupport::firstOfTestAsProgram("kez"), args, t.path());
    EXPECT_EQ(r.code, 0);
    jsonx::Value doc;
    ASSERT_FALSE(jsonx::parse(r.out, doc)) << r.out;
    EXPECT_EQ(doc.getString("status"), c.status) << r.out;
    if (c.written.empty()) continue;
    ASSERT_TRUE(platform::exists(t.at(c.written))) << r.out;
    EXPECT_EQ(signatureOf(t.at(c.written)).getString("key_id"), "kez-local-certification-key");
  }
}

// The text answer says what the JSON answer says: the warning of a key given on the command
// line, and each finding of a refusal.
TEST(KezEpfSigning, TheTextAnswerCarriesTheWarningsAndFindings) {
  testsupport::TempDir t;
  t.write("target.json", kManifest);
  const auto inline_ = testsupport::runProgram(
      testsupport::kezBin(), {"epf", "sign-target", "--target-manifest", "target.json", "--signature-key", kInlineKey},
      t.path());
  EXPECT_NE(inline_.out.find("\nstatus: PASS_TARGET_MANIFEST_SIGNED\n"), std::string::npos) << inline_.out;
  EXPECT_NE(inline_.out.find("\nwarning: signature_key_inline_prefer_key_file\n"), std::string::npos) << inline_.out;
  EXPECT_EQ(inline_.out.find(kInlineKey), std::string::npos) << inline_.out;
  const auto missing = testsupport::runProgram(testsupport::kezBin(), {"epf", "sign-target"}, t.path());
  EXPECT_NE(missing.out.find("\nfinding: target_manifest_missing\n"), std::string::npos) << missing.out;
}

}  // namespace
