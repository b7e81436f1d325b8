/*
 * Checks the path guards, the "path:role" parser, the manifest builder and the node ID rule,
 * mostly with tables of inputs and expected results. The tables hold near misses beside the
 * matches, so that a guard made wider or narrower fails a row. Error texts and the encoded
 * manifest are compared in full, so a change of wording or of key order shows up here too.
 */
#include "internal/runtimepackage/runtimepackage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace runtimepackage {
namespace {

TEST(SourceGuard, JudgesTheNormalisedPathOnly) {
  struct Case {
    std::string path;
    bool forbidden;
  };
  // The Kelvin sign literal before "ey" is split because a hex escape swallows every hex digit
  // after it, and "e" is one; "shop" can follow directly.
  const std::vector<Case> cases = {
      {"go.mod", true},
      {"GO.SUM", true},
      {"  go.mod  ", true},
      {"bin/go.mod", false},  // only at the root
      {"go.mod.bak", false},
      {".git/config", true},
      {"cmd/tavrinctl/main.go", true},
      {"Internal\\x.go", true},
      {"INTERNAL/x", true},
      {"\xE2\x84\xAA" "ey/x", false},  // the Kelvin sign lowers to "k": "key/" is no guarded directory
      {"wor\xE2\x84\xAAshop/plan.md", true},
      {"docs/readme.md", true},
      {"workshop/a", true},
      {"bin/internal/x", false},  // a guarded name deeper in the path
      {"docs", false},            // without its slash
      {"internal", false},
      {"/internal/x", false},     // an absolute path is judged by its first characters
      {"bin/tavrin-hub", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isForbiddenSourcePath(c.path), c.forbidden) << c.path;
}

// The suffix alone decides: "etc/node.key.pem" passes although ".key" stands inside it, and the
// bare name ".key" is refused.
TEST(SecretGuard, EveryPathEndingInDotKey) {
  struct Case {
    std::string path;
    bool forbidden;
  };
  const std::vector<Case> cases = {
      {"tavrin-ca.key", true},   {"etc/tavrin-ca.key", true}, {"ETC\\TAVRIN-CA.KEY ", true},
      {"etc/node.key", true},    {".key", true},              {"etc/node.key.pem", false},
      {"etc/keys/node.pem", false}, {"etc/tavrin-ca.crt", false}, {"etc/node.\xE2\x84\xAA" "ey", true},
  };
  for (const auto& c : cases) EXPECT_EQ(isForbiddenSecretPath(c.path), c.forbidden) << c.path;
}

TEST(PackageFileValue, SplitsAtTheFirstColon) {
  struct Case {
    std::string value;
    std::string path, role;  // both empty: refused
  };
  const std::vector<Case> cases = {
      {"bin/tavrin-hub:runtime_binary", "bin/tavrin-hub", "runtime_binary"},
      {" etc/a.env : node_environment ", "etc/a.env", "node_environment"},
      {"a:b:c", "a", "b:c"},
      {"C:\\bin\\hub:runtime_binary", "C", "\\bin\\hub:runtime_binary"},  // the drive's colon splits
      {"no-colon", "", ""},
      {"   :role", "", ""},
      {"path:   ", "", ""},
      {":", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    std::string path, role;
    Error e = parsePackageFile(c.value, path, role);
    // An empty path marks a refused row, so an accepted row needs a non-empty one. The expected
    // error puts plain quotes around the value, which holds as long as no refused row contains a
    // character that quoting escapes; that case is checked after the loop.
    if (c.path.empty()) {
      ASSERT_TRUE(e) << c.value;
      EXPECT_EQ(e.text(), "invalid package file \"" + c.value + "\"");
    } else {
      ASSERT_FALSE(e) << c.value << ": " << e.text();
      EXPECT_EQ(path, c.path);
      EXPECT_EQ(role, c.role);
    }
  }
  std::string path, role;
  Error e = parsePackageFile("a\tb\n", path, role);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.text(), "invalid package file \"a\\tb\\n\"");  // quoted with escapes
}

TEST(StandardManifestBuilder, ChecksInOrderAndCopiesTheFiles) {
  // The same file twice on purpose: the builder must keep both entries rather than merge them.
  const std::vector<PackageFile> files = {{"bin/tavrin-hub", "runtime_binary"}, {"bin/tavrin-hub", "runtime_binary"}};
  struct Case {
    std::string node, sha;
    std::vector<PackageFile> files;
    std::string error;
  };
  // Each row leaves the later inputs bad as well where it can, which pins the order of the checks:
  // the first has a blank node, a blank SHA and no files, yet only the node is reported. In the
  // last row two paths are source and the first one is named, spelled as given.
  const std::vector<Case> cases = {
      {" ", " ", {}, "node ID is required"},
      {"node-d", "\t", {}, "runtime SHA is required"},
      {"node-d", "abc", {}, "package files are required"},
      {"node-d", "abc", {{"bin/x", "r"}, {"Internal\\y.go", "r"}, {"cmd/z", "r"}},
       "source artifact is not allowed in runtime package: Internal\\y.go"},
  };
  for (const auto& c : cases) {
    StandardManifest m;
    // A leftover value shows that a failed build empties the record instead of leaving old fields
    // in it.
    m.node_id = "stale";
    Error e = BuildStandardManifest(c.node, c.sha, c.files, m);
    ASSERT_TRUE(e);
    EXPECT_EQ(e.text(), c.error);
    EXPECT_TRUE(m.node_id.empty());
    EXPECT_TRUE(m.files.empty());
  }

  // Outer blanks go, while the inner space and the capitals of the SHA stay: the builder does not
  // require a hex digest.
  StandardManifest m;
  ASSERT_FALSE(BuildStandardManifest("  node-d ", " NOT-HEX sha ", files, m));
  std::string text;
  jsonx::EncodeOptions compact;
  compact.indent = "";
  compact.finalNewline = false;
  ASSERT_FALSE(jsonx::encode(m.toJSON(), compact, text));
  EXPECT_EQ(text,
            "{\"manifest_version\":\"era20.2-binary-runtime-package-v1\",\"node_id\":\"node-d\","
            "\"runtime_sha\":\"NOT-HEX sha\",\"binary_only\":true,\"source_allowed\":false,\"files\":["
            "{\"path\":\"bin/tavrin-hub\",\"role\":\"runtime_binary\"},"
            "{\"path\":\"bin/tavrin-hub\",\"role\":\"runtime_binary\"}]}");
  // Key material is the rebase's concern: the manifest takes it.
  ASSERT_FALSE(BuildStandardManifest("n", "s", {{"tavrin-ca.key", "r"}}, m));
}

TEST(NodeID, OneSafePathComponent) {
  for (const char* ok : {"node-d", "A", "node_1.b", "9", "n..x", "node-D-"}) EXPECT_TRUE(isSafeNodeID(ok)) << ok;
  // The NUL case needs its explicit length; built from the bare literal it would end at the NUL
  // and become "a", a valid ID.
  const std::vector<std::string> bad = {"",       ".",      "..",     "../evil", "-node", ".hidden", "_x",
                                       "a/b",    "a\\b",  "node\nd", "node d", "node:d", std::string("a\0b", 3),
                                       "n\xC3\xA9"};
  for (const auto& id : bad)
    EXPECT_FALSE(isSafeNodeID(id)) << id;
}

}  // namespace
}  // namespace runtimepackage
