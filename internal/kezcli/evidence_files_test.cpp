/*
 * Checks the evidence-file routines against real files in temporary folders, comparing bytes,
 * digests, modes and errors with literal values. A table holds the edge cases, one function per
 * row, and a loop runs each in a folder of its own, so rows share no files and can stand in any
 * order. Two separate tests cover the exact JSON text and the copy's behaviour with links, pipes
 * and unreadable sources. Expectations that depend on the platform branch on its path separator or
 * on whether it has permission bits.
 */
#include "internal/kezcli/evidence_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "internal/testsupport/evidence_tree.h"
#include "internal/jsonx/value.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/platform/process.h"
#include "internal/testsupport/testsupport.h"

namespace kezcli {
namespace {

using testsupport::readAll;
using testsupport::TempDir;

// The digests are literals, so an error in the hashing cannot hide in both sides of a comparison.
// They hold for the text with its final newline; a fixture whose text changes needs a new digest.
const std::string kAlpha = "b6a98d9ce9a2d9149288fa3df42d377c3e42737afdcdaf714e33c0a100b51060";  // "alpha\n"
const std::string kBeta = "f2c82decdd7181cf98945929a62598db7e6b477e11f6e0eb0ae97020eff151ad";   // "beta\n"
const std::string kX = "73cb3858a687a8494ca3323053016282f3dad39d42cf62ca4e79dda2aac7d9ac";      // "x\n"

// No indent and no final newline, so a whole document compares with a one-line literal.
std::string compact(const jsonx::Value& v) {
  jsonx::EncodeOptions o;
  o.indent = "";
  o.finalNewline = false;
  return jsonx::encodeOrDie(v, o);
}

std::string workingDir() {
  std::string wd;
  // The platform calls return an error that tests true on failure, so EXPECT_FALSE means success.
  // ASSERT_FALSE cannot be used here: it returns without a value, which a function returning a
  // string does not allow.
  EXPECT_FALSE(platform::workingDir(wd));
  return wd;
}

std::uint32_t modeOf(const std::string& path) {
  platform::FileInfo fi;
  EXPECT_FALSE(platform::stat(path, fi));
  return fi.mode & 0777;
}

// The edge cases of the evidence-file routines, one row each.
TEST(EvidenceFiles, EdgeCases) {
  const bool backslash = platform::separator() == '\\';
  struct Case {
    const char* name;
    // An ASSERT that fails in here leaves this function alone, and the rows after it still run.
    std::function<void(const TempDir&)> check;
  };
  const std::vector<Case> cases = {
      {"an older manifest in a subdirectory is not listed",
       [](const TempDir& d) {
         d.write("a.txt", "alpha\n");
         d.write("sub/b.txt", "beta\n");
         // If this file were hashed, the manifest would get a third line.
         d.write("sub/SHA256SUMS.txt", "old\n");
         ASSERT_FALSE(writeSHA256Sums(testsupport::heldDir(d.path())));
         EXPECT_EQ(readAll(d.at("SHA256SUMS.txt")), kAlpha + "  a.txt\n" + kBeta + "  sub/b.txt\n");
       }},
      {backslash ? "sub1.txt sorts before sub\\b.txt (the backslash after the digit)"
                 : "sub/b.txt sorts before sub1.txt (the slash before the digit)",
       [backslash](const TempDir& d) {
         d.write("sub1.txt", "x\n");
         d.write("sub/b.txt", "beta\n");
         ASSERT_FALSE(writeSHA256Sums(testsupport::heldDir(d.path())));
         // The order follows the platform's own paths, while the names are written with "/". After
         // the shared "sub", "/" (0x2F) sorts before "1" (0x31), and "\" (0x5C) after it.
         EXPECT_EQ(readAll(d.at("SHA256SUMS.txt")), backslash ? kX + "  sub1.txt\n" + kBeta + "  sub/b.txt\n"
                                                              : kBeta + "  sub/b.txt\n" + kX + "  sub1.txt\n");
       }},
      {"an empty directory: one line feed, verified with count 0",
       [](const TempDir& d) {
         ASSERT_FALSE(writeSHA256Sums(testsupport::heldDir(d.path())));
         // The manifest does not list itself, so its text is a lone newline, which the check
         // accepts.
         EXPECT_EQ(readAll(d.at("SHA256SUMS.txt")), "\n");
         ManifestCheck got = verifySHA256Manifest(d.path());
         EXPECT_FALSE(got.error) << got.error.text();
         EXPECT_EQ(got.verified, 0);
         EXPECT_EQ(got.manifestDigest, sha256String("\n"));
       }},
      {"the verifier's findings",
       [](const TempDir& d) {
         d.write("ev/a.txt", "alpha\n");
         // Same text as a.txt, so its digest would match: the refusal must come from the ".." in
         // the name, not from a mismatch.
         d.write("outside.txt", "alpha\n");
         const std::string dir = d.at("ev");
         struct Row {
           std::string manifest;
           int verified;
           std::string error;
         };
         const std::vector<Row> rows = {
             {kAlpha + "  a.txt\n" + kAlpha + "\n", 1, "malformed_sha256_line:2"},
             {kAlpha + "  ../outside.txt\n", 0, "unsafe_sha256_target:../outside.txt"},
             {kBeta + "  a.txt\n", 0, "sha256_mismatch:a.txt"},
         };
         for (const auto& row : rows) {
           d.write("ev/SHA256SUMS.txt", row.manifest);
           ManifestCheck got = verifySHA256Manifest(dir);
           EXPECT_EQ(got.verified, row.verified);
           EXPECT_EQ(got.error.text(), row.error);
           // A failed check gives no manifest digest, even when an earlier line verified.
           EXPECT_EQ(got.manifestDigest, "");
         }
         // The first name verifies and the second has no file: the count stays at 1 and the error
         // keeps its not-exist kind.
         d.write("ev/SHA256SUMS.txt", kAlpha + "  a.txt\n" + kAlpha + "  deleted.txt\n");
         ManifestCheck got = verifySHA256Manifest(dir);
         EXPECT_EQ(got.verified, 1);
         EXPECT_TRUE(got.error.notExist()) << got.error.text();
       }},
      {"upper-case digests verify, and the listed names come back",
       [](const TempDir& d) {
         d.write("a.txt", "alpha\n");
         d.write("sub/b.txt", "beta\n");
         const std::string manifest = "B6A98D9CE9A2D9149288FA3DF42D377C3E42737AFDCDAF714E33C0A100B51060  a.txt\n" +
                                      kBeta + "  sub/b.txt\n";
         d.write("SHA256SUMS.txt", manifest);
         ManifestCheck got = verifySHA256Manifest(d.path());
         EXPECT_FALSE(got.error) << got.error.text();
         EXPECT_EQ(got.verified, 2);
         EXPECT_EQ(got.names, (std::vector<std::string>{"a.txt", "sub/b.txt"}));
         EXPECT_EQ(got.manifestDigest, sha256String(manifest));
       }},
      {"a byte-order mark reads like none; the mark alone does not decode",
       [](const TempDir& d) {
         jsonx::Value with, without;
         ASSERT_FALSE(readJSONMap(d.write("bom.json", "\xEF\xBB\xBF{\"b\":1,\"a\":[true,null]}"), with));
         ASSERT_FALSE(readJSONMap(d.write("plain.json", "{\"b\":1,\"a\":[true,null]}"), without));
         EXPECT_EQ(compact(with), compact(without));
         EXPECT_EQ(compact(with), R"({"a":[true,null],"b":1})");
         EXPECT_EQ(with.find("b")->kind(), jsonx::Value::Kind::Double);
         jsonx::Value v;
         // With the mark dropped, no text is left to parse.
         EXPECT_TRUE(readJSONMap(d.write("only.json", "\xEF\xBB\xBF"), v));
       }},
      {"null reads as an empty map; any other non-object fails",
       [](const TempDir& d) {
         jsonx::Value v;
         ASSERT_FALSE(readJSONMap(d.write("null.json", " null "), v));
         EXPECT_EQ(compact(v), "{}");
         for (const char* doc : {"[]", "\"x\"", "1", "true"}) {
           Error e = readJSONMap(d.write("other.json", doc), v);
           EXPECT_TRUE(e) << doc;
         }
         EXPECT_TRUE(readJSONMap(d.at("missing.json"), v).notExist());
         EXPECT_TRUE(readJSONMap(d.mkdir("adir"), v));
       }},
      {"--root absent, blank or bare is the absolute working directory",
       [](const TempDir&) {
         const std::string wd = workingDir();
         for (const Flags& flags : {Flags{}, Flags{{"root", "  "}}, Flags{{"root", "true"}}, Flags{{"root", " true "}}})
           EXPECT_EQ(betaExpansionRoot(flags), wd);
         // Trimmed, made absolute and cleaned: the step into a is undone by "..".
         EXPECT_EQ(betaExpansionRoot({{"root", " a/../b "}}), platform::join(wd, "b"));
       }},
      {"copying onto an existing file replaces it and sets 0755; missing directories are made",
       [](const TempDir& d) {
         const std::string src = d.write("src/sidecar", "new binary\n");
         // Longer than the new text, so writing over it in place without cutting it short would
         // leave a tail.
         const std::string dst = d.write("pkg/bin/sidecar", "an older and longer binary\n");
         ASSERT_FALSE(platform::chmod(dst, 0600));
         ASSERT_FALSE(copyFile(src, dst, 0755));
         EXPECT_EQ(readAll(dst), "new binary\n");
         const std::string fresh = d.at("fresh/a/b/unit.service");
         ASSERT_FALSE(copyFile(src, fresh, 0644));
         EXPECT_EQ(readAll(fresh), "new binary\n");
         if (platform::hasPermissionBits()) {
           EXPECT_EQ(modeOf(dst), 0755u);
           EXPECT_EQ(modeOf(fresh), 0644u);
           // The folders get the mode a new folder ends up with under the umask, while the two
           // files above must have the exact mode asked for.
           EXPECT_EQ(modeOf(d.at("fresh/a")), testsupport::createdMode(0755));
         }
       }},
      {"slashRel of a path onto itself, into it and out of it",
       [](const TempDir& d) {
         EXPECT_EQ(slashRel(d.path(), d.path()), ".");
         EXPECT_EQ(slashRel(d.path(), d.at("a/b.json")), "a/b.json");
         EXPECT_EQ(slashRel(d.at("a"), d.at("b/c")), "../b/c");
       }},
      {backslash ? "slashRel onto another drive gives the path with slashes"
                 : "slashRel between a relative and an absolute path gives the target with slashes",
       [backslash](const TempDir&) {
         if (backslash) {
           EXPECT_EQ(slashRel("C:\\root", "D:\\other\\x.json"), "D:/other/x.json");
         } else {
           EXPECT_EQ(slashRel("relative", "/abs/x.json"), "/abs/x.json");
         }
       }},
      {"absolutizeUnderRoot",
       [backslash](const TempDir& d) {
         EXPECT_EQ(absolutizeUnderRoot(d.path(), d.path() + "/x/../y"), d.at("y"));
         EXPECT_EQ(absolutizeUnderRoot(d.path(), "out/freeze"), d.at("out/freeze"));
         // The ".." leads out of root and is let through.
         EXPECT_EQ(absolutizeUnderRoot(d.at("root"), "../elsewhere"), d.at("elsewhere"));
         // A backslash is a separator only where the platform says so.
         EXPECT_EQ(absolutizeUnderRoot(d.path(), "a\\b"), backslash ? d.at("a/b") : platform::join(d.path(), "a\\b"));
       }},
      {"digests of a file and of a text",
       [](const TempDir& d) {
         // Starts filled, so the test sees the digest replace it and, after a read error, the
         // empty text do so.
         std::string hex = "stale";
         ASSERT_FALSE(fileSHA256(d.write("a.txt", "alpha\n"), hex));
         EXPECT_EQ(hex, kAlpha);
         EXPECT_EQ(sha256String("alpha\n"), kAlpha);
         EXPECT_TRUE(fileSHA256(d.at("missing"), hex).notExist());
         EXPECT_EQ(hex, "");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.check(dir);
  }
}

TEST(EvidenceFiles, JSONFileForm) {
  TempDir d;
  jsonx::Value v = jsonx::Value::map();
  v.set("zeta", "<a & b>");
  v.set("alpha", jsonx::Value::strings({}));
  jsonx::Value inner = jsonx::Value::map();
  inner.set("y", 1);
  inner.set("x", true);
  v.set("mid", std::move(inner));
  const std::string path = d.at("report.json");
  ASSERT_FALSE(writeJSONFile(path, v));
  EXPECT_EQ(readAll(path),
            "{\n  \"alpha\": [],\n  \"mid\": {\n    \"x\": true,\n    \"y\": 1\n  },\n  \"zeta\": "
            "\"\\u003ca \\u0026 b\\u003e\"\n}\n");
  if (platform::hasPermissionBits()) {
    EXPECT_EQ(modeOf(path), testsupport::createdMode(0644));
  }
  // Nothing is written for a value that cannot be encoded.
  jsonx::Value bad = jsonx::Value::map();
  bad.set("nan", std::nan(""));
  EXPECT_TRUE(writeJSONFile(d.at("bad.json"), bad));
  EXPECT_FALSE(platform::exists(d.at("bad.json")));
  // Unlike copyFile, this makes no missing parent.
  EXPECT_TRUE(writeJSONFile(d.at("missing-parent/x.json"), v).notExist());
}

// The copy never writes through a link planted at the destination, never leaves part of a file
// under the destination's name, never blocks on a FIFO, and gives the mode exactly, whatever
// the umask would take away.
TEST(EvidenceFiles, CopyFileSafety) {
  TempDir d;
  const std::string src = d.write("src", "payload\n");
  const std::string victim = d.write("victim", "keep me\n");
  // The link checks run only where the link could be made.
  if (!platform::makeSymlink(victim, d.at("out/dst"))) {
    ASSERT_FALSE(copyFile(src, d.at("out/dst"), 0755));
    EXPECT_EQ(readAll(victim), "keep me\n");
    // A regular file here shows that the link itself was replaced.
    EXPECT_EQ(testsupport::typeOf(d.at("out/dst")), platform::FileType::Regular);
    EXPECT_EQ(readAll(d.at("out/dst")), "payload\n");
    if (platform::hasPermissionBits()) {
      EXPECT_EQ(modeOf(victim), testsupport::createdMode(0644));
    }
  }
  struct Bad {
    const char* name;
    std::string source;
  };
  std::vector<Bad> bad = {{"missing source", d.at("missing")}, {"directory source", d.mkdir("adir")}};
  if (testsupport::makeFifo(d.at("pipe"))) bad.push_back({"FIFO source", d.at("pipe")});
  for (const auto& b : bad) {
    SCOPED_TRACE(b.name);
    // Opening a FIFO to read can wait for a writer for ever, so the call runs under a guard that
    // must see it end.
    Error e = testsupport::finishesWithoutBlocking([&] { return copyFile(b.source, d.at("new/dst"), 0755); }, {d.at("pipe")});
    EXPECT_TRUE(e);
    EXPECT_FALSE(platform::exists(d.at("new/dst")));
    // The folder may be there or not; if it is, it must hold no leftover temporary file either.
    if (platform::exists(d.at("new"))) {
      EXPECT_EQ(testsupport::names(d.at("new")), std::vector<std::string>{});
    }
  }
  if (platform::hasPermissionBits()) {
    // Under a common umask of 022, a plain create would give 0755.
    ASSERT_FALSE(copyFile(src, d.at("wide"), 0777));
    EXPECT_EQ(modeOf(d.at("wide")), 0777u) << "the umask took bits away";
  }
}

}  // namespace
}  // namespace kezcli
