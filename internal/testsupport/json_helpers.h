// JSON helpers for tests: compact text of a value, reading a written document.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/jsonx/reader.h"
#include "internal/jsonx/value.h"
#include "internal/testsupport/testsupport.h"

namespace testsupport {

// The value on one line, without a final newline (HTML characters escaped unless told not to).
inline std::string compact(const jsonx::Value& v, bool escapeHTML = true) {
  jsonx::EncodeOptions o;
  o.escapeHTML = escapeHTML;
  o.indent = "";
  o.finalNewline = false;
  return jsonx::encodeOrDie(v, o);
}

// Parses the file at path; a file that is not JSON fails the test and gives null.
inline jsonx::Value readJSON(const std::string& path) {
  jsonx::Value v;
  platform::Error e = jsonx::parse(readAll(path), v);
  EXPECT_FALSE(e) << path << ": " << e.text();
  return v;
}

// The strings of an array (empty when v is missing or not an array).
inline std::vector<std::string> stringsOf(const jsonx::Value* v) {
  std::vector<std::string> out;
  if (v && v->isArray())
    for (const auto& item : v->items()) out.push_back(item.asString());
  return out;
}

}  // namespace testsupport
