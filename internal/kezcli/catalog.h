// The command catalogue of kez: every domain with its purpose, safety mode and verbs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kezcli {

struct Domain {
  std::string name;
  std::string purpose;
  std::string safetyMode;  // "approval-gated", "read-only", "dry-run-first" or "local-only"
  bool implemented = true;
  std::vector<std::string> verbs;  // in catalogue order
  // A domain of secrets: its words carry secret material (a secret's value, a key, a token, a
  // credential), so an answer shows none of its value words (hideSecretValues).
  bool secrets = false;
};

// All domains sorted by name (bytewise, a prefix first). Every call returns a fresh list.
std::vector<Domain> Catalog();
// The platform expansion list in its own order; Catalog joins it to the base list.
std::vector<Domain> platformExpansionDomains();
// The number of catalogue domains, without building the list.
std::size_t catalogDomainCount();

// Whether the catalogue marks the domain of that name, in any letter case, a domain of secrets.
bool isSecretDomain(std::string_view name);

// The 37 global flag names of the catalogue, in the order kez catalog verify lists them.
std::vector<std::string> globalFlagNames();
// Whether an option's name, read with "_" as "-" in any letter case, is a global flag's.
bool isGlobalFlag(std::string_view name);

// The first domain whose name equals name exactly, or nullptr.
const Domain* findDomain(const std::vector<Domain>& catalog, std::string_view name);

// The normalization findings of a catalogue, in the order found; empty when it is normal.
std::vector<std::string> validateCatalogNormalization(const std::vector<Domain>& catalog);

}  // namespace kezcli
