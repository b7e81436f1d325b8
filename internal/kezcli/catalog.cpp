/*
 * Builds the command catalogue from two static row tables, a base list and an expansion list, and
 * checks a catalogue for naming and completeness. Catalog copies both tables into fresh Domain
 * objects and sorts them by name, and findDomain then searches such a list. The questions about
 * secret domains and global flags go straight to the static data and need no catalogue. The
 * validator takes any list, so it can also be run on one that was not built here.
 */
#include "internal/kezcli/catalog.h"

#include <algorithm>
#include <iterator>
#include <set>

#include "internal/kezcli/catalog_data.h"
#include "internal/textutil/textutil.h"

namespace kezcli {

namespace {

void appendRows(const catalogdata::DomainRow* rows, std::size_t count, std::vector<Domain>& out) {
  for (std::size_t i = 0; i < count; ++i) {
    const auto& row = rows[i];
    Domain d;
    d.name = row.name;
    d.purpose = row.purpose;
    d.safetyMode = row.safetyMode;
    d.implemented = true;
    // Copies the half-open range of verbCount entries, so the list is independent of the static
    // table and keeps its order.
    d.verbs.assign(row.verbs, row.verbs + row.verbCount);
    d.secrets = row.secrets;
    out.push_back(std::move(d));
  }
}

// Lower-case ASCII letters, digits and hyphens, at least one of them.
bool isToken(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

bool isSafetyMode(std::string_view mode) {
  return mode == "read-only" || mode == "local-only" || mode == "dry-run-first" || mode == "approval-gated";
}

// Entries have to be lower case with hyphens, because isGlobalFlag folds only the name it is
// given. The order is also what globalFlagNames returns.
const char* const kGlobalFlagNames[] = {
    "profile", "env",     "region",      "zone",     "namespace", "scope",    "config",  "output",
    "format",  "json",    "yaml",        "verbose",  "quiet",     "dry-run",  "force",   "yes",
    "trace-id", "policy", "identity",    "timeout",  "reason",    "ticket",   "approval", "break-glass",
    "expires", "selector", "label",      "since",    "until",     "watch",    "as",      "tenant",
    "project", "idempotency-key", "lock", "commit",  "no-commit"};

bool secretRows(const catalogdata::DomainRow* rows, std::size_t count, std::string_view name) {
  for (std::size_t i = 0; i < count; ++i)
    if (rows[i].secrets && textutil::equalFold(rows[i].name, name)) return true;
  return false;
}

}  // namespace

// Either table is enough to mark a name. An unknown name gives false, the same answer as a known
// domain without secrets.
bool isSecretDomain(std::string_view name) {
  return secretRows(catalogdata::kBaseDomains, catalogdata::kBaseDomainsCount, name) ||
         secretRows(catalogdata::kExpansionDomains, catalogdata::kExpansionDomainsCount, name);
}

std::vector<std::string> globalFlagNames() {
  return std::vector<std::string>(std::begin(kGlobalFlagNames), std::end(kGlobalFlagNames));
}

bool isGlobalFlag(std::string_view name) {
  // Folds the input once before the loop: "Dry_Run" becomes "dry-run" and matches.
  const std::string folded = textutil::replaceAll(textutil::toLowerASCII(name), "_", "-");
  for (const char* flag : kGlobalFlagNames)
    if (folded == flag) return true;
  return false;
}

std::vector<Domain> platformExpansionDomains() {
  std::vector<Domain> out;
  out.reserve(catalogdata::kExpansionDomainsCount);
  appendRows(catalogdata::kExpansionDomains, catalogdata::kExpansionDomainsCount, out);
  return out;
}

std::vector<Domain> Catalog() {
  std::vector<Domain> out;
  out.reserve(catalogDomainCount());
  appendRows(catalogdata::kBaseDomains, catalogdata::kBaseDomainsCount, out);
  for (auto& d : platformExpansionDomains()) out.push_back(std::move(d));
  // A stable sort keeps a base row ahead of an expansion row of the same name, so findDomain would
  // return the base one.
  std::stable_sort(out.begin(), out.end(), [](const Domain& a, const Domain& b) { return a.name < b.name; });
  return out;
}

std::size_t catalogDomainCount() { return catalogdata::kBaseDomainsCount + catalogdata::kExpansionDomainsCount; }

// The pointer refers to an element of the caller's list. It is valid only while that list lives
// and is not resized or reordered, so a temporary list must not be searched for a result that is
// kept.
const Domain* findDomain(const std::vector<Domain>& catalog, std::string_view name) {
  for (const auto& d : catalog)
    if (d.name == name) return &d;
  return nullptr;
}

std::vector<std::string> validateCatalogNormalization(const std::vector<Domain>& catalog) {
  std::vector<std::string> findings;
  std::set<std::string> seen;
  for (const auto& d : catalog) {
    if (!isToken(d.name)) findings.push_back("invalid_domain_token:" + d.name);
    if (textutil::trimSpace(d.purpose).empty()) findings.push_back("missing_domain_purpose:" + d.name);
    if (!isSafetyMode(d.safetyMode)) findings.push_back("invalid_safety_mode:" + d.name + ":" + d.safetyMode);
    // Checked before the insert, otherwise each name would count as its own duplicate. A name that
    // occurs three times gives two findings.
    if (seen.count(d.name)) findings.push_back("duplicate_domain:" + d.name);
    seen.insert(d.name);
    if (d.verbs.empty()) findings.push_back("missing_domain_verbs:" + d.name);
    // Starts empty for each domain, so the same verb may occur in many domains but only once in
    // each.
    std::set<std::string> verbs;
    for (const auto& v : d.verbs) {
      if (!isToken(v)) findings.push_back("invalid_action_token:" + d.name + ":" + v);
      if (verbs.count(v)) findings.push_back("duplicate_action:" + d.name + ":" + v);
      verbs.insert(v);
    }
  }
  // Runs after the loop because seen must hold the whole catalogue first. The match is exact:
  // "Node" does not stand in for "node".
  for (const char* required : {"catalog", "governance", "audit", "evidence", "policy", "node", "fleet", "bridge"}) {
    if (!seen.count(required)) findings.push_back(std::string("missing_required_domain:") + required);
  }
  return findings;
}

}  // namespace kezcli
