#include "internal/evidencekit/plain_copy.h"

#include <string>

#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/platform/process.h"

namespace evidencekit {

namespace {

constexpr std::uint32_t kFileMode = 0644;

// The source itself, not what a link at its place points to, is a regular file.
Error requirePlainFile(std::string_view src) {
  platform::FileInfo info;
  if (Error e = platform::lstat(src, info)) return e;
  if (!info.isRegular()) return Error::make("copy " + std::string(src) + ": not a regular file");
  return {};
}

}  // namespace

Error copyPlainFile(std::string_view src, OutputDir& out, std::string_view rel, bool ahead) {
  if (Error e = requirePlainFile(src)) return e;
  std::string data;
  // The read itself takes regular files only, so a FIFO swapped in meanwhile cannot block it;
  // the second look refuses a source that was swapped for a link while it was read.
  if (Error e = platform::readRegularFile(src, data)) return e;
  if (Error e = requirePlainFile(src)) return e;
  platform::testPause("plain-copy");
  return ahead ? out.writeAhead(rel, data, kFileMode) : out.write(rel, data, kFileMode);
}

}  // namespace evidencekit
