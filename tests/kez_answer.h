// Reading a kez run's JSON answer in the end-to-end tests: the run told whole for a failure's
// message, the answer parsed, and its findings.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/jsonx/reader.h"
#include "internal/jsonx/value.h"
#include "internal/testsupport/json_helpers.h"
#include "internal/testsupport/testsupport.h"

namespace kezanswer {

// The run as a failure's message shows it: its exit code and both streams.
inline std::string said(const testsupport::ProgramResult& r) {
  return "exit " + std::to_string(r.code) + "\n" + r.out + r.err;
}

// The run's JSON answer (a failure where it is none).
inline jsonx::Value answer(const testsupport::ProgramResult& r) {
  jsonx::Value doc;
  EXPECT_FALSE(jsonx::parse(r.out, doc)) << said(r);
  return doc;
}

// The answer's data.findings.
inline std::vector<std::string> findings(const jsonx::Value& doc) {
  return testsupport::stringsOf(testsupport::at(doc, "data.findings"));
}

}  // namespace kezanswer
