// The names in and beside a SHA256SUMS.txt as a black box, over freeze verbs of several
// families (each seals with another of the kit's writers): a stray file in a reused output
// directory whose name a manifest line cannot hold fails the freeze before anything is
// sealed; a file named like the manifest in another letter case refuses the freeze before
// anything is written, on every system; what a killed run leaves behind (a temporary file
// or a whole temporary directory) is neither listed by a writer nor held against a directory
// by the final hash audit.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "internal/jsonx/reader.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/testsupport/json_helpers.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"

namespace {

using testsupport::ProgramResult;
using testsupport::TempDir;

const char* const kCannotList = ": file name cannot be listed in SHA256SUMS.txt";

// How a verb's manifest names its files: bare top-level names, "./" and the top-level name,
// or "/"-separated paths of the whole tree.
enum class Form { Top, DotSlash, Tree };

// A freeze verb: the program and its words for a run under root into out (writing what
// inputs it needs into the root first).
struct Verb {
  const char* name;
  Form form;
  std::function<ProgramResult(const TempDir& root, const std::string& out)> run;
};

ProgramResult tavrinctl(std::vector<std::string> words) {
  return testsupport::runProgram(testsupport::tavrinctlBin(), words);
}

// A tavrinctl freeze that takes only the root and the output.
std::function<ProgramResult(const TempDir&, const std::string&)> rootedFreeze(std::string family, std::string verb) {
  return [family, verb](const TempDir& t, const std::string& out) {
    return tavrinctl({family, verb, "--root", t.path(), "--output", out});
  };
}

const std::vector<Verb>& verbs() {
  static const std::vector<Verb> all = {
      // The era freezes: the recursive writer.
      {"era22 final-sequence-freeze", Form::Tree, rootedFreeze("era22", "final-sequence-freeze")},
      // The agent-mesh freezes: "./name" lines.
      {"marketplace freeze", Form::DotSlash, rootedFreeze("marketplace", "freeze")},
      {"knowledge freeze", Form::DotSlash, rootedFreeze("knowledge", "freeze")},
      // The stage frame: the strict top-level writer.
      {"canary plan-freeze", Form::Top, rootedFreeze("canary", "plan-freeze")},
      {"sequence era69-ready-gate-freeze", Form::Top, rootedFreeze("sequence", "era69-ready-gate-freeze")},
      // A writer that gives an unreadable file an empty digest.
      {"precontrol certify-freeze", Form::Top, rootedFreeze("precontrol", "certify-freeze")},
      // Its own evidence writer over the top level.
      {"discovery scope-freeze", Form::Top,
       [](const TempDir& t, const std::string& out) {
         const std::string scope = t.write(
             "scope.json",
             R"({"schema":"tavrin.discovery.scope.v3","mode":"read_only","operator_approved":true,)"
             R"("authorized_cidrs":["10.0.0.0/8"],"read_only_protocols":["snmp-read","lldp"],)"
             R"("admission_permitted":false,"authorized_asset_seed":[{"id":"gw-01","kind":"gateway","address":"10.0.0.1"}]})");
         return tavrinctl({"discovery", "scope-freeze", "--input", scope, "--output", out});
       }},
      // The walk-order writer.
      {"runtime-package evidence", Form::Tree,
       [](const TempDir& t, const std::string& out) {
         const std::string binary = t.write("tavrin-hub", "runtime binary\n");
         return tavrinctl({"runtime-package", "evidence", "--node-id", "node-d", "--runtime-sha",
                           platform::sha256Hex("runtime binary\n"), "--binary", binary, "--output", out});
       }},
      // kez: the path-order writer.
      {"kez first-run run --dry-run", Form::Tree,
       [](const TempDir&, const std::string& out) {
         return testsupport::runProgram(testsupport::kezBin(),
                                        {"first-run", "run", "--dry-run", "--evidence-dir", out, "--json"});
       }},
  };
  return all;
}

// The manifest's lines as (digest, name), the name without a leading "./".
std::vector<std::pair<std::string, std::string>> manifestLines(const std::string& dir) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& l : textutil::split(testsupport::readAll(platform::join(dir, "SHA256SUMS.txt")), "\n")) {
    if (l.empty()) continue;
    EXPECT_GT(l.size(), 66u) << l;
    if (l.size() <= 66) continue;
    std::string name = l.substr(66);
    if (textutil::hasPrefix(name, "./")) name.erase(0, 2);
    out.emplace_back(l.substr(0, 64), name);
  }
  return out;
}

