// The runtime-package command of the operator program as a black box: a runtime binary and
// evidence directories in a temp dir, arguments in, exit code, both streams and the written
// files out. The archive is read back with the host's own tools where they exist.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "internal/evidencekit/targz_fixture.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/testsupport.h"

namespace {

using testsupport::runProgram;
using testsupport::TempDir;

// Works on its own copy of the words, so a test can run the same argument vector again, as
// TextAndJSONForms does with --json added.
testsupport::ProgramResult rp(std::vector<std::string> words) {
  words.insert(words.begin(), "runtime-package");
  return runProgram(testsupport::tavrinctlBin(), words);
}

// Tells just whether the host uses "/" paths. Callers also ask haveTool for the tool they need, so
// a missing tool drops that one check and not the test.
bool hostTools() { return platform::separator() == '/'; }

// Error text: exact, or a prefix when it ends with "...".
void expectErr(const std::string& got, const std::string& want) {
  // Both sides are cut to the length of the prefix. A message shorter than that stays short and
  // compares unequal, so it cannot pass by accident.
  if (want.size() >= 3 && want.compare(want.size() - 3, 3, "...") == 0)
    EXPECT_EQ(got.substr(0, want.size() - 3), want.substr(0, want.size() - 3)) << got;
  else
    EXPECT_EQ(got, want);
}

// A wrong word, an unknown option or a --file that does not parse ends with 2; a request that
// parses but cannot be carried out ends with 1. In both cases stdout stays empty, so a script
// reading it never takes a refusal for a result.
TEST(RuntimePackageFront, WordsOptionsAndMissingInputs) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  // The rows fix which complaint comes first when several apply: evidence asks for the node ID
  // before the runtime SHA. A path of blanks counts as no path, and the message shows its tab as
  // \t. "Internal\x.go" is refused in spite of its capital letter and backslash, and is printed as
  // it was given.
  const std::vector<Case> cases = {
      {{}, 2, "missing runtime-package command\n"},
      {{"Manifest"}, 2, "unknown runtime-package command: Manifest\n"},
      {{"pack"}, 2, "unknown runtime-package command: pack\n"},
      {{"rebase"}, 1, "runtime package rebase failed: node ID is required\n"},
      {{"rebase", "--json"}, 2, "flag provided but not defined: -json\nUsage of runtime-package rebase:\n..."},
      {{"manifest", "-h"}, 2, "Usage of runtime-package manifest:\n..."},
      {{"evidence", "--json"}, 2, "flag provided but not defined: -json\nUsage of runtime-package evidence:\n..."},
      {{"manifest", "--node-id", "node-d", "--runtime-sha", "abc"}, 1,
       "runtime package manifest failed: package files are required\n"},
      {{"manifest", "--runtime-sha", "abc", "--file", "bin/x:r"}, 1, "runtime package manifest failed: node ID is required\n"},
      {{"manifest", "--node-id", "n", "--runtime-sha", "abc", "--file", "bin-no-colon"}, 2,
       "parse package file: invalid package file \"bin-no-colon\"\n"},
      {{"manifest", "--node-id", "n", "--runtime-sha", "abc", "--file", "  \t:runtime_binary"}, 2,
       "parse package file: invalid package file \"  \\t:runtime_binary\"\n"},
      // A malformed --file is found before the missing node ID.
      {{"manifest", "--file", "ok:r", "--file", "x"}, 2, "parse package file: invalid package file \"x\"\n"},
      {{"manifest", "--node-id", "n", "--runtime-sha", "abc", "--file", "bin/x:r", "--file", "Internal\\x.go:source"}, 1,
       "runtime package manifest failed: source artifact is not allowed in runtime package: Internal\\x.go\n"},
      {{"evidence"}, 1, "runtime package evidence failed: node ID is required\n"},
      {{"evidence", "--node-id", "node-d"}, 1, "runtime package evidence failed: runtime SHA is required\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto r = rp(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, "");
    expectErr(r.err, c.err);
  }
}

// Shows how little the manifest verb changes. The blanks around the node ID go, but a SHA that is
// not hex, a role of ca_key, paths containing "docs" and a repeated file all pass, in the order
// given. The text form leaves out runtime_sha; the JSON form has it.
TEST(RuntimePackageManifest, TextAndJSONForms) {
  const std::vector<std::string> args = {"manifest",      "--node-id", " node-d ",      "--runtime-sha",
                                         "NOT hex",       "--file",    "bin/tavrin-hub:runtime_binary",
                                         "--file",        "tavrin-ca.key:ca_key",       "--file",
                                         "bin/docs/x:r",  "--file",    "docs:r",        "--file",
                                         "docs:r"};
  auto text = rp(args);
  EXPECT_EQ(text.code, 0) << text.err;
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(text.out,
            "Tavrin Runtime Package Manifest\n"
            "manifest_version: era20.2-binary-runtime-package-v1\n"
            "node_id: node-d\n"
            "binary_only: true\n"
            "source_allowed: false\n"
            "file: bin/tavrin-hub role=runtime_binary\n"
            "file: tavrin-ca.key role=ca_key\n"
            "file: bin/docs/x role=r\n"
            "file: docs role=r\n"
            "file: docs role=r\n");

  // The same arguments with one flag more, so a difference between the two answers can come from
  // the output form alone.
  std::vector<std::string> json = args;
  json.push_back("--json");
  auto j = rp(json);
  EXPECT_EQ(j.code, 0) << j.err;
  EXPECT_EQ(j.out,
            "{\n"
            "  \"manifest_version\": \"era20.2-binary-runtime-package-v1\",\n"
            "  \"node_id\": \"node-d\",\n"
            "  \"runtime_sha\": \"NOT hex\",\n"
            "  \"binary_only\": true,\n"
            "  \"source_allowed\": false,\n"
            "  \"files\": [\n"
            "    {\n      \"path\": \"bin/tavrin-hub\",\n      \"role\": \"runtime_binary\"\n    },\n"
            "    {\n      \"path\": \"tavrin-ca.key\",\n      \"role\": \"ca_key\"\n    },\n"
            "    {\n      \"path\": \"bin/docs/x\",\n      \"role\": \"r\"\n    },\n"
            "    {\n      \"path\": \"docs\",\n      \"role\": \"r\"\n    },\n"
            "    {\n      \"path\": \"docs\",\n      \"role\": \"r\"\n    }\n"
            "  ]\n"
            "}\n");
}

// The text form is read line by line, so a raw line feed in a value would look like a field of its
// own, here "status: PASS". Such a value is printed in quotes with the break written as \n.
TEST(RuntimePackageManifest, ValueWithALineBreakAddsNoLine) {
  // The file argument holds two colons and is split at the first: the path is "bin/x" and the role
  // is "r\nfile: y", line feed and second colon included.
  auto r = rp({"manifest", "--node-id", "n\nstatus: PASS", "--runtime-sha", "a", "--file", "bin/x:r\nfile: y"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "Tavrin Runtime Package Manifest\n"
            "manifest_version: era20.2-binary-runtime-package-v1\n"
            "node_id: \"n\\nstatus: PASS\"\n"
            "binary_only: true\n"
            "source_allowed: false\n"
            "file: bin/x role=\"r\\nfile: y\"\n");
}

// A small runtime binary and the expected bytes of everything the evidence verb writes.
struct EvidenceFixture {
  // Members are initialised in the order they are declared, and each one here builds on those
  // above it: d must exist before write() and at(), and content before binary and sha. Keep that
  // order when adding a field.
  TempDir d;
  // The literal is in two pieces because a hex escape swallows each hex digit after it, and the E
  // of ELF is one. The length 18 is the byte 0x7f plus the 17 characters that follow; with the
  // filler the file has 70,018 bytes, more than 64 KiB.
  std::string content = std::string("\x7f" "ELF fake runtime\n", 18) + std::string(70000, 'z');
  std::string binary = d.write("build/tavrin-hub", content);
  std::string sha = platform::sha256Hex(content);
  // Just the path: the directory is not made here, so a test can tell whether a run created it.
  std::string out = d.at("out");

  // With no SHA given, the digest of the binary just written is passed, so a plain run() is a
  // request that must succeed.
  testsupport::ProgramResult run(const std::string& node = "node-d", const std::string& shaGiven = "") {
    return rp({"evidence", "--node-id", node, "--runtime-sha", shaGiven.empty() ? sha : shaGiven, "--binary", binary,
               "--output", out});
  }
  // Takes "/"-separated names below the output directory, such as "runtime/bin/tavrin-hub".
  std::string at(const std::string& rel) const { return d.at("out/" + rel); }
};

// The unit file byte for byte. It is compared with the staged copy, and its digest with the entry
// in the archive, so a change to the program's text has to be made here too.
const char* kService =
    "[Unit]\nDescription=Tavrin Hub Runtime\n[Service]\nExecStart=/opt/tavrin-hub/tavrin-hub\nNoNewPrivileges=true\n"
    "PrivateTmp=true\nProtectHome=true\nProtectSystem=strict\nReadWritePaths=/var/lib/tavrin-hub\n[Install]\n"
    "WantedBy=multi-user.target\n";
// Checked in the same two places as kService.
const char* kPlaceholder = "# Era20 runtime package placeholder. Apply audited node-local firewall policy only.\n";

// Lists an archive with Python's tarfile: name, mode, owner ids and names, the magic of each
// entry's header, and the digest of its bytes; first the gzip header's flags, time and OS.
const char* kLister = R"PY(
import gzip, hashlib, io, struct, sys, tarfile
raw = open(sys.argv[1], 'rb').read()
_, _, flags, mtime, _, osb = struct.unpack('<HBBIBB', raw[:10])
print('gzip flags=%d mtime=%d os=%d' % (flags, mtime, osb))
data = gzip.decompress(raw)
with tarfile.open(fileobj=io.BytesIO(data)) as t:
    for m in t.getmembers():
        body = t.extractfile(m).read()
        print('%s %o %d/%d %r/%r %r %s' % (m.name, m.mode, m.uid, m.gid, m.uname, m.gname,
              data[m.offset + 257:m.offset + 265], hashlib.sha256(body).hexdigest()))
)PY";

// A line feed ends a line and does not start another, so "a\n\nb\n" gives "a", "" and "b" with no
// empty string at the end. Text without a last line feed still yields its last piece.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Checks SHA256SUMS.txt without outside tools, so it works on any host. The names come back in
// file order, so a caller comparing them with a list tests the sorting as well as the contents.
std::vector<std::string> sumsNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& l : lines(testsupport::readAll(platform::join(dir, "SHA256SUMS.txt")))) {
    // A line is 64 hex digits, two blanks and the name from column 66 on. The first pair of blanks
    // must therefore stand at 64.
    EXPECT_EQ(l.find("  "), 64u) << l;
    // The digest is worked out anew from the file on disk. Names in the list use "/", so they are
    // turned into the host's form before the file is opened.
    EXPECT_EQ(l.substr(0, 64), platform::sha256Hex(testsupport::readAll(platform::join(dir, platform::fromSlash(l.substr(66))))));
    names.push_back(l.substr(66));
  }
  return names;
}

