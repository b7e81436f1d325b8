// A kez run's JSON answer in the end-to-end tests: the run told whole for a failure's message,
// the answer parsed, and its findings (kezanswer); and a run of the built kez with --json added,
// for the tests that kill an acting verb and run it again (killed).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/jsonx/reader.h"
#include "internal/jsonx/value.h"
#include "internal/testsupport/json_helpers.h"
#include "internal/testsupport/testsupport.h"
#include "internal/textutil/textutil.h"
#include "tests/killed_placing.h"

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

namespace killed {

struct Kez {
  ProgramResult run;
  jsonx::Value doc;
  // The exit code and both streams, for a failure's message.
  std::string said() const { return killed::said(run); }
  std::string status() const { return doc.getString("status"); }
  std::vector<std::string> strings(const std::string& path) const {
    return testsupport::stringsOf(testsupport::at(doc, path));
  }
  // Whether a text of the list at path begins with prefix.
  bool has(const std::string& path, const std::string& prefix) const {
    for (const std::string& s : strings(path))
      if (textutil::hasPrefix(s, prefix)) return true;
    return false;
  }
};

// kez run in t's folder with args and --json, env added to its environment.
inline Kez kez(const testsupport::TempDir& t, std::vector<std::string> args, const std::vector<std::string>& env = {}) {
  args.push_back("--json");
  Kez k;
  k.run = testsupport::runProgram(testsupport::kezBin(), args, t.path(), env);
  (void)jsonx::parse(k.run.out, k.doc);
  return k;
}

}  // namespace killed
