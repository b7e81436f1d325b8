// The folders a run sealed, for the answer it gives.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/evidencekit/error.h"
#include "internal/platform/dirs.h"
#include "internal/platform/files.h"

namespace evidencekit {

class OutputDir;

// While a watch is open (each program's runner opens one around a run), every folder an
// OutputDir seals (seal, or a placing whole that places a SHA256SUMS.txt of the folder) is
// kept by its path and its identity; one whose written files the run takes back is let go, and
// one a run asked of itself (stillNamedAs, movedSince) is said by that run. Before the runner
// answers, moved() gives, for the first folder neither let go nor said whose path no longer
// leads to it (it, or a folder above it, was moved or renamed while the run worked),
// stillNamedAs's error, and its path in path; no error while each path still leads to its
// folder. Watches do not nest: an inner one hands what it kept to the outer one as it ends.
class SealWatch {
 public:
  SealWatch();
  ~SealWatch();
  SealWatch(const SealWatch&) = delete;
  SealWatch& operator=(const SealWatch&) = delete;
  Error moved(std::string* path = nullptr) const;
  // Every such folder's path, in the order sealed.
  std::vector<std::string> movedPaths() const;

  struct Sealed {
    std::string path;
    platform::FileInfo id;
    // The folder held open, where the system gives it no identity (sameFolder).
    std::shared_ptr<const platform::Dir> self;
    bool done = false;  // let go or said
  };

 private:
  std::vector<Sealed> sealed_;
  SealWatch* outer_ = nullptr;
};

// The error moved() and stillNamedAs give for a sealed folder held by path.
Error sealedFolderMoved(const std::string& path);

// A folder held as out that its writer sealed by its own means (its manifest written through the
// folder held), kept as a seal of the OutputDir's own is.
void noteSealed(const OutputDir& out);

}  // namespace evidencekit