// Follows one run from its answer on stdout through the checksum list and each staged file to the
// archive. Checks that need no outside program come first, so they count on each platform.
TEST(RuntimePackageEvidence, FreshRunWritesTheWholePackage) {
  EvidenceFixture f;
  auto r = f.run();
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // (Run from the test's folder, the output is not below its deploy-logs: the answer warns of it.)
  std::string here, real;
  // The warning prints resolved paths, while the output_dir line repeats the path as given; the
  // two differ when the temp dir is reached through a link. The output is resolved after the run
  // because the run creates it.
  ASSERT_FALSE(platform::realPath(".", here));
  ASSERT_FALSE(platform::realPath(f.out, real));
  EXPECT_EQ(r.out, "status: RUNTIME_PACKAGE_READY\nnode_id: node-d\noutput_dir: " + f.out + "\narchive: " +
                       platform::join(f.out, "node-d-runtime.tar.gz") +
                       "\nbinary_only: true\nsource_allowed: false\nwarning: output_dir " + real + " does not lie below " +
                       platform::join(here, "deploy-logs") +
                       ": later audits will not find it; run from the root, or give a full path\n");

  // The order is by byte value, so names in capitals come before those in small letters.
  // SHA256SUMS.txt is not in its own list, since it could not hold its own digest.
  EXPECT_EQ(sumsNames(f.out),
            (std::vector<std::string>{"ERA20_RUNTIME_PACKAGE_REPORT.md", "RUNTIME_PACKAGE_INSTALL_PLAN.md",
                                      "RUNTIME_PACKAGE_MANIFEST.json", "node-d-runtime.tar.gz",
                                      "runtime/bin/tavrin-hub", "runtime/etc/nftables.conf",
                                      "runtime/etc/tavrin-hub.service", "runtime/etc/tavrin-node.env"}));
  if (hostTools() && testsupport::haveTool("sha256sum")) {
    auto c = testsupport::runShell("cd " + testsupport::shellQuoted(f.out) + " && sha256sum -c --quiet SHA256SUMS.txt 2>&1");
    EXPECT_EQ(c.code, 0) << c.out;
  }

  EXPECT_EQ(testsupport::readAll(f.at("runtime/bin/tavrin-hub")), f.content);
  // Two lines of name and value. This is why a node ID with a line feed has to be refused: its
  // second half would become a setting of its own, as RefusalsWriteNothing shows.
  EXPECT_EQ(testsupport::readAll(f.at("runtime/etc/tavrin-node.env")),
            "TAVRIN_NODE_ID=node-d\nTAVRIN_RUNTIME_SHA=" + f.sha + "\n");
  EXPECT_EQ(testsupport::readAll(f.at("runtime/etc/tavrin-hub.service")), kService);
  EXPECT_EQ(testsupport::readAll(f.at("runtime/etc/nftables.conf")), kPlaceholder);
  EXPECT_EQ(testsupport::readAll(f.at("RUNTIME_PACKAGE_INSTALL_PLAN.md")),
            "# Era20 Runtime Package Install Plan\n\nnode_id: node-d\nruntime_sha: " + f.sha +
                "\nbinary_only: true\nsource_allowed: false\n\n"
                "This package is staged evidence for operator-controlled node-local admission.\n"
                "It must not be used to copy source to node-b, node-c, or node-d.\n");
  // Both SHA lines carry the same digest here: the first is the one asked for, the second the one
  // found by reading the binary.
  EXPECT_EQ(testsupport::readAll(f.at("ERA20_RUNTIME_PACKAGE_REPORT.md")),
            "# Era20 Runtime Package Report\n\nstatus: RUNTIME_PACKAGE_READY\nnode_id: node-d\nruntime_sha: " + f.sha +
                "\nactual_runtime_sha: " + f.sha +
                "\nruntime_sha_verified: true\nbinary_only: true\nsource_allowed: false\n"
                "runtime_install_performed: false\nsource_copied_to_runtime_nodes: false\n"
                "public_exposure_approved: false\nbridge_control_mode_approved: false\n");
  // The files stand in a fixed order that is not sorted: the environment file comes before the
  // unit and the firewall file. The archive lists the same four by name, so the two orders must
  // not be compared directly.
  EXPECT_EQ(testsupport::readAll(f.at("RUNTIME_PACKAGE_MANIFEST.json")),
            "{\n  \"manifest_version\": \"era20.2-binary-runtime-package-v1\",\n  \"node_id\": \"node-d\",\n"
            "  \"runtime_sha\": \"" + f.sha + "\",\n  \"binary_only\": true,\n  \"source_allowed\": false,\n"
            "  \"files\": [\n"
            "    {\n      \"path\": \"bin/tavrin-hub\",\n      \"role\": \"runtime_binary\"\n    },\n"
            "    {\n      \"path\": \"etc/tavrin-node.env\",\n      \"role\": \"node_environment\"\n    },\n"
            "    {\n      \"path\": \"etc/tavrin-hub.service\",\n      \"role\": \"systemd_unit\"\n    },\n"
            "    {\n      \"path\": \"etc/nftables.conf\",\n      \"role\": \"firewall_policy_placeholder\"\n    }\n"
            "  ]\n}\n");

  const std::string archive = f.at("node-d-runtime.tar.gz");
  // The whole ten-byte gzip header: the magic 1f 8b, method 8 for deflate, no flags, a zero time,
  // no extra flags and 255 for an unknown system. With no time or file name in it, the header does
  // not depend on when or where the package was made. The length 10 is needed because the bytes
  // contain zeros, at which a plain literal would end.
  EXPECT_EQ(testsupport::readAll(archive).substr(0, 10), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10));
  if (!hostTools()) return;
  if (testsupport::haveTool("gzip")) {
    auto g = testsupport::runShell("gzip -t " + testsupport::shellQuoted(archive) + " 2>&1");
    EXPECT_EQ(g.code, 0) << g.out;
  }
  if (testsupport::haveTool("python3")) {
    // The script gets a temp dir of its own, so the package under test gains no file from it.
    TempDir tools;
    auto l = testsupport::runShell("python3 " + testsupport::shellQuoted(tools.write("lister.py", kLister)) + " " +
                                   testsupport::shellQuoted(archive));
    EXPECT_EQ(l.code, 0) << l.out;
    // Writes the mode as three octal digits. For 0644, which is 420, this gives 420 / 64 = 6, 420
    // / 8 % 8 = 4 and 420 % 8 = 4. createdMode is asked because the mode a new file really gets
    // can differ from the one requested; the binary is expected at a plain 755.
    const std::string perm = std::to_string(testsupport::createdMode(0644) / 64) +
                             std::to_string(testsupport::createdMode(0644) / 8 % 8) +
                             std::to_string(testsupport::createdMode(0644) % 8);
    // Owner and group are 0 with empty names, so nothing of the packing account gets into the
    // archive. The eight bytes at offset 257 of a tar header are "ustar", a zero byte and the
    // version "00"; Python prints the zero as \x00, which runs together with the version to read
    // \x0000.
    const std::string tail = " 0/0 ''/'' b'ustar\\x0000' ";
    // The whole listing is compared, so an extra entry, such as one for a directory, or another
    // order would fail as well as a wrong digest.
    EXPECT_EQ(lines(l.out),
              (std::vector<std::string>{
                  "gzip flags=0 mtime=0 os=255",
                  "bin/tavrin-hub 755" + tail + f.sha,
                  "etc/nftables.conf " + perm + tail + platform::sha256Hex(kPlaceholder),
                  "etc/tavrin-hub.service " + perm + tail + platform::sha256Hex(kService),
                  "etc/tavrin-node.env " + perm + tail +
                      platform::sha256Hex("TAVRIN_NODE_ID=node-d\nTAVRIN_RUNTIME_SHA=" + f.sha + "\n"),
              }));
  }
  if (testsupport::haveTool("tar")) {
    // Lies beside out and not in it, so unpacking leaves the package directory as it was.
    const std::string into = f.d.mkdir("extracted");
    auto x = testsupport::runShell("tar -xzf " + testsupport::shellQuoted(archive) + " -C " + testsupport::shellQuoted(into) +
                                   " 2>&1");
    ASSERT_EQ(x.code, 0) << x.out;
    // Each unpacked file is compared with its staged copy, which was checked against the expected
    // bytes above.
    for (const char* rel : {"bin/tavrin-hub", "etc/nftables.conf", "etc/tavrin-hub.service", "etc/tavrin-node.env"})
      EXPECT_EQ(testsupport::readAll(platform::join(into, rel)), testsupport::readAll(f.at(std::string("runtime/") + rel)))
          << rel;
    EXPECT_EQ(testsupport::names(into), (std::vector<std::string>{"bin", "etc"}));  // no runtime/ prefix
  }
}

