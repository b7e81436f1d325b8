// The one failure shape of the evidence kit's file routines: the platform's I/O error.
#pragma once

#include "internal/platform/error.h"

namespace evidencekit {

using Error = platform::Error;

}  // namespace evidencekit
