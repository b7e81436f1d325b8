#include "internal/evidencekit/evidencekit.h"
