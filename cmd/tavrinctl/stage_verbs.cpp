/*
 * Builds the options, answer lines and calls that verb rows over stage-gate stages have in common.
 * A front places them in its table; the verb frame then binds the options, runs the call with the
 * parsed values and lays out the resulting JSON by the lines.
 */
#include "cmd/tavrinctl/stage_verbs.h"

#include <utility>

namespace tavrinctl {

namespace {

// The qualification is needed: inside this namespace the plain name finds this function and hides
// the one taking arguments.
OptionSpec rootOption() { return tavrinctl::rootOption(".", "evidence root"); }
OptionSpec outputOption() { return textOption("output", "", "output evidence directory"); }
OptionSpec jsonOption() { return switchOption("json", "emit JSON"); }

}  // namespace

std::vector<OptionSpec> stageBuildOptions() { return {rootOption(), jsonOption()}; }
std::vector<OptionSpec> stageFreezeOptions() { return {rootOption(), outputOption(), jsonOption()}; }

std::vector<LineSpec> stagePlanLines(std::initializer_list<const char*> keys, const char* commandLine) {
  std::vector<LineSpec> lines{{"status"}};
  for (const char* key : keys) lines.push_back({key});
  lines.push_back({commandLine, "commands"});
  return lines;
}

std::vector<LineSpec> stageFreezeLines(bool checklist) {
  std::vector<LineSpec> lines{{"status"}, {"output_dir"}, {"report: {report_path}"}, {"json: {json_path}"}};
  if (checklist) lines.push_back({"checklist: {checklist_path}"});
  lines.push_back({"sha256sums"});
  return lines;
}

Call stageBuilds(StageBuildCall fn) {
  return [fn](const Values& v) { return Outcome{fn(v.text("root"), timeutil::Time{}).toJSON()}; };
}

Call stageFreezes(StageFreezeCall fn) {
  return [fn](const Values& v) {
    stagegate::FreezeResult r;
    platform::Error e = fn(v.text("root"), v.text("output"), timeutil::Time{}, r);
    // The result goes back even beside an error, because the frame may show it with --json.
    return Outcome{r.toJSON(), std::move(e)};
  };
}

}  // namespace tavrinctl
