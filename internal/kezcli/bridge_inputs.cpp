/*
 * Turns a failed read of a path option into one line the operator can act on. Each refusal
 * function settles on a reason and passes it to refused, which puts the path from inputAsRead
 * before it and the advice after it. Nothing is kept between calls, but the folder refusal looks
 * at the disk again, so its reason can reflect a later state than the error it was given.
 */
#include "internal/kezcli/bridge_inputs.h"

#include "internal/evidencekit/sums.h"
#include "internal/kezcli/judge.h"
#include "internal/kezcli/result.h"
#include "internal/platform/dirs.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/textutil/textutil.h"

namespace kezcli {

// The second text is for a path that leads to nothing readable, the third for a folder that was
// read but whose contents do not hold up.
const BridgeInput kPilotEvidenceInput = {
    "pilot-evidence", "give the pilot's output_dir, relative to --root, or a full path",
    "give the output_dir of a pilot that passed, relative to --root, or a full path, or run the pilot again"};
const BridgeInput kCandidateInput = {
    "candidate", "give the admission candidate's output_dir, relative to --root, or a full path",
    "give the output_dir of an admission candidate that passed, relative to --root, or a full path, or run the "
    "admission candidate again"};
const BridgeInput kPackageInput = {"package",
                                   "give the path of the sidecar executable, relative to --root, or a full path",
                                   "give the path of the sidecar executable, relative to --root, or a full path"};

namespace {

using platform::Error;

// What an error says of the path it names: the text after "<path>: " where the text names the
// path so, else the whole text; on one line.
std::string causeOf(const Error& e, std::string_view path) {
  const std::string& text = e.text();
  const std::string named = std::string(path) + ": ";
  // With path "/r/p", the text "open /r/p: permission denied" yields "permission denied", so the
  // path is not shown twice in one finding.
  const std::size_t at = text.find(named);
  return textutil::lineValue(at == std::string::npos ? std::string_view(text)
                                                     : std::string_view(text).substr(at + named.size()));
}

std::string refused(const Flags& flags, const BridgeInput& input, const std::string& why, const char* give) {
  return inputAsRead(flags, input.option) + " " + why + "; " + give;
}

}  // namespace

std::string inputAsRead(const Flags& flags, std::string_view option) {
  const std::string value = pathOption(flags, option);
  // An absolute value does not depend on --root, so it returns here without a "read under" note.
  if (platform::isAbs(value)) return textutil::lineValue(shownOptionValue(option, platform::clean(value)));
  std::string root = pathOption(flags, "root");
  if (root.empty())
    return textutil::lineValue(shownOptionValue(option, platform::fromSlash(value))) + " (read from the current folder)";
  // The root as given, then the value: the path the flow read, as the operator wrote its parts.
  while (root.size() > 1 && platform::isSeparator(root.back())) root.pop_back();
  const std::string shownRoot = shownOptionValue("root", root);
  std::string read = shownRoot;
  // On Linux, root "/srv/" and value "out/p" read as "/srv/out/p (read under --root /srv)" when
  // both are shown unchanged. A root of "/" keeps its only separator in the loop above, and this
  // test stops a second one being added.
  if (read.empty() || !platform::isSeparator(read.back())) read += platform::separator();
  read += shownOptionValue(option, platform::fromSlash(value));
  return textutil::lineValue(read) + " (read under --root " + textutil::lineValue(shownRoot) + ")";
}

std::string folderInputRefused(const Flags& flags, const BridgeInput& input, std::string_view dir,
                               const Error& error) {
  // The search below is for this exact text, so dir must be spelled as it was for the
  // verification; another spelling would turn a missing manifest into a mismatch.
  const std::string sums = platform::join(dir, evidencekit::kSumsName);
  // An error that does not name the manifest is about the files it lists, so the advice is redo.
  if (error.text().find(sums) == std::string::npos)
    return refused(flags, input, "does not match its SHA256SUMS.txt (" + textutil::lineValue(error.text()) + ")",
                   input.redo);
  // The manifest could not be read: said of the folder where the folder is what is missing.
  platform::Dir folder;
  if (Error opened = folder.open(dir)) {
    // (A name that is no folder, a file say, fails as missing too.)
    platform::FileInfo info;
    // stat returns an error that is false on success. This test must come before notExist, or a
    // file given as the folder would be reported as not existing.
    if (!platform::stat(dir, info) && !info.isDir()) return refused(flags, input, "is not a folder", input.give);
    if (opened.notExist()) return refused(flags, input, "does not exist", input.give);
    return refused(flags, input, "cannot be opened as a folder (" + causeOf(opened, dir) + ")", input.give);
  }
  // The folder has just opened, so what is missing here is the manifest and not the folder.
  if (error.notExist()) return refused(flags, input, "holds no SHA256SUMS.txt", input.give);
  return refused(flags, input, "holds a SHA256SUMS.txt that cannot be read (" + causeOf(error, sums) + ")",
                 input.give);
}

std::string folderInputNotSealed(const Flags& flags, const BridgeInput& input, std::string_view what,
                                 std::string_view cause) {
  // The folder could be read, so a corrected path may not help: the advice is redo, with cause put
  // on one line.
  return refused(flags, input,
                 "does not hold " + std::string(what) + " as it was sealed (" + textutil::lineValue(cause) + ")",
                 input.redo);
}

std::string fileInputRefused(const Flags& flags, const BridgeInput& input, std::string_view path, const Error& error) {
  // Judged from the error alone, with no second look at the disk as folders get.
  if (error.notExist()) return refused(flags, input, "does not exist", input.give);
  return refused(flags, input, "cannot be read as a file (" + causeOf(error, path) + ")", input.give);
}

}  // namespace kezcli
