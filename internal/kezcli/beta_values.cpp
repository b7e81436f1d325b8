// What the private beta's read-only views share: their starting classification and the
// reading of values from decoded maps.
#include <cmath>
#include <cstdint>
#include <limits>

#include "internal/kezcli/beta_inspection.h"

namespace kezcli {

void resetReadOnlyView(Result& r, const char* message) {
  r.Status = "PASS";
  r.SafetyMode = "read-only";
  r.ReadOnly = true;
  r.DryRun = false;
  r.RequiresApproval = false;
  r.CanExecute = false;
  r.Boundary = BoundaryFlags{};
  r.Message = message;
  r.EvidenceRefs.push_back(kReleasePointerRef);
}

std::string textOf(const jsonx::Value& map, std::string_view key) {
  const jsonx::Value* v = map.isObject() ? map.find(key) : nullptr;
  return v && v->isString() ? v->asString() : std::string();
}

bool flagOf(const jsonx::Value& map, std::string_view key) {
  const jsonx::Value* v = map.isObject() ? map.find(key) : nullptr;
  return v && v->isBool() && v->asBool();
}

std::int64_t integerOf(const jsonx::Value& map, std::string_view key) {
  const jsonx::Value* v = map.isObject() ? map.find(key) : nullptr;
  if (!v || !v->isNumber()) return 0;
  if (v->kind() == jsonx::Value::Kind::Int) return v->asInt();
  const double d = std::trunc(v->asDouble());
  // Out of range (a count no manifest holds): held at the nearest end instead of overflowing.
  constexpr double kLimit = 9223372036854775807.0;
  if (std::isnan(d)) return 0;
  if (d >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (d <= -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

}  // namespace kezcli
