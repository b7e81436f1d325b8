// What kez shows of the words it was given, through the whole entry (in process), JSON and text:
// a value shows only under a name kez knows, a word that begins as an option does shows only by
// its place, a domain of secrets shows none of its value words, and a value under a name that
// says secret shows nowhere, while honest values show as they were given.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cmd/kez/entry.h"
#include "internal/jsonx/reader.h"
#include "internal/jsonx/value.h"

namespace kez {
namespace {

using Args = std::vector<std::string>;

struct Printed {
  std::string out, err;
  jsonx::Value json;  // the JSON answer, null for a text one
};

Printed runKez(Args args, bool json) {
  if (json) args.push_back("--json");
  std::ostringstream out, err;
  run(args, out, err);
  Printed p{out.str(), err.str(), jsonx::Value()};
  if (json) {
    EXPECT_FALSE(jsonx::parse(p.out, p.json)) << p.out;
  }
  return p;
}

// Runs the words for JSON and for text; neither answer, nor standard error, holds the secret.
void expectHidden(const Args& args, const std::string& secret = "hunter2") {
  for (const bool json : {true, false}) {
    const Printed p = runKez(args, json);
    EXPECT_EQ(p.out.find(secret), std::string::npos) << p.out;
    EXPECT_EQ(p.err.find(secret), std::string::npos) << p.err;
  }
}

std::string globalFlag(const Printed& p, const std::string& name) {
  const jsonx::Value* flags = p.json.find("global_flags");
  const jsonx::Value* v = flags == nullptr ? nullptr : flags->find(name);
  return v != nullptr && v->isString() ? v->asString() : "<absent>";
}

const std::vector<Args>& catalogueRoutes() {
  static const std::vector<Args> routes = {{"status"}, {"deploy", "plan", "web"}, {"node", "list"}, {"epf", "status"}};
  return routes;
}

// Names a person puts a secret under that hold none of the words the old table knew, and names
// of no meaning at all: outside the global flags and the route's own options, each shows its
// name with the value "redacted", written "--name=value", "--name value" or "--name= value".
TEST(ShownWords, AValueUnderANameKezDoesNotKnowShowsAsRedacted) {
  const char* const secretNames[] = {
      "pwd",      "pw",        "pin",       "otp",           "totp",          "cookie",     "session",
      "jwt",      "hmac",      "cred",      "dsn",           "connection-string", "private", "pem",
      "psk",      "seed",      "mnemonic",  "recovery-code", "sas",           "kennwort",   "senha",
      "contrasena", "haslo",   "parola",    "salasana",      "wachtwoord",    "losenord",   "clave",
      "llave",    "schluessel", "cle",      "chiave",        "sleutel",       "geheimnis",  "segreto",
      "nyckel",   "sifre",     "heslo",     "jelszo",        "lozinka",       "mima",       "cvv",
      "pincode",  "client-assertion", "saml-response", "nonce", "salt",       "signature",  "private-pem",
      "conn-str"};
  const char* const madeUp[] = {"zorblat", "frobnicate-level", "qx",     "wibble_2", "Flux-Capacitor",
                                "n0te",    "blorp-id",         "x",      "uvw-9",    "Quux_Mode"};
  std::vector<std::string> names(std::begin(secretNames), std::end(secretNames));
  names.insert(names.end(), std::begin(madeUp), std::end(madeUp));
  ASSERT_EQ(names.size(), 60u);
  for (const Args& route : catalogueRoutes())
    for (const std::string& name : names) {
      SCOPED_TRACE(name + " on " + route[0]);
      for (const Args& given : {Args{"--" + name + "=hunter2"}, Args{"--" + name, "hunter2"},
                                Args{"--" + name + "=", "hunter2"}}) {
        Args args = route;
        args.insert(args.end(), given.begin(), given.end());
        expectHidden(args);
        EXPECT_EQ(globalFlag(runKez(args, true), name), "redacted");
      }
    }
}

// The 37 global flags and the options of the route's own flow show an honest value as given.
TEST(ShownWords, TheGlobalFlagsAndTheFlowsOptionsShowHonestValues) {
  const char* const switches[] = {"json", "yaml", "verbose", "quiet", "dry-run", "force",
                                  "yes",  "break-glass", "watch", "lock", "commit", "no-commit"};
  const std::vector<std::string> globals = {
      "profile", "env",     "region",   "zone",     "namespace", "scope",    "config",  "output",
      "format",  "json",    "yaml",     "verbose",  "quiet",     "dry-run",  "force",   "yes",
      "trace-id", "policy", "identity", "timeout",  "reason",    "ticket",   "approval", "break-glass",
      "expires", "selector", "label",   "since",    "until",     "watch",    "as",      "tenant",
      "project", "idempotency-key", "lock", "commit", "no-commit"};
  ASSERT_EQ(globals.size(), 37u);
  for (const Args& route : catalogueRoutes())
    for (const std::string& name : globals) {
      SCOPED_TRACE(name + " on " + route[0]);
      bool isSwitch = false;
      for (const char* s : switches) isSwitch = isSwitch || name == s;
      const std::string value = isSwitch ? "true" : name == "format" ? "json" : "ops-2026";
      Args args = route;
      args.push_back("--" + name + "=" + value);
      // A key of any kind never shows, as before.
      EXPECT_EQ(globalFlag(runKez(args, true), name), name == "idempotency-key" ? "redacted" : value);
    }
  // A flow's own options beside them.
  const std::vector<std::pair<Args, std::string>> own = {
      {{"governance", "actor", "--actor", "ops-2026"}, "actor"},
      {{"evidence", "list", "--root", "ops-2026"}, "root"},
      {{"epf", "policy", "--manifest", "ops-2026"}, "manifest"},
      {{"plan", "-f", "ops-2026"}, "file"},
  };
  for (const auto& [args, name] : own) {
    SCOPED_TRACE(name);
    EXPECT_EQ(globalFlag(runKez(args, true), name), "ops-2026");
  }
}

// A word that begins with any dash (one or more: a hyphen, an en or em dash, a minus sign) or
// with "/name:", and an option whose name is no plain name, show only by place or as
// "redacted", before the domain, before the verb, as the resource and after it, JSON and text.
TEST(ShownWords, AWordThatBeginsAsAnOptionShowsOnlyByItsPlace) {
  const std::vector<std::string> forms = {
      "-password=hunter2", "\u2014password=hunter2", "\u2013password=hunter2", "\u2212password=hunter2",
      "---password=hunter2", "/password:hunter2", "-hunter2", "\u2014hunter2",
      "--password:hunter2", "--password hunter2", "--password,hunter2", "--password;hunter2",
      "--password/hunter2", "--password\thunter2", "--password\nhunter2", "--pass.hunter2"};
  for (const std::string& form : forms) {
    SCOPED_TRACE(form);
    const std::vector<Args> placed = {
        {form, "secret", "set", "db"},   {"deploy", form, "plan", "web"}, {"deploy", "plan", form},
        {"deploy", "plan", "web", form}, {"status", form},                {"node", "list", "web", form, "x"},
        {"get", form},                   {"evidence", "get", form}};
    for (const Args& args : placed) expectHidden(args);
    const Printed before = runKez({form, "secret", "set", "db"}, true);
    if (form.rfind("--", 0) != 0) {
      EXPECT_EQ(before.json.find("domain")->asString(), "word-1");
      const Printed text = runKez({form, "secret", "set", "db"}, false);
      EXPECT_NE(text.out.find("domain: word-1\n"), std::string::npos) << text.out;
      const Printed verb = runKez({"deploy", form, "plan", "web"}, true);
      EXPECT_EQ(verb.json.find("verb")->asString(), "word-2");
      EXPECT_EQ(verb.json.find("status")->asString(), "BLOCKED");
      const Printed word = runKez({"deploy", "plan", "web", form}, true);
      EXPECT_EQ(word.json.find("positionals")->items().back().asString(), "word-4");
    }
  }
}

// In a domain of secrets, every value word and every option's value shows as "redacted", but
// for the options that say why and how the command runs; the resource shows up to its first "="
// or ":".
TEST(ShownWords, ADomainOfSecretsShowsNoValueWord) {
  const std::vector<Args> hidden = {
      {"secret", "set", "db", "--from-literal=password=hunter2"},
      {"secret", "set", "db", "--data", "hunter2"},
      {"secret", "set", "db", "--content=hunter2"},
      {"secret", "set", "db", "--pem", "hunter2"},
      {"secret", "set", "db", "--material", "hunter2"},
      {"secret", "set", "db", "--payload", "hunter2"},
      {"secret", "set", "db", "--profile", "hunter2"},
      {"secret", "set", "db", "--label", "hunter2"},
      {"secret", "set", "DB_PASSWORD=hunter2"},
      {"secret", "set", "db:hunter2"},
      {"key", "import", "k1", "--region", "hunter2"},
      {"token", "create", "ci-bot", "ghp_hunter2"},
      {"token", "create", "ci-bot", "--scope", "hunter2"},
      {"credentials", "bind", "svc", "hunter2"},
      {"credentials", "rotate", "svc", "--env", "hunter2"},
      {"cert", "issue", "web", "hunter2"},
      {"identity", "create", "bot", "hunter2"},
      {"api", "keys", "svc", "hunter2"},
      {"signature", "sign", "x", "hunter2"},
      {"session", "revoke", "s1", "hunter2"},
      {"registry", "login", "r.example", "--config", "hunter2"},
  };
  for (const Args& args : hidden) {
    SCOPED_TRACE(args[0] + " " + args.back());
    expectHidden(args);
  }
  const Printed resource = runKez({"secret", "set", "DB_PASSWORD=hunter2"}, true);
  EXPECT_EQ(resource.json.find("resource")->asString(), "DB_PASSWORD=redacted");
  // What says why and how it runs shows.
  const Printed why = runKez({"token", "rotate", "ci-bot", "--reason", "rotation window", "--ticket", "CHG-7",
                              "--trace-id", "t-1", "--format", "json", "--output", "json", "--dry-run"},
                             false);
  EXPECT_EQ(why.out.find("redacted"), std::string::npos) << why.out;
  const Printed shown = runKez({"token", "rotate", "ci-bot", "--reason", "rotation window", "--ticket", "CHG-7",
                                "--trace-id", "t-1", "--dry-run"},
                               true);
  EXPECT_EQ(globalFlag(shown, "reason"), "rotation window");
  EXPECT_EQ(globalFlag(shown, "ticket"), "CHG-7");
  EXPECT_EQ(globalFlag(shown, "trace-id"), "t-1");
  EXPECT_EQ(globalFlag(shown, "dry-run"), "true");
  EXPECT_EQ(shown.json.find("resource")->asString(), "ci-bot");
}

// A value written inside a shown value under a name that says secret, and the word after
// "Bearer" or "Basic", show as "redacted"; the name shows.
TEST(ShownWords, ANameThatSaysSecretInsideAValueHidesItsValue) {
  const std::vector<std::pair<Args, std::string>> cases = {
      {{"--env", "DB_PASSWORD=hunter2"}, "DB_PASSWORD=redacted"},
      {{"--env=API_TOKEN=hunter2"}, "API_TOKEN=redacted"},
      {{"--config", "password=hunter2"}, "password=redacted"},
      {{"--label", "token=hunter2"}, "token=redacted"},
      {{"--selector", "db.password=hunter2"}, "db.password=redacted"},
      {{"--reason", "password: hunter2"}, "password: redacted"},
      {{"--reason", "rotated, password:hunter2 kept"}, "password:redacted"},
      {{"--ticket", "Authorization: Bearer hunter2"}, "Authorization: Bearer redacted"},
      {{"--ticket", "Authorization: Basic hunter2"}, "Authorization: Basic redacted"},
      {{"--reason", "X-Api-Key: hunter2"}, "X-Api-Key: redacted"},
      {{"--reason", "call with bearer hunter2 once"}, "bearer redacted"},
      {{"--env", "NPM_TOKEN=hunter2"}, "NPM_TOKEN=redacted"},
      {{"NPM_TOKEN=hunter2"}, "NPM_TOKEN=redacted"},
      {{"--reason", "\"DB_PASSWORD=hunter2\""}, "DB_PASSWORD=redacted"},
  };
  for (const auto& [given, shown] : cases) {
    SCOPED_TRACE(given.back());
    Args args = {"deploy", "plan", "web"};
    args.insert(args.end(), given.begin(), given.end());
    expectHidden(args);
    const Printed p = runKez(args, true);
    EXPECT_NE(p.out.find(shown), std::string::npos) << p.out;
  }
  // Names whose secret word is not their last, and honest values, show as given.
  for (const char* honest : {"secret_logging_proof: PASS", "authorization_state: none", "key-id: lab-key-2",
                                    "checks passed: 3", "BASIC_MODE=on"}) {
    const Printed p = runKez({"deploy", "plan", "web", "--reason", honest}, true);
    EXPECT_EQ(globalFlag(p, "reason"), honest);
  }
}

}  // namespace
}  // namespace kez
