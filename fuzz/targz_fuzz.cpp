// The tar.gz reader and the runtime package extraction over arbitrary bytes, with a
// containment oracle.
//
// The input is the archive: used as it is when it starts with the gzip magic, otherwise taken
// for a tar stream and wrapped in one gzip member here, so that the fuzzer reaches the tar
// layer without having to find checksums. Its first bytes are also tried as an entry name.
//
// The stage lies two levels down in a small tree that also holds a canary file. After every
// input: nothing outside the stage has changed; the stage holds only regular files and
// directories, no more files than the entry limit and no more bytes than the size limit lets
// in (plus the rewritten environment file); every name the extraction accepts is relative and
// clean (no "..", no control byte, no component in the temporary form) and listed as itself in
// the output's manifest (no white space at its end, not the manifest's name); and a successful
// extraction lists exactly the files it left in the stage. The reader never gives an entry
// more data than its header announced.
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "internal/evidencekit/sums.h"
#include "internal/evidencekit/targz_reader.h"
#include "internal/platform/compress.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/platform/process.h"
#include "internal/runtimepackage/rebase.h"
#include "internal/textutil/textutil.h"

namespace {

struct Tree {
  std::string root;   // removed at exit
  std::string input;  // the archive of the current input
  std::string stage;  // root/a/b/stage
};

std::string tempRoot() {
  for (const char* name : {"TMPDIR", "TEMP", "TMP"})
    if (platform::hasEnv(name)) return platform::getEnv(name);
  return platform::separator() == '/' ? "/tmp" : ".";
}

void must(const platform::Error& e, int line) {
  if (e) fuzz::fail(__FILE__, line, e.text().c_str());
}

const Tree& tree() {
  // Never destroyed: the removal at exit still needs the path.
  static const Tree& t = *[] {
    auto* tp = new Tree;
    tp->root = platform::join(tempRoot(), "tavrin-targz-fuzz-" + std::to_string(platform::nowUnixNanos()));
    tp->input = platform::join({tp->root, "in", "pkg.tar.gz"});
    tp->stage = platform::join({tp->root, "a", "b", "stage"});
    must(platform::mkdirAll(platform::dirName(tp->input)), __LINE__);
    must(platform::mkdirAll(tp->stage), __LINE__);
    must(platform::mkdirAll(platform::join(tp->root, "outside")), __LINE__);
    must(platform::writeFileAtomic(platform::join({tp->root, "outside", "canary.txt"}), "canary\n"), __LINE__);
    must(platform::writeFileAtomic(platform::join({tp->root, "a", "beside.txt"}), "beside\n"), __LINE__);
    std::atexit([] { (void)platform::removeAll(tree().root); });
    return tp;
  }();
  return t;
}

// Every entry below dir, but the stage and the input: relative name to its type and bytes.
std::map<std::string, std::string> outsideTheStage(const Tree& t) {
  std::map<std::string, std::string> out;
  must(platform::walk(t.root,
                      [&](const std::string& path, const platform::DirEntry& en) -> platform::Error {
                        if (path == t.input || path == t.stage || textutil::hasPrefix(path, t.stage + platform::separator()))
                          return {};
                        std::string data = "<" + std::to_string(static_cast<int>(en.type)) + ">";
                        if (en.type == platform::FileType::Regular) must(platform::readFile(path, data), __LINE__);
                        out[path] = data;
                        return {};
                      }),
       __LINE__);
  return out;
}

std::string gzipped(std::string_view data) {
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  platform::RawDeflater d;
  must(d.reset(), __LINE__);
  must(d.compress(data, true,
                  [&](std::string_view c) -> platform::Error {
                    out.append(c);
                    return {};
                  }),
       __LINE__);
  const std::uint32_t crc = platform::crc32Update(0, data);
  const auto len = static_cast<std::uint32_t>(data.size());
  for (int i = 0; i < 4; i++) out.push_back(static_cast<char>((crc >> (8 * i)) & 0xff));
  for (int i = 0; i < 4; i++) out.push_back(static_cast<char>((len >> (8 * i)) & 0xff));
  return out;
}

// What every accepted name must be, on every system.
void checkCleanName(const std::string& name) {
  FUZZ_CHECK(!name.empty());
  FUZZ_CHECK(name[0] != '/');
  FUZZ_CHECK(name.find('\\') == std::string::npos);
  for (unsigned char c : name) FUZZ_CHECK(c >= 0x20 && c != 0x7f);
  for (const std::string& part : textutil::split(name, "/")) {
    FUZZ_CHECK(!part.empty() && part != "." && part != "..");
    FUZZ_CHECK(!platform::isTempName(part));
  }
  // Listed below runtime/ in the output's manifest as itself, never left out as the manifest.
  FUZZ_CHECK(evidencekit::listableInSums("runtime/" + name));
  FUZZ_CHECK(textutil::fileNameKey(name.substr(name.rfind('/') + 1)) != textutil::fileNameKey(evidencekit::kSumsName));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Tree& t = tree();
  static const std::map<std::string, std::string> around = outsideTheStage(t);
  const std::string_view in = fuzz::bytes(data, size);

  // The first bytes as an entry name.
  std::string cleaned;
  if (!runtimepackage::cleanTarName(in.substr(0, 256), cleaned)) checkCleanName(cleaned);

  const std::string archive =
      in.size() >= 2 && in[0] == '\x1f' && in[1] == '\x8b' ? std::string(in) : gzipped(in);
  must(platform::writeFileAtomic(t.input, archive), __LINE__);

  // The reader alone: no entry yields more data than its header announced.
  {
    evidencekit::TarGzReader r;
    if (!r.open(t.input)) {
      for (int n = 0; n < 256; n++) {
        evidencekit::TarHeader h;
        bool more = false;
        if (r.next(h, more) || !more) break;
        FUZZ_CHECK(h.size >= 0);
        std::int64_t got = 0;
        char buf[4096];
        for (;;) {
          std::size_t g = 0;
          if (r.read(buf, sizeof buf, g) || g == 0) break;
          got += static_cast<std::int64_t>(g);
          FUZZ_CHECK(got <= h.size);
        }
      }
    }
  }

  // The extraction, under small limits.
  runtimepackage::ExtractLimits limits;
  limits.entryBytes = 1 << 20;
  limits.packageBytes = 4 << 20;
  limits.entries = 64;
  limits.nodeEnvBytes = 4096;
  std::vector<runtimepackage::PackageFile> files;
  std::string digest;
  platform::Error e;
  {
    // Let go before the stage is looked at and removed: Windows keeps a held folder's name.
    platform::Dir stage;
    e = stage.open(t.stage);
    if (!e) e = runtimepackage::extractRuntimePackage(t.input, stage, "node-f", "sha", files, digest, limits);
  }

  FUZZ_CHECK(outsideTheStage(t) == around);
  std::set<std::string> onDisk;
  std::int64_t bytes = 0;
  must(platform::walk(t.stage,
                      [&](const std::string& path, const platform::DirEntry& en) -> platform::Error {
                        FUZZ_CHECK(en.type == platform::FileType::Regular || en.isDir());
                        if (en.type != platform::FileType::Regular) return {};
                        platform::FileInfo fi;
                        must(platform::lstat(path, fi), __LINE__);
                        bytes += fi.size;
                        std::string rel;
                        must(platform::relPath(t.stage, path, rel), __LINE__);
                        onDisk.insert(platform::toSlash(rel));
                        return {};
                      }),
       __LINE__);
  FUZZ_CHECK(static_cast<std::int64_t>(onDisk.size()) <= limits.entries + 1);
  FUZZ_CHECK(bytes <= limits.packageBytes + limits.nodeEnvBytes + 256);
  for (const auto& f : files) checkCleanName(f.path);
  if (!e) {
    std::set<std::string> listed;
    for (const auto& f : files) listed.insert(f.path);
    FUZZ_CHECK(listed == onDisk);
    FUZZ_CHECK(digest.size() == 64);
  }

  must(platform::removeAll(t.stage), __LINE__);
  must(platform::mkdirAll(t.stage), __LINE__);
  return 0;
}
