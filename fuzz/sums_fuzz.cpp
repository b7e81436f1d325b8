// The SHA256SUMS.txt verifiers over a small hostile directory. The input is the manifest.
//
// Beside the checked directory lies a canary file; the checked directory holds links to it
// and to its folder (as the first, a middle and the last component of a name) and links to
// folders of its own. None of these may ever verify: an entry that lists the canary's
// digest, names a path through one of the links, or holds a NUL byte fails every verifier,
// as each of them reads its lines. A file that the single-file check passes has its digest
// in the manifest.
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_target.h"
#include "internal/evidencekit/sums.h"
#include "internal/platform/files.h"
#include "internal/platform/hashing.h"
#include "internal/platform/paths.h"
#include "internal/platform/process.h"
#include "internal/textutil/textutil.h"

namespace {

struct Tree {
  std::string root;     // removed at exit
  std::string checked;  // the evidence directory the verifiers check
  std::string canaryDigest;
  std::string reportDigest;
};

std::string tempRoot() {
  for (const char* name : {"TMPDIR", "TEMP", "TMP"})
    if (platform::hasEnv(name)) return platform::getEnv(name);
  return platform::separator() == '/' ? "/tmp" : ".";
}

void mustWrite(const std::string& path, std::string_view text) {
  if (platform::Error e = platform::mkdirAll(platform::dirName(path))) fuzz::fail(__FILE__, __LINE__, e.text().c_str());
  if (platform::Error e = platform::writeFileAtomic(path, text)) fuzz::fail(__FILE__, __LINE__, e.text().c_str());
}

const Tree& tree() {
  // Never destroyed: the removal at exit still needs the path.
  static const Tree& t = *[] {
    auto* tp = new Tree;
    Tree& t = *tp;
    t.root = platform::join(tempRoot(), "tavrin-sums-fuzz-" + std::to_string(platform::nowUnixNanos()));
    std::string outside = platform::join(t.root, "outside");
    t.checked = platform::join(t.root, "ev");
    const std::string canary = "canary: never hashed by a verifier\n";
    const std::string report = "# report\n";
    mustWrite(platform::join(outside, "canary.txt"), canary);
    mustWrite(platform::join(t.checked, "REPORT.md"), report);
    mustWrite(platform::join({t.checked, "sub", "inner.txt"}), "inner\n");
    mustWrite(platform::join({t.checked, "deep", "dir", "leaf.txt"}), "leaf\n");
    t.canaryDigest = platform::sha256Hex(canary);
    t.reportDigest = platform::sha256Hex(report);
    // Where links cannot be made, the names simply do not exist.
    const std::string up = std::string("..") + platform::separator();
    (void)platform::makeSymlink(up + "outside", platform::join(t.checked, "outdir"));
    (void)platform::makeSymlink(platform::join(outside, "canary.txt"), platform::join(t.checked, "outfile"));
    (void)platform::makeSymlink(up + up + "outside", platform::join({t.checked, "sub", "outdir"}));
    (void)platform::makeSymlink(up + up + "outside" + platform::separator() + "canary.txt",
                                platform::join({t.checked, "sub", "outfile"}));
    (void)platform::makeSymlink("sub", platform::join(t.checked, "lnkdir"));
    (void)platform::makeSymlink(up + "deep" + platform::separator() + "dir",
                                platform::join({t.checked, "sub", "lnkdir"}));
    std::atexit([] { (void)platform::removeAll(tree().root); });
    return tp;
  }();
  return t;
}

// Whether a listed entry must fail: its name holds a NUL byte or, once cleaned, passes
// through one of the links; or its digest is the canary's.
bool hostileEntry(std::string_view digest, std::string_view name, const Tree& t) {
  if (name.find('\0') != std::string_view::npos || digest.find('\0') != std::string_view::npos) return true;
  if (textutil::toLowerASCII(std::string(digest)) == t.canaryDigest) return true;
  const std::string cleaned = textutil::toLowerASCII(platform::clean(name));
  for (const char* link : {"outdir", "outfile", "lnkdir"})
    if (cleaned.find(link) != std::string::npos) return true;
  return false;
}

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    out.push_back(textutil::trimSpace(text.substr(start, end - start)));
    start = end + 1;
  }
  return out;
}

// A hostile entry as the findings and status checks read lines: digest and name are the
// first two fields, a leading "*" of the name dropped.
bool hostileByFields(std::string_view manifest, const Tree& t) {
  for (std::string_view l : lines(manifest)) {
    std::vector<std::string> f = textutil::fields(l);
    if (f.size() < 2) continue;
    std::string_view name = f[1];
    if (!name.empty() && name[0] == '*') name.remove_prefix(1);
    if (hostileEntry(f[0], name, t)) return true;
  }
  return false;
}

// A hostile entry as the boolean check reads lines: split at the first two spaces.
bool hostileByGap(std::string_view manifest, const Tree& t) {
  for (std::string_view l : lines(manifest)) {
    std::size_t gap = l.find("  ");
    if (gap == std::string_view::npos) continue;
    if (hostileEntry(textutil::trimSpace(l.substr(0, gap)), textutil::trimSpace(l.substr(gap + 2)), t)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Tree& t = tree();
  const std::string manifest(fuzz::bytes(data, size));
  if (platform::Error e = platform::writeFileAtomic(platform::join(t.checked, evidencekit::kSumsName), manifest))
    fuzz::fail(__FILE__, __LINE__, e.text().c_str());

  const bool boolean = evidencekit::sumsBooleanCheck(t.checked);
  std::vector<std::string> findings, missing;
  const bool findingsOk = evidencekit::sumsFindingsCheck(t.checked, findings);
  const bool missingOk = evidencekit::missingAwareSumsCheck(t.checked, missing);
  const evidencekit::SumsStatus status = evidencekit::sumsStatusCheck(t.checked);

  FUZZ_CHECK(findingsOk == findings.empty());
  FUZZ_CHECK(missingOk == missing.empty());
  FUZZ_CHECK(findingsOk == missingOk);
  FUZZ_CHECK(status.status == "PASS" || status.status == "FAIL");
  if (hostileByGap(manifest, t)) FUZZ_CHECK(!boolean);
  if (hostileByFields(manifest, t)) {
    FUZZ_CHECK(!findingsOk);
    FUZZ_CHECK(status.status == "FAIL");
  }

  const std::string lower = textutil::toLowerASCII(manifest);
  using evidencekit::SingleFileSums;
  if (evidencekit::singleFileSumsCheck(platform::join(t.checked, "REPORT.md")) == SingleFileSums::Verified)
    FUZZ_CHECK(lower.find(t.reportDigest) != std::string::npos);
  (void)evidencekit::singleFileSumsCheck(platform::join({t.checked, "sub", "inner.txt"}));
  (void)evidencekit::singleFileSumsCheck(platform::join({t.checked, "lnkdir", "inner.txt"}));
  return 0;
}
