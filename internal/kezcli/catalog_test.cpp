// The built-in catalogue and its lint.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "internal/kezcli/catalog.h"
#include "internal/kezcli/toplevel.h"

namespace kezcli {
namespace {

// The totals are fixed numbers, so adding or removing a domain or verb in the tables means
// updating them here, and in the expansion test as well if the row belongs to that list.
TEST(Catalog, HoldsItsInvariants) {
  const std::vector<Domain> c = Catalog();
  // Stops the test at once on a wrong size, as the lines below read entries up to index 139.
  ASSERT_EQ(c.size(), 140u);
  EXPECT_EQ(catalogDomainCount(), 140u);
  EXPECT_EQ(c[0].name, "access");
  EXPECT_EQ(c[1].name, "admin");
  EXPECT_EQ(c[2].name, "agent");
  EXPECT_EQ(c[137].name, "worker");
  EXPECT_EQ(c[138].name, "workflow");
  EXPECT_EQ(c[139].name, "zone");

  std::size_t verbs = 0;
  std::map<std::string, int> modes;
  std::map<std::string, int> verbUse;
  for (std::size_t i = 0; i < c.size(); ++i) {
    const Domain& d = c[i];
    SCOPED_TRACE(d.name);
    verbs += d.verbs.size();
    ++modes[d.safetyMode];
    for (const auto& v : d.verbs) ++verbUse[v];
    EXPECT_TRUE(d.implemented);
    EXPECT_EQ(d.purpose.back(), '.');
    if (i > 0) {
      // A strict comparison of neighbours proves two things at once: the list is sorted, and no
      // name occurs twice.
      EXPECT_LT(c[i - 1].name, d.name);
    }
  }
  EXPECT_EQ(verbs, 919u);
  // The four counts add up to the 140 domains: 71 + 33 + 33 + 3.
  EXPECT_EQ(modes, (std::map<std::string, int>{
                       {"approval-gated", 71}, {"read-only", 33}, {"dry-run-first", 33}, {"local-only", 3}}));
  // Checked before the lookups below, because operator[] on a map adds a missing key and would
  // change the size.
  EXPECT_EQ(verbUse.size(), 214u);
  EXPECT_EQ(verbUse["list"], 93);
  EXPECT_EQ(verbUse["get"], 76);
  EXPECT_EQ(verbUse["create"], 59);
  EXPECT_TRUE(validateCatalogNormalization(c).empty());

  // Longest and shortest verb lists and purposes.
  std::map<std::string, std::size_t> verbCount;
  for (const auto& d : c) verbCount[d.name] = d.verbs.size();
  EXPECT_EQ(verbCount["bridge"], 28u);
  EXPECT_EQ(verbCount["epf"], 25u);
  EXPECT_EQ(verbCount["node"], 24u);
  EXPECT_EQ(verbCount["governance"], 24u);
  // Together with the four exact counts above, this shows that no other domain reaches 24 verbs.
  // The single-verb domains and the longest and shortest purposes are pinned the same way: exact
  // for the named ones, a strict bound for the rest.
  for (const auto& d : c) {
    SCOPED_TRACE(d.name);
    if (d.name != "bridge" && d.name != "epf" && d.name != "node" && d.name != "governance") {
      EXPECT_LT(d.verbs.size(), 24u);
    }
    if (d.name == "events" || d.name == "metrics" || d.name == "traces") {
      EXPECT_EQ(d.verbs.size(), 1u);
    } else {
      EXPECT_GT(d.verbs.size(), 1u);
    }
    if (d.name != "epf") {
      EXPECT_LT(d.purpose.size(), 258u);
    }
    if (d.name != "traces") {
      EXPECT_GT(d.purpose.size(), 15u);
    }
  }
  EXPECT_EQ(findDomain(c, "epf")->purpose.size(), 258u);
  // This text has 15 characters, which is the bound the loop above sets for the other purposes.
  EXPECT_EQ(findDomain(c, "traces")->purpose, "Inspect traces.");
}

TEST(Catalog, ListsAndNotableEntries) {
  const std::vector<Domain> c = Catalog();
  const std::vector<Domain> expansion = platformExpansionDomains();
  // The base list therefore holds 140 - 69 = 71 domains.
  EXPECT_EQ(expansion.size(), 69u);
  std::set<std::string> expansionNames;
  std::size_t expansionVerbs = 0;
  std::map<std::string, int> expansionModes;
  for (const auto& d : expansion) {
    expansionNames.insert(d.name);
    expansionVerbs += d.verbs.size();
    ++expansionModes[d.safetyMode];
  }
  EXPECT_EQ(expansionVerbs, 410u);
  EXPECT_EQ(expansionModes, (std::map<std::string, int>{
                                {"approval-gated", 32}, {"read-only", 13}, {"dry-run-first", 22}, {"local-only", 2}}));
  EXPECT_TRUE(expansionNames.count("webhook"));
  // The domain node exists in the full catalogue, as checked further down, so it has to come from
  // the base list.
  EXPECT_FALSE(expansionNames.count("node"));

  const Domain* catalog = findDomain(c, "catalog");
  // Ends the test on a null pointer, which the next lines would otherwise follow.
  ASSERT_NE(catalog, nullptr);
  EXPECT_EQ(catalog->safetyMode, "read-only");
  EXPECT_EQ(catalog->verbs, (std::vector<std::string>{"list", "get", "verify"}));
  EXPECT_EQ(catalog->purpose,
            "Inspect the approved local kez command catalog for refactor inventory and governance review.");

  const Domain* firstRun = findDomain(c, "first-run");
  ASSERT_NE(firstRun, nullptr);
  EXPECT_EQ(firstRun->safetyMode, "local-only");
  // Guards the slice below, which needs at least four verbs.
  ASSERT_EQ(firstRun->verbs.size(), 10u);
  EXPECT_EQ(std::vector<std::string>(firstRun->verbs.begin(), firstRun->verbs.begin() + 4),
            (std::vector<std::string>{"status", "run", "verify-install", "create-orchestrator"}));

  // Byte order, a prefix first.
  auto index = [&](const char* name) {
    for (std::size_t i = 0; i < c.size(); ++i)
      if (c[i].name == name) return i;
    // One past the last index, which no found name can have.
    return c.size();
  };
  // A name that is the start of another sorts first. In the next pair the first difference is "i"
  // against "y" after "certif", so the longer word comes first.
  EXPECT_LT(index("cert"), index("certification"));
  EXPECT_LT(index("certification"), index("certify"));
  EXPECT_LT(index("events"), index("evidence"));
  EXPECT_LT(index("first-run"), index("fixture"));

  // Lookup is exact.
  EXPECT_EQ(findDomain(c, "Node"), nullptr);
  // Blanks are not trimmed, so a caller has to pass the bare name.
  EXPECT_EQ(findDomain(c, " node"), nullptr);
  ASSERT_NE(findDomain(c, "node"), nullptr);
  EXPECT_EQ(findDomain(c, "node")->safetyMode, "dry-run-first");
}

TEST(Catalog, EveryCallReturnsAnIndependentList) {
  std::vector<Domain> a = Catalog();
  // Changes both a nested list and a name. If calls shared storage, the second list would show
  // "changed" and six verbs instead of "access" and five.
  a[0].verbs.push_back("extra");
  a[0].name = "changed";
  std::vector<Domain> b = Catalog();
  EXPECT_EQ(b[0].name, "access");
  EXPECT_EQ(b[0].verbs.size(), 5u);
}

// The default mode and purpose pass the lint, so a case spells out only the field it wants to
// break.
Domain entry(std::string name, std::vector<std::string> verbs, std::string mode = "read-only",
             std::string purpose = "Inspect things.") {
  Domain d;
  d.name = std::move(name);
  d.purpose = std::move(purpose);
  d.safetyMode = std::move(mode);
  d.verbs = std::move(verbs);
  return d;
}

// The eight required domains, so that a case only shows its own findings.
std::vector<Domain> required() {
  std::vector<Domain> c;
  // Has to match the list of required names in validateCatalogNormalization; a name left out here
  // would add a missing_required_domain finding to the cases.
  for (const char* n : {"catalog", "governance", "audit", "evidence", "policy", "node", "fleet", "bridge"})
    c.push_back(entry(n, {"list"}));
  return c;
}

TEST(CatalogLint, FindingsInOrder) {
  struct Case {
    const char* name;
    std::vector<Domain> extra;
    std::vector<std::string> want;
  };
  // The expected lists follow the order of the checks within a domain: token, purpose, mode,
  // duplicate name, then verbs. In the duplicate case the first extra node already repeats the
  // required one, so both extras are reported. The verb list is not reported for the second, since
  // verbs are compared only within one entry. An empty token leaves nothing after the last colon.
  const std::vector<Case> cases = {
      {"clean", {}, {}},
      {"bad tokens",
       {entry("Bad_name", {"ok", "Up", "", "x.y"}), entry("caf\xc3\xa9", {"list"}), entry("", {"list"})},
       {"invalid_domain_token:Bad_name", "invalid_action_token:Bad_name:Up", "invalid_action_token:Bad_name:",
        "invalid_action_token:Bad_name:x.y", "invalid_domain_token:caf\xc3\xa9", "invalid_domain_token:"}},
      {"blank purpose, unicode white space",
       {entry("a", {"list"}, "read-only", " \t\xe2\x80\x83\n")},
       {"missing_domain_purpose:a"}},
      {"invalid mode", {entry("a", {"list"}, "read_only")}, {"invalid_safety_mode:a:read_only"}},
      {"no verbs", {entry("a", {})}, {"missing_domain_verbs:a"}},
      {"duplicate domain and action",
       {entry("node", {"list", "get", "list"}), entry("node", {"list"})},
       {"duplicate_domain:node", "duplicate_action:node:list", "duplicate_domain:node"}},
      {"all steps on one entry",
       {entry("X", {}, "nope", "")},
       {"invalid_domain_token:X", "missing_domain_purpose:X", "invalid_safety_mode:X:nope", "missing_domain_verbs:X"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Domain> cat = required();
    // The extras go after the required domains, so a repeated name is reported on the extra entry
    // and not on the required one.
    cat.insert(cat.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(validateCatalogNormalization(cat), c.want);
  }
}

TEST(CatalogLint, RequiredDomainsComeLast) {
  std::vector<Domain> cat = required();
  cat.erase(cat.begin() + 5);  // node
  // Placed in front to show that position does not matter for the missing name: the token finding
  // comes from the loop, and the required names are checked after it. It also shows that a
  // different letter case does not satisfy the requirement.
  cat.insert(cat.begin(), entry("Node", {"list"}));
  EXPECT_EQ(validateCatalogNormalization(cat),
            (std::vector<std::string>{"invalid_domain_token:Node", "missing_required_domain:node"}));
  // An empty catalogue has no entries to check, so only the eight required names are reported, in
  // the order the validator lists them.
  EXPECT_EQ(validateCatalogNormalization({}),
            (std::vector<std::string>{"missing_required_domain:catalog", "missing_required_domain:governance",
                                      "missing_required_domain:audit", "missing_required_domain:evidence",
                                      "missing_required_domain:policy", "missing_required_domain:node",
                                      "missing_required_domain:fleet", "missing_required_domain:bridge"}));
}

TEST(CatalogVerify, FindingsBlockTheAnswerButKeepTheData) {
  std::vector<Domain> cat = required();
  // The ninth entry repeats a required name and one of its own verbs, which gives exactly two
  // findings.
  cat.push_back(entry("node", {"list", "get", "list"}));
  Result prepared = baseResult({"catalog", "verify"}, {}, false);
  prepared.Domain = "catalog";
  prepared.Verb = "verify";
  Result r = catalogVerifyResult(prepared, cat);
  EXPECT_EQ(r.Status, "BLOCKED");
  EXPECT_EQ(r.Message, "Local kez command catalog does not satisfy the Phase 2 CLI normalization contract.");
  EXPECT_EQ(r.Blockers, (std::vector<std::string>{"duplicate_domain:node", "duplicate_action:node:list"}));
  EXPECT_FALSE(r.Data.find("normalization_pass")->asBool());
  // The data carries as many violations as there are blockers, so a blocked answer still explains
  // itself.
  EXPECT_EQ(r.Data.find("normalization_violations")->size(), 2u);
  EXPECT_EQ(r.Data.find("domain_count")->asInt(), 9);
  // Eight required domains with one verb each plus three here make 11; repeated domains and verbs
  // are counted as they stand.
  EXPECT_EQ(r.Data.find("command_count")->asInt(), 11);

  Result clean = catalogVerifyResult(prepared);
  EXPECT_EQ(clean.Status, "PASS");
  EXPECT_TRUE(clean.Blockers.empty());
  // Without findings the key is still present but holds null, not an empty list, so a reader has
  // to allow for both forms.
  EXPECT_TRUE(clean.Data.find("normalization_violations")->isNull());
}

}  // namespace
}  // namespace kezcli
