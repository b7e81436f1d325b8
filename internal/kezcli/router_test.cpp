// Route classification and hand-offs, through the in-process entry.
#include <gtest/gtest.h>

#include "internal/kezcli/kezcli.h"
#include "internal/kezcli/router.h"

namespace kezcli {
namespace {

const char* const kReadMessage = "Read-only command route is cataloged. No live runtime probe or mutation was performed.";
const char* const kLocalMessage =
    "Local-only command route is cataloged. No external service or runtime node was contacted.";
const char* const kMutationMessage = "Mutation-shaped command is staged behind dry-run and explicit operator approval.";
const char* const kOtherMessage = "Command route is cataloged for the public kez CLI.";

TEST(Router, ClassificationByModeAndVerb) {
  struct Case {
    std::vector<std::string> args;
    std::string status;
    std::string message;
    bool readOnly, dryRun, requiresApproval;
    std::size_t next;
  };
  const std::vector<Case> cases = {
      // read-only domain
      {{"audit", "list"}, "PLAN_ONLY", kReadMessage, true, false, false, 3},
      {{"audit", "export"}, "PLAN_ONLY", kReadMessage, true, false, true, 4},
      {{"audit", "frobnicate"}, "PLAN_ONLY", kReadMessage, true, false, false, 3},
      {{"audit", "export", "--dry-run"}, "PLAN_ONLY", kReadMessage, true, true, true, 4},
      // local-only domain
      {{"dev", "validate"}, "PLAN_ONLY", kReadMessage, true, false, false, 3},
      {{"dev", "init"}, "PLAN_ONLY", kLocalMessage, false, false, true, 4},
      {{"dev", "scaffold"}, "PLAN_ONLY", kLocalMessage, false, false, false, 3},
      {{"sdk", "publish", "--dry-run"}, "PLAN_ONLY", kLocalMessage, false, true, true, 4},
      // dry-run-first domain
      {{"node"}, "PLAN_ONLY", kReadMessage, true, true, false, 3},
      {{"node", "list"}, "PLAN_ONLY", kReadMessage, true, true, false, 3},
      {{"node", "start"}, "DRY_RUN", kMutationMessage, false, true, true, 4},
      {{"node", "frobnicate"}, "DRY_RUN", kOtherMessage, false, true, false, 3},
      {{"fleet", "rollout"}, "DRY_RUN", kOtherMessage, false, true, false, 3},
      // approval-gated domain
      {{"webhook", "list"}, "PLAN_ONLY", kReadMessage, true, false, true, 4},
      {{"webhook", "create"}, "REQUIRES_APPROVAL", kMutationMessage, false, false, true, 4},
      {{"webhook", "create", "--dry-run"}, "DRY_RUN", kMutationMessage, false, true, true, 4},
      {{"webhook", "frobnicate"}, "REQUIRES_APPROVAL", kMutationMessage, false, false, true, 4},
      {{"webhook", "frobnicate", "--dry-run=true"}, "DRY_RUN", kMutationMessage, false, true, true, 4},
      {{"webhook", "create", "--dry-run=yes"}, "REQUIRES_APPROVAL", kMutationMessage, false, false, true, 4},
      {{"emergency"}, "PLAN_ONLY", kReadMessage, true, false, true, 4},
      {{"evidence", "collect"}, "PLAN_ONLY", kReadMessage, true, false, false, 3},
      {{"console", "status"}, "PLAN_ONLY", kReadMessage, true, false, false, 3},
      {{"release", "list"}, "PLAN_ONLY", kReadMessage, true, false, true, 4},
      {{"bridge", "create"}, "REQUIRES_APPROVAL", kMutationMessage, false, false, true, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Answer a = kezcli::Run(c.args);
    EXPECT_EQ(a.code, 0);
    EXPECT_EQ(a.result.Status, c.status);
    EXPECT_EQ(a.result.Message, c.message);
    EXPECT_EQ(a.result.ReadOnly, c.readOnly);
    EXPECT_EQ(a.result.DryRun, c.dryRun);
    EXPECT_EQ(a.result.RequiresApproval, c.requiresApproval);
    EXPECT_EQ(a.result.Next.size(), c.next);
    EXPECT_FALSE(a.result.CanExecute);
    EXPECT_TRUE(a.result.RecommendationOnly);
    EXPECT_TRUE(a.result.HumanSovereignty);
    EXPECT_EQ(a.result.Domain, c.args[0]);
    EXPECT_EQ(a.result.Verb, c.args.size() > 1 ? c.args[1] : "status");
    EXPECT_TRUE(a.result.Blockers.empty());
    EXPECT_TRUE(a.result.Data.isNull());
  }
}

TEST(Router, VerbSetsAreDisjointReadVerbsExactMutationVerbsInAnyCase) {
  for (const char* v : {"assess", "benchmark", "diff", "doctor", "watch", "validate", "verify", "simulate"}) {
    EXPECT_TRUE(isReadVerb(v)) << v;
    EXPECT_FALSE(mutationVerb(v)) << v;
  }
  // A mutation verb in any letter case (the Kelvin sign folds to k) still needs approval.
  for (const char* v : {"acknowledge", "rotate-keys", "upgrade", "run", "add", "install", "login", "Create", "DELETE",
                        "Delete", "ROTATE-Keys", "unloc\xe2\x84\xaa"}) {
    EXPECT_TRUE(mutationVerb(v)) << v;
    EXPECT_FALSE(isReadVerb(v)) << v;
  }
  for (const char* v : {"rollout", "register", "LIST", "", "status ", "delete ", "evidence", "verify-install",
                        "create-orchestrator", "add-node", "add-bridge", "simulate-discovery"}) {
    EXPECT_FALSE(isReadVerb(v)) << v;
    EXPECT_FALSE(mutationVerb(v)) << v;
  }
  EXPECT_TRUE(isReadVerb("status"));
}

// A verb in capitals is the verb: node DELETE needs approval as node delete does. A verb that
// holds a control or format character reads otherwise than it shows: refused, not classified.
TEST(Router, VerbsInAnyCaseAndVerbsWithHiddenCharacters) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"node", "delete", "n1"}, {"node", "DELETE", "n1"}, {"node", "Delete", "n1"}, {"webhook", "CREATE"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const Answer a = kezcli::Run(args);
    EXPECT_EQ(a.code, 0);
    EXPECT_TRUE(a.result.RequiresApproval);
    EXPECT_EQ(a.result.Message, kMutationMessage);
    EXPECT_EQ(a.result.Next.size(), 4u);
  }
  for (const std::string verb : {"de\xe2\x80\x8blete", "delete\xe2\x80\x8d", "\xe2\x80\xae" "eteled",
                                 "delete\n", "del\x7f" "ete", "\xef\xbb\xbf" "delete", "list\xc2\xad",
                                 "frob\xe2\x80\xa8nicate"}) {
    SCOPED_TRACE(verb);
    const Answer a = kezcli::Run({"node", verb, "n1"});
    EXPECT_EQ(a.code, 2);
    EXPECT_EQ(a.result.Status, "BLOCKED");
    EXPECT_EQ(a.result.Domain, "node");
    // It fits not the verb's slot (a label): named by its place.
    EXPECT_EQ(a.result.Verb, "word-2");
    EXPECT_EQ(a.result.Blockers, Words{"verb_control_or_format_character"});
    EXPECT_FALSE(a.result.CanExecute);
    EXPECT_EQ(a.result.Message, "Verb word-2 holds a control or format character; it was not classified.");
  }
  // Domains that hand every verb to their own front refuse such a verb the same way.
  for (const char* domain : {"epf", "governance", "first-run", "bridge"}) {
    SCOPED_TRACE(domain);
    const Answer a = kezcli::Run({domain, "stat\xe2\x80\x8bus"});
    EXPECT_EQ(a.code, 2);
    EXPECT_EQ(a.result.Status, "BLOCKED");
  }
}

// A mutation verb in disguise (a blank or no-break space around it, full-width letters, a
// combining accent, a look-alike letter of another script, a dotless or dotted i) is no verb of
// the catalogue, though it reads as one: refused, never classified as needing no approval.
TEST(Router, VerbsThatAreNoPlainASCIIWord) {
  for (const std::string verb :
       {" delete", "delete ", "de lete", "delete\xc2\xa0", "\xc2\xa0" "delete", "\xef\xbd\x84\xef\xbd\x85lete",
        "\xef\xbd\x84\xef\xbd\x85\xef\xbd\x8c\xef\xbd\x85\xef\xbd\x94\xef\xbd\x85", "de\xcc\x81lete",
        "d\xd0\xb5lete", "\xd1\x81reate", "d\xc4\xb1sable", "\xc4\xb0nstall", "\xc4\xb1nstall",
        "unloc\xe2\x84\xaa", "del\xc3\xa9te", "delete.", "de/lete", "\xff" "delete"}) {
    SCOPED_TRACE(verb);
    static const char* const kLabels[] = {" delete", "delete ", "delete.", "de/lete"};
    for (const char* domain : {"node", "webhook", "first-run", "governance"}) {
      const Answer a = kezcli::Run({domain, verb, "n1"});
      EXPECT_EQ(a.code, 2) << domain;
      EXPECT_EQ(a.result.Status, "BLOCKED");
      // Named as typed where it fits the verb's slot (a label, blanks around it aside), by its
      // place where not.
      const bool typed = oneOf(kLabels, verb);
      EXPECT_EQ(a.result.Verb, typed ? verb : "word-2");
      EXPECT_EQ(a.result.Blockers, Words{"verb_not_plain_ascii"});
      EXPECT_EQ(a.result.Next, Words{"retype the verb in plain ASCII letters"});
      EXPECT_FALSE(a.result.CanExecute);
      EXPECT_TRUE(a.result.Message.starts_with(typed ? "Verb \"" : "Verb word-2 holds")) << a.result.Message;
      EXPECT_TRUE(a.result.Message.ends_with(
          " holds a character other than an ASCII letter, digit, - or _; it was not classified."))
          << a.result.Message;
    }
  }
  // Every verb of the catalogue is a plain word, and is classified as before.
  const char* const handedOff[] = {"governance", "epf", "release", "evidence", "console", "bridge", "first-run"};
  for (const Domain& d : Catalog()) {
    if (oneOf(handedOff, d.name)) continue;
    for (const std::string& verb : d.verbs) {
      const Answer a = kezcli::Run({d.name, verb});
      EXPECT_EQ(a.result.Verb, verb) << d.name;
      for (const std::string& b : a.result.Blockers) EXPECT_FALSE(b.starts_with("verb_")) << d.name << " " << verb;
    }
  }
}

TEST(Router, UnknownDomains) {
  struct Case {
    std::vector<std::string> args;
    std::string domain, message;
  };
  const std::vector<Case> cases = {
      {{"nosuch", "list"}, "nosuch", "Unknown kez domain \"nosuch\"."},
      {{"Node", "list"}, "Node", "Unknown kez domain \"Node\"."},
      {{" node"}, " node", "Unknown kez domain \" node\"."},
      {{""}, "", "Unknown kez domain \"\"."},
      // A word that fits not the domain's slot (a label) is named by its place.
      {{"a\"b\\c\td"}, "word-1", "Unknown kez domain word-1."},
      {{"password=hunter2", "list"}, "word-1", "Unknown kez domain word-1."},
      // A word that begins as an option does is named by its place alone.
      {{"-x"},
       "word-1",
       "Unknown kez domain: word-1 begins as an option does (not shown: it may be a secret); write the domain and "
       "the verb first, then the options."},
      {{"\xc2\xa0node"}, "word-1", "Unknown kez domain word-1."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    Answer a = kezcli::Run(c.args);
    EXPECT_EQ(a.code, 2);
    EXPECT_EQ(a.result.Status, "UNKNOWN_DOMAIN");
    EXPECT_EQ(a.result.Domain, c.domain);
    EXPECT_EQ(a.result.Message, c.message);
    EXPECT_EQ(a.result.Blockers, (Words{"domain_not_in_catalog"}));
    EXPECT_EQ(a.result.Verb, "");
    EXPECT_EQ(a.result.SafetyMode, "read-only/dry-run");
    EXPECT_TRUE(a.result.Next.empty());
  }
}

TEST(Router, SpecialGenericRoutes) {
  Answer webhook = kezcli::Run({"webhook", "test", "hook-1"});
  EXPECT_EQ(webhook.result.Status, "PLAN_ONLY");
  EXPECT_FALSE(webhook.result.RequiresApproval);
  EXPECT_EQ(webhook.result.Next,
            (Words{"validate webhook policy", "inspect evidence", "keep external dispatch disabled"}));
  EXPECT_EQ(webhook.result.Data.getString("target"), "hook-1");
  EXPECT_FALSE(webhook.result.Data.find("external_call")->asBool());

  Answer sdk = kezcli::Run({"sdk", "generate"});
  EXPECT_EQ(sdk.result.Status, "PLAN_ONLY");
  EXPECT_FALSE(sdk.result.RequiresApproval);
  EXPECT_TRUE(sdk.result.DryRun);
  EXPECT_TRUE(sdk.result.Data.find("local_only")->asBool());
  EXPECT_EQ(sdk.result.Message, "SDK generation is modeled as local-only plan output; no package was published.");

  Answer sign = kezcli::Run({"artifact", "sign", "pkg"});
  EXPECT_EQ(sign.result.Status, "REQUIRES_APPROVAL");
  EXPECT_TRUE(sign.result.DryRun);
  EXPECT_EQ(sign.result.Message, kMutationMessage);
  EXPECT_TRUE(sign.result.Data.find("detached_signature_first")->asBool());
  EXPECT_EQ(sign.result.Data.find("post_refactor_coverage_expansion"), nullptr);

  Answer verify = kezcli::Run({"artifact", "verify"});
  EXPECT_EQ(verify.result.Status, "PLAN_ONLY");
  EXPECT_TRUE(verify.result.Data.find("detached_signature_first")->asBool());
  EXPECT_EQ(verify.result.Data.getString("coverage_expansion_set"), "kez-post-refactor-command-coverage-v1");

  Answer audit = kezcli::Run({"audit", "verify"});
  EXPECT_EQ(audit.result.Status, "PASS");
  EXPECT_EQ(audit.result.Data.getString("scope"), "local-evidence");
  EXPECT_EQ(kezcli::Run({"audit", "verify", "--scope"}).result.Data.getString("scope"), "true");
  EXPECT_EQ(kezcli::Run({"audit", "verify", "--scope", " "}).result.Data.getString("scope"), "local-evidence");
  EXPECT_EQ(kezcli::Run({"audit", "verify", "--scope", "network:mainnet"}).result.Data.getString("scope"), "network:mainnet");
}

TEST(Router, PendingHandoffsRefuseWithExitOne) {
  struct Case {
    std::vector<std::string> args;
    std::string verb;
  };
  const std::vector<Case> cases = {
      // Bridge verbs past the readiness views, once the contract and the bridge were checked.
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Answer a = kezcli::Run(c.args);
    EXPECT_EQ(a.code, 1);
    EXPECT_EQ(a.result.Status, "BLOCKED");
    EXPECT_EQ(a.result.Verb, c.verb);
    EXPECT_EQ(a.result.Domain, c.args[0]);
    EXPECT_EQ(a.result.Blockers, (Words{"not_implemented_yet"}));
    EXPECT_FALSE(a.result.CanExecute);
  }
  // Other verbs of those domains keep the generic answer.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"release", "promote"}, {"evidence", "export"}, {"console", "status"},
        {"bridge", "validate"}, {"bridge", "rotate-keys"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(kezcli::Run(args).code, 0);
    EXPECT_TRUE(kezcli::Run(args).result.Blockers.empty());
  }
}

TEST(Router, RunCanBeCalledRepeatedly) {
  Answer first = kezcli::Run({"status", "--root", "/x", "--json"});
  Answer second = kezcli::Run({"status", "--root", "/x", "--json"});
  EXPECT_EQ(first.result.Status, "PASS");
  EXPECT_EQ(first.result.GlobalFlags, second.result.GlobalFlags);
  EXPECT_EQ(second.code, 0);
}

}  // namespace
}  // namespace kezcli
