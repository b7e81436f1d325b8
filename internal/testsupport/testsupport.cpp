#include "internal/testsupport/testsupport.h"

#include <gtest/gtest.h>

#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/platform/process.h"

namespace testsupport {

std::string TempDir::at(std::string_view rel) const { return platform::join(path_, platform::fromSlash(rel)); }

std::string TempDir::write(std::string_view rel, std::string_view content) const {
  std::string p = at(rel);
  platform::Error e = platform::mkdirAll(platform::dirName(p));
  EXPECT_FALSE(e) << e.text();
  e = platform::writeFileAtomic(p, content);
  EXPECT_FALSE(e) << e.text();
  return p;
}

std::string TempDir::mkdir(std::string_view rel) const {
  std::string p = at(rel);
  platform::Error e = platform::mkdirAll(p);
  EXPECT_FALSE(e) << e.text();
  return p;
}

TempDir::~TempDir() {
  // Best effort: a test that left something unremovable must not fail in its destructor.
  if (!path_.empty()) (void)platform::removeAll(path_);
}

std::string readAll(const std::string& path) {
  std::string s;
  platform::Error e = platform::readFile(path, s);
  EXPECT_FALSE(e) << e.text();
  return s;
}

void setMtime(const std::string& path, std::int64_t unixSeconds) {
  platform::Error e = platform::setModTime(path, unixSeconds * 1000000000LL);
  EXPECT_FALSE(e) << e.text();
}

std::string tavrinctlBin() { return hostPath(platform::getEnv("TAVRINCTL_BIN")); }
std::string kezBin() { return hostPath(platform::getEnv("KEZ_BIN")); }
std::string testDataPath(std::string_view rel) {
  return platform::join(hostPath(platform::getEnv("TAVRIN_TEST_DATA")), platform::fromSlash(rel));
}

std::string repeat(std::string_view unit, std::size_t n) {
  std::string s;
  s.reserve(unit.size() * n);
  for (std::size_t i = 0; i < n; i++) s += unit;
  return s;
}

}  // namespace testsupport
