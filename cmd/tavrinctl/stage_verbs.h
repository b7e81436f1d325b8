// The pieces every front over stage-gate stages builds its rows from: the --root, --output
// and --json options, the plan and freeze answers' lines, and the calls that run a stage
// with the values exactly as typed and the zero time.
#pragma once

#include <initializer_list>
#include <string_view>
#include <vector>

#include "cmd/tavrinctl/verb_table.h"
#include "internal/platform/error.h"
#include "internal/stagegate/stagegate.h"
#include "internal/timeutil/timeutil.h"

namespace tavrinctl {

// A Build verb's options (--root, --json) and a freeze verb's (--root, --output, --json).
std::vector<OptionSpec> stageBuildOptions();
std::vector<OptionSpec> stageFreezeOptions();

// A Build verb's lines: its status, its keys, then the command line once per listed step.
std::vector<LineSpec> stagePlanLines(std::initializer_list<const char*> keys, const char* commandLine);

// A freeze verb's lines: its status and the paths it wrote (the connection log left out),
// the checklist's among them when it writes one.
std::vector<LineSpec> stageFreezeLines(bool checklist);

using StageBuildCall = stagegate::Record (*)(std::string_view, const timeutil::Time&);
using StageFreezeCall = platform::Error (*)(std::string_view, std::string_view, const timeutil::Time&,
                                            stagegate::FreezeResult&);

// Calls the stage with --root (and --output) as typed and the zero time; the result as JSON.
Call stageBuilds(StageBuildCall fn);
Call stageFreezes(StageFreezeCall fn);

}  // namespace tavrinctl
