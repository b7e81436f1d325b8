// JSON evidence files: their bytes (written through the folder the run holds, OutputDir) and
// their readers.

#include "internal/evidencekit/jsonfiles.h"
#include "internal/evidencekit/held_reads.h"
#include "internal/platform/files.h"

namespace evidencekit {

namespace {

jsonx::EncodeOptions indented(bool escapeHTML, bool finalNewline) {
  jsonx::EncodeOptions opts;
  opts.escapeHTML = escapeHTML;
  opts.indent = "  ";
  opts.finalNewline = finalNewline;
  return opts;
}

Error readJSONInto(std::string_view path, bool dropBOM, const jsonx::RecordReader* into, jsonx::Value* out,
                   const jsonx::ParseOptions& opts = {}) {
  std::string text;
  // Regular files only, and none larger than a JSON document may be: an oversized one is
  // refused from its size, before it is read.
  if (Error e = held::readRegularFile(path, text, jsonx::kMaxDocumentBytes)) return e;
  std::string_view body = text;
  if (dropBOM) body = jsonx::stripBOM(body);
  if (into) return into->readText(body);
  return jsonx::parse(body, *out, opts);
}

}  // namespace

Error indentedJSONBytes(const jsonx::Value& record, std::string& out) {
  return jsonx::encode(record, indented(true, true), out);
}


Error readPlainJSON(std::string_view path, jsonx::Value& out) { return readJSONInto(path, false, nullptr, &out); }

Error readPlainJSON(std::string_view path, const jsonx::RecordReader& into) {
  return readJSONInto(path, false, &into, nullptr);
}

Error readBOMTolerantJSON(std::string_view path, jsonx::Value& out) { return readJSONInto(path, true, nullptr, &out); }

Error readBOMTolerantJSON(std::string_view path, const jsonx::RecordReader& into) {
  return readJSONInto(path, true, &into, nullptr);
}

Error readBOMTolerantGenericJSON(std::string_view path, jsonx::Value& out) {
  jsonx::ParseOptions generic;
  generic.generic = true;
  return readJSONInto(path, true, nullptr, &out, generic);
}

Error unescapedJSONBytes(const jsonx::Value& record, std::string& out) {
  out.clear();
  return jsonx::encode(record, indented(false, false), out);
}

}  // namespace evidencekit
