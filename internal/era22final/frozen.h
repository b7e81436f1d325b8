// The evidence directory every freeze of the final closeout writes: the report, the record as
// JSON, the era connection log and, last, SHA256SUMS.txt over the whole tree.
#pragma once

#include <string_view>

#include "internal/era22final/era22final.h"

namespace era22final {

struct FrozenFiles {
  std::string_view report;      // e.g. "ERA22_FINAL_SEQUENCE_REPORT.md"
  std::string_view json;        // e.g. "ERA22_FINAL_SEQUENCE.json"
  std::string_view connection;  // the log's file name
  std::string_view kind;        // its row's "local-<kind>"
};

// Creates dir (already trimmed) and writes the files; the first failure ends it with its
// error, what was written before staying. On success out holds the status, dir and paths.
platform::Error writeFrozen(const std::string& dir, const std::string& status, const FrozenFiles& names,
                            const std::string& report, const jsonx::Value& record, const timeutil::Time& now,
                            FreezeResult& out);

}  // namespace era22final