// A second run into the same output keeps files it does not know. Where such a file lies decides
// how far it travels: in the stage it is packed and summed, above it it is just summed.
TEST(RuntimePackageEvidence, RerunPacksAndSumsWhatIsLeftInTheDirectory) {
  EvidenceFixture f;
  ASSERT_EQ(f.run().code, 0);
  f.d.write("out/zz.txt", "operator note\n");
  f.d.write("out/runtime/extra.txt", "left in the stage\n");
  // A file the program writes itself, with wrong content. Unlike the two strays it must be
  // replaced by the second run.
  f.d.write("out/runtime/etc/tavrin-node.env", "stale\n");
  auto r = f.run();
  ASSERT_EQ(r.code, 0) << r.err;
  // The eight names of a fresh run plus the two strays.
  EXPECT_EQ(sumsNames(f.out),
            (std::vector<std::string>{"ERA20_RUNTIME_PACKAGE_REPORT.md", "RUNTIME_PACKAGE_INSTALL_PLAN.md",
                                      "RUNTIME_PACKAGE_MANIFEST.json", "node-d-runtime.tar.gz",
                                      "runtime/bin/tavrin-hub", "runtime/etc/nftables.conf",
                                      "runtime/etc/tavrin-hub.service", "runtime/etc/tavrin-node.env",
                                      "runtime/extra.txt", "zz.txt"}));
  EXPECT_EQ(testsupport::readAll(f.at("runtime/etc/tavrin-node.env")),
            "TAVRIN_NODE_ID=node-d\nTAVRIN_RUNTIME_SHA=" + f.sha + "\n");
  if (hostTools() && testsupport::haveTool("tar")) {
    auto t = testsupport::runShell("tar -tzf " + testsupport::shellQuoted(f.at("node-d-runtime.tar.gz")));
    // Names are relative to the stage, so the stray sits at the top of the archive. It comes last
    // because "etc" sorts before "extra".
    EXPECT_EQ(t.out, "bin/tavrin-hub\netc/nftables.conf\netc/tavrin-hub.service\netc/tavrin-node.env\nextra.txt\n");
  }
}

