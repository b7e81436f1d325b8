// A run killed while writing leaves its temporary file (or directory) behind; nothing that
// lists a directory as evidence (the manifest writers, the flat copy, the zip bundle) ever
// takes one in, nor anything inside one, while names that merely look alike stay evidence.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "internal/evidencekit/copies.h"
#include "internal/evidencekit/flatzip.h"
#include "internal/testsupport/evidence_tree.h"
#include "internal/evidencekit/sums.h"
#include "internal/testsupport/testsupport.h"
#include "internal/evidencekit/sums_pathorder.h"
#include "internal/textutil/textutil.h"
#include "internal/platform/paths.h"
#include "internal/platform/files.h"

namespace evidencekit {
namespace {

using testsupport::TempDir;
using Strings = std::vector<std::string>;

// Leaves behind, in dir, a file under the name that the atomic writer gives its temporary
// file for final (as a run killed between the write and the rename would).
std::string leaveTemporary(const TempDir& d, const std::string& dir, const std::string& final) {
  std::string name;
  {
    platform::AtomicWriter w;
    EXPECT_FALSE(w.open(d.at(dir + "/" + final)));
    for (const auto& n : testsupport::names(d.at(dir)))
      if (n != final && textutil::hasPrefix(n, "." + final)) name = n;
    w.abandon();
  }
  EXPECT_FALSE(name.empty());
  d.write(dir + "/" + name, "half a file");
  return name;
}

// The names a manifest lists, sorted.
Strings listedNames(const std::string& manifestPath) {
  Strings out;
  for (const std::string& l : textutil::split(testsupport::readAll(manifestPath), "\n"))
    if (l.size() > 66) out.push_back(l.substr(66));
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Leftovers, TemporaryFilesAreNeverEvidence) {
  TempDir d;
  d.write("ev/REPORT.md", "status: PASS\n");
  d.write("ev/.notes.tmp-old", "kept: not the writers' form\n");
  d.write("ev/sub/x.txt", "x\n");
  // A killed run's temporary directory: nothing in it is evidence, however it is named.
  d.write("ev/.stage.tmp-4242-0-77/REPORT.md", "staged\n");
  d.write("ev/.stage.tmp-4242-0-77/inner/y.txt", "y\n");
  d.mkdir("out");
  const std::string top = leaveTemporary(d, "ev", "REPORT.md");
  const std::string inner = leaveTemporary(d, "ev/sub", "x.txt");
  const std::string manifest = platform::join(d.at("ev"), kSumsName);

  struct Lister {
    const char* name;
    std::function<Error()> run;
    std::function<Strings()> names;  // what the output holds
    Strings want;
  };
  const Strings topLevel = {".notes.tmp-old", "REPORT.md"};
  const Strings recursive = {".notes.tmp-old", "REPORT.md", "sub/x.txt"};
  const std::vector<Lister> listers = {
      {"top-level sums", [&] { std::string p; return writeTopLevelSums(testsupport::heldDir(d.at("ev")), p); },
       [&] { return listedNames(manifest); }, topLevel},
      {"strict top-level sums", [&] { return writeStrictTopLevelSums(testsupport::heldDir(d.at("ev"))); },
       [&] { return listedNames(manifest); }, topLevel},
      {"dot-slash sums", [&] { return writeDotSlashSums(testsupport::heldDir(d.at("ev"))); },
       [&] { return listedNames(manifest); },
       {"./.notes.tmp-old", "./REPORT.md"}},
      {"recursive sums", [&] { return writeRecursiveSums(testsupport::heldDir(d.at("ev"))); },
       [&] { return listedNames(manifest); },
       recursive},
      {"walk-order sums", [&] { return writeWalkOrderSums(testsupport::heldDir(d.at("ev"))); },
       [&] { return listedNames(manifest); },
       recursive},
      {"path-order sums", [&] { return writePathOrderSums(testsupport::heldDir(d.at("ev"))); },
       [&] { return listedNames(manifest); },
       recursive},
      {"flat directory copy",
       [&] {
         OutputDir out(OutputDir::Manifest::None);
         if (Error e = out.make(d.path(), "run", OutputDir::Role::Folder)) return e;
         return copyFlatDir(d.at("ev"), out, "copy");
       },
       [&] { return testsupport::names(d.at("copy")); }, topLevel},
      {"flat zip",
       [&] { return flatZip(testsupport::heldDir(d.at("ev")), "bundle.zip"); },
       [&] {
         // Entry names are stored as they are, in the local headers and the central directory.
         const std::string zip = testsupport::readAll(d.at("ev/bundle.zip"));
         Strings found;
         for (const std::string& n : {std::string("REPORT.md"), std::string(".notes.tmp-old"), top})
           if (zip.find(n) != std::string::npos) found.push_back(n);
         std::sort(found.begin(), found.end());
         return found;
       },
       topLevel},
  };
  for (const auto& l : listers) {
    SCOPED_TRACE(l.name);
    (void)platform::removeFile(manifest);
    Error e = l.run();
    ASSERT_FALSE(e) << e.text();
    EXPECT_EQ(l.names(), l.want);
  }
  // The leftovers themselves are left alone: removing them is not a lister's business.
  EXPECT_TRUE(platform::exists(d.at("ev/" + top)));
  EXPECT_TRUE(platform::exists(d.at("ev/sub/" + inner)));
}

}  // namespace
}  // namespace evidencekit
