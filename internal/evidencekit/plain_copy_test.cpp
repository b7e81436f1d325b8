// The plain-file copy: a regular source is copied like the whole-file copy, anything else at
// the source's place (above all a planted link) is refused by name and leaves nothing behind.
#include "internal/evidencekit/plain_copy.h"

#include <gtest/gtest.h>

#include <functional>

#include "internal/evidencekit/copies.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/testsupport.h"

namespace evidencekit {
namespace {

using testsupport::readAll;
using testsupport::TempDir;

TEST(PlainCopy, RegularSourceIsCopiedWithParentsAndMode) {
  TempDir dir;
  const std::string src = dir.write("src/scope.json", "{\"a\": 1}\n");
  const std::string dst = dir.at("bundle/deep/scope.json");
  OutputDir out;
  ASSERT_FALSE(out.hold(dir.at("bundle")));
  ASSERT_FALSE(copyPlainFile(src, out, "deep/scope.json"));
  EXPECT_EQ(readAll(dst), "{\"a\": 1}\n");
  dir.write("bundle/deep/old.json", "an earlier, longer destination\n");
  ASSERT_FALSE(copyPlainFile(src, out, "deep/old.json"));
  EXPECT_EQ(readAll(dir.at("bundle/deep/old.json")), "{\"a\": 1}\n");
  if (platform::hasPermissionBits()) {
    platform::FileInfo fi;
    ASSERT_FALSE(platform::stat(dst, fi));
    EXPECT_EQ(fi.mode & 0777, testsupport::createdMode(0644));
  }
  EXPECT_EQ(testsupport::names(dir.at("bundle/deep")), (std::vector<std::string>{"old.json", "scope.json"}));
}

TEST(PlainCopy, SourcesThatAreNotThemselvesRegularFilesAreRefused) {
  struct Case {
    const char* name;
    // Makes the source; "" when the platform cannot make it here.
    std::function<std::string(const TempDir&)> make;
  } cases[] = {
      {"link to a private file",
       [](const TempDir& d) {
         const std::string secret = d.write("home/id_key", "-----BEGIN PRIVATE KEY-----\n");
         return platform::makeSymlink(secret, d.at("evidence/scope.json")) ? std::string() : d.at("evidence/scope.json");
       }},
      {"link to a directory",
       [](const TempDir& d) {
         d.mkdir("home");
         return platform::makeSymlink(d.at("home"), d.at("evidence/scope.json")) ? std::string()
                                                                                 : d.at("evidence/scope.json");
       }},
      {"dangling link",
       [](const TempDir& d) {
         return platform::makeSymlink(d.at("nowhere"), d.at("evidence/scope.json")) ? std::string()
                                                                                    : d.at("evidence/scope.json");
       }},
      {"directory", [](const TempDir& d) { return d.mkdir("evidence/scope.json"); }},
      {"FIFO",
       [](const TempDir& d) {
         d.mkdir("evidence");
         return testsupport::makeFifo(d.at("evidence/scope.json")) ? d.at("evidence/scope.json") : std::string();
       }},
      {"missing", [](const TempDir& d) { return d.at("evidence/none.json"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.mkdir("evidence");
    const std::string src = c.make(dir);
    if (src.empty()) continue;  // no links or FIFOs here
    OutputDir out;
    ASSERT_FALSE(out.hold(dir.at("out")));
    Error e = testsupport::finishesWithoutBlocking([&] { return copyPlainFile(src, out, "bundle/scope.json"); }, {src});
    ASSERT_TRUE(e);
    EXPECT_NE(e.text().find(src), std::string::npos) << e.text();  // the error names the source
    EXPECT_FALSE(platform::exists(dir.at("out/bundle")));
  }
}

// A link to a private file where a source is expected: the link leads to a regular file, and
// still the plain copy refuses it.
TEST(PlainCopy, ALinkToARegularFileIsRefused) {
  TempDir dir;
  const std::string secret = dir.write("home/id_key", "secret\n");
  const std::string link = dir.at("evidence/report.md");
  dir.mkdir("evidence");
  if (platform::makeSymlink(secret, link)) GTEST_SKIP() << "no symbolic links here";
  EXPECT_EQ(readAll(link), "secret\n");
  OutputDir out;
  ASSERT_FALSE(out.hold(dir.at("out")));
  EXPECT_TRUE(copyPlainFile(link, out, "b/report.md"));
  EXPECT_FALSE(platform::exists(dir.at("out/b")));
}

}  // namespace
}  // namespace evidencekit
