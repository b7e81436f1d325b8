// JSON evidence files, file and text hashes, and copies.
//
// Every file written here goes through a temporary file in the destination's directory that
// is renamed over the name, so a reader never sees half a file and a link planted at the
// name is replaced rather than followed. Hashes stream the file; copies take regular files
// only, so a FIFO or a device can never block a run.
#include <cstdio>
#include <cstdlib>

#include "internal/evidencekit/evidencekit.h"
#include "internal/textutil/textutil.h"

namespace evidencekit {

namespace {

constexpr std::uint32_t kFileMode = 0644;
constexpr std::uint32_t kDirMode = 0755;

jsonx::EncodeOptions indented(bool escapeHTML, bool finalNewline) {
  jsonx::EncodeOptions opts;
  opts.escapeHTML = escapeHTML;
  opts.indent = "  ";
  opts.finalNewline = finalNewline;
  return opts;
}

Error readJSONInto(std::string_view path, bool dropBOM, const jsonx::RecordReader* into, jsonx::Value* out) {
  std::string text;
  if (Error e = platform::readFile(path, text)) return e;
  std::string_view body = text;
  if (dropBOM) body = jsonx::stripBOM(body);
  if (into) return into->readText(body);
  return jsonx::parse(body, *out);
}

}  // namespace

Error writeIndentedJSON(std::string_view path, const jsonx::Value& record) {
  std::string text;
  if (Error e = jsonx::encode(record, indented(true, true), text)) return e;
  return platform::writeFileAtomic(path, text, kFileMode);
}

Error writePanickingJSON(std::string_view path, const jsonx::Value& record) {
  std::string text;
  if (Error e = jsonx::encode(record, indented(true, true), text)) {
    // The records written here hold only texts; failing to encode one is a programming fault.
    std::fprintf(stderr, "internal fault: encoding %.*s: %s\n", static_cast<int>(path.size()), path.data(),
                 e.text().c_str());
    std::abort();
  }
  return platform::writeFileAtomic(path, text, kFileMode);
}

Error readPlainJSON(std::string_view path, jsonx::Value& out) { return readJSONInto(path, false, nullptr, &out); }

Error readPlainJSON(std::string_view path, const jsonx::RecordReader& into) {
  return readJSONInto(path, false, &into, nullptr);
}

Error readBOMTolerantJSON(std::string_view path, jsonx::Value& out) { return readJSONInto(path, true, nullptr, &out); }

Error readBOMTolerantJSON(std::string_view path, const jsonx::RecordReader& into) {
  return readJSONInto(path, true, &into, nullptr);
}

std::string quietFileHash(std::string_view path) {
  std::string hex;
  if (platform::sha256File(path, hex, true)) return "";
  return hex;
}

Error checkedFileHash(std::string_view path, std::string& hex) {
  Error e = platform::sha256File(path, hex, true);
  if (e) hex.clear();
  return e;
}

std::string blankAwareTextHash(std::string_view text) {
  if (textutil::trimSpace(text).empty()) return "";
  return platform::sha256Hex(text);
}

Error unescapedJSONBytes(const jsonx::Value& record, std::string& out) {
  out.clear();
  return jsonx::encode(record, indented(false, false), out);
}

Error copyWholeFile(std::string_view src, std::string_view dst) {
  std::string data;
  if (Error e = platform::readRegularFile(src, data)) return e;
  if (Error e = platform::mkdirAll(platform::dirName(dst), kDirMode)) return e;
  return platform::writeFileAtomic(dst, data, kFileMode);
}

Error copyFlatDir(std::string_view srcDir, std::string_view dstDir) {
  std::vector<platform::DirEntry> entries;
  if (Error e = platform::listDir(srcDir, entries)) return e;
  if (Error e = platform::mkdirAll(dstDir, kDirMode)) return e;
  for (const auto& en : entries) {
    // Subdirectories are not copied, and neither are links, FIFOs or devices.
    if (en.type != platform::FileType::Regular) continue;
    if (Error e = copyWholeFile(platform::join(srcDir, en.name), platform::join(dstDir, en.name))) return e;
  }
  return {};
}

Error copyStreamedWithMode(std::string_view src, std::string_view dst, std::uint32_t mode) {
  platform::FileReader in;
  if (Error e = in.open(src, true)) return e;
  if (Error e = platform::mkdirAll(platform::dirName(dst), kDirMode)) return e;
  platform::AtomicWriter out;
  if (Error e = out.open(dst, mode)) return e;
  std::vector<char> buf(1 << 16);
  for (;;) {
    std::size_t got = 0;
    if (Error e = in.read(buf.data(), buf.size(), got)) return e;  // the writer removes its temporary file
    if (got == 0) break;
    if (Error e = out.write(std::string_view(buf.data(), got))) return e;
  }
  return out.commit();
}

}  // namespace evidencekit
