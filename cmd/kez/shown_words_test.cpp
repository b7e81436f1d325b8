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

// Whether the answer refuses the option's value before the route runs, naming the option.
bool refusedAsUnshown(const Printed& p, const std::string& name) {
  const jsonx::Value* blockers = p.json.find("blockers");
  if (blockers == nullptr || blockers->items().empty()) return false;
  return blockers->items()[0].asString().rfind("option_value_not_shown:--" + name + ": ", 0) == 0;
}

const std::vector<Args>& catalogueRoutes() {
  static const std::vector<Args> routes = {{"status"}, {"deploy", "plan", "web"}, {"node", "list"}, {"epf", "status"}};
  return routes;
}

// Names a person puts a secret under that hold none of the words the old table knew, and names
// of no meaning at all: no route reads an option kez does not know, so the route runs as it does
// without it, and the option shows by its name with its value by the place of the word it was
// written in ("word-N"), written "--name=value", "--name value" or "--name= value"; its value
// shows nowhere, JSON or text.
TEST(ShownWords, AValueUnderANameKezDoesNotKnowShowsByItsPlace) {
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
  for (const Args& route : catalogueRoutes()) {
    const Printed plain = runKez(route, true);
    for (const std::string& name : names) {
      SCOPED_TRACE(name + " on " + route[0]);
      struct Form {
        Args given;
        std::size_t valueAt;  // the value word's place after the route's words
      };
      for (const Form& form : {Form{{"--" + name + "=hunter2"}, 1}, Form{{"--" + name, "hunter2"}, 2},
                               Form{{"--" + name + "=", "hunter2"}, 2}}) {
        Args args = route;
        args.insert(args.end(), form.given.begin(), form.given.end());
        expectHidden(args);
        const Printed p = runKez(args, true);
        EXPECT_EQ(globalFlag(p, name), "word-" + std::to_string(route.size() + form.valueAt)) << p.out;
        EXPECT_EQ(p.json.getString("status"), plain.json.getString("status")) << p.out;
        const jsonx::Value* blockers = p.json.find("blockers");
        const jsonx::Value* before = plain.json.find("blockers");
        ASSERT_TRUE(blockers != nullptr && before != nullptr) << p.out;
        EXPECT_EQ(blockers->items().size(), before->items().size()) << p.out;
      }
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

// A value written inside a value under a name that says secret, and the word after "Bearer" or
// "Basic": an option's value holding one fits no grammar and is refused before the route runs,
// naming the option (the flags show it by the place of the word it was written in).
TEST(ShownWords, ANameThatSaysSecretInsideAValueHidesItsValue) {
  const std::vector<std::pair<Args, std::string>> cases = {
      {{"--env", "DB_PASSWORD=hunter2"}, "env"},
      {{"--env=API_TOKEN=hunter2"}, "env"},
      {{"--config", "password=hunter2"}, "config"},
      {{"--label", "token=hunter2"}, "label"},
      {{"--selector", "db.password=hunter2"}, "selector"},
      {{"--reason", "password: hunter2"}, "reason"},
      {{"--reason", "rotated, password:hunter2 kept"}, "reason"},
      {{"--ticket", "Authorization: Bearer hunter2"}, "ticket"},
      {{"--ticket", "Authorization: Basic hunter2"}, "ticket"},
      {{"--reason", "X-Api-Key: hunter2"}, "reason"},
      {{"--reason", "call with bearer hunter2 once"}, "reason"},
      {{"--env", "NPM_TOKEN=hunter2"}, "env"},
      {{"--reason", "\"DB_PASSWORD=hunter2\""}, "reason"},
  };
  for (const auto& [given, name] : cases) {
    SCOPED_TRACE(given.back());
    Args args = {"deploy", "plan", "web"};
    args.insert(args.end(), given.begin(), given.end());
    expectHidden(args);
    const Printed p = runKez(args, true);
    EXPECT_EQ(globalFlag(p, name), given.size() == 1 ? "word-4" : "word-5");
    EXPECT_TRUE(refusedAsUnshown(p, name)) << p.out;
  }
  // A word beyond the route's slots shows by its place, whatever it holds.
  const Args word = {"deploy", "plan", "web", "NPM_TOKEN=hunter2"};
  expectHidden(word);
  EXPECT_EQ(runKez(word, true).json.find("positionals")->items().back().asString(), "word-4");
  // Names whose secret word is not their last, and honest values, show as given.
  for (const char* honest : {"secret_logging_proof: PASS", "authorization_state: none", "key-id: lab-key-2",
                             "checks passed: 3"}) {
    const Printed p = runKez({"deploy", "plan", "web", "--reason", honest}, true);
    EXPECT_EQ(globalFlag(p, "reason"), honest);
  }
  EXPECT_EQ(globalFlag(runKez({"deploy", "plan", "web", "--label", "BASIC_MODE=on"}, true), "label"), "BASIC_MODE=on");
}

// What a person plainly marks as a secret (a pasted .env, pairs joined by ";", "&", "," or a
// tab, a connection string, JSON, YAML, an Authorization header, netrc, a command line, a
// PowerShell line, XML, a PEM key on one line or several) fits the grammar of no option: under
// a name kez knows, on a catalogue route and on a route of its own options, it is refused before
// the route runs, and shows in neither answer (among the flags by its place).
TEST(ShownWords, APlainlyMarkedSecretUnderAKnownNameShowsAsRedacted) {
  const std::vector<std::string> forms = {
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
      "Authorization:Bearer hunter2",
      "Authorization: token hunter2",
      "Authorization: Digest username=\"ops\", realm=\"db\", response=\"hunter2\"",
      "machine db.example login ops password hunter2",
      "mysql -u root --password hunter2",
      "--build-arg=NPM_TOKEN=hunter2",
      "$env:DB_PASSWORD=\"hunter2\"",
      "$password = \"hunter2\"",
      "/p:Password=hunter2",
      "<connectionString><password>hunter2</password></connectionString>",
      "-----BEGIN PRIVATE KEY----- MIIEvQhunter2 -----END PRIVATE KEY-----",
      "-----BEGIN PRIVATE KEY-----\nMIIEvQhunter2\n-----END PRIVATE KEY-----",
      "db_password: hunter2",
  };
  ASSERT_EQ(forms.size(), 24u);
  const std::vector<Args> routes = {{"deploy", "plan", "web"}, {"node", "create", "edge-node-01"},
                                    {"governance", "actor", "a1"}};
  for (const Args& route : routes)
    for (const char* name : {"reason", "env", "config"})
      for (const std::string& form : forms) {
        SCOPED_TRACE(route[0] + " --" + name + " " + form);
        Args args = route;
        args.push_back("--" + std::string(name) + "=" + form);
        expectHidden(args);
        const Printed p = runKez(args, true);
        EXPECT_EQ(globalFlag(p, name), "word-4");
        EXPECT_TRUE(refusedAsUnshown(p, name)) << p.out;
      }
}

// The word right after a word that begins as an option does (any dash, or "/") is that
// option's value: it shows by its place, before the domain, before the verb, as the resource,
// among the words after it and as a governance subject, JSON and text.
TEST(ShownWords, TheWordAfterAnOptionLikeWordShowsByItsPlace) {
  const std::vector<std::string> dashes = {"-password", "-p",        "\u2013password", "\u2014password", "\u2212password",
                                           "\u2010pw", "/password", "/p",              "\u2014\u2014password"};
  for (const std::string& dash : dashes) {
    SCOPED_TRACE(dash);
    struct Place {
      Args args;
      std::size_t index;  // of the value among the positionals
    };
    const std::vector<Place> places = {
        {{dash, "hunter2", "deploy", "plan", "web"}, 1},
        {{"deploy", dash, "hunter2", "plan", "web"}, 2},
        {{"deploy", "plan", dash, "hunter2"}, 3},
        {{"deploy", "plan", "web", dash, "hunter2", "--reason", "r1"}, 4},
        {{"node", "create", "edge-node-01", dash, "hunter2", "--fleet", "alpha"}, 4},
        {{"governance", "actor", dash, "hunter2"}, 3},
        {{"evidence", "get", dash, "hunter2"}, 3},
        {{"get", "node", dash, "hunter2"}, 3},
    };
    for (const Place& place : places) {
      SCOPED_TRACE(::testing::PrintToString(place.args));
      expectHidden(place.args);
      const Printed p = runKez(place.args, true);
      const jsonx::Value* words = p.json.find("positionals");
      ASSERT_NE(words, nullptr) << p.out;
      ASSERT_GT(words->items().size(), place.index) << p.out;
      EXPECT_EQ(words->items()[place.index].asString(), "word-" + std::to_string(place.index + 1));
    }
  }
  // A word after a plain word, and after an option's value, shows as typed.
  const Printed plain = runKez({"deploy", "plan", "--reason", "r1", "edge"}, true);
  EXPECT_EQ(plain.json.find("positionals")->items().back().asString(), "edge");
}

// The examples of kez help, the options the governance commands and kez node read, and an
// honest value of each grammar under its option show in the flags as typed.
TEST(ShownWords, TheExamplesAndHonestValuesShowAsTyped) {
  const std::vector<Args> examples = {
      {"governance", "model", "inspect", "orrin-5-governed-profile"},
      {"node", "create", "edge-node-01", "--fleet", "alpha", "--region", "us-east", "--dry-run"},
      {"plan", "-f", "kez.yaml"},
      {"apply", "-f", "kez.yaml", "--dry-run", "--reason", "maintenance", "--ticket", "KEZ-641"},
      {"package", "install", "bridge-pack", "--dry-run"},
      {"policy", "simulate", "ai-safety-v1", "--scope", "fleet:alpha"},
      {"audit", "verify", "--scope", "network:mainnet"},
      {"emergency", "freeze", "--scope", "fleet:alpha"},
      {"governance", "evidence", "graph", "--root", "9f86d081", "--depth", "9"},
      {"governance", "evidence", "export", "--case", "c1", "--redacted"},
      {"governance", "capability", "diff", "--from", "baseline", "--to", "escalated"},
      {"governance", "agent", "inspect", "a1", "--tools", "--memory", "--evidence"},
      {"governance", "trust", "assess", "a1", "--explain"},
      {"governance", "model", "inspect", "m1", "--version", "2"},
      {"governance", "evidence", "find", "--actor", "a2", "--since", "24h"},
      {"governance", "approval", "queue", "--filter", "pending"},
      {"governance", "conformance", "run", "--suite", "authority"},
      {"governance", "risk", "explain", "--proposal", "p1"},
      {"governance", "policy", "simulate", "--actor", "a3", "--action", "observe"},
      {"governance", "audit", "timeline", "--output", "md"},
      {"evidence", "list", "--root", "."},
      {"deploy", "plan", "web", "--reason", "hotfix for incident 42, window 10:00-11:00", "--ticket",
       "ops@corp.example 2026-12-17T10:00:00Z", "--trace-id", "4bf92f3577b34da6a3ce929d0e0e4736"},
      {"deploy", "plan", "web", "--selector", "app=web,tier!=db", "--label", "team=ops", "--since",
       "2026-12-17T10:00:00Z", "--until", "2026-12-18T10:00:00+02:00", "--timeout", "1h30m", "--expires", "72h"},
      {"deploy", "plan", "web", "--config", "C:\\Program Files\\kez\\kez.yaml", "--output", "./evidence/run 1",
       "--identity", "ops@corp.example", "--as", "svc-deploy", "--profile", "lab/west+1", "--approval",
       "FLDDIFY_OJV_JSELISECLH_PITRWAYLCTW_SRNVDDAGV", "--reason", "St\u00f6rung behoben \u2013 Ticket #42"},
      {"deploy", "plan", "web", "--dry-run=yes", "--force=false", "--env", "prod", "--tenant", "t-1", "--project",
       "p_2", "--namespace", "kube-system", "--zone", "eu-west-1a", "--policy", "policies/ai-safety-v1"},
  };
  for (const Args& words : examples) {
    SCOPED_TRACE(::testing::PrintToString(words));
    const Printed p = runKez(words, true);
    if (const jsonx::Value* flags = p.json.find("global_flags")) {
      for (const jsonx::Member& m : flags->members()) EXPECT_NE(m.value.asString(), "redacted") << m.key;
    }
    for (std::size_t i = 0; i + 1 < words.size(); i++) {
      if (words[i].rfind("--", 0) != 0 || words[i + 1].rfind("--", 0) == 0) continue;
      if (words[i].find('=') != std::string::npos) continue;
      const std::string name = words[i].substr(2);
      if (name == "dry-run" || name == "tools" || name == "memory" || name == "evidence" || name == "redacted" ||
          name == "explain")
        continue;  // switches: the next word is a word of its own
      EXPECT_EQ(globalFlag(p, name), words[i + 1]) << name;
    }
  }
  const Printed switches = runKez({"deploy", "plan", "web", "--dry-run=yes", "--force=false"}, true);
  EXPECT_EQ(globalFlag(switches, "dry-run"), "yes");
  EXPECT_EQ(globalFlag(switches, "force"), "false");
  EXPECT_EQ(globalFlag(runKez({"plan", "-f", "kez.yaml"}, true), "file"), "kez.yaml");
}

}  // namespace
}  // namespace kez
