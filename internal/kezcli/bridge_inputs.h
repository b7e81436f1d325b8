// What the admission candidate and install read at the paths they are given (the pilot's
// evidence, the candidate, the package), named in their refusals: the path as it was read
// under --root, why it was refused and what to give. A path given from the current folder is
// read under --root: the refusal says so, where a bare code would not.
#pragma once

#include <string>
#include <string_view>

#include "internal/kezcli/args.h"
#include "internal/platform/error.h"

namespace kezcli {

// An input of a bridge flow: the option that names it and what to give it.
struct BridgeInput {
  const char* option;  // "pilot-evidence"
  const char* give;    // "give the pilot's output_dir, relative to --root, or a full path"
  const char* redo;    // what to give when the folder or file read is not what it must be
};
extern const BridgeInput kPilotEvidenceInput;
extern const BridgeInput kCandidateInput;
extern const BridgeInput kPackageInput;

// The path an input option names as it was read, for a finding: an absolute value cleaned, a
// relative one after the root as given and the separator, with "(read under --root <root>)",
// or, without --root, "(read from the current folder)". Every word of the operator's a finding
// of an input shows is taken here, each as shownOptionValue shows its option's value, on one
// line (textutil::lineValue).
std::string inputAsRead(const Flags& flags, std::string_view option);

// The finding of a folder input whose manifest did not verify (verifySHA256Manifest's error
// for dir, the folder read): "<path as read> <why>; <what to give>", why one of "does not
// exist", "is not a folder", "holds no SHA256SUMS.txt", "cannot be opened as a folder
// (<cause>)", "holds a SHA256SUMS.txt that cannot be read (<cause>)" or, for a folder whose
// files are not those its manifest lists, "does not match its SHA256SUMS.txt (<error>)".
std::string folderInputRefused(const Flags& flags, const BridgeInput& input, std::string_view dir,
                               const platform::Error& error);

// The finding of a folder input that verified but does not hold what the flow takes (a record
// its manifest does not list, one that is no JSON object, a file other than the one written):
// "<path as read> does not hold <what> as it was sealed (<cause>); <redo>".
std::string folderInputNotSealed(const Flags& flags, const BridgeInput& input, std::string_view what,
                                 std::string_view cause);

// The finding of a file input that could not be read (path, the file read): "<path as read>
// does not exist; <give>" or "<path as read> cannot be read as a file (<cause>); <give>".
std::string fileInputRefused(const Flags& flags, const BridgeInput& input, std::string_view path,
                             const platform::Error& error);

}  // namespace kezcli
