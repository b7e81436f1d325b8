// The judge of a secret's shape, which every grammar of a value holds: a secret's shape where one can stand, honest words whole.
#include "internal/kezcli/judge.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "internal/kezcli/args.h"
#include "internal/kezcli/handoffs.h"
#include "internal/kezcli/option_grammar.h"
#include "internal/platform/paths.h"
#include "internal/textutil/textutil.h"

namespace kezcli {
namespace {

struct Case {
  std::string text;
  std::string want;
};

void expectShown(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(shownText(c.text), c.want);
    // What the judge shows shows the same again.
    EXPECT_EQ(shownText(c.want), c.want);
  }
}

TEST(Judge, AURLShowsWithoutItsSecretsWhereverItStandsInAWord) {
  expectShown({
      {"http://op:SeCrEt1@evil.example:19501/", "http://redacted:redacted@evil.example:19501/"},
      {"http://op:2024/Zq9T41L@127.0.0.1:19500/", "http://redacted/redacted"},
      {"https://example.test/x?token=t1", "https://example.test/x?token=redacted"},
      {"http://127.0.0.1:9096/x;tok=SECRET1", "http://127.0.0.1:9096/x;tok=redacted"},
      // Within a word, after a name, and before closing punctuation.
      {"--target-url=http://op:SeCrEt1@h.example/", "--target-url=http://redacted:redacted@h.example/"},
      {"adapter_manifest_load_failed:open https://ci:S3cret@artifacts.example/adapter.json: no such file",
       "adapter_manifest_load_failed:open https://redacted:redacted@artifacts.example/adapter.json: no such file"},
      {"(see https://h.example/x?k=SECRET2).", "(see https://h.example/x?k=redacted)."},
      // One written with "://" that does not parse shows as "redacted".
      {"http://127.0.0.1:19461\\x;tok=SECRET1", "redacted"},
      {"target http://h:port/x?SECRET1 refused", "target redacted refused"},
      // A password that breaks the authority.
      {"http://op:S3c\"x@127.0.0.1:9096/", "http://redacted:redacted@127.0.0.1:9096/"},
      {"http://op:S3c\tx@127.0.0.1:9096/", "http://redacted:redacted@127.0.0.1:9096/"},
      {"http://op:S3c\\x@127.0.0.1:9096/", "http://redacted:redacted@127.0.0.1:9096/"},
      {"http://op:S3c\x01x@127.0.0.1:9096/", "http://redacted:redacted@127.0.0.1:9096/"},
      // Honest URLs stay.
      {"curl http://127.0.0.1:9096/vantl/health", "curl http://127.0.0.1:9096/vantl/health"},
      {"http://redacted/redacted", "http://redacted/redacted"},
  });
}

// A path cleaning folds a URL's "//" (and Windows turns it into "\"): the URL it was is read.
TEST(Judge, AURLCleanedAsAPathIsReadAsTheURLItWas) {
  expectShown({
      {"/work/t/https:/op:S3cret@h.example/x", "/work/t/https://redacted:redacted@h.example/x"},
      {"C:\\work\\t\\https:\\op:S3cret@h.example\\x", "C:\\work\\t\\https://redacted:redacted@h.example/x"},
      {"/work/t/https:/h.example/x?k=SECRET2", "/work/t/https://h.example/x?k=redacted"},
      {"/work/t/https:/op:S3/cr@h.example/x", "/work/t/redacted"},
      // A folder whose name ends with a colon is no URL where it hides nothing.
      {"/srv/data.v2:/x/y", "/srv/data.v2:/x/y"},
      {"/srv/ab:/", "/srv/ab:/"},
  });
}

TEST(Judge, ABareAuthorityShowsWithoutItsUserInformation) {
  expectShown({
      {"op:SeCrEt1@evil.example:19501", "redacted:redacted@evil.example:19501"},
      {"op:S3c\"x@h.example", "redacted:redacted@h.example"},
      {"\"op:SeCrEt1@h.example\"", "\"redacted:redacted@h.example\""},
      {"op:Se/Cr@127.0.0.1", "redacted"},
      {"op:SeCrEt1@evil example", "redacted:redacted@evil example"},
      {"redacted:redacted@evil.example:19501", "redacted:redacted@evil.example:19501"},
      // A refusal's name before it stays; the password after the user's ":" never shows.
      {"unknown_word:op:SeCrEt1@127.0.0.1", "unknown_word:redacted:redacted@127.0.0.1"},
      {"svc_ci:SeCrEt1@127.0.0.1", "redacted:redacted@127.0.0.1"},
      {"svc_ci:SeC:rEt1@127.0.0.1", "svc_ci:redacted:redacted@127.0.0.1"},
      // A secret given as a folder's name, below the folder it was named from.
      {"/work/t/op:S3c\"xG@h.example", "/work/t/redacted:redacted@h.example"},
      {"C:\\work\\t\\op:S3cG@h.example\\x", "C:\\work\\t\\redacted:redacted@h.example\\x"},
  });
}

// The shape is taken only where a secret can stand: free text with blanks, mail addresses,
// times, drive-letter paths and paths below a folder whose name holds "@" show whole.
TEST(Judge, HonestWordsShowWhole) {
  expectShown({
      {"window 10:00-11:00, contact ops@corp.example", "window 10:00-11:00, contact ops@corp.example"},
      {"note: mail op@x.example", "note: mail op@x.example"},
      {"ops@example.test", "ops@example.test"},
      {"git@example.test:org/repo", "git@example.test:org/repo"},
      {"maintenance", "maintenance"},
      {"C:\\work\\root", "C:\\work\\root"},
      {"C:\\Users\\a@b", "C:\\Users\\a@b"},
      {"Z:\\tmp\\op@ops\\R\\inst", "Z:\\tmp\\op@ops\\R\\inst"},
      {"C:/Users/ops@corp/R", "C:/Users/ops@corp/R"},
      {"\\\\?\\C:\\t\\op@ops\\R\\inst", "\\\\?\\C:\\t\\op@ops\\R\\inst"},
      {"2026-12-17T00:53:54Z", "2026-12-17T00:53:54Z"},
      {"", ""},
  });
}

// A quoted part is read as the text it quotes: escaping cannot hide a secret.
TEST(Judge, AQuotedPartIsReadUnquoted) {
  for (const std::string& secret : std::vector<std::string>{"http://op:S3c\"x@127.0.0.1:9096/", "https://op:S3c\\x@h.example/",
                                   "op:S3c\"x@h.example", "op:S3c\tx@h.example", "op:S3c\x01x@h.example",
                                   "op:S3c\xffx@h.example", "op:S3c\xe2\x80\x8bx@h.example"}) {
    for (const std::string& text : {"Word " + textutil::quote(secret) + " is not one it takes",
                                   "Unknown kez domain " + textutil::quote(secret) + ".",
                                   textutil::quote("Word " + textutil::quote(secret) + " is\nnot")}) {
      SCOPED_TRACE(text);
      const std::string shown = shownText(text);
      EXPECT_EQ(shown.find("S3c"), std::string::npos) << shown;
      EXPECT_NE(shown.find("redacted"), std::string::npos) << shown;
      EXPECT_EQ(shownText(shown), shown);
    }
  }
  // A quoted honest word stays as it was quoted.
  const std::string honest = "Word " + textutil::quote("contact ops@corp.example\t10:00") + " kept";
  EXPECT_EQ(shownText(honest), honest);
  EXPECT_EQ(shownText("unbalanced \"op:x quote"), "unbalanced \"op:x quote");
}

// An option that takes a URL is read as one without a scheme; one that does not parse shows as
// "redacted", as the target itself does.
TEST(Judge, AnOptionThatTakesAURLShowsAsTheTargetDoes) {
  for (const char* name : {"target-url", "Target_URL", "TARGET-url"}) {
    EXPECT_EQ(shownOptionValue(name, "127.0.0.1:19461/x;tok=SECRET1?k=SECRET2"), "redacted");
    EXPECT_EQ(shownOptionValue(name, "http://127.0.0.1:19461\\x;tok=SECRET1"), "redacted");
    EXPECT_EQ(shownOptionValue(name, "http://127.0.0.1:19461/x"), "http://127.0.0.1:19461/x");
  }
  EXPECT_EQ(shownOptionValue("reason", "127.0.0.1:19461/x"), "127.0.0.1:19461/x");
  // An option named by a word cut at its "=": the value is the rest of that word.
  EXPECT_EQ(shownOptionValue("http://127.0.0.1:19461\\x;tok", "SECRET1"), "redacted");
  EXPECT_EQ(shownOptionValue("http://h.example/x;redacted", "SECRET2?k=SECRET3"), "redacted");
  EXPECT_EQ(shownOptionValue("op:S3c@h", "x"), "redacted");
}

// The printed JSON is the record's own: no string is rewritten by what it holds (a text read from
// a file shows as the file holds it); only the flags show as copyFlags gives them, by their
// names and grammars, and the value words of a domain of secrets by their places.
TEST(Judge, ThePrintedJSONIsTheRecordItself) {
  Result r = baseResult({"node", "list"}, {{"reason", "maintenance 10:00"}}, false);
  r.Data = jsonx::Value::map();
  r.Data.set("note", "rotate the token: monday");
  r.Warnings = {"policy note: password = see vault"};
  EXPECT_EQ(jsonx::encodeOrDie(shownAnswerJSON(r), jsonx::EncodeOptions{}),
            jsonx::encodeOrDie(toJSON(r), jsonx::EncodeOptions{}));
  Result flags = r;
  flags.GlobalFlags = {{"target_url", "127.0.0.1:19461/x;tok=SECRET1"}, {"reason", "ops@corp.example"},
                       {"pwd", "hunter2"}};
  const std::string all = jsonx::encodeOrDie(shownAnswerJSON(flags), jsonx::EncodeOptions{});
  EXPECT_EQ(all.find("SECRET1"), std::string::npos) << all;
  EXPECT_EQ(all.find("hunter2"), std::string::npos) << all;
  EXPECT_NE(all.find("\"reason\": \"ops@corp.example\""), std::string::npos) << all;
  EXPECT_NE(all.find("rotate the token: monday"), std::string::npos) << all;
  Result secrets = baseResult({"secret", "set", "DB_PASSWORD=hunter2", "hunter3"}, {}, false);
  secrets.Domain = "secret";
  secrets.Resource = "DB_PASSWORD=hunter2";
  const std::string hidden = jsonx::encodeOrDie(shownAnswerJSON(secrets), jsonx::EncodeOptions{});
  EXPECT_EQ(hidden.find("hunter"), std::string::npos) << hidden;
}

// The value of an option whose name reads as a secret's shows as "redacted", under any spelling
// of the name; a key's label, file and path show as given.
TEST(Judge, AnOptionNamedForASecretShowsNoValue) {
  const char* const hidden[] = {"password",     "passwd",       "pass",        "db-password", "passphrase",
                                "secret",       "client-secret", "token",      "access-token", "x-token",
                                "credential",   "credentials",  "auth",        "oauth-token", "bearer",
                                "key",          "keys",         "private-key", "api-key",     "apikey",
                                "secret-key",   "signing-key",  "signature-key", "local-signature-key",
                                "ssh-key",      "key-pem",      "idempotency-key"};
  const char* const shown[] = {"signature-key-id", "key-id", "keyid", "key-file", "keyfile", "signature-key-file",
                               "key-path", "key-dir", "key-name", "keystore", "reason", "ticket", "value", "target"};
  auto spellings = [](const std::string& name) {
    std::string upper, underscored = textutil::replaceAll(name, "-", "_");
    for (char c : name) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return std::vector<std::string>{name, upper, underscored};
  };
  for (const char* name : hidden)
    for (const std::string& spelt : spellings(name)) {
      SCOPED_TRACE(spelt);
      EXPECT_TRUE(namedForSecret(spelt));
      EXPECT_EQ(shownOptionValue(spelt, "hunter2"), "redacted");
      for (const auto& [copied, value] : copyFlags({{spelt, "hunter2"}})) EXPECT_EQ(value, "redacted") << copied;
    }
  for (const char* name : shown)
    for (const std::string& spelt : spellings(name)) {
      SCOPED_TRACE(spelt);
      EXPECT_FALSE(namedForSecret(spelt));
      // A value shows under a name the table of grammars holds, and never under another.
      EXPECT_EQ(shownOptionValue(spelt, "kid-2026"), grammarOf(spelt) ? "kid-2026" : "redacted");
    }
}

// A password holding a quote, a line break or a "\" beside a colon, wherever kez quotes the
// word (a stray word or an option's name on an acting flow, an unknown domain or verb), in the
// JSON form and in the text answer (which quotes a line holding a control character again).
TEST(Judge, AQuoteAndColonPasswordShowsNowhereKezQuotesAWord) {
  const std::vector<std::string> passwords = {
      "PWXa\"?:c", "PWXa\"&3:%x", "PWXa\"#:c", "PWXa\n?:c", "PWXa\"\n:c", "PWXa\":/c",  "PWXa://c",
      "PWXa:/c",   "PWXa\"@:c",   "PWXa\\\":c", "PWXa\t\":c", "PWXa\"'&c", "PWXa\\#@c", "PWXa\x01\":c",
      "PWXa{ps://c"};
  const std::vector<std::function<std::string(const std::string&)>> places = {
      [](const std::string& w) { return "Word " + textutil::quote(w) + " is not one it takes, so nothing was written"; },
      [](const std::string& w) { return "Option " + textutil::quote("--" + w) + " is not one it takes"; },
      [](const std::string& w) { return "Unknown kez domain " + textutil::quote(w) + "."; },
      [](const std::string& w) { return "Verb " + textutil::quote(w) + " holds a control or format character"; },
      [](const std::string& w) { return "unknown_option:--" + w; },
  };
  for (const std::string& password : passwords)
    for (const std::string& word : {"op:" + password + "@db.example", ":" + password + "@cache.internal",
                                    "https://op:" + password + "@h.example/x"})
      for (const auto& place : places)
        for (const std::string& text : {place(word), textutil::lineValue(place(word))}) {
          SCOPED_TRACE(textutil::quote(text));
          const std::string shown = shownText(text);
          EXPECT_EQ(shown.find("PWXa"), std::string::npos) << shown;
          EXPECT_EQ(shownText(shown), shown);
        }
}

// What the judge shows shows the same again, with control characters and bytes that are no
// UTF-8 inside quotes; and a quoted part is never left cut: it reads back, or shows as
// "redacted" whole.
TEST(Judge, WhatTheJudgeShowsOfAQuotedPartShowsTheSameAgain) {
  const std::vector<Case> cases = {
      {"Word \"\\x01\\tb\\\":\\\"@\\xff:\" x", "Word \"redacted\" x"},
      {"Word \"f:o\\nux.0o@\\\\x:\" x", "Word \"redacted:redacted@\\\\x:\" x"},
      {"Word \"a\\\":a.@h:\" x", "Word \"redacted:redacted@h:\" x"},
      {"Word \"op\\x01:S3c\\\"@h.example:\" x", "Word \"redacted:redacted@h.example:\" x"},
      {"Word \"a\\tb:S3c@h:\" x", "Word \"redacted:redacted@h:\" x"},
      {"Word \"\\x01op:S3c@h.example:\" x", "Word \"redacted:redacted@h.example:\" x"},
      {"Word \":S3c@h\\xff\" x", "Word \"redacted:redacted@h\\xff\" x"},
      {"Word \"op:S3c@h\\u200b:\" x", "Word \"redacted:redacted@h\\u200b:\" x"},
      // A secret written across quotes: the part it reaches shows with it, whole.
      {"op:\"S3c\"@h.example", "redacted"},
      {"name=\"op:S3c@h.example\" kept", "redacted kept"},
      // A closed part that does not read back.
      {"Word \"op:S3c\\q@h.example\" x", "Word redacted x"},
  };
  expectShown(cases);
}

// Outside the pilot's target, a URL with no user information shows its host and path with an
// "@" after them; only the values of its parameters, query and fragment are hidden. Where the
// "@" may end a password (a ":" in the authority, a host that is no name), it shows as its
// scheme alone, as the target does.
TEST(Judge, AnHonestURLWithAnAtAfterItsHostShowsItsHostAndPath) {
  expectShown({
      {"see https://registry.example/pkg@1.2.3 for details", "see https://registry.example/pkg@1.2.3 for details"},
      {"https://h.example/npm/@scope/pkg", "https://h.example/npm/@scope/pkg"},
      {"https://wiki.example/wiki/User:op@home", "https://wiki.example/wiki/User:op@home"},
      {"(https://cdn.example/x@2.0/dist).", "(https://cdn.example/x@2.0/dist)."},
      {"https://[::1]/x@y", "https://[::1]/x@y"},
      {"https://git.example/u/@me?tab=repos", "https://git.example/u/@me?tab=redacted"},
      {"https://h.example/p@1;tok=S3c#frag", "https://h.example/p@1;tok=redacted#redacted"},
      {"/work/t/https:/h.example/pkg@1.2.3", "/work/t/https:/h.example/pkg@1.2.3"},
      // Where the "@" may end a password.
      {"http://op:2024/Zq9T41L@127.0.0.1:19500/", "http://redacted/redacted"},
      {"https://h.example:8443/npm/@scope/pkg", "https://redacted/redacted"},
      {"https://tok/en@github.example/", "https://redacted/redacted"},
  });
  EXPECT_EQ(shownOptionValue("target-url", "https://registry.example/pkg@1.2.3"), "https://redacted/redacted");
  EXPECT_EQ(shownOptionValue("reason", "https://registry.example/pkg@1.2.3"), "https://registry.example/pkg@1.2.3");
}

// The bare form of "redis://:password@host" is hidden as that URL is; a one-letter user before a
// path is a drive-relative path and shows.
TEST(Judge, ABareAuthorityWithNoUserIsHidden) {
  expectShown({
      {":PWXa@cache.internal", "redacted:redacted@cache.internal"},
      {":PWXa@10.0.0.1:6379", "redacted:redacted@10.0.0.1:6379"},
      {"connect \":PWXa@cache.internal\".", "connect \"redacted:redacted@cache.internal\"."},
      {"unknown_word::PWXa@h.example", "unknown_word:redacted:redacted@h.example"},
      {"/work/t/:PWXa@h.example", "/work/t/redacted:redacted@h.example"},
      {":PW/Xa@h.example", "redacted"},
      {"u:dir/x@h", "u:dir/x@h"},
      {"C:dir\\x@h", "C:dir\\x@h"},
  });
}

// A password holding a quote, with a quoted part later in the same text: the part that begins
// at the password's own quote is judged first and changed, and the word that reaches into it
// from before (the password's head) shows as "redacted" whole, with the part, wherever the text
// stands: a ticket, a reason, a positional word, a refusal's message.
TEST(Judge, APasswordHoldingAQuoteShowsNoHeadWhenAQuoteFollowsLater) {
  const std::vector<std::string> passwords = {"S3cr\"%:x", "S3cr\"a:b", "S3cr\":", "S3cr\"\":x", "S3cr\"#:y",
                                              "S3cr\"/:z", "S3cr\"'x:", "S3cr\"\t:x"};
  const std::vector<std::function<std::string(const std::string&)>> places = {
      [](const std::string& w) { return w; },
      [](const std::string& w) { return "window 10:00 " + w; },
      [](const std::string& w) { return "Word " + textutil::quote(w) + " is not one it takes"; },
  };
  for (const std::string& password : passwords)
    for (const std::string& word :
         {"op:" + password + "@db.example \"CHG-1\"", "op:" + password + "@db.example, see \"CHG-1\" and \"b\"",
          ":" + password + "@cache.internal \"x\""})
      for (const auto& place : places) {
        const std::string text = place(word);
        SCOPED_TRACE(textutil::quote(text));
        const std::string shown = shownText(text);
        EXPECT_EQ(shown.find("S3cr"), std::string::npos) << shown;
        EXPECT_EQ(shownText(shown), shown);
      }
}

// A value under a name that says secret, written inside a text, shows as "redacted" after the
// name; the word after "Bearer" or "Basic" too. A name whose secret word is not its last, a
// sentence ending in such a word, and free text show whole.
TEST(Judge, ANameThatSaysSecretHidesTheValueWrittenAfterIt) {
  expectShown({
      {"DB_PASSWORD=hunter2", "DB_PASSWORD=redacted"},
      {"db.password=hunter2", "db.password=redacted"},
      {"--set db.password=hunter2 --wait", "--set db.password=redacted --wait"},
      {"-e API_TOKEN=hunter2", "-e API_TOKEN=redacted"},
      {"NPM_TOKEN=hunter2,", "NPM_TOKEN=redacted,"},
      {"password: hunter2", "password: redacted"},
      {"password:hunter2", "password:redacted"},
      {"X-Api-Key: hunter2", "X-Api-Key: redacted"},
      {"Authorization: Bearer hunter2", "Authorization: Bearer redacted"},
      {"Authorization: Basic aHVudGVyMg==", "Authorization: Basic redacted"},
      {"curl -H \"Authorization: Bearer hunter2\" x", "curl -H \"Authorization: Bearer redacted\" x"},
      {"(token=hunter2)", "(token=redacted)"},
      {"client_secret: hunter2 and more", "client_secret: redacted and more"},
      {"pwd=hunter2", "pwd=redacted"},
      // Honest text.
      {"secret_logging_proof: PASS", "secret_logging_proof: PASS"},
      {"authorization_state: none", "authorization_state: none"},
      {"key-id: lab-key-2", "key-id: lab-key-2"},
      {"checks passed: 3", "checks passed: 3"},
      {"(not shown: it may be a secret): kez epf", "(not shown: it may be a secret): kez epf"},
      {"signature_key_file_read_failed:key file: no such file",
       "signature_key_file_read_failed:key file: no such file"},
      {"signature_key_id_holds_the_key:--signature-key-id", "signature_key_id_holds_the_key:--signature-key-id"},
      {"found_token:word-5", "found_token:word-5"},
  });
}

// An image pinned by digest shows whole: an "@" before a digest's name and its hex is no host.
// A short "hex" after a name is a port, and hides as before.
TEST(Judge, AnImagePinnedByDigestShowsWhole) {
  const std::string hex = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
  expectShown({
      {"registry.example/team/app:1.4.2@sha256:" + hex, "registry.example/team/app:1.4.2@sha256:" + hex},
      {"nginx:1.25@sha256:" + hex, "nginx:1.25@sha256:" + hex},
      {"image nginx:1.25@sha512:" + hex + hex + ".", "image nginx:1.25@sha512:" + hex + hex + "."},
      {"--image=ghcr.io/o/app:v2@sha256:" + hex, "--image=ghcr.io/o/app:v2@sha256:" + hex},
      {"op:pw@sha256:1234", "redacted:redacted@sha256:1234"},
      {"op:pw@sha256:" + hex + "x", "redacted"},
  });
}

// A text tagged with its sources keeps its tag when a refusal's named text is inserted before it
// among the blockers, so that it, and not the text inserted, is hidden with a source that does
// not show; the text inserted shows or is hidden by its own sources. With the folder given as it
// shows, every text shows whole.
TEST(ShowBySource, ATagStaysOnItsTextWhenATextIsInsertedBeforeIt) {
  const std::string folder = platform::join({"w", "ev"});
  const std::string hidden = platform::join({"w", "token=SECRET", "ev"});
  const std::string failed = "output_dir_create_failed:" + folder + ": denied";
  const std::string named = "approval_phrase_invalid: give it with --approval";
  const std::string placed = "output_dir_holds_rollback_evidence: the evidence folder " + folder + " holds one";
  auto made = [&] {
    Answer a{baseResult({"epf", "controlled-execution"}, {}, false), 2};
    Result& r = a.result;
    r.Blockers = {"approval_phrase_invalid", "output_dir_holds_rollback_evidence", failed};
    tagLast(r, "blockers", {"output"});
    r.Warnings = {"w0", "earlier: " + folder};
    tagLast(r, "warnings", {"output"});
    // Both inserted after the tags were given: one of kez's own words, one holding the folder.
    nameRefused(r, "approval_phrase_invalid", "give it with --approval");
    nameRefused(r, "output_dir_holds_rollback_evidence", "the evidence folder " + folder + " holds one", {"output"});
    insertItem(r, "warnings", 0, "first");
    return a;
  };
  struct Row {
    std::string output;
    Words blockers;
    Words warnings;
  };
  const std::vector<Row> rows = {
      {hidden,
       {"approval_phrase_invalid", named, "output_dir_holds_rollback_evidence", "redacted", "redacted"},
       {"first", "w0", "redacted"}},
      {folder,
       {"approval_phrase_invalid", named, "output_dir_holds_rollback_evidence", placed, failed},
       {"first", "w0", "earlier: " + folder}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.output);
    Answer a = made();
    showBySource(a, parseArgs({"epf", "controlled-execution", "--output", row.output}));
    EXPECT_EQ(a.result.Blockers, row.blockers);
    EXPECT_EQ(a.result.Warnings, row.warnings);
  }
}

}  // namespace
}  // namespace kezcli