// What the common checksum tool does: every listed file, opened by its listed name, has the
// listed digest.
void expectEveryLineVerifies(const std::string& dir) {
  for (const auto& [digest, name] : manifestLines(dir)) {
    SCOPED_TRACE(name);
    const std::string path = platform::join(dir, platform::fromSlash(name));
    ASSERT_TRUE(platform::exists(path));
    EXPECT_EQ(platform::sha256Hex(testsupport::readAll(path)), digest);
  }
}

TEST(ManifestNames, ANameALineCannotHoldFailsTheFreeze) {
  struct Name {
    std::string raw;
    std::string quoted;  // as the error names it
  };
  // A bare "-" would send the common checksum tool to its standard input for that line.
  std::vector<Name> names = {{" lead.txt", "\" lead.txt\""}, {"-", "\"-\""}};
  if (platform::separator() == '/') {  // no line break in a Windows file name, and no blank at its end
    names.push_back({"a\nb", "\"a\\nb\""});
    names.push_back({"a\rb", "\"a\\rb\""});
    names.push_back({"trail.txt ", "\"trail.txt \""});
    // A name that would plant a line vouching for a report of all zeros.
    const std::string zeros(64, '0');
    names.push_back({"a\n" + zeros + "  ERA20_RUNTIME_PACKAGE_REPORT.md",
                     "\"a\\n" + zeros + "  ERA20_RUNTIME_PACKAGE_REPORT.md\""});
  }
  for (const Verb& v : verbs()) {
    for (const Name& n : names) {
      if (n.raw == "-" && v.form == Form::DotSlash) continue;  // listed as "./-": below
      SCOPED_TRACE(std::string(v.name) + " with " + n.quoted);
      TempDir t;
      const std::string out = t.at("deploy-logs/out");
      t.write("deploy-logs/out/" + n.raw, "stray\n");
      const ProgramResult r = v.run(t, out);
      EXPECT_NE(r.code, 0) << r.out << r.err;
      const std::string said = r.out + r.err;
      if (textutil::hasPrefix(v.name, "kez")) {
        // kez refuses in its JSON answer, the error text among the blockers.
        const jsonx::Value answer = testsupport::parsed(r.out);
        EXPECT_EQ(answer.getString("status"), "BLOCKED");
        EXPECT_NE(said.find(kCannotList), std::string::npos) << said;
      } else {
        EXPECT_NE(r.err.find("list " + n.quoted + kCannotList + "\n"), std::string::npos) << r.err;
      }
      if (n.raw.find_first_of("\r\n") != std::string::npos) {
        EXPECT_EQ(said.find(n.raw.substr(0, 2)), std::string::npos) << "a raw control character was written";
      }
      // No manifest vouches for the stray file, or for anything else.
      EXPECT_FALSE(platform::exists(platform::join(out, "SHA256SUMS.txt")));
    }
  }
}

// A file named "-" where its line does not read it bare: below the top of a tree ("sub/-"),
// or after "./". It is listed like any other file (or, by a writer of the top level only, not
// at all) and the freeze ends as it does without it.
TEST(ManifestNames, ADashThatDoesNotStandBareIsListed) {
  for (const Verb& v : verbs()) {
    for (const std::string rel : {"sub/-", "-"}) {
      if (rel == "-" && v.form != Form::DotSlash) continue;  // refused: above
      SCOPED_TRACE(std::string(v.name) + " with " + rel);
      TempDir t;
      const ProgramResult fresh = v.run(t, t.at("deploy-logs/fresh"));
      const std::string out = t.at("deploy-logs/reused");
      t.write("deploy-logs/reused/" + rel, "stray\n");
      const ProgramResult r = v.run(t, out);
      EXPECT_EQ(r.code, fresh.code) << r.out << r.err;
      expectEveryLineVerifies(out);
      int listed = 0;
      for (const auto& [digest, name] : manifestLines(out))
        if (name == rel) listed++;
      EXPECT_EQ(listed, rel == "-" || v.form == Form::Tree ? 1 : 0);
    }
  }
}