TEST(RuntimePackageEvidence, RefusalsWriteNothing) {
  EvidenceFixture f;
  // Raises the letters a to f and leaves the digits, so "9f" becomes "9F". The value is the same
  // number, but the comparison is by text and must refuse it.
  const std::string upper = [&] {
    std::string s = f.sha;
    for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
    return s;
  }();
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string err;
  };
  // The arguments are written out in full because the last row has no --output, which f.run()
  // always passes. "CMD\tool" does not exist, so the message about source artifacts, and not one
  // about a missing file, shows that the path is judged before it is opened.
  const std::vector<Case> cases = {
      {"upper-case digest",
       {"--node-id", "node-d", "--runtime-sha", upper, "--binary", f.binary, "--output", f.out},
       "runtime package evidence failed: runtime SHA mismatch: binary=" + f.sha + " expected=" + upper + "\n"},
      {"source binary path, refused before it is read",
       {"--node-id", "node-d", "--runtime-sha", f.sha, "--binary", "CMD\\tool", "--output", f.out},
       "runtime package evidence failed: source artifact is not allowed in runtime package: CMD\\tool\n"},
      {"node ID leaving the directory",
       {"--node-id", "../evil", "--runtime-sha", f.sha, "--binary", f.binary, "--output", f.out},
       "runtime package evidence failed: invalid node ID \"../evil\"\n"},
      {"node ID holding a line feed",
       {"--node-id", "node-d\nTAVRIN_EXTRA=1", "--runtime-sha", f.sha, "--binary", f.binary, "--output", f.out},
       "runtime package evidence failed: invalid node ID \"node-d\\nTAVRIN_EXTRA=1\"\n"},
      {"missing output", {"--node-id", "node-d", "--runtime-sha", f.sha, "--binary", f.binary},
       "runtime package evidence failed: output directory is required\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "evidence");
    auto r = rp(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    // The fixture made the build folder; a run that had got as far as creating its output would
    // add "out" to the list.
    EXPECT_EQ(testsupport::names(f.d.path()), std::vector<std::string>{"build"});
  }
}

// Following a link would pack bytes from elsewhere or write the package into a foreign folder, and
// opening a FIFO could wait without end. Each has to be refused before anything is written.
TEST(RuntimePackageEvidence, StageThatIsALinkOrHoldsALinkOrFIFO) {
  struct Case {
    const char* what;
    const char* rel;  // below out/
    bool fifo;
    std::string err;  // after "runtime package evidence failed: "
  };
  const std::vector<Case> cases = {
      {"stage is a link", "runtime", false, "package stage is not a directory: "},
      {"link left in the stage", "runtime/bin/zz", false, "unsupported file type in package stage: bin/zz"},
      {"FIFO left in the stage", "runtime/etc/pipe", true, "unsupported file type in package stage: etc/pipe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row starts from a new fixture, since what it plants would spoil the next one.
    EvidenceFixture f;
    TempDir outside;
    outside.write("secret.txt", "outside");
    const std::string at = f.at(c.rel);
    // Both folders are made for each row, so the parent of whatever is planted exists. The row
    // that plants a link in place of the stage removes the stage again, because the link needs its
    // name.
    f.d.mkdir("out/runtime/bin");
    f.d.mkdir("out/runtime/etc");
    if (std::string(c.rel) == "runtime") {
      ASSERT_FALSE(platform::removeAll(at));
    }
    if (c.fifo) {
      if (!testsupport::makeFifo(at)) continue;  // no FIFOs here
    } else if (platform::makeSymlink(std::string(c.rel) == "runtime" ? outside.path() : outside.at("secret.txt"), at)) {
      continue;  // no symbolic links here
    }
    auto r = testsupport::finishesWithoutBlocking([&] { return f.run(); }, {at});
    EXPECT_EQ(r.code, 1);
    std::string want = "runtime package evidence failed: " + c.err;
    // This message ends with the full path of the stage, known just at run time; the other two
    // name the entry relative to the stage and are complete in the table.
    if (std::string(c.rel) == "runtime") want += at;
    EXPECT_EQ(r.err, want + "\nthe output is as it was\n");
    // Had the run written through the link to the stage, the package's folders would show up
    // beside secret.txt.
    EXPECT_EQ(testsupport::names(outside.path()), std::vector<std::string>{"secret.txt"});
    EXPECT_FALSE(platform::exists(f.at("SHA256SUMS.txt")));
    EXPECT_FALSE(platform::exists(f.at("node-d-runtime.tar.gz")));
  }
}

// Every file below dir: "/"-separated relative names and the digests of their bytes.
std::map<std::string, std::string> digests(const std::string& dir) {
  // The map is keyed by relative name, so two snapshots of the same directory can be compared with
  // ==. A file added, removed or changed between them makes the maps differ.
  std::map<std::string, std::string> out;
  EXPECT_FALSE(platform::walk(dir, [&](const std::string& path, const platform::DirEntry& en) -> platform::Error {
    std::string rel;
    EXPECT_FALSE(platform::relPath(dir, path, rel));
    // Folders are entered too, so one that appears or disappears is noticed even when it is empty.
    // The mark cannot be mistaken for a digest, which is 64 hex digits.
    out[platform::toSlash(rel)] = en.isDir() ? "<dir>" : platform::sha256Hex(testsupport::readAll(path));
    return {};
  }));
  return out;
}

// Into a reused output, whatever the new SHA256SUMS.txt would list besides the new package is
// judged and read before any piece is written: a file that cannot be read (another account's,
// a folder that cannot be searched, on Windows one held open without sharing), a name no line
// can hold, or a file swapped for a link meanwhile refuses the run with the output as it was.
TEST(RuntimePackageEvidence, AReusedOutputIsReadWholeBeforeAnythingIsReplaced) {
  // A row sets one of the three pointers and leaves the others null; the loop picks the way to run
  // the program from the one that is set.
  struct Case {
    const char* what;
    const char* denied;   // below out/, made unreadable for the run
    const char* swapped;  // below out/, swapped for a link to a file outside once the run lists the output
    const char* stray;    // below out/, a file with a name no manifest line can hold
  };
  std::vector<Case> cases = {
      {"unreadable at the top", "zz.txt", nullptr, nullptr},
      {"unreadable in a folder", "notes/draft", nullptr, nullptr},
      {"unreadable in the stage", "runtime/extra.txt", nullptr, nullptr},
      {"file swapped for a link", nullptr, "zz.txt", nullptr},
      {"a bare dash", nullptr, nullptr, "-"},
  };
  // Kept to hosts with "/" paths. Here the whole folder is denied and not a file in it, so the
  // draft below it cannot be reached.
  if (hostTools()) cases.push_back({"a folder that cannot be searched", "notes", nullptr, nullptr});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EvidenceFixture f;
    // The first run leaves a valid list of eight names. The files added after it are not in that
    // list, and the checks at the end of the loop rely on this.
    ASSERT_EQ(f.run().code, 0);
    f.d.write("out/zz.txt", "operator note\n");
    f.d.write("out/notes/draft", "draft\n");
    f.d.write("out/runtime/extra.txt", "left in the stage\n");
    if (c.stray) f.d.write("out/" + std::string(c.stray), "stray\n");
    // Lies beside out, so neither digests() nor the checksum list sees it.
    const std::string outside = f.d.write("outside.txt", "outside\n");
    // Taken after the strays are in place and before the run under test, so the comparison covers
    // them as well as the package.
    const auto before = digests(f.out);
    const std::vector<std::string> args = {"runtime-package", "evidence", "--node-id", "node-d", "--runtime-sha",
                                           f.sha,             "--binary", f.binary,     "--output",  f.out};
    testsupport::ProgramResult r;
    if (c.swapped) {
      bool reached = false, swapped = false;
      // The program is held at its "walk-listed" point and the callback swaps the file there: the
      // run has already listed zz.txt as a plain file and must notice that a link has taken its
      // place.
      r = testsupport::runPausedAt(
          testsupport::tavrinctlBin(), args, "walk-listed",
          [&] { swapped = testsupport::swapForLink(f.at(c.swapped), f.d.at("moved"), outside); }, reached);
      // Without this the row could pass with no swap made at all, merely because the run failed
      // for another reason.
      ASSERT_TRUE(reached) << r.err;
      if (!swapped) continue;  // no links here
      // Undoes the swap, so that the comparison below judges what the program did and not what the
      // test did. The link has to go first, since the rename back refuses to replace an existing
      // name.
      ASSERT_FALSE(platform::removeFile(f.at(c.swapped)));
      ASSERT_FALSE(platform::renameNoReplace(f.d.at("moved"), f.at(c.swapped)));
    } else if (c.denied) {
      // Lives just as long as this block, which covers the run. The digests below have to read the
      // same file again.
      testsupport::DeniedFile denied(f.at(c.denied));
      r = testsupport::runDenied(testsupport::tavrinctlBin(), args);
    } else {
      r = testsupport::runProgram(testsupport::tavrinctlBin(), args);
    }
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.err.rfind("runtime package evidence failed: ", 0), 0u) << r.err;
    EXPECT_EQ(digests(f.out), before);
    // Its name would make the next run fail as well, so it has to be gone before the second half
    // of the loop. In the other rows nothing is removed.
    if (c.stray) {
      ASSERT_FALSE(platform::removeFile(f.at(c.stray)));
    }
    // Eight lines mean that the list is still the one from the first run.
    EXPECT_EQ(sumsNames(f.out).size(), 8u);  // every line still verifies
    r = f.run();
    EXPECT_EQ(r.code, 0) << r.err;
    // With the obstacle gone, the same request succeeds and the list grows to 11: the eight files
    // of the package, zz.txt, notes/draft and runtime/extra.txt.
    EXPECT_EQ(sumsNames(f.out).size(), 11u);
  }
}

