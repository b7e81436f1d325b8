// The upper case of each UTF-16 unit, as tools/make_upcase_table.py writes it from the Unicode
// data (upcase_table.cpp): ranges sorted by their first code point, none inside another.
#pragma once

#include <cstddef>
#include <cstdint>

namespace textutil::detail {

// The code points first, first + step, ... up to last map to themselves plus delta; those
// between them (step 2) map to themselves.
struct UpcaseRange {
  std::uint16_t first, last;
  std::uint8_t step;
  std::int32_t delta;
};

extern const UpcaseRange kUpcaseRanges[];
extern const std::size_t kUpcaseRangeCount;

}  // namespace textutil::detail
