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

// Parses a text; one that is not JSON fails the test and gives null.
inline jsonx::Value parsed(const std::string& text) {
  jsonx::Value v;
  EXPECT_FALSE(jsonx::parse(text, v)) << text;
  return v;
}

// The keys of an object, in their order.
inline std::vector<std::string> keysOf(const jsonx::Value& v) {
  std::vector<std::string> keys;
  for (const auto& m : v.members()) keys.push_back(m.key);
  return keys;
}

// The value at a dotted path ("data.bridges.0.bridge_id": keys, and indexes into arrays), or
// nullptr when there is none.
inline const jsonx::Value* at(const jsonx::Value& root, const std::string& path) {
  const jsonx::Value* v = &root;
  std::size_t start = 0;
  while (v != nullptr) {
    const std::size_t dot = path.find('.', start);
    const std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (v->isArray()) {
      const std::size_t i = std::stoul(part);
      v = i < v->items().size() ? &v->items()[i] : nullptr;
    } else {
      v = v->find(part);
    }
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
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
