// The evidence rule engine.
#include "internal/evidencerules/rules.h"

#include <algorithm>
#include <utility>

#include "internal/evidencekit/glob.h"
#include "internal/evidencekit/stage.h"
#include "internal/evidencekit/sums.h"
#include "internal/evidencerules/soak_run.h"
#include "internal/platform/dirs.h"
#include "internal/platform/files.h"
#include "internal/platform/paths.h"
#include "internal/textutil/textutil.h"

namespace evidencerules {

std::string auditRoot(std::string_view root) {
  std::string_view t = textutil::trimSpace(root);
  return t.empty() ? std::string(".") : std::string(t);
}

namespace {

// The root's full form, and the path the system reads it by: Windows reads a path by its text,
// its full form included (a path rooted without a drive is on the current one); elsewhere the
// path is read as given, a step back after a link as the system takes it.
struct RootPaths {
  std::string full;
  std::string asRead;
};

RootPaths rootPaths(std::string_view root) {
  RootPaths p;
  if (platform::absPath(auditRoot(root), p.full)) p.full = auditRoot(root);
  p.asRead = platform::separator() == '\\' ? p.full : auditRoot(root);
  return p;
}

}  // namespace

namespace {

// The one judgement of a root, before anything is read under it. A root that is not there is
// "does not exist" where absent is false, and passes where it is true (the verb answers that
// itself).
platform::Error judgeRoot(std::string_view root, bool absentPasses) {
  if (root.find("://") != std::string_view::npos)
    return platform::Error::make("root is a URL, not a folder: give the folder of a working copy");
  const RootPaths p = rootPaths(root);
  const std::string shown = textutil::lineValue(p.full);
  auto missing = [&shown, absentPasses] {
    if (absentPasses) return platform::Error();
    return platform::Error::make("root " + shown + " does not exist", platform::Error::Kind::NotExist);
  };
  // What the system says of a root it cannot look into, its own words after the path it names.
  auto unreadable = [&shown](const platform::Error& e, const std::string& op, const std::string& path) {
    const std::string head = op + " " + path + ": ";
    const std::string why = e.text().rfind(head, 0) == 0 ? e.text().substr(head.size()) : e.text();
    return platform::Error::make("root " + shown + " cannot be read (" + textutil::lineValue(why) +
                                     "): give a folder this account can open and look into",
                                 platform::Error::Kind::Permission);
  };
  // A name Windows reads as another place, or cannot hold at all, names no folder there, as
  // the same name names none where nothing has it (elsewhere no path is refused here). The
  // system's own refusal of such a name is no answer of the root: taken for one, it left every
  // read below it empty, and the root was answered as an empty one.
  if (platform::refuseOtherNames("stat", p.asRead)) return missing();
  platform::FileInfo fi;
  if (platform::Error e = platform::stat(p.asRead, fi)) {
    if (e.notExist()) return missing();
    return unreadable(e, "stat", p.asRead);  // (a link loop, a name too long, no search on the way)
  }
  if (!fi.isDir()) return absentPasses ? platform::Error() : platform::Error::make("root " + shown + " is not a folder");
  // A folder that is there but cannot be opened, listed or looked into (no read or search
  // permission) would answer every read below it as missing, the root as an empty one.
  platform::Dir held;
  if (platform::Error e = held.open(p.asRead)) return unreadable(e, "open", p.asRead);
  std::vector<platform::DirEntry> entries;
  if (platform::Error e = held.list(entries)) return unreadable(e, "list", p.asRead);
  platform::FileInfo logs;
  if (platform::Error e = held.stat("deploy-logs", logs); e && !e.notExist())
    return unreadable(e, "stat", platform::join(p.asRead, "deploy-logs"));
  return {};
}

}  // namespace

platform::Error judgeRootNotURL(std::string_view root) { return judgeRoot(root, true); }

platform::Error judgeRootFolder(std::string_view root) { return judgeRoot(root, false); }

std::string bareRootWarning(std::string_view root) {
  const RootPaths p = rootPaths(root);
  platform::FileInfo logs;
  if (!platform::stat(platform::join(p.asRead, "deploy-logs"), logs) && logs.isDir()) return "";
  return "root " + textutil::lineValue(p.full) +
         " holds no deploy-logs folder: no evidence was found there; run from the evidence root, or name it as the root";
}

// ---- matches ----

namespace {

struct Examined {
  std::string path;
  std::int64_t mtime;
};

struct Unexamined {
  std::string path;
  std::size_t before;  // the index of the examined match it stands before
};

// Orders the matches once each has been examined. The order is built from strict keys
// only: (time, path) for the examined matches and (place, path) for the others, so no
// pairwise rule that mixes the two kinds (which would not be a strict weak order) is sorted
// on.
std::vector<std::string> orderNewestFirst(std::vector<std::string> matches) {
  std::vector<Examined> examined;
  std::vector<std::string> others;
  for (std::string& m : matches) {
    platform::FileInfo info;
    if (platform::stat(m, info)) others.push_back(std::move(m));
    else examined.push_back({std::move(m), info.mtimeNanos});
  }
  std::sort(examined.begin(), examined.end(), [](const Examined& a, const Examined& b) {
    if (a.mtime != b.mtime) return a.mtime > b.mtime;
    return a.path > b.path;
  });
  // The smallest path among the first i+1 examined matches: an unexamined match stands
  // before the first examined one whose path is smaller, which is where this running
  // minimum first drops below its own path.
  std::vector<const std::string*> smallest;
  smallest.reserve(examined.size());
  for (const Examined& e : examined)
    smallest.push_back(smallest.empty() || e.path < *smallest.back() ? &e.path : smallest.back());
  std::vector<Unexamined> placed;
  placed.reserve(others.size());
  for (std::string& o : others) {
    auto at = std::partition_point(smallest.begin(), smallest.end(),
                                   [&o](const std::string* s) { return !(*s < o); });
    placed.push_back({std::move(o), static_cast<std::size_t>(at - smallest.begin())});
  }
  std::sort(placed.begin(), placed.end(), [](const Unexamined& a, const Unexamined& b) {
    if (a.before != b.before) return a.before < b.before;
    return a.path > b.path;
  });
  std::vector<std::string> out;
  out.reserve(examined.size() + placed.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i <= examined.size(); ++i) {
    while (next < placed.size() && placed[next].before == i) out.push_back(std::move(placed[next++].path));
    if (i < examined.size()) out.push_back(std::move(examined[i].path));
  }
  return out;
}

}  // namespace

Matches newestFirst(std::string_view root, std::string_view glob) {
  Matches out;
  std::vector<std::string> matches;
  if (evidencekit::glob(root, platform::fromSlash(glob), matches)) {
    out.malformed = true;
    return out;
  }
  out.paths = orderNewestFirst(std::move(matches));
  return out;
}

std::string evidencePath(std::string_view root, std::string_view match) {
  std::string rel;
  if (platform::relPath(root, match, rel)) return platform::toSlash(match);
  return platform::toSlash(rel);
}

// ---- evaluating one rule ----

namespace {

enum class NeedleCase { Exact, IgnoreCase };

// Reads a report: regular files only, bounded in size.
bool readReport(const std::string& path, std::string& text) { return !evidencekit::readInput(path, text); }

// The first needle the text does not hold, or nullptr when it holds every one.
const std::string* firstLacking(const std::string& text, const std::vector<std::string>& needles,
                                NeedleCase needleCase) {
  if (needleCase == NeedleCase::Exact) {
    for (const auto& n : needles)
      if (text.find(n) == std::string::npos) return &n;
    return nullptr;
  }
  const std::string lower = textutil::toLowerASCII(text);
  for (const auto& n : needles)
    if (lower.find(textutil::toLowerASCII(n)) == std::string::npos) return &n;
  return nullptr;
}

bool holdsEvery(const std::string& text, const std::vector<std::string>& needles, NeedleCase needleCase) {
  return firstLacking(text, needles, needleCase) == nullptr;
}

// The wide encoding a report's bytes are saved in, "UTF-32" or "UTF-16", or "" for neither:
// told by a byte-order mark (UTF-32's first, as its little-endian mark begins with UTF-16's),
// or, without one, by the zero bytes of its first characters (what a console that writes a wide
// encoding by default leaves; UTF-8 text holds none): in UTF-32 two of each four bytes, those of
// the same places; in UTF-16 only bytes of one parity, at least one in four of them.
std::string wideEncoding(std::string_view text) {
  const auto at = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  if (text.size() >= 4 && ((at(0) == 0xFF && at(1) == 0xFE && at(2) == 0 && at(3) == 0) ||
                           (at(0) == 0 && at(1) == 0 && at(2) == 0xFE && at(3) == 0xFF)))
    return "UTF-32";
  if (text.size() >= 2 && ((at(0) == 0xFF && at(1) == 0xFE) || (at(0) == 0xFE && at(1) == 0xFF))) return "UTF-16";
  // The first characters: enough to tell, never the whole report.
  const std::size_t n = std::min<std::size_t>(text.size(), 256);
  if (n >= 4) {
    const std::size_t quads = n / 4;
    bool little = true, big = true;
    for (std::size_t q = 0; q < quads; q++) {
      const std::size_t i = q * 4;
      little = little && at(i + 2) == 0 && at(i + 3) == 0 && at(i) != 0;
      big = big && at(i) == 0 && at(i + 1) == 0 && at(i + 3) != 0;
    }
    if (little || big) return "UTF-32";
  }
  std::size_t zeros[2] = {0, 0}, places[2] = {0, 0};
  for (std::size_t i = 0; i < n; i++) {
    places[i % 2]++;
    if (at(i) == 0) zeros[i % 2]++;
  }
  for (int parity : {0, 1})
    if (zeros[parity] > 0 && zeros[1 - parity] == 0 && zeros[parity] * 4 >= places[parity]) return "UTF-16";
  return "";
}

// What to mend in a report that lacks needle: its encoding, when it is a wide one; the text it
// holds in other letters, when it holds the needle so (a reader that reads it exactly does not
// take it, and one that ignores case would not have asked); or the text.
std::string lackingFinding(std::string_view path, std::string_view text, const std::string& needle) {
  if (const std::string wide = wideEncoding(text); !wide.empty())
    return textutil::lineValue(path) + " is saved as " + wide + ": save it as UTF-8";
  if (std::string finding = otherLettersFinding(textutil::lineValue(path), text, needle); !finding.empty())
    return finding;
  return textutil::lineValue(path) + " lacks " + textutil::quote(needle);
}

Requirement newest(std::string_view root, const Rule& rule, NeedleCase needleCase, const timeutil::Time& now) {
  Requirement r{rule.name, kMissing, "", ""};
  const Matches m = newestFirst(root, rule.glob);
  if (m.paths.empty()) return r;
  const std::string& report = m.paths.front();
  std::string text;
  if (!readReport(report, text)) {
    r.status = kUnreadable;
    return r;
  }
  // The final soak report is read alike by every reader: exactly.
  if (rule.belongs == Belongs::NewestSoakStart) needleCase = NeedleCase::Exact;
  if (const std::string* lacking = firstLacking(text, rule.needles, needleCase)) {
    r.status = kIncomplete;
    r.reportFinding = lackingFinding(evidencePath(root, report), text, *lacking);
    r.lacking = *lacking;
    return r;
  }
  r.status = kPass;
  r.evidence = evidencePath(root, report);
  r.sha256Status = kPass;
  std::size_t malformedLine = 0;
  const evidencekit::SingleFileSums sums = evidencekit::singleFileSumsCheck(report, &malformedLine);
  if (sums != evidencekit::SingleFileSums::Verified) {
    r.status = kSHA256Failed;
    r.sha256Status = evidencekit::singleFileSumsWord(sums, malformedLine);
    return r;
  }
  if (rule.belongs == Belongs::NewestSoakStart) {
    SoakFinalJudgement soak = judgeSoakFinal(root, now, r.evidence, text);
    if (!soak.counts()) {
      r.status = std::move(soak.word);
      r.note = std::move(soak.finding);
    }
  }
  if (rule.belongs == Belongs::SoakRunPreflight) {
    if (std::string other = preflightOtherRunFinding(root, judgeSoakStart(root)); !other.empty()) {
      r.status = kOtherSoak;
      r.note = std::move(other);
    }
  }
  return r;
}

// The first match, newest first, that can be read and holds every needle; "" for none.
// found tells whether the glob matched anything at all.
std::string firstPassing(std::string_view root, std::string_view glob, const std::vector<std::string>& needles,
                         bool& found) {
  const Matches m = newestFirst(root, glob);
  found = !m.paths.empty();
  for (const std::string& p : m.paths) {
    std::string text;
    if (readReport(p, text) && holdsEvery(text, needles, NeedleCase::Exact)) return p;
  }
  return "";
}

}  // namespace

std::string heldInOtherLetters(std::string_view text, std::string_view needle) {
  if (needle.empty() || text.find(needle) != std::string_view::npos) return "";
  const std::size_t at = textutil::toLowerASCII(text).find(textutil::toLowerASCII(needle));
  return at == std::string::npos ? std::string() : std::string(text.substr(at, needle.size()));
}

std::string otherLettersFinding(std::string_view subject, std::string_view text, std::string_view needle) {
  const std::string written = heldInOtherLetters(text, needle);
  if (written.empty()) return "";
  return std::string(subject) + " has " + textutil::quote(written) + " in other letters than " +
         textutil::quote(needle) + ": write it as shown, letter case too";
}

jsonx::Value requirementJSON(const Requirement& r, RequirementForm form) {
  jsonx::Value v = jsonx::Value::object();
  v.add("name", r.name);
  if (form == RequirementForm::WithPath && !r.evidence.empty()) v.add("path", r.evidence);
  v.add("status", r.status);
  if (form != RequirementForm::WithPath && !r.evidence.empty()) v.add("evidence", r.evidence);
  if (form != RequirementForm::Unchecked && !r.sha256Status.empty()) v.add("sha256_status", r.sha256Status);
  return v;
}

Requirement evaluateNewest(std::string_view root, const Rule& rule, const timeutil::Time& now) {
  return newest(root, rule, NeedleCase::Exact, now);
}

Requirement evaluateNewestIgnoringCase(std::string_view root, const Rule& rule, const timeutil::Time& now) {
  return newest(root, rule, NeedleCase::IgnoreCase, now);
}

Requirement evaluateFirstPassing(std::string_view root, const Rule& rule, const timeutil::Time&) {
  Requirement r{rule.name, kMissing, "", ""};
  bool found = false;
  const std::string p = firstPassing(root, rule.glob, rule.needles, found);
  if (!p.empty()) {
    r.status = kPass;
    r.evidence = evidencePath(root, p);
  } else if (found) {
    r.status = kIncomplete;
  }
  return r;
}

std::string firstPassingWord(std::string_view root, std::string_view glob, const std::vector<std::string>& needles) {
  bool found = false;
  if (!firstPassing(root, glob, needles, found).empty()) return "PASS";
  return found ? "PENDING" : "MISSING";
}

std::string newestPresent(std::string_view root, std::string_view glob) {
  const Matches m = newestFirst(root, glob);
  return m.paths.empty() ? std::string() : evidencePath(root, m.paths.front());
}

// ---- the audit over a rule table ----

Audit aggregate(std::vector<Requirement> requirements) {
  Audit a;
  a.status = "PASS";
  for (const Requirement& r : requirements) {
    if (!r.reportFinding.empty()) a.reportFindings.push_back(r.reportFinding);
    if (r.passed()) continue;
    a.openRequirements++;
    a.findings.push_back(r.name + ": " + r.status + (r.note.empty() ? "" : ": " + r.note));
  }
  if (a.openRequirements > 0) a.status = "PENDING";
  a.requirements = std::move(requirements);
  return a;
}

Audit auditRules(std::string_view root, std::span<const Rule> rules, Evaluator evaluate, const timeutil::Time& now) {
  std::vector<Requirement> requirements;
  requirements.reserve(rules.size());
  for (const Rule& rule : rules) requirements.push_back(evaluate(root, rule, now));
  return aggregate(std::move(requirements));
}

void addFindings(jsonx::Value& record, const std::vector<std::string>& findings, EmptyFindings empty) {
  if (!findings.empty()) record.add("findings", jsonx::Value::strings(findings));
  else if (empty == EmptyFindings::Null) record.add("findings", jsonx::Value());
}

void addReportFindings(jsonx::Value& record, const std::vector<std::string>& reportFindings) {
  if (!reportFindings.empty()) record.add("report_findings", jsonx::Value::strings(reportFindings));
}

jsonx::Value auditJSON(const Audit& audit, RequirementForm form, EmptyFindings empty) {
  jsonx::Value v = jsonx::Value::object();
  v.add("status", audit.status);
  jsonx::Value reqs = jsonx::Value::array();
  for (const Requirement& r : audit.requirements) reqs.push(requirementJSON(r, form));
  v.add("requirements", std::move(reqs));
  v.add("open_requirements", audit.openRequirements);
  addFindings(v, audit.findings, empty);
  return v;
}

std::string renderRequirementsSection(const std::vector<Requirement>& requirements,
                                      const std::vector<std::string>& findings) {
  std::string s = "\n## Requirements\n\n";
  for (const auto& q : requirements) {
    s += "- " + q.name + ": " + q.status;
    if (!q.evidence.empty()) s += " evidence=" + textutil::lineValue(q.evidence);
    if (!q.sha256Status.empty()) s += " sha256=" + q.sha256Status;
    s += "\n";
  }
  if (!findings.empty()) {
    s += "\n## Findings\n\n";
    for (const auto& f : findings) s += "- " + textutil::lineValue(f) + "\n";
  }
  return s;
}

}  // namespace evidencerules
