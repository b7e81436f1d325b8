// The kit's reads of a path named from a root: the evidence a stage judges (its reports, their
// manifests, the folders it lists or walks, the documents it reads), as the kit's readers (the
// pattern matcher, the choosers, the manifest checks, the report and input readers, the file
// digests) and the stages themselves reach it.
//
// A path at or below a folder that its holder lends (LentFolder, output_dir.h) is reached through
// the folder held, one name at a time, never through a link anywhere below it: nothing is read
// or listed through a link there. So a run that lends a folder to stages judges what lies in that
// very folder, whatever is swapped in at its path meanwhile, as they write into it. Any other
// path is reached as the platform's routine of the same name reaches it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/evidencekit/error.h"
#include "internal/platform/dirs.h"
#include "internal/platform/files.h"

namespace evidencekit::held {

// platform::stat and platform::lstat. Below a lent folder, as there, stat follows a link at the
// path's last name to what it names (which is only looked at, never read through); the lent
// folder itself is a directory.
Error stat(std::string_view path, platform::FileInfo& out);
Error lstat(std::string_view path, platform::FileInfo& out);
// platform::listDir.
Error listDir(std::string_view dir, std::vector<platform::DirEntry>& out);
// platform::readRegularFile, without limit for maxBytes < 0.
Error readRegularFile(std::string_view path, std::string& out, std::int64_t maxBytes = -1);
// Dir::open: the directory at path held.
Error openDir(std::string_view path, platform::Dir& out);
// DirTree::open: the tree below the directory at path.
Error openTree(std::string_view path, platform::DirTree& out);
// FileReader::open(path, true): a regular file (or, outside a lent folder, a link to one).
Error openFile(std::string_view path, platform::FileReader& in);
// platform::sha256File(path, hex, true): the digest of that file, streamed.
Error sha256File(std::string_view path, std::string& hex);

}  // namespace evidencekit::held
