// Family fronts whose verbs are not built yet: each answers a missing or unknown verb in
// its own words and reports a known verb as not implemented. A family moves to a verb
// table of its own when its verbs land.
#include <ostream>

#include "cmd/tavrinctl/families.h"

namespace tavrinctl {

namespace {

struct Pending {
  const char* family;
  std::vector<const char*> verbs;
};

const std::vector<Pending>& pendingFamilies() {
  static const std::vector<Pending> table = {};
  return table;
}

}  // namespace

std::shared_ptr<const Front> pendingFront(std::string_view family) {
  for (const auto& p : pendingFamilies()) {
    if (family != p.family) continue;
    auto front = std::make_shared<Front>();
    front->name = p.family;
    for (const char* verb : p.verbs) front->entries.push_back({verb, nullptr, nullptr});
    return front;
  }
  return nullptr;
}

}  // namespace tavrinctl
