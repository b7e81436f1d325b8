// What kez shows of the words it was given, as a black box: a secret in a URL's user
// information, query, fragment or path parameters, or in a bare "user:password@host", shows in
// no answer (JSON or text) and on no line of standard error, whatever verb, place or escaping
// carries it; honest words (reasons, tickets, paths below a folder whose name holds "@") show
// whole. The rows run through kez's entry in this process (tests/entry_runs.h), which answers on
// the streams it is given as the program does on its own; the first of each table runs as the
// built program.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "internal/jsonx/reader.h"
#include "internal/jsonx/value.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/testsupport/json_helpers.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"
#include "tests/entry_runs.h"

namespace {

using Args = std::vector<std::string>;
using testsupport::RunAs;
using testsupport::TempDir;

const char* const kExecutionPhrase = "FLDDIFY_OJV_JSELISECLH_PITRWAYLCTW_SRNVDDAGV";
const char* const kPilotPhrase = "OXGEERU_ECF_ZWYKWU_QWTNTKC_YSK_WNDYJ";
const char* const kCertifyPhrase = "FUOPQTM_SDQ_FOQDVBMLH_SAMKLDLSHLF_BNRVCPN_EFXW";

// Every secret holds "S3c" or "SECRET": neither may show.
const std::vector<std::string>& secretForms() {
  static const std::vector<std::string> forms = {
      "http://op:S3cA@h.example/",
      "https://op:S3c\"xB@h.example/x",         // a quote, escaped where the word is quoted
      "http://op:S3c\\xC@127.0.0.1:9096/",     // a backslash
      "http://op:S3c\txD@127.0.0.1:9096/",     // a tab
      "http://op:S3c\x01xE@127.0.0.1:9096/",   // a control character
      "https://op:S3cF@h.example//x",          // "//" that a path cleaning folds
      "op:S3c\"xG@h.example",                  // a bare authority
      "http://127.0.0.1:19461\\x;tok=SECRET1",  // a URL that does not parse
      "http://h.example/x;tok=SECRET2?k=SECRET3#SECRET4",
  };
  return forms;
}

void expectNoSecret(const testsupport::ProgramResult& r) {
  for (const char* marker : {"S3c", "SECRET"}) {
    EXPECT_EQ(r.out.find(marker), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find(marker), std::string::npos) << r.err;
  }
}

// Runs the words in a fresh folder holding an empty folder R, once asking for JSON and once
// for text: through kez's entry, or as the program for the few rows that stand for a table there.
void runBoth(const Args& words, const std::function<void(const testsupport::ProgramResult&, bool)>& check,
             RunAs how = RunAs::Entry) {
  for (const bool json : {true, false}) {
    TempDir dir;
    dir.mkdir("R");
    Args args = words;
    if (json) args.push_back("--json");
    const auto r = testsupport::runKez(how, args, dir.path());
    EXPECT_FALSE(r.out.empty()) << r.err;
    check(r, json);
  }
}

// A check for runBoth: no secret in either answer where noSecret says so, then the JSON answer
// read and given to check (the text answer is checked no further).
std::function<void(const testsupport::ProgramResult&, bool)> jsonCheck(std::function<void(const jsonx::Value&)> check,
                                                                       bool noSecret = false) {
  return [check = std::move(check), noSecret](const testsupport::ProgramResult& r, bool json) {
    if (noSecret) expectNoSecret(r);
    if (!json) return;
    jsonx::Value doc;
    ASSERT_FALSE(jsonx::parse(r.out, doc)) << r.out;
    check(doc);
  };
}

// A spread of verbs: a read-only view, the first run's status, acting flows, the signing and the
// certification; and places: a global flag's value, an unknown option's value and name, a stray
// word, a word after "--".
TEST(KezShown, NoSecretShowsWhereverAVerbEchoesAWord) {
  const std::vector<std::pair<const char*, Args>> verbs = {
      {"read-only view", {"node", "list"}},
      {"first-run status", {"first-run", "status"}},
      {"controlled execution",
       {"epf", "controlled-execution", "--root", "R", "--manifest", "m.json", "--approval", kExecutionPhrase}},
      {"pilot", {"bridge", "private-lab-pilot", "vantel-bridge", "--approval", kPilotPhrase, "--root", "R"}},
      {"signing", {"epf", "sign-target", "--target-manifest", "t.json", "--output", "s.json"}},
      {"certification",
       {"epf", "adapter-certify", "--root", "R", "--adapter-manifest", "a.json", "--target-manifest", "t.json",
        "--key-file", "k", "--approval", kCertifyPhrase}},
  };
  const std::vector<std::pair<const char*, std::function<Args(Args, const std::string&)>>> places = {
      {"global flag value", [](Args a, const std::string& s) { return a.insert(a.end(), {"--reason", s}), a; }},
      {"unknown option value", [](Args a, const std::string& s) { return a.insert(a.end(), {"--x-token", s}), a; }},
      {"unknown option name", [](Args a, const std::string& s) { return a.push_back("--" + s), a; }},
      {"stray word", [](Args a, const std::string& s) { return a.push_back(s), a; }},
      {"after --", [](Args a, const std::string& s) { return a.insert(a.end(), {"--", s}), a; }},
  };
  // Under wine, where each run costs far more, an acting flow and the certification stand for
  // the spread: the words reach every verb through the same grammar and printer on both builds.
  const std::vector<std::string> onWindows = {"pilot", "certification"};
  for (const auto& [verb, words] : verbs) {
    if (testsupport::underWine() && std::find(onWindows.begin(), onWindows.end(), verb) == onWindows.end()) continue;
    for (const auto& [place, put] : places)
      for (const std::string& secret : secretForms()) {
        SCOPED_TRACE(std::string(verb) + ", " + place + ": " + secret);
        // (The first place and form of each verb as the program.)
        const bool first = &put == &places.front().second && &secret == &secretForms().front();
        runBoth(put(words, secret), [](const testsupport::ProgramResult& r, bool) { expectNoSecret(r); },
                first ? RunAs::Program : RunAs::Entry);
      }
  }
}

// Where a verb takes the secret as a word of its own: the domain and the verb refused, a folder
// option whose path is cleaned and joined to the working folder, and the certification's
// manifest and key file named in its findings.
TEST(KezShown, NoSecretShowsWhereAVerbTakesTheWordAsItsOwn) {
  const Args certify = {"epf", "adapter-certify", "--root", "R", "--target-manifest", "t.json", "--approval",
                        kCertifyPhrase};
  const std::vector<std::pair<const char*, std::function<Args(const std::string&)>>> places = {
      {"unknown domain", [](const std::string& s) { return Args{s, "sync"}; }},
      {"unknown verb", [](const std::string& s) { return Args{"node", s}; }},
      {"first-run --home", [](const std::string& s) { return Args{"first-run", "status", "--home", s}; }},
      {"first-run --root", [](const std::string& s) { return Args{"first-run", "status", "--root", s}; }},
      {"bridge view --root", [](const std::string& s) { return Args{"bridge", "verify", "--root", s}; }},
      {"--adapter-manifest",
       [&](const std::string& s) {
         Args a = certify;
         a.insert(a.end(), {"--adapter-manifest", s, "--key-file", "k"});
         return a;
       }},
  };
  for (const auto& [place, words] : places)
    for (const std::string& secret : secretForms()) {
      const std::string where = place;
      SCOPED_TRACE(where + ": " + secret);
      runBoth(
          words(secret),
          [&](const testsupport::ProgramResult& r, bool json) {
            expectNoSecret(r);
            // The text answer says why the certification refused, as its JSON form does: a path
            // the answer could not show is refused before it is read, naming the option.
            if (!json && where == "--adapter-manifest") {
              EXPECT_NE(r.out.find("finding: "), std::string::npos) << r.out;
              EXPECT_TRUE(r.out.find("adapter_manifest_load_failed:open ") != std::string::npos ||
                          r.out.find("finding: option_value_not_shown:--adapter-manifest: ") != std::string::npos)
                  << r.out;
            }
          },
          &secret == &secretForms().front() ? RunAs::Program : RunAs::Entry);
    }
}

// The pilot's --target-url is read as a URL even without a scheme: one that does not parse cannot
// be shown even in the target's redacted form, so it is refused before the pilot runs, and shows
// by the place of the word it was written in among the flags, under every spelling of the option.
TEST(KezShown, AnUnparsableTargetShowsAsTheTargetDoes) {
  RunAs how = RunAs::Program;  // the first as the program
  for (const std::string target : {"127.0.0.1:19461/x;tok=SECRET1?k=SECRET2", "http://127.0.0.1:19461\\x;tok=SECRET1"})
    for (const Args& given : {Args{"--target-url", target}, Args{"--Target_URL=" + target}}) {
      SCOPED_TRACE(::testing::PrintToString(given));
      Args words = {"bridge", "private-lab-pilot", "vantel-bridge", "--approval", kPilotPhrase, "--root", "R"};
      words.insert(words.end(), given.begin(), given.end());
      runBoth(
          words,
          jsonCheck(
              [](const jsonx::Value& doc) {
                EXPECT_EQ(testsupport::stringsOf(doc.find("blockers")).at(0).rfind(
                              "option_value_not_shown:--target-url: a value that is no URL cannot be shown", 0),
                          0u);
                for (const jsonx::Member& m : doc.find("global_flags")->members())
                  if (m.key != "approval" && m.key != "root" && m.key != "json") {
                    EXPECT_TRUE(textutil::hasPrefix(m.value.asString(), "word-")) << m.key << " " << m.value.asString();
                  }
              },
              /*noSecret=*/true),
          std::exchange(how, RunAs::Entry));
    }
}

// Reasons and tickets with a mail address and times, and full paths below a folder whose name
// holds "@", show whole in the flags and the data, JSON and text.
TEST(KezShown, HonestWordsShowWhole) {
  const std::string reason = "window 10:00-11:00, contact ops@corp.example";
  const std::string ticket = "ops@corp.example 2026-12-17T10:00:00Z";
  const std::vector<Args> verbs = {
      {"node", "list"},
      {"epf", "controlled-execution", "--root", "R", "--manifest", "m.json", "--approval", kExecutionPhrase},
      {"epf", "adapter-certify", "--root", "R", "--adapter-manifest", "a.json", "--target-manifest", "t.json",
       "--key-file", "k", "--approval", kCertifyPhrase},
  };
  for (const Args& verb : verbs) {
    SCOPED_TRACE(::testing::PrintToString(verb));
    Args words = verb;
    words.insert(words.end(), {"--reason", reason, "--ticket", ticket});
    runBoth(
        words,
        jsonCheck([&](const jsonx::Value& doc) {
          EXPECT_EQ(doc.find("global_flags")->getString("reason"), reason);
          EXPECT_EQ(doc.find("global_flags")->getString("ticket"), ticket);
        }),
        &verb == &verbs.front() ? RunAs::Program : RunAs::Entry);
  }
  TempDir dir;
  dir.mkdir("op@ops");
  const std::string home = dir.at("op@ops/R");
  for (const bool json : {true, false}) {
    Args args = {"first-run", "status", "--home", home, "--reason", reason};
    if (json) args.push_back("--json");
    const auto r = testsupport::runKez(json ? RunAs::Program : RunAs::Entry, args, dir.path());
    EXPECT_EQ(r.out.find("redacted"), std::string::npos) << r.out;
    if (!json) continue;
    jsonx::Value doc;
    ASSERT_FALSE(jsonx::parse(r.out, doc)) << r.out;
    EXPECT_EQ(doc.find("data")->getString("install_root"), home);
    EXPECT_EQ(doc.find("global_flags")->getString("home"), home);
    EXPECT_EQ(doc.find("global_flags")->getString("reason"), reason);
  }
}

// A value under an option named for a secret, on a catalogue route, and the value words of the
// secret domain show in neither answer (an option kez does not know shows by its place); a key's
// label and file show as given on any route, but for the value words of a domain of secrets.
TEST(KezShown, ASecretUnderItsOwnNameOrAsASecretsValueShowsNowhere) {
  const std::vector<Args> rows = {
      {"secret", "set", "db-password", "SECRET5", "--value", "SECRET6", "--password=SECRET7", "--API_KEY", "SECRET8",
       "--signature-key-id", "kid-2026", "--key-file", "k.pem"},
      {"node", "list", "--private-key", "SECRET9", "--Access_Token=SECRET10", "--bearer", "SECRET11",
       "--signature-key-id", "kid-2026", "--key-file", "k.pem"},
      {"epf", "adapter-sign-target", "--signature-key", "SECRET12", "--signature-key-id", "kid-2026", "--key-file",
       "k.pem", "--target-manifest", "t.json", "--output", "s.json"},
  };
  for (const Args& words : rows) {
    SCOPED_TRACE(::testing::PrintToString(words));
    runBoth(
        words,
        jsonCheck(
            [](const jsonx::Value& doc) {
              const bool secrets = doc.getString("domain") == "secret";
              EXPECT_EQ(doc.find("global_flags")->getString("signature-key-id"), secrets ? "redacted" : "kid-2026");
              EXPECT_EQ(doc.find("global_flags")->getString("key-file"), secrets ? "redacted" : "k.pem");
              if (doc.getString("domain") == "node") {
                EXPECT_EQ(doc.find("global_flags")->getString("private-key"), "word-4");
                EXPECT_EQ(doc.find("global_flags")->getString("Access_Token"), "word-5");
                EXPECT_EQ(doc.find("global_flags")->getString("bearer"), "word-7");
              }
            },
            /*noSecret=*/true),
        &words == &rows.front() ? RunAs::Program : RunAs::Entry);
  }
}

// A password holding a quote or a line break beside a colon, wherever kez quotes the word: a
// stray word and an option's name on an acting flow, an unknown domain, an unknown verb.
TEST(KezShown, AQuoteAndColonPasswordShowsNowhereKezQuotesAWord) {
  const Args acting = {"epf", "controlled-execution", "--root", "R", "--manifest", "m.json", "--approval",
                       kExecutionPhrase};
  const std::vector<std::pair<const char*, std::function<Args(const std::string&)>>> places = {
      {"stray word", [&](const std::string& s) { Args a = acting; return a.push_back(s), a; }},
      {"option name", [&](const std::string& s) { Args a = acting; return a.push_back("--" + s), a; }},
      {"unknown domain", [](const std::string& s) { return Args{s, "sync"}; }},
      {"unknown verb", [](const std::string& s) { return Args{"node", s}; }},
  };
  // Under wine, where a run is dear, the first password stands for both.
  const std::vector<std::string> secrets = {"op:S3c\"?:c@h.example", "op:S3c\n&3:%x@db.example"};
  for (std::size_t i = 0; i < (testsupport::underWine() ? 1 : secrets.size()); i++)
    for (const auto& [place, words] : places) {
      const std::string& secret = secrets[i];
      SCOPED_TRACE(std::string(place) + ": " + secret);
      const bool first = i == 0 && &words == &places.front().second;
      runBoth(words(secret), [](const testsupport::ProgramResult& r, bool) { expectNoSecret(r); },
              first ? RunAs::Program : RunAs::Entry);
    }
}

// A link with an "@" after its host shows whole in a reason and as a word; a bare authority with
// no user shows in neither answer.
TEST(KezShown, AnHonestURLShowsWholeAndABareAuthorityWithNoUserNot) {
  const std::string link = "see https://registry.example/pkg@1.2.3 for details";
  runBoth(
      {"node", "list", "--reason", link},
      jsonCheck([&](const jsonx::Value& doc) { EXPECT_EQ(doc.find("global_flags")->getString("reason"), link); }),
      RunAs::Program);
  runBoth({"node", "https://h.example/npm/@scope/pkg"}, [](const testsupport::ProgramResult& r, bool json) {
    EXPECT_NE(r.out.find(json ? "\"verb\": \"https://h.example/npm/@scope/pkg\"" : "verb: https://h.example/npm/@scope/pkg"),
              std::string::npos)
        << r.out;
  });
  for (const Args& words : {Args{"node", ":S3cA@cache.internal"}, Args{"node", "list", "--reason", ":S3cB@10.0.0.1:6379"}})
    runBoth(words, [](const testsupport::ProgramResult& r, bool) { expectNoSecret(r); });
}

// The records a verb writes from its words repeat the folders it was given: a secret given as
// the first run's home fits no path, and the run is refused before it writes any record.
TEST(KezShown, NoSecretShowsInTheRecordsAVerbWritesFromItsWords) {
  for (const std::string& secret : {std::string("https://op:S3cA@h.example/x"), std::string("op:S3cB@h.example")}) {
    SCOPED_TRACE(secret);
    TempDir dir;
    const Args args = {"first-run", "run", "--dry-run", "--home", secret, "--evidence-dir", "ev", "--json"};
    const auto r = testsupport::runKez(secret.starts_with("https:") ? RunAs::Program : RunAs::Entry, args, dir.path());
    ASSERT_EQ(r.code, 2) << r.out << r.err;
    expectNoSecret(r);
    EXPECT_NE(r.out.find("\"option_value_not_shown:--home: a folder name holding \\\"=\\\" or a secret's mark cannot be "
                         "shown in the answer; give a plain folder name\""),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(platform::exists(dir.at("ev"))) << "nothing is written";
  }
}

}  // namespace

namespace {

// The JSON answer of a run in dir through kez's entry, read.
jsonx::Value answerIn(const TempDir& dir, Args args, testsupport::ProgramResult* printed = nullptr) {
  args.push_back("--json");
  const auto r = testsupport::runKezEntry(args, dir.path());
  if (printed != nullptr) *printed = r;
  jsonx::Value doc;
  EXPECT_FALSE(jsonx::parse(r.out, doc)) << r.out << r.err;
  return doc;
}

}  // namespace

// A path option of a flow that acts or writes, given a value the answer could not show (a
// secret's mark in any cleaned or escaped form of it), is refused before anything is read or
// written, naming the option and never the value: the operator can always find the evidence,
// and no path an answer prints holds a hidden value.
TEST(KezShown, APathTheAnswerCouldNotShowIsRefusedBeforeTheFlowActs) {
  struct Flow {
    const char* name;
    Args words;
    std::vector<const char*> folders, files;
  };
  const std::vector<Flow> flows = {
      {"execution", {"epf", "controlled-execution", "--approval", kExecutionPhrase}, {"output", "root", "evidence-output"}, {"manifest"}},
      {"rollback", {"epf", "controlled-rollback"}, {"output", "root"}, {"rollback"}},
      {"install", {"bridge", "admission-install", "vantel-bridge"}, {"install-root", "output", "candidate", "root"}, {"package"}},
      {"first run", {"first-run", "run"}, {"evidence-dir", "install-root", "root", "home"}, {}},
      {"first run's dry run", {"first-run", "run", "--dry-run"}, {"evidence-dir"}, {}},
      {"pilot", {"bridge", "private-lab-pilot", "vantel-bridge", "--approval", kPilotPhrase}, {"output", "root"}, {}},
      {"candidate", {"bridge", "admission-candidate", "vantel-bridge"}, {"output", "pilot-evidence", "root"}, {}},
      {"signing", {"epf", "sign-target"}, {}, {"target-manifest", "key-file", "output"}},
      {"certification", {"epf", "adapter-certify", "--approval", kCertifyPhrase}, {"root"},
       {"adapter-manifest", "target-manifest", "key-file"}},
      {"console freeze", {"console", "freeze"}, {"output", "root"}, {}},
      {"bridge evidence freeze", {"bridge", "evidence-freeze", "vantel-bridge"}, {"output", "root"}, {}},
  };
  // The forms a path cleaning or escaping changes, each holding a hidden value.
  const std::vector<std::string> forms = {"ev/password=hunter2", "ev//password=hunter2", "ev/password=hunter2/",
                                          "x/../ev/password=hunter2", "ev/./password=hunter2", "run=hunter2",
                                          "ev/x\tpassword hunter2"};
  for (const Flow& flow : flows)
    for (const bool folder : {true, false})
      for (const char* option : folder ? flow.folders : flow.files)
        for (const std::string& form : forms) {
          SCOPED_TRACE(std::string(flow.name) + ", --" + option + ": " + textutil::quote(form));
          TempDir dir;
          Args args = flow.words;
          args.insert(args.end(), {std::string("--") + option, form});
          testsupport::ProgramResult printed;
          const jsonx::Value doc = answerIn(dir, args, &printed);
          EXPECT_TRUE(doc.getString("status").starts_with("BLOCKED")) << printed.out;
          const std::string what = folder ? "folder" : "file";
          const std::string why = form.find('\t') != std::string::npos
                                      ? "a " + what + " name holding a control or format character"
                                      : "a " + what + " name holding \"=\" or a secret's mark";
          EXPECT_EQ(testsupport::stringsOf(doc.find("blockers")),
                    std::vector<std::string>{"option_value_not_shown:--" + std::string(option) + ": " + why +
                                             " cannot be shown in the answer; give a plain " + what + " name"});
          EXPECT_EQ((printed.out + printed.err).find("hunter2"), std::string::npos) << printed.out << printed.err;
          std::vector<platform::DirEntry> entries;
          ASSERT_FALSE(platform::listDir(dir.path(), entries));
          EXPECT_TRUE(entries.empty()) << "nothing is written: " << entries.front().name;
          if (&form == &forms.front()) {  // the text answer says the same
            const auto text = testsupport::runKezEntry(args, dir.path());
            EXPECT_NE(text.out.find("\nfinding: option_value_not_shown:--" + std::string(option) + ": "),
                      std::string::npos)
                << text.out;
            EXPECT_EQ((text.out + text.err).find("hunter2"), std::string::npos) << text.out;
          }
        }
}

// A text built from an operator's word (the resource a manifest file names, the evidence files
// below a folder given) shows, or is hidden whole, with the option it came from.
TEST(KezShown, TheResourceAndTheEvidenceShowOrHideWithTheirOption) {
  struct Case {
    Args args;
    int code;
    std::string resource;  // "" where the answer names none
    std::string evidence;  // a folder below which the answer's evidence_refs name files; "" for none
  };
  TempDir dir;
  const std::vector<Case> cases = {
      // A file the answer could not show is refused before the route runs.
      {{"plan", "-f", "password = hunter22"}, 2, "", ""},
      {{"apply", "-f", "password = hunter22"}, 2, "", ""},
      {{"delete", "--file", "token: hunter22"}, 2, "", ""},
      {{"diff", "--f", "db.password=hunter22"}, 2, "", ""},
      {{"plan", "-f", "my plans/kez.yaml"}, 0, "my plans/kez.yaml", ""},
      {{"first-run", "run", "--dry-run", "--evidence-dir", "ev/password=hunter22"}, 2, "", ""},
      {{"first-run", "run", "--dry-run", "--evidence-dir", "ev dir"}, 0, "", dir.at("ev dir")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    testsupport::ProgramResult printed;
    const jsonx::Value doc = answerIn(dir, c.args, &printed);
    EXPECT_EQ(printed.code, c.code) << printed.out;
    EXPECT_EQ(printed.out.find("hunter22"), std::string::npos) << printed.out;
    EXPECT_EQ(doc.getString("resource"), c.resource);
    const std::vector<std::string> refs = testsupport::stringsOf(doc.find("evidence_refs"));
    if (!c.evidence.empty()) {
      EXPECT_NE(std::find(refs.begin(), refs.end(), platform::join(c.evidence, "KEZ_FIRST_RUN_WIZARD_RAW.log")),
                refs.end())
          << printed.out;
    }
  }
}

// Every positional word has a slot in its route (the domain or top-level word, the verb and the
// resource, each a label or id): a word beyond them, or one that does not fit its slot, shows by
// its place, a secret split over words among them.
TEST(KezShown, EveryPositionalShowsInItsSlotOrByItsPlace) {
  const std::vector<std::pair<Args, Args>> cases = {
      {{"status", "--reason", "password:", "hunter2"}, {"status", "word-4"}},
      {{"status", "--ticket", "Authorization:", "Bearer", "hunter2"}, {"status", "word-4", "word-5"}},
      {{"version", "--reason", "token=", "hunter2"}, {"version", "word-4"}},
      {{"node", "list", "a,password=hunter2"}, {"node", "list", "word-3"}},
      {{"node", "list", "{\"password\":\"hunter2\"}"}, {"node", "list", "word-3"}},
      {{"node", "list", "web", "hunter2"}, {"node", "list", "web", "word-4"}},
      {{"plan", "hunter2", "-f", "kez.yaml"}, {"plan", "word-2"}},
      // Honest words in their slots show as typed.
      {{"node", "create", "edge-node-01", "--fleet", "alpha"}, {"node", "create", "edge-node-01"}},
      {{"governance", "model", "inspect", "orrin-5-governed-profile"},
       {"governance", "model", "inspect", "orrin-5-governed-profile"}},
      {{"get", "node", "edge-node-01"}, {"get", "node", "edge-node-01"}},
  };
  TempDir dir;
  for (const auto& [args, shown] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    testsupport::ProgramResult printed;
    const jsonx::Value doc = answerIn(dir, args, &printed);
    EXPECT_EQ(testsupport::stringsOf(doc.find("positionals")), shown) << printed.out;
    EXPECT_EQ(printed.out.find("hunter2"), std::string::npos) << printed.out;
    const auto text = testsupport::runKezEntry(args, dir.path());
    EXPECT_EQ((text.out + text.err).find("hunter2"), std::string::npos) << text.out;
  }
}

// An honest answer is never rewritten because a hidden value equals a word of it: the word after
// an option-like word (json), a key's value (PASS).
TEST(KezShown, AnHonestAnswerIsNeverRewrittenByAHiddenValue) {
  struct Case {
    Args args;
    std::string path, want;  // a data key and the text it holds
  };
  const std::vector<Case> cases = {
      {{"first-run", "status", "-o", "json"}, "next_operator_command", "kez first-run request-approval --json"},
      {{"first-run", "status", "--idempotency-key", "PASS"}, "install_state", "VERIFY_INSTALL_READY"},
      {{"first-run", "status", "--idempotency-key", "PASS_LOCAL_CHECK"}, "next_operator_command",
       "kez first-run request-approval --json"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    testsupport::ProgramResult printed;
    const jsonx::Value doc = answerIn(dir, c.args, &printed);
    ASSERT_NE(doc.find("data"), nullptr) << printed.out;
    EXPECT_EQ(doc.find("data")->getString(c.path), c.want);
    EXPECT_NE(printed.out.find("PASS_LOCAL_CHECK"), std::string::npos) << printed.out;
    EXPECT_EQ(printed.out.find("redacted_"), std::string::npos) << printed.out;
    EXPECT_EQ(printed.out.find("--redacted"), std::string::npos) << printed.out;
  }
}

// Every option the README and the help show for a route shows its value as typed where it fits
// its grammar: the console card's kez status --root . among them.
TEST(KezShown, TheRoutesShowTheirOptionsAsTyped) {
  const std::vector<std::pair<Args, std::pair<std::string, std::string>>> cases = {
      {{"status", "--root", "."}, {"root", "."}},
      {{"bridge", "list", "--root", "."}, {"root", "."}},
      {{"evidence", "list", "--root", "."}, {"root", "."}},
      {{"release", "verify", "--root", "."}, {"root", "."}},
      {{"first-run", "status", "--install-root", "inst"}, {"install-root", "inst"}},
      {{"node", "create", "edge-node-01", "--fleet", "alpha", "--region", "us-east"}, {"fleet", "alpha"}},
  };
  TempDir dir;
  for (const auto& [args, flag] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    testsupport::ProgramResult printed;
    const jsonx::Value doc = answerIn(dir, args, &printed);
    ASSERT_NE(doc.find("global_flags"), nullptr) << printed.out;
    EXPECT_EQ(doc.find("global_flags")->getString(flag.first), flag.second) << printed.out;
  }
}

#ifdef _WIN32
// The honest Windows forms of a folder, a device path among them, show and are acted on: the
// evidence is where the answer says.
TEST(KezShown, AWindowsDevicePathShowsAndIsActedOn) {
  TempDir dir;
  const std::string ev = "\\\\?\\" + dir.at("ev");
  testsupport::ProgramResult printed;
  const jsonx::Value doc = answerIn(dir, {"first-run", "run", "--dry-run", "--evidence-dir", ev}, &printed);
  EXPECT_EQ(printed.code, 0) << printed.out;
  EXPECT_EQ(doc.find("global_flags")->getString("evidence-dir"), ev);
  EXPECT_NE(doc.find("data")->getString("output_dir"), "redacted") << printed.out;
  EXPECT_TRUE(platform::exists(dir.at("ev")));
  // A UNC path fits the path grammar too: shown as typed and taken, never refused as not shown
  // (whether the share answers is the system's to say).
  const std::string unc = "\\\\localhost\\C$\\kez-unc-ev";
  const jsonx::Value shared = answerIn(dir, {"first-run", "run", "--dry-run", "--evidence-dir", unc}, &printed);
  EXPECT_EQ(shared.find("global_flags")->getString("evidence-dir"), unc) << printed.out;
  for (const std::string& b : testsupport::stringsOf(shared.find("blockers")))
    EXPECT_FALSE(b.starts_with("option_value_not_shown")) << b;
}
#endif