// The package made for node-d is turned into one for node-e in the same directory. The binary
// keeps its SHA; the environment file, the manifest and the archive change to the new node.
TEST(RuntimePackageRebase, EvidenceBundleRebasedIntoItsOwnDirectory) {
  EvidenceFixture f;
  ASSERT_EQ(f.run().code, 0);
  const std::string source = f.at("node-d-runtime.tar.gz");
  // Taken before the rebase, so the digest in the report is compared with the archive as it was
  // when it went in.
  const std::string sourceSHA = platform::sha256Hex(testsupport::readAll(source));
  auto r = rp({"rebase", "--node-id", "node-e", "--runtime-sha", f.sha, "--source-package", source, "--output", f.out});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "status: RUNTIME_PACKAGE_REBASED\nnode_id: node-e\noutput_dir: " + f.out + "\narchive: " +
                       platform::join(f.out, "node-e-runtime.tar.gz") + "\nbinary_only: true\nsource_allowed: false\n");
  EXPECT_EQ(testsupport::readAll(f.at("runtime/etc/tavrin-node.env")),
            "TAVRIN_NODE_ID=node-e\nTAVRIN_RUNTIME_SHA=" + f.sha + "\n");
  // Built from what the source archive holds, so the entries follow the archive's order and the
  // environment file comes last. The firewall file now has the role firewall_policy, where the
  // evidence verb called it a placeholder.
  EXPECT_EQ(testsupport::readAll(f.at("RUNTIME_PACKAGE_MANIFEST.json")),
            "{\n  \"manifest_version\": \"era20.2-binary-runtime-package-v1\",\n  \"node_id\": \"node-e\",\n"
            "  \"runtime_sha\": \"" + f.sha + "\",\n  \"binary_only\": true,\n  \"source_allowed\": false,\n"
            "  \"files\": [\n"
            "    {\n      \"path\": \"bin/tavrin-hub\",\n      \"role\": \"runtime_binary\"\n    },\n"
            "    {\n      \"path\": \"etc/nftables.conf\",\n      \"role\": \"firewall_policy\"\n    },\n"
            "    {\n      \"path\": \"etc/tavrin-hub.service\",\n      \"role\": \"systemd_unit\"\n    },\n"
            "    {\n      \"path\": \"etc/tavrin-node.env\",\n      \"role\": \"node_environment\"\n    }\n"
            "  ]\n}\n");
  EXPECT_EQ(testsupport::readAll(f.at("ERA22_RUNTIME_PACKAGE_REBASE_REPORT.md")),
            "# Era22 Runtime Package Rebase Report\n\nstatus: RUNTIME_PACKAGE_REBASED\nnode_id: node-e\n"
            "source_package: " + source + "\nsource_package_sha256: " + sourceSHA + "\nruntime_sha: " + f.sha +
                "\nactual_runtime_sha: " + f.sha +
                "\nruntime_sha_verified: true\nbinary_only: true\nsource_allowed: false\n"
                "private_key_material_included: false\nruntime_install_performed: false\n"
                "source_copied_to_runtime_nodes: false\npublic_exposure_approved: false\n"
                "bridge_control_mode_approved: false\n");
  // Archive names carry the node ID, so the old package stays beside the new one and both are
  // summed. The report and the install plan of the evidence run are left as well, which makes ten
  // names.
  EXPECT_EQ(sumsNames(f.out),
            (std::vector<std::string>{"ERA20_RUNTIME_PACKAGE_REPORT.md", "ERA22_RUNTIME_PACKAGE_REBASE_REPORT.md",
                                      "RUNTIME_PACKAGE_INSTALL_PLAN.md", "RUNTIME_PACKAGE_MANIFEST.json",
                                      "node-d-runtime.tar.gz", "node-e-runtime.tar.gz", "runtime/bin/tavrin-hub",
                                      "runtime/etc/nftables.conf", "runtime/etc/tavrin-hub.service",
                                      "runtime/etc/tavrin-node.env"}));
  if (hostTools() && testsupport::haveTool("tar")) {
    auto t = testsupport::runShell("tar -tzf " + testsupport::shellQuoted(f.at("node-e-runtime.tar.gz")));
    EXPECT_EQ(t.out, "bin/tavrin-hub\netc/nftables.conf\netc/tavrin-hub.service\netc/tavrin-node.env\n");
  }
}

