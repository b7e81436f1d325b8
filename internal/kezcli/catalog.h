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
};

// All domains sorted by name (bytewise, a prefix first). Every call returns a fresh list.
std::vector<Domain> Catalog();
// The platform expansion list in its own order; Catalog joins it to the base list.
std::vector<Domain> platformExpansionDomains();
// The number of catalogue domains, without building the list.
std::size_t catalogDomainCount();

// The first domain whose name equals name exactly, or nullptr.
const Domain* findDomain(const std::vector<Domain>& catalog, std::string_view name);

// The normalization findings of a catalogue, in the order found; empty when it is normal.
std::vector<std::string> validateCatalogNormalization(const std::vector<Domain>& catalog);

}  // namespace kezcli
