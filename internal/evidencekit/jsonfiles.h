// JSON evidence files: the indented writers, the plain and BOM-tolerant readers and the
// unescaped encoding.
#pragma once

#include <string>
#include <string_view>

#include "internal/evidencekit/error.h"
#include "internal/jsonx/reader.h"
#include "internal/jsonx/value.h"

namespace evidencekit {

// indented JSON: two-space indent, "<", ">" and "&" escaped, one final newline (the bytes
// OutputDir::writeJSON writes, mode 0644, into the folder the run holds).
Error indentedJSONBytes(const jsonx::Value& record, std::string& out);
// plain JSON read: the file's bytes unchanged (a byte-order mark is an error).
Error readPlainJSON(std::string_view path, jsonx::Value& out);
Error readPlainJSON(std::string_view path, const jsonx::RecordReader& into);
// BOM-tolerant JSON read: one leading UTF-8 byte-order mark is dropped first.
Error readBOMTolerantJSON(std::string_view path, jsonx::Value& out);
Error readBOMTolerantJSON(std::string_view path, const jsonx::RecordReader& into);
// BOM-tolerant generic read: as above, the document read generically (objects as sorted-key
// maps with a later duplicate key winning, every number a double).
Error readBOMTolerantGenericJSON(std::string_view path, jsonx::Value& out);
// unescaped JSON bytes: two-space indent, no HTML escaping, no final newline.
Error unescapedJSONBytes(const jsonx::Value& record, std::string& out);

}  // namespace evidencekit
