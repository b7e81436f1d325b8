#include "internal/kezcli/option_grammar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/kezcli/args.h"
#include "internal/kezcli/catalog.h"
#include "internal/kezcli/judge.h"

namespace kezcli {
namespace {

using G = ValueGrammar;

// Every option an answer may show a value under has its grammar in the one table: the global
// flags, every name of the acting and signing flows' options, the options the other routes read
// and the word asking for help.
TEST(ValueGrammar, EveryOptionKezKnowsHasOne) {
  std::vector<std::string> names = globalFlagNames();
  for (const char* option : {"manifest", "rollback", "candidate", "package", "package-sha256", "install-root",
                             "target-url", "pilot-evidence", "key-file", "signature-key", "signature-key-id",
                             "adapter-manifest", "evidence-dir", "home", "root", "file", "fleet", "actor", "depth",
                             "help"})
    for (std::string& name : optionSpellings(option)) names.push_back(std::move(name));
  for (const std::string& name : names) EXPECT_TRUE(grammarOf(name).has_value()) << name;
  EXPECT_EQ(grammarOf("Trace_ID"), G::Label);
  EXPECT_EQ(grammarOf("author"), std::nullopt);
}

// The secret's forms a person pastes or types, as one value: none fits any grammar.
const std::vector<std::string>& markedSecrets() {
  static const std::vector<std::string> forms = {
      "DB_HOST=db\nDB_PASSWORD=hunter2",
      "DB_HOST=db;DB_PASSWORD=hunter2",
      "DB_HOST=db&DB_PASSWORD=hunter2",
      "DB_HOST=db,DB_PASSWORD=hunter2",
      "DB_HOST=db\tDB_PASSWORD=hunter2",
      "Server=db;User Id=ops;Password=hunter2;",
      "password = hunter2",
      "aws_secret_access_key = hunter2",
      "password => hunter2",
      "{\"password\": \"hunter2\"}",
      "db:\n  password: hunter2",
      "password: hunter2",
      "Authorization:Bearer hunter2",
      "Authorization: token hunter2",
      "Authorization: Digest username=\"ops\", response=\"hunter2\"",
      "machine db.example login ops password hunter2",
      "mysql -u root --password hunter2",
      "--build-arg=NPM_TOKEN=hunter2",
      "$env:DB_PASSWORD=\"hunter2\"",
      "$password = \"hunter2\"",
      "/p:Password=hunter2",
      "<password>hunter2</password>",
      "-----BEGIN PRIVATE KEY-----MIIEvhunter2-----END PRIVATE KEY-----",
      "-----BEGIN PRIVATE KEY-----\nMIIEvhunter2\n-----END PRIVATE KEY-----",
      // Each mark alone, where a grammar's characters would take the rest.
      "token:hunter2",
      "db_password:hunter2",
      "password=hunter2",
      "app=web,password!=hunter2",
      "ops:hunter2@db.example",
      "https://ops:hunter2@db.example/",
      "Bearer hunter2",
      "login ops --api-key hunter2",
      "secret hunter2",
  };
  return forms;
}

TEST(ValueGrammar, NoGrammarAdmitsASecretsMark) {
  for (const G grammar : {G::Switch, G::Label, G::Pairs, G::Time, G::Path, G::URL, G::Text, G::Hidden, G::KeyLabel, G::HostName})
    for (const std::string& form : markedSecrets()) {
      SCOPED_TRACE(std::string(grammarName(grammar)) + ": " + form);
      // A URL's user is taken, and shown only as the pilot's target is.
      if (grammar == G::URL && form == "https://ops:hunter2@db.example/") {
        EXPECT_TRUE(fitsGrammar(grammar, form));
        EXPECT_EQ(shownOptionValue("target-url", form), "https://redacted:redacted@db.example/");
        continue;
      }
      EXPECT_FALSE(fitsGrammar(grammar, form));
    }
  for (const std::string& form : markedSecrets()) {
    SCOPED_TRACE(form);
    EXPECT_EQ(shownOptionValue("reason", form), "redacted");
    EXPECT_EQ(shownOptionValue("config", form), "redacted");
    EXPECT_EQ(shownOptionValue("env", form), "redacted");
    EXPECT_EQ(shownOptionValue("selector", form), "redacted");
  }
}

// The values each grammar is for, the examples of kez help among them, fit it and show whole;
// blank values fit every grammar that shows a value.
TEST(ValueGrammar, HonestValuesFitTheirGrammar) {
  const std::vector<std::pair<G, std::string>> honest = {
      {G::Switch, "true"},
      {G::Switch, "FALSE"},
      {G::Switch, "yes"},
      {G::Switch, "0"},
      {G::Label, "alpha"},
      {G::Label, "us-east"},
      {G::Label, "fleet:alpha"},
      {G::Label, "network:mainnet"},
      {G::Label, "ops@corp.example"},
      {G::Label, "lab/west+1"},
      {G::Label, "4bf92f3577b34da6a3ce929d0e0e4736"},
      {G::Label, "orrin-5-governed-profile"},
      {G::Label, "key-id:lab_key.2"},
      {G::Pairs, "app=web"},
      {G::Pairs, "app=web,tier!=db"},
      {G::Pairs, "team==ops, env=prod"},
      {G::Pairs, "!canary,zone"},
      {G::Pairs, "BASIC_MODE=on"},
      {G::Time, "24h"},
      {G::Time, "1h30m"},
      {G::Time, "2026-12-17T10:00:00Z"},
      {G::Time, "2026-12-31T23:59:59+02:00"},
      {G::Path, "kez.yaml"},
      {G::Path, "./evidence/run 1"},
      {G::Path, "../outside"},
      {G::Path, "C:\\Program Files\\kez\\kez.yaml"},
      {G::Path, "/srv/op@ops/R"},
      {G::Path, ".\\kez-first-run-evidence"},
      {G::Path, "password-policy.yaml"},
      {G::URL, "http://127.0.0.1:9096"},
      {G::URL, "https://localhost/x"},
      {G::Text, "maintenance"},
      {G::Text, "hotfix for incident 42, window 10:00-11:00"},
      {G::Text, "window 10:00-11:00, contact ops@corp.example"},
      {G::Text, "see https://registry.example/pkg@1.2.3 for details"},
      {G::Text, "ops@corp.example 2026-12-17T10:00:00Z"},
      {G::Text, "KEZ-641"},
      {G::Text, "FLDDIFY_OJV_JSELISECLH_PITRWAYLCTW_SRNVDDAGV"},
      {G::Text, "50% done (CHG-7); rotated the db password"},
      {G::Text, "St\u00f6rung behoben \u2013 Ticket #42"},
      {G::Text, "secret_logging_proof: PASS"},
      {G::Text, "key-id: lab-key-2"},
      {G::Text, "checks passed: 3"},
  };
  for (const auto& [grammar, value] : honest) {
    SCOPED_TRACE(std::string(grammarName(grammar)) + ": " + value);
    EXPECT_TRUE(fitsGrammar(grammar, value));
  }
  for (const G grammar : {G::Switch, G::Label, G::Pairs, G::Time, G::Path, G::URL, G::Text})
    for (const char* blank : {"", "  "}) EXPECT_TRUE(fitsGrammar(grammar, blank)) << grammarName(grammar);
  EXPECT_FALSE(fitsGrammar(G::Hidden, ""));
  EXPECT_EQ(shownOptionValue("reason", "hotfix for incident 42, window 10:00-11:00"),
            "hotfix for incident 42, window 10:00-11:00");
  EXPECT_EQ(shownOptionValue("selector", "app=web,tier!=db"), "app=web,tier!=db");
}

// Every honest path of both systems fits the path grammar, the Windows device, UNC and drive
// forms among them, and only a secret's mark (or a character no path name holds) puts one outside
// it; the URL grammar reads every part of a URL for a secret's mark, its path included.
TEST(ValueGrammar, EveryHonestPathFitsAndAMarkedURLDoesNot) {
  struct Row {
    G grammar;
    std::string value;
    bool fits;
  };
  const std::vector<Row> rows = {
      {G::Path, "\\\\?\\C:\\Users\\op\\R\\ev", true},
      {G::Path, "\\\\.\\C:\\ev", true},
      {G::Path, "\\\\?\\UNC\\server\\share\\ev", true},
      {G::Path, "\\\\server\\share\\ev", true},
      {G::Path, "\\\\server\\C$\\ev", true},
      {G::Path, "//server/share/ev", true},
      {G::Path, "Z:ev", true},
      {G::Path, "Z:\\ev run\\\u00fcn\u00ef", true},
      {G::Path, "/srv/\u00fcn\u00efc\u00f6d\u00e9/ev 1", true},
      {G::Path, "\\\\?\\C:\\ev\\password=hunter2", false},
      {G::Path, "\\\\?\\C:\\a:b", false},
      {G::Path, "C:\\ev$", false},
      {G::Path, "ev/pass\tword", false},
      {G::URL, "http://127.0.0.1:9/password=hunter2", false},
      {G::URL, "http://127.0.0.1:9/api/password:hunter2", false},
      {G::URL, "http://127.0.0.1:9/x;token=hunter2/y", false},
      {G::URL, "http://127.0.0.1:9/vantl/health", true},
      {G::URL, "http://127.0.0.1:9/vantl?q=1", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(grammarName(row.grammar)) + ": " + row.value);
    EXPECT_EQ(fitsGrammar(row.grammar, row.value), row.fits);
  }
  EXPECT_EQ(shownOptionValue("target-url", "http://127.0.0.1:9/password=hunter2"), "redacted");
  EXPECT_EQ(shownOptionValue("output", "\\\\?\\C:\\R\\ev"), "\\\\?\\C:\\R\\ev");
}

// Each grammar keeps to its own characters and shape: a value of another grammar's, or one a
// grammar leaves out, does not fit.
TEST(ValueGrammar, AValueOutsideItsGrammarDoesNotFit) {
  const std::vector<std::pair<G, std::string>> outside = {
      {G::Switch, "hunter2"},
      {G::Switch, "truee"},
      {G::Label, "two words"},
      {G::Label, "a,b"},
      {G::Label, "k=v"},
      {G::Pairs, "k=v w"},
      {G::Pairs, "a,,b"},
      {G::Pairs, "k!v"},
      {G::Pairs, "k=v=w"},
      {G::Time, "next tuesday"},
      {G::Time, "ops@x"},
      {G::Path, "a;b"},
      {G::Path, "ab:cd"},
      {G::Path, "~/$HOME"},
      {G::Path, "a\nb"},
      {G::URL, "127.0.0.1:9096"},
      {G::URL, "http://a b"},
      {G::Text, "a=b"},
      {G::Text, "it's"},
      {G::Text, "C:\\x"},
      {G::Text, "line\nbreak"},
      {G::Text, "\u201cquoted\u201d"},
  };
  for (const auto& [grammar, value] : outside) {
    SCOPED_TRACE(std::string(grammarName(grammar)) + ": " + value);
    EXPECT_FALSE(fitsGrammar(grammar, value));
  }
}

}  // namespace
}  // namespace kezcli