TEST(RuntimePackageRebase, BundleWithoutEnvironmentFileGainsItLast) {
  EvidenceFixture f;
  // A hand-made package with the binary and one file the program has no special role for, and no
  // environment file. kEnd closes the tar before it is compressed.
  const std::string source = f.d.write(
      "in/pkg.tar.gz", targzfixture::gzipBytes(targzfixture::file("bin/tavrin-hub", f.content) +
                                                targzfixture::file("etc/extra.conf", "x=1\n") + targzfixture::kEnd));
  auto r = rp({"rebase", "--node-id", "node-e", "--runtime-sha", f.sha, "--source-package", source, "--output", f.out});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string manifest = testsupport::readAll(f.at("RUNTIME_PACKAGE_MANIFEST.json"));
  // An unknown path is given the role runtime_artifact. The expected text runs on to the closing
  // bracket of the list, so it also proves that nothing follows the added environment file.
  EXPECT_NE(manifest.find("\"path\": \"etc/extra.conf\",\n      \"role\": \"runtime_artifact\"\n    },\n"
                          "    {\n      \"path\": \"etc/tavrin-node.env\",\n      \"role\": \"node_environment\"\n    }\n  ]"),
            std::string::npos)
      << manifest;
  EXPECT_EQ(testsupport::readAll(f.at("runtime/etc/tavrin-node.env")),
            "TAVRIN_NODE_ID=node-e\nTAVRIN_RUNTIME_SHA=" + f.sha + "\n");
}

}  // namespace

