/*
 * Runs the evidence JSON readers and writers, the file and text hashes and the copy functions
 * against real files, and compares the bytes, modes and error texts that come out. Tests that
 * touch files build their own temporary folder, so none relies on what another left behind. An
 * Error converts to true on failure, so ASSERT_FALSE around a call means it had to succeed. Writes
 * and copies go through a held folder (OutputDir or platform::Dir), while reads and hashes take a
 * path. Calls on pipes run under finishesWithoutBlocking, and cases that need links, pipes or
 * permission bits are skipped where the platform has none.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "internal/evidencekit/copies.h"
#include "internal/evidencekit/hashes.h"
#include "internal/evidencekit/jsonfiles.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/testsupport.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"

namespace evidencekit {
namespace {

using testsupport::TempDir;
using testsupport::readAll;

// The digest of zero bytes. It differs from the empty string that the hash functions give for an
// unreadable file, so an empty file and a failed read can be told apart.
constexpr const char* kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr const char* kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Covers both kinds of keyed value: an object keeps the order of the add calls (status, note,
// files, counts), while a map is written with sorted keys. "z" is set before "a" here, yet "a"
// comes first in both expected texts below.
jsonx::Value sampleRecord() {
  jsonx::Value rec = jsonx::Value::object();
  rec.add("status", "PASS");
  rec.add("note", "a<b> & c");
  rec.add("files", jsonx::Value::strings({"x", "y"}));
  jsonx::Value counts = jsonx::Value::map();
  counts.set("z", 1);
  counts.set("a", true);
  rec.add("counts", counts);
  return rec;
}

constexpr const char* kEscapedSample =
    "{\n"
    "  \"status\": \"PASS\",\n"
    "  \"note\": \"a\\u003cb\\u003e \\u0026 c\",\n"
    "  \"files\": [\n"
    "    \"x\",\n"
    "    \"y\"\n"
    "  ],\n"
    "  \"counts\": {\n"
    "    \"a\": true,\n"
    "    \"z\": 1\n"
    "  }\n"
    "}\n";

// The same record with the note left as it is and no newline after the last brace; the indentation
// and key order do not change.
constexpr const char* kUnescapedSample =
    "{\n"
    "  \"status\": \"PASS\",\n"
    "  \"note\": \"a<b> & c\",\n"
    "  \"files\": [\n"
    "    \"x\",\n"
    "    \"y\"\n"
    "  ],\n"
    "  \"counts\": {\n"
    "    \"a\": true,\n"
    "    \"z\": 1\n"
    "  }\n"
    "}";

// The indented JSON file, as the folder the run holds writes it (OutputDir::writeJSON).
Error writeHeldJSON(const std::string& path, const jsonx::Value& record) {
  // Splits the path into folder and file name because OutputDir writes by name inside a folder it
  // holds. The folder has to exist already, and if it cannot be opened that error comes back and
  // nothing is written.
  OutputDir out(OutputDir::Manifest::None);
  if (Error e = out.openExisting(platform::dirName(path), "run", kOutputLockName, OutputDir::Role::Folder)) return e;
  return out.writeJSON(platform::baseName(path), record);
}

// The file on disk and the bytes from indentedJSONBytes are compared with one constant, so the two
// ways of producing indented JSON cannot drift apart.
TEST(EvidenceJSONFile, EscapesHTMLIndentsAndEndsWithOneNewline) {
  TempDir dir;
  // The old content is there to be replaced: bytes of it left anywhere in the file would break the
  // exact comparison below.
  std::string path = dir.write("record.json", "an earlier, much longer file that must be replaced entirely\n");
  ASSERT_FALSE(writeHeldJSON(path, sampleRecord()));
  EXPECT_EQ(readAll(path), kEscapedSample);
  std::string bytes;
  ASSERT_FALSE(indentedJSONBytes(sampleRecord(), bytes));
  EXPECT_EQ(bytes, kEscapedSample);
  if (platform::hasPermissionBits()) {
    platform::FileInfo fi;
    ASSERT_FALSE(platform::stat(path, fi));
    // The expected mode goes through createdMode, not a bare 0644, because a newly created file
    // can lose permission bits to the process umask.
    EXPECT_EQ(fi.mode & 0777, testsupport::createdMode(0644));
  }
  EXPECT_EQ(testsupport::names(dir.path()), std::vector<std::string>{"record.json"}) << "temporary file left behind";
}

TEST(EvidenceJSONFile, UnescapedBytesKeepHTMLCharactersAndHaveNoFinalNewline) {
  // The string starts non-empty because unescapedJSONBytes clears it before encoding; without that
  // step "stale" would stand in front of the JSON.
  std::string out = "stale";
  ASSERT_FALSE(unescapedJSONBytes(sampleRecord(), out));
  EXPECT_EQ(out, kUnescapedSample);

  // JSON has no way to write NaN, so this record makes the encoder fail. After the failure the
  // output has to be empty, holding neither the previous result nor a half-written object.
  jsonx::Value bad = jsonx::Value::object();
  bad.add("ratio", std::nan(""));
  EXPECT_TRUE(unescapedJSONBytes(bad, out));
  EXPECT_EQ(out, "");
}

// A record that cannot be encoded must fail before the target is touched. A new name therefore
// stays absent, and an existing file keeps its old bytes instead of being emptied first.
TEST(EvidenceJSONFile, EncodingErrorWritesNothing) {
  TempDir dir;
  jsonx::Value bad = jsonx::Value::object();
  bad.add("ratio", std::nan(""));
  std::string fresh = dir.at("fresh.json");
  EXPECT_TRUE(writeHeldJSON(fresh, bad));
  EXPECT_FALSE(platform::exists(fresh));
  std::string earlier = dir.write("earlier.json", "{}\n");
  EXPECT_TRUE(writeHeldJSON(earlier, bad));
  EXPECT_EQ(readAll(earlier), "{}\n");
}

// The name record.json already exists as a link to a file in another folder. The write has to put
// a regular file in place of the link; opening the name and writing through it would overwrite
// victim.txt.
TEST(EvidenceJSONFile, PlantedLinkIsReplacedNotFollowed) {
  TempDir dir;
  std::string victim = dir.write("outside/victim.txt", "keep me\n");
  std::string path = dir.at("out/record.json");
  dir.mkdir("out");
  if (platform::makeSymlink(victim, path)) GTEST_SKIP() << "no symbolic links here";
  ASSERT_FALSE(writeHeldJSON(path, sampleRecord()));
  EXPECT_EQ(readAll(victim), "keep me\n");
  EXPECT_EQ(testsupport::typeOf(path), platform::FileType::Regular);
  EXPECT_EQ(readAll(path), kEscapedSample);
}

// ---- readers ----

struct Target {
  // The defaults are values that no test document supplies, so a field still holding "unset" or 7
  // was not written by the reader.
  std::string name = "unset";
  std::int64_t count = 7;
};

// The reader keeps pointers to the fields of t, so t must outlive it. The calls below pass the
// reader as a temporary over a local Target, which meets that rule.
jsonx::RecordReader targetReader(Target& t) {
  jsonx::RecordReader r("Target");
  r.field("name", &t.name).field("count", &t.count);
  return r;
}

// Runs each document through the plain and the BOM-tolerant read, and through both the record and
// the value overloads, which must agree on success or failure.
TEST(EvidenceJSONRead, ByteOrderMarkHandling) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    const char* what;
    std::string bytes;
    bool plainOK, bomOK;
    const char* bomError;  // the decoder's text when the BOM-tolerant read fails, if fixed
  };
  // One leading mark is dropped, no more. A file of just the three mark bytes becomes an empty
  // body and gives the same error as an empty file; with two marks the second one remains and is
  // not valid JSON. The "extra" key in the first document shows that a key without a field is
  // ignored.
  const Case cases[] = {
      {"plain document", "{\"name\":\"n\",\"extra\":1}", true, true, nullptr},
      {"leading mark", bom + "{\"name\":\"n\"}", false, true, nullptr},
      {"exactly the three mark bytes", bom, false, false, "unexpected end of JSON input"},
      {"two marks", bom + bom + "{\"name\":\"n\"}", false, false, nullptr},
      {"mark inside", "{\"name\":" + bom + "\"n\"}", false, false, nullptr},
      {"empty file", "", false, false, "unexpected end of JSON input"},
      {"text after the value", "{\"name\":\"n\"} x", false, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string path = dir.write("doc.json", c.bytes);

    Target plain, tolerant;
    Error pe = readPlainJSON(path, targetReader(plain));
    Error be = readBOMTolerantJSON(path, targetReader(tolerant));
    // The negation turns an Error into "succeeded", which is how the flags in the table are
    // phrased.
    EXPECT_EQ(!pe, c.plainOK) << pe.text();
    EXPECT_EQ(!be, c.bomOK) << be.text();
    if (c.bomError) {
      EXPECT_EQ(be.text(), c.bomError);
    }
    if (c.plainOK) {
      EXPECT_EQ(plain.name, "n");
    }
    if (c.bomOK) {
      EXPECT_EQ(tolerant.name, "n");
      EXPECT_EQ(tolerant.count, 7) << "a missing key must leave the field as it was";
    }

    // Separate values for each read, so a result left by one cannot satisfy the check on another.
    // The generic read drops the mark too and is therefore held to bomOK.
    jsonx::Value pv, bv, gv;
    EXPECT_EQ(!readPlainJSON(path, pv), c.plainOK);
    EXPECT_EQ(!readBOMTolerantJSON(path, bv), c.bomOK);
    EXPECT_EQ(!readBOMTolerantGenericJSON(path, gv), c.bomOK);
    if (c.bomOK) {
      EXPECT_EQ(bv.getString("name"), "n");
      EXPECT_EQ(gv.getString("name"), "n");
    }
  }
}

// The JSON readers add no wording of their own: an open failure has the text platform::readFile
// gives, and a decoding failure has the text of the record reader run directly on the same string.
TEST(EvidenceJSONRead, ErrorsComeBackUnchanged) {
  TempDir dir;
  std::string missing = dir.at("missing.json");
  // Only receives the text that readFile would return; the Error is what the comparison needs.
  std::string want;
  Error platformErr = platform::readFile(missing, want);
  ASSERT_TRUE(platformErr);
  jsonx::Value v;
  Target t;
  for (Error e : {readPlainJSON(missing, v), readBOMTolerantJSON(missing, v), readPlainJSON(missing, targetReader(t)),
                  readBOMTolerantJSON(missing, targetReader(t))}) {
    EXPECT_TRUE(e.notExist());
    EXPECT_EQ(e.text(), platformErr.text());
  }

  // The bad field comes first on purpose. A string for "count" is reported as an error, yet "name"
  // after it is still stored, so a failed read can leave the target partly filled.
  std::string wrongType = dir.write("wrong.json", "{\"count\":\"many\",\"name\":\"kept\"}");
  Error decodeErr = readPlainJSON(wrongType, targetReader(t));
  Error direct = targetReader(t).readText("{\"count\":\"many\",\"name\":\"kept\"}");
  ASSERT_TRUE(decodeErr);
  EXPECT_EQ(decodeErr.text(), direct.text());
  EXPECT_EQ(t.name, "kept");
}

// Documents deeper or larger than the reader takes get its error, not a crash or a read of
// the whole file; a directory is never read as a document.
TEST(EvidenceJSONRead, HostileDocumentsAreRefused) {
  TempDir dir;
  jsonx::Value v;
  Target t;
  // About a million opening brackets, far past the limit of 512 levels. A parser that recursed
  // once per bracket without a limit could exhaust the stack.
  const std::string deep = dir.write("deep.json", std::string(1 << 20, '['));
  for (Error e : {readPlainJSON(deep, v), readBOMTolerantJSON(deep, targetReader(t))})
    EXPECT_EQ(e.text(), "json: nesting deeper than 512 levels");

  const std::string big = dir.write("big.json", "");
  std::error_code ec;
  // Sets the size to 67108865 bytes, one more than the 67108864 allowed, without writing that much
  // data. The expected text is about size, not syntax, which shows the check comes before parsing.
  std::filesystem::resize_file(std::filesystem::path(big), (std::uintmax_t{64} << 20) + 1, ec);
  if (ec) GTEST_SKIP() << "cannot size a file here";
  for (Error e : {readPlainJSON(big, v), readBOMTolerantJSON(big, v), readPlainJSON(big, targetReader(t))})
    EXPECT_EQ(e.text(), "read " + big + ": file larger than 67108864 bytes");
  EXPECT_TRUE(readPlainJSON(dir.mkdir("sub"), v));
  // Uses the directory that the line above created, so the order of these two checks matters.
  EXPECT_TRUE(readBOMTolerantGenericJSON(dir.at("sub"), v));
  EXPECT_EQ(readBOMTolerantGenericJSON(big, v).text(), "read " + big + ": file larger than 67108864 bytes");
}

// Every JSON read takes regular files only: a pipe or a device at the path is refused at
// once (a reader never waits for a writer), a link to a regular file reads as that file.
TEST(EvidenceJSONRead, RegularFilesOnly) {
  // Collects the paths to refuse first, since pipes and /dev/null are not found on every platform;
  // the test is skipped when neither is there.
  TempDir dir;
  const std::string plain = dir.write("doc.json", "{\"name\":\"n\"}");
  std::vector<std::string> refused;
  if (testsupport::makeFifo(dir.at("pipe.json"))) refused.push_back(dir.at("pipe.json"));
  if (platform::separator() == '/' && platform::exists("/dev/null")) refused.push_back("/dev/null");
  if (refused.empty()) GTEST_SKIP() << "no pipes or devices here";
  for (const std::string& path : refused) {
    SCOPED_TRACE(path);
    jsonx::Value v;
    Target t;
    // Opening a pipe for reading normally waits until a writer appears, so the reads run under a
    // guard. A reader that opened the path before checking its type would hang here.
    for (Error e : testsupport::finishesWithoutBlocking(
             [&] {
               return std::vector<Error>{readPlainJSON(path, v), readPlainJSON(path, targetReader(t)),
                                         readBOMTolerantJSON(path, v), readBOMTolerantGenericJSON(path, v)};
             },
             refused)) {
      EXPECT_EQ(e.text(), "read " + path + ": not a regular file");
    }
  }
  // makeSymlink returns an Error, so the negation means the link was made. Without link support
  // this last part is left out and the checks above still count.
  if (!platform::makeSymlink(plain, dir.at("link.json"))) {
    jsonx::Value v;
    ASSERT_FALSE(readPlainJSON(dir.at("link.json"), v));
    EXPECT_EQ(v.getString("name"), "n");
  }
}

// The generic read keeps one value per key (the later one), sorts keys when written again and
// reads every number as a double.
TEST(EvidenceJSONRead, GenericDocument) {
  TempDir dir;
  // The key "b" appears twice, with 1 and then 4, and the keys at both levels are out of order.
  // The result must hold only b = 4, with "a" before "b" and "y" before "z".
  const std::string path = dir.write("doc.json", "\xEF\xBB\xBF{\"b\":1,\"a\":{\"z\":2,\"y\":[3]},\"b\":4}");
  jsonx::Value v;
  ASSERT_FALSE(readBOMTolerantGenericJSON(path, v));
  jsonx::EncodeOptions compact;
  compact.indent = "";
  compact.finalNewline = false;
  // The numbers are doubles but whole ones are written without a decimal point, so the text alone
  // cannot show the type; the kind check below does that.
  EXPECT_EQ(jsonx::encodeOrDie(v, compact), R"({"a":{"y":[3],"z":2},"b":4})");
  ASSERT_NE(v.find("b"), nullptr);
  EXPECT_EQ(v.find("b")->kind(), jsonx::Value::Kind::Double);
}

// ---- hashes ----

TEST(EvidenceFileHash, QuietAndCheckedHashes) {
  // 204817 bytes, an odd length, so reading in blocks of any even size ends with a partial block.
  // The varied bytes make a lost or repeated piece change the digest, which is compared with a
  // hash of the whole string in memory.
  std::string big(200 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>(i * 131 + 7);
  const std::string bigDigest = platform::sha256Hex(big);

  // An empty string has two meanings here: from make it says the platform cannot build the case,
  // and as the digest it says that hashing must fail.
  struct Case {
    const char* what;
    std::function<std::string(const TempDir&)> make;  // returns the path, or "" to skip
    std::string digest;                                // "" when the file cannot be read
  };
  const Case cases[] = {
      {"empty file", [](const TempDir& d) { return d.write("empty", ""); }, kEmptyDigest},
      {"small file", [](const TempDir& d) { return d.write("abc", "abc"); }, kAbcDigest},
      {"file larger than one read", [&](const TempDir& d) { return d.write("big", big); }, bigDigest},
      {"missing file", [](const TempDir& d) { return d.at("missing"); }, ""},
      {"directory", [](const TempDir& d) { return d.mkdir("sub"); }, ""},
      {"link to a file",
       [](const TempDir& d) {
         std::string target = d.write("target", "abc");
         return platform::makeSymlink(target, d.at("link")) ? std::string() : d.at("link");
       },
       kAbcDigest},
      {"FIFO", [](const TempDir& d) { return testsupport::makeFifo(d.at("pipe")) ? d.at("pipe") : std::string(); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string path = c.make(dir);
    if (path.empty()) continue;  // not available on this platform
    // The quiet hash has no error to return, so failure shows only as an empty string.
    std::string quiet = testsupport::finishesWithoutBlocking([&] { return quietFileHash(path); }, {path});
    EXPECT_EQ(quiet, c.digest);
    // Starts as "stale" to prove that a failed checked hash clears the output and does not leave
    // an old value that could pass for a digest.
    std::string checked = "stale";
    Error e = testsupport::finishesWithoutBlocking([&] { return checkedFileHash(path, checked); }, {path});
    EXPECT_EQ(checked, c.digest);
    // Error and digest must agree: there is an error exactly when no digest is expected. The empty
    // file has a digest, so it counts as a success.
    EXPECT_EQ(static_cast<bool>(e), c.digest.empty());
  }
}

// Callers can recognise a missing file through notExist, and the message names the file.
TEST(EvidenceFileHash, CheckedHashOfMissingFileIsTheNotFoundError) {
  TempDir dir;
  std::string hex;
  Error e = checkedFileHash(dir.at("missing.txt"), hex);
  EXPECT_TRUE(e.notExist()) << e.text();
  EXPECT_NE(e.text().find("missing.txt"), std::string::npos) << e.text();
}

TEST(EvidenceFileHash, UnreadableFile) {
  if (!platform::hasPermissionBits()) GTEST_SKIP() << "no permission bits";
  TempDir dir;
  std::string path = dir.write("secret", "abc");
  // An account with administrator rights can read the file even with mode 000, so the refusal
  // could not be observed there.
  if (testsupport::readableAfterChmod000(path)) GTEST_SKIP() << "running with administrator rights";
  EXPECT_EQ(quietFileHash(path), "");
  std::string hex;
  Error e = checkedFileHash(path, hex);
  EXPECT_EQ(e.kind(), Error::Kind::Permission) << e.text();
  EXPECT_EQ(hex, "");
}

// Text made only of white space, including the three-byte ideographic space, gives an empty string
// instead of a digest. Other text is hashed as it stands: " a" and "a\n" keep their blank, so
// blankness is a test and not a trim.
TEST(EvidenceTextHash, BlankAwareTextHash) {
  struct Case {
    const char* what;
    std::string text;
    std::string digest;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"spaces and newlines", "  \n\t \r\n ", ""},
      {"ideographic space", "\xE3\x80\x80", ""},
      {"leading space kept", " a", "7de598b3ff8a99638e1f9bf49260baa0d98e069dde32d1f2e153adb5ce478242"},
      {"trailing newline kept", "a\n", "87428fc522803d31065e7bce3cf03fe475096631e5e07bbd7a0fde60c4cf25c7"},
      {"plain text", "abc", kAbcDigest},
  };
  for (const auto& c : cases) EXPECT_EQ(blankAwareTextHash(c.text), c.digest) << c.what;
}

// ---- copies ----

// Both single-file copies: a missing source leaves no trace, a non-regular source is refused
// without blocking, and a link planted at the destination is replaced, not written through.
TEST(EvidenceCopy, SingleFileCopiesRefuseBadSourcesAndPlantedLinks) {
  // Gives the three copy functions one source-and-destination form, so the same checks run on
  // each. The adapters split the destination into a held folder and a name.
  struct Copier {
    const char* name;
    std::function<Error(const std::string&, const std::string&)> copy;
  };
  const Copier copiers[] = {
      {"streamed",
       [](const std::string& s, const std::string& d) {
         return copyStreamedWithMode(s, testsupport::heldDir(platform::dirName(d)), platform::baseName(d), 0755);
       }},
      {"streamed exact-mode",
       [](const std::string& s, const std::string& d) {
         return copyStreamedExactMode(s, testsupport::heldDir(platform::dirName(d)), platform::baseName(d), 0755);
       }},
      {"streamed verified",
       [](const std::string& s, const std::string& d) {
         // The verified copy needs a digest beforehand. An error from this hash is dropped on
         // purpose, so for a missing or non-regular source the copy itself has to return the error
         // being tested.
         std::string hex, written;
         (void)platform::sha256File(s, hex, true);
         return copyStreamedExactModeVerified(s, testsupport::heldDir(platform::dirName(d)), platform::baseName(d),
                                              0755, hex, written);
       }},
  };
  for (const auto& c : copiers) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The folder "new" does not exist either, so a copy that prepared its destination before
    // opening the source would leave that folder behind.
    Error e = c.copy(dir.at("missing"), dir.at("new/dst"));
    EXPECT_TRUE(e.notExist()) << e.text();
    EXPECT_FALSE(platform::exists(dir.at("new")));

    e = c.copy(dir.mkdir("adir"), dir.at("new/dst"));
    EXPECT_TRUE(e);
    EXPECT_FALSE(platform::exists(dir.at("new/dst")));

    if (testsupport::makeFifo(dir.at("pipe"))) {
      e = testsupport::finishesWithoutBlocking([&] { return c.copy(dir.at("pipe"), dir.at("new/dst")); }, {dir.at("pipe")});
      EXPECT_TRUE(e);
      EXPECT_FALSE(platform::exists(dir.at("new/dst")));
    }

    // The destination name is a link to victim. Success means that the link itself became a
    // regular file with the source's bytes and that victim kept its own.
    std::string victim = dir.write("victim", "keep me\n");
    std::string src = dir.write("src", "copied\n");
    dir.mkdir("out");
    if (!platform::makeSymlink(victim, dir.at("out/dst"))) {
      ASSERT_FALSE(c.copy(src, dir.at("out/dst")));
      EXPECT_EQ(readAll(victim), "keep me\n");
      EXPECT_EQ(testsupport::typeOf(dir.at("out/dst")), platform::FileType::Regular);
      EXPECT_EQ(readAll(dir.at("out/dst")), "copied\n");
    }
  }
}

// Only regular files directly in the source are copied. The subfolder, the link and the pipe are
// passed over without an error, so the call still succeeds.
TEST(EvidenceCopy, FlatDirectoryCopyTakesTopLevelFilesOnly) {
  TempDir dir;
  dir.write("src/b.txt", "bee\n");
  dir.write("src/a.txt", "ay\n");
  dir.write("src/sub/inner.txt", "inner\n");
  // Where the platform has them, a link and a FIFO sit beside the files and are not copied.
  (void)platform::makeSymlink(dir.write("outside.txt", "outside\n"), dir.at("src/link.txt"));
  testsupport::makeFifo(dir.at("src/pipe"));
  std::string dst = dir.at("copies/flat");
  OutputDir copies(OutputDir::Manifest::None);
  ASSERT_FALSE(copies.make(dir.at("copies"), "run", OutputDir::Role::Folder));
  Error e =
      testsupport::finishesWithoutBlocking([&] { return copyFlatDir(dir.at("src"), copies, "flat"); }, {dir.at("src/pipe")});
  ASSERT_FALSE(e) << e.text();
  EXPECT_EQ(testsupport::names(dst), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(readAll(dir.at("copies/flat/a.txt")), "ay\n");
  EXPECT_EQ(readAll(dir.at("copies/flat/b.txt")), "bee\n");

  // A missing source is reported before the destination folder is created, so "other" does not
  // appear.
  Error missing = copyFlatDir(dir.at("nope"), copies, "other");
  EXPECT_TRUE(missing.notExist()) << missing.text();
  EXPECT_FALSE(platform::exists(dir.at("copies/other")));
}

// A file swapped for a link to one outside after the listing: the copy reads through the
// directory held for the listing, refuses the link and never copies what it leads to.
TEST(EvidenceCopy, FlatDirectoryCopyNeverReadsThroughALinkSwappedInAfterTheListing) {
  TempDir dir;
  dir.write("src/a.txt", "ay\n");
  dir.write("src/b.txt", "bee\n");
  dir.write("outside.txt", "outside\n");
  Error e;
  bool swapped = false;
  OutputDir out(OutputDir::Manifest::None);
  ASSERT_FALSE(out.make(dir.at("out"), "run", OutputDir::Role::Folder));
  // The copy stops at the point named "copy-listed", after b.txt was listed as a regular file, and
  // the swap runs while it waits. Checking the type during the listing alone would miss this; it
  // has to hold when the file is opened.
  ASSERT_TRUE(testsupport::callPausedAt(
      "copy-listed", [&] { e = copyFlatDir(dir.at("src"), out, "dst"); },
      [&] { swapped = testsupport::swapForLink(dir.at("src/b.txt"), dir.at("b.moved"), dir.at("outside.txt")); }));
  if (!swapped) GTEST_SKIP() << "links cannot be made here";
  ASSERT_TRUE(e);
  EXPECT_NE(e.text().find("b.txt"), std::string::npos) << e.text();
  // a.txt was copied before the failure and stays. A failed flat copy is not undone, but no file
  // under the name b.txt appears.
  EXPECT_EQ(testsupport::names(dir.at("out/dst")), std::vector<std::string>{"a.txt"});
}

// The exact-mode copy takes a file of an evidence tree: a link at the source's own name is
// refused, never followed (links on the way to its directory are followed as in any path).
TEST(EvidenceCopy, StreamedCopyExactModeRefusesALinkAtTheSource) {
  // Separates two positions of a link: as the last part of the source path it is refused, while as
  // a folder on the way, "via" leading to "real", it is followed and the copy succeeds.
  TempDir dir;
  const std::string outside = dir.write("outside.txt", "outside\n");
  dir.mkdir("evidence");
  if (platform::makeSymlink(outside, dir.at("evidence/report.md"))) GTEST_SKIP() << "links cannot be made here";
  const platform::Dir copy = testsupport::heldDir(dir.mkdir("copy"));
  Error e = copyStreamedExactMode(dir.at("evidence/report.md"), copy, "report.md", 0644);
  EXPECT_TRUE(e);
  EXPECT_FALSE(platform::exists(dir.at("copy/report.md")));

  dir.write("real/report.md", "inside\n");
  ASSERT_FALSE(platform::makeSymlink(dir.at("real"), dir.at("via")));
  ASSERT_FALSE(copyStreamedExactMode(dir.at("via/report.md"), copy, "report.md", 0644));
  EXPECT_EQ(readAll(dir.at("copy/report.md")), "inside\n");
}

TEST(EvidenceCopy, FlatDirectoryCopyStopsAtFirstFailure) {
  TempDir dir;
  dir.write("src/a.txt", "ay\n");
  dir.write("src/b.txt", "bee\n");
  dir.write("src/c.txt", "sea\n");
  // Makes the second of three copies fail. a.txt is already in place, b.txt stays a directory, and
  // c.txt is not attempted, which also shows that files are taken in name order.
  dir.mkdir("out/dst/b.txt");  // a directory where the copy of b.txt has to go
  OutputDir out(OutputDir::Manifest::None);
  ASSERT_FALSE(out.make(dir.at("out"), "run", OutputDir::Role::Folder));
  Error e = copyFlatDir(dir.at("src"), out, "dst");
  ASSERT_TRUE(e);
  EXPECT_NE(e.text().find("b.txt"), std::string::npos) << e.text();
  EXPECT_EQ(readAll(dir.at("out/dst/a.txt")), "ay\n");
  EXPECT_FALSE(platform::exists(dir.at("out/dst/c.txt")));
  EXPECT_EQ(testsupport::names(dir.at("out/dst")), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST(EvidenceCopy, StreamedCopyTruncatesAndAppliesMode) {
  TempDir dir;
  // 196731 bytes: three blocks of 65536 and a remainder of 123, so a copy loop has to handle a
  // short last block. Every 97th byte is changed so that the content is not uniform.
  std::string content(3 * 65536 + 123, 'x');
  for (std::size_t i = 0; i < content.size(); i += 97) content[i] = static_cast<char>('a' + i % 26);
  std::string src = dir.write("bin/runtime", content);
  // The old file is twice as long as the new content, so a copy that overwrote it in place without
  // shortening it would leave a tail of "z".
  std::string dst = dir.write("pkg/bin/runtime", std::string(content.size() * 2, 'z'));
  ASSERT_FALSE(copyStreamedWithMode(src, testsupport::heldDir(dir.at("pkg/bin")), "runtime", 0755));
  EXPECT_EQ(readAll(dst), content);
  ASSERT_FALSE(platform::mkdirAll(dir.at("fresh/parents")));
  ASSERT_FALSE(copyStreamedWithMode(dir.write("small", "tiny"), testsupport::heldDir(dir.at("fresh/parents")), "file",
                                    0600));
  EXPECT_EQ(readAll(dir.at("fresh/parents/file")), "tiny");
  if (platform::hasPermissionBits()) {
    platform::FileInfo fi;
    ASSERT_FALSE(platform::stat(dst, fi));
    EXPECT_EQ(fi.mode & 0777, testsupport::createdMode(0755));
    ASSERT_FALSE(platform::stat(dir.at("fresh/parents/file"), fi));
    EXPECT_EQ(fi.mode & 0777, testsupport::createdMode(0600));
    ASSERT_FALSE(platform::stat(dir.at("fresh/parents"), fi));
    EXPECT_EQ(fi.mode & 0777, testsupport::createdMode(0755));
  }
  // The listing has the copied file alone, so no temporary file remains after the replacement.
  EXPECT_EQ(testsupport::names(dir.at("pkg/bin")), std::vector<std::string>{"runtime"});
}

// The exact-mode copy gives the mode that the umask would take away, on a new file and over an
// existing one, and replaces the content whole.
TEST(EvidenceCopy, StreamedCopyExactMode) {
  TempDir dir;
  const std::string src = dir.write("src", "payload\n");
  const std::string existing = dir.write("out/existing", "an older and longer payload\n");
  // Starts from a narrow mode so that keeping the old file's permissions would be noticed; the
  // copy has to end at 0777 for both the new and the existing name.
  ASSERT_FALSE(platform::chmod(existing, 0600));
  dir.mkdir("out/new");
  for (const std::string& dst : {dir.at("out/new/file"), existing}) {
    SCOPED_TRACE(dst);
    ASSERT_FALSE(copyStreamedExactMode(src, testsupport::heldDir(platform::dirName(dst)), platform::baseName(dst), 0777));
    EXPECT_EQ(readAll(dst), "payload\n");
    if (platform::hasPermissionBits()) {
      platform::FileInfo fi;
      ASSERT_FALSE(platform::stat(dst, fi));
      // Compared with 0777 itself and not with createdMode, because this copy must not lose bits
      // to the umask.
      EXPECT_EQ(fi.mode & 0777, 0777u);
    }
  }
  EXPECT_EQ(testsupport::names(dir.at("out")), (std::vector<std::string>{"existing", "new"}));
}

// The caller passes the digest it approved, and the copy takes its final name only if the bytes
// actually copied have that digest. This covers a source that changes between hashing and copying.
TEST(Copies, VerifiedCopyTakesTheNameOnlyForTheJudgedBytes) {
  TempDir dir;
  const std::string src = dir.write("src", "payload\n");
  const std::string judged = platform::sha256Hex("payload\n");
  std::string written;
  const platform::Dir out = testsupport::heldDir(dir.mkdir("out"));
  ASSERT_FALSE(copyStreamedExactModeVerified(src, out, "new", 0755, judged, written));
  EXPECT_EQ(written, judged);
  EXPECT_EQ(readAll(dir.at("out/new")), "payload\n");

  // Bytes other than the judged ones (the file changed after it was hashed): nothing under the
  // name, an existing file there untouched, no temporary file left.
  const std::string existing = dir.write("out/existing", "old\n");
  // The digest of "other\n" stands in for a file changed after it was hashed, since the source
  // still holds "payload\n".
  const Error e = copyStreamedExactModeVerified(src, out, "existing", 0755, platform::sha256Hex("other\n"), written);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.text(), "sha256_changed_while_copying:" + src);
  // The output digest describes the bytes that were read, even on a mismatch, so a caller can
  // report what was found.
  EXPECT_EQ(written, judged);
  EXPECT_EQ(readAll(existing), "old\n");
  // An empty expected digest does not mean "skip the check": the copy is refused and "fresh" is
  // not created.
  EXPECT_FALSE(copyStreamedExactModeVerified(src, out, "fresh", 0755, "", written).text().empty());
  EXPECT_FALSE(platform::exists(dir.at("out/fresh")));
  EXPECT_EQ(testsupport::names(dir.at("out")), (std::vector<std::string>{"existing", "new"}));
}

}  // namespace
}  // namespace evidencekit