// A reused output that holds the manifest's name in another spelling ("sha256sums.txt",
// "SHA256SUMS.TXT"): Windows takes that file for the manifest, and a manifest written there
// would keep its spelling, with no SHA256SUMS.txt in the folder at all. Every freeze refuses
// such a folder before it writes anything, on every system, and says why; the folder stays as
// it was.
TEST(ManifestNames, AnotherSpellingOfTheManifestsNameRefusesTheFreeze) {
  std::vector<Verb> all = verbs();
  all.push_back({"era22 objective-freeze", Form::Tree, rootedFreeze("era22", "objective-freeze")});
  all.push_back({"kez bridge evidence-freeze", Form::Tree, [](const TempDir& t, const std::string& out) {
                   return testsupport::runProgram(testsupport::kezBin(), {"bridge", "evidence-freeze", "cisco-bridge",
                                                                          "--output", out, "--root", t.path(), "--json"});
                 }});
  for (const std::string spelling : {"sha256sums.txt", "SHA256SUMS.TXT"}) {
    for (const Verb& v : all) {
      SCOPED_TRACE(std::string(v.name) + " with " + spelling);
      TempDir t;
      const std::string out = t.at("deploy-logs/reused");
      t.write("deploy-logs/reused/" + spelling, "stale\n");
      const ProgramResult r = v.run(t, out);
      EXPECT_NE(r.code, 0) << r.out << r.err;
      const std::string said = r.out + r.err;
      EXPECT_NE(said.find(": another spelling of SHA256SUMS.txt holds the manifest's name (rename or remove it, then "
                          "run again)"),
                std::string::npos)
          << said;
      EXPECT_NE(said.find(spelling), std::string::npos) << said;
      if (textutil::hasPrefix(v.name, "kez")) {
        EXPECT_EQ(testsupport::parsed(r.out).getString("status"), "BLOCKED");
      }
      EXPECT_EQ(testsupport::names(out), std::vector<std::string>{spelling});
      EXPECT_EQ(testsupport::readAll(platform::join(out, spelling)), "stale\n");
    }
  }
}

// The final hash audit passes over only the manifest spelt exactly SHA256SUMS.txt: another
// spelling beside it that no line lists is an uncovered file, on every system (Windows, which
// takes the two for one name, included).
TEST(ManifestNames, TheAuditHoldsAnotherSpellingBesideTheManifestAgainstTheDirectory) {
  for (const std::string spelling : {"sha256sums.txt", "SHA256SUMS.TXT"}) {
    SCOPED_TRACE(spelling);
    TempDir t;
    t.write("d/a.txt", "alpha\n");
    t.write("d/SHA256SUMS.txt", platform::sha256Hex("alpha\n") + "  a.txt\n");
    if (!testsupport::makeSpelledFile(t.at("d/" + spelling), "stray\n"))
      GTEST_SKIP() << "this system keeps no two spellings in one folder";
    const ProgramResult r = tavrinctl({"era22", "final-hash-audit", "--root", t.path(), "--dir", "d", "--json"});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    const jsonx::Value answer = testsupport::parsed(r.out);
    EXPECT_EQ(answer.getString("status"), "FAIL");
    const jsonx::Value& d = answer.find("directories")->items()[0];
    EXPECT_EQ(testsupport::stringsOf(d.find("findings")), std::vector<std::string>{"uncovered file: " + spelling});
    EXPECT_EQ(d.find("verified_files")->asInt(), 1);
  }
}

// A run killed mid-write leaves a temporary file, or a whole temporary directory, in its
// output; the next run into it lists none of it, and the final hash audit holds none of it
// against the directory.
TEST(ManifestNames, LeftoversOfAKilledRunAreNeitherListedNorUncovered) {
  struct Case {
    const char* verb;
    std::vector<std::string> leftovers;  // below the output directory
  } cases[] = {
      {"era22 final-sequence-freeze",
       {".ERA22_FINAL_SEQUENCE_REPORT.md.tmp-4242-0-77", ".stage.tmp-4242-1-78/report.md",
        ".stage.tmp-4242-1-78/inner/x.json", "sub/.notes.md.tmp-1-2-3"}},
      {"runtime-package evidence",
       {".runtime.tmp-4242-0-77/bin/tavrin-hub", ".runtime.tmp-4242-0-77/etc/tavrin-node.env",
        "runtime/etc/.nftables.conf.tmp-4242-1-5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verb);
    const Verb* v = nullptr;
    for (const Verb& each : verbs())
      if (std::string(each.name) == c.verb) v = &each;
    ASSERT_TRUE(v);
    TempDir t;
    const std::string rel = "deploy-logs/killed";
    for (const std::string& l : c.leftovers) t.write(rel + "/" + l, "left behind\n");
    const ProgramResult r = v->run(t, t.at(rel));
    ASSERT_TRUE(platform::exists(t.at(rel + "/SHA256SUMS.txt"))) << r.err;
    expectEveryLineVerifies(t.at(rel));
    for (const auto& [digest, name] : manifestLines(t.at(rel)))
      EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;

    const ProgramResult audit = tavrinctl({"era22", "final-hash-audit", "--root", t.path(), "--dir", rel, "--json"});
    EXPECT_EQ(audit.code, 0) << audit.out << audit.err;
    const jsonx::Value answer = testsupport::parsed(audit.out);
    EXPECT_EQ(answer.getString("status"), "PASS") << audit.out;
    EXPECT_EQ(answer.find("verified_files")->asInt(), static_cast<std::int64_t>(manifestLines(t.at(rel)).size()));
  }
}

}  // namespace