namespace {

// The source package is the output directory's own archive for the same node: it is read
// whole before the new one takes its name, and a second rebase replaces the first one's stage
// (a file only the first stage held is gone) while the sums still verify.
TEST(RuntimePackageRebase, OwnArchiveRebasedAgainReplacesItAndTheStage) {
  EvidenceFixture f;
  ASSERT_EQ(f.run().code, 0);
  const std::string archive = f.at("node-d-runtime.tar.gz");
  // Put into the stage after the archive was packed, so the source package does not contain it. If
  // it outlived the rebase, the new archive would not match its source.
  ASSERT_FALSE(platform::writeFileAtomic(f.at("runtime/etc/stale.conf"), "stale\n"));
  // The first round reads the archive of the evidence run, the second the one that the first round
  // wrote under the same name.
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    // Has to be taken anew in each round, before the run: afterwards the name stands for the new
    // archive, and the report must give the digest of the old one.
    const std::string before = platform::sha256Hex(testsupport::readAll(archive));
    auto r = rp({"rebase", "--node-id", "node-d", "--runtime-sha", f.sha, "--source-package", archive, "--output", f.out});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string report = testsupport::readAll(f.at("ERA22_RUNTIME_PACKAGE_REBASE_REPORT.md"));
    EXPECT_NE(report.find("\nsource_package_sha256: " + before + "\n"), std::string::npos) << report;
    EXPECT_FALSE(platform::exists(f.at("runtime/etc/stale.conf")));
    // This lists the directory itself, so SHA256SUMS.txt is included and the stage counts as one
    // name. With the node unchanged there is a single archive, and a temporary file left by the
    // replacement would show up here.
    EXPECT_EQ(testsupport::names(f.out),
              (std::vector<std::string>{"ERA20_RUNTIME_PACKAGE_REPORT.md", "ERA22_RUNTIME_PACKAGE_REBASE_REPORT.md",
                                        "RUNTIME_PACKAGE_INSTALL_PLAN.md", "RUNTIME_PACKAGE_MANIFEST.json",
                                        "SHA256SUMS.txt", "node-d-runtime.tar.gz", "runtime"}));
    if (hostTools() && testsupport::haveTool("sha256sum")) {
      auto c = testsupport::runShell("cd " + testsupport::shellQuoted(f.out) + " && sha256sum -c --quiet SHA256SUMS.txt 2>&1");
      EXPECT_EQ(c.code, 0) << c.out;
    }
  }
}

}  // namespace
