// The evidence rule engine of the era audits: a rule names a requirement, the glob that
// locates its report under the evidence root and the texts the report must hold; the
// engine judges a rule into an evaluated requirement and folds requirements into an audit.
//
// Nothing here fails: every problem with a report (no match, a malformed pattern, a report
// that cannot be read, a missing text, a manifest that does not list it) is a status word.
// Reports are read as regular files only, so a FIFO, a device or a directory named like a
// report never blocks an audit and is never opened.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/jsonx/value.h"
#include "internal/timeutil/timeutil.h"

namespace evidencerules {

// One requirement of an audit. Each family keeps its rules as a fixed table in its own
// component; the table's order is the order of the requirements and of the findings.
// What the newest match must belong to besides holding its texts: anything, the newest soak
// start under the root (a final soak report; see soak_run.h), or the soak's run as the newest
// partial-failure preflight names it (the preflight and the recovery drill made under it: the
// preflight's run-id check, preflightOtherRunFinding of soak_run.h, fails it as "other_soak").
enum class Belongs { Anything, NewestSoakStart, SoakRunPreflight };

struct Rule {
  Rule() = default;
  Rule(std::string name, std::string glob, std::vector<std::string> needles, Belongs belongs = Belongs::Anything)
      : name(std::move(name)), glob(std::move(glob)), needles(std::move(needles)), belongs(belongs) {}

  std::string name;                  // shown in reports and findings
  std::string glob;                  // relative to the root, "/"-separated
  std::vector<std::string> needles;  // texts the report must contain; none requires nothing
  Belongs belongs = Belongs::Anything;
};

// The rule status words.
inline constexpr const char* kPass = "pass";
inline constexpr const char* kMissing = "missing";            // no match, or a malformed pattern
inline constexpr const char* kUnreadable = "unreadable";      // the newest match cannot be read
inline constexpr const char* kIncomplete = "incomplete";      // a needle is absent
inline constexpr const char* kSHA256Failed = "sha256_failed";  // needles present, manifest check failed

// The root as the audits use it: trimmed of white space, "." when blank.
std::string auditRoot(std::string_view root);

// What a verb that reads under a root says of the root it is given, before anything is read: a
// root that holds "://" is refused as a URL, shown by none of its text (a pasted clone address
// may hold a user and a password): "root is a URL, not a folder: give the folder of a working
// copy"; one that names no folder the system can hold as given (on Windows a name with a ':' not
// after a drive letter, a character it does not take, a dot or a blank at its end, a device's
// name), or that is not there, gives "root <full path> does not exist" (of kind NotExist), as the
// other systems answer the same name where nothing has it; one that is there but no folder "root
// <full path> is not a folder". The path is the root's full form, shown through the line-value
// form. A root that is there but cannot be looked into (the system refuses to tell what it is: a
// link loop, a name too long, no search permission on the way; or a folder it refuses to open,
// list or search) gives "root <full path> cannot be read (<the system's reason>): give a folder
// this account can open and look into" (of kind Permission), never an empty root.
platform::Error judgeRootFolder(std::string_view root);
// The same for a root whose absence the verb answers itself: a URL and a root that is there but
// cannot be read are refused; one that is not there, or is no folder, is left to the verb.
platform::Error judgeRootNotURL(std::string_view root);

// What the audits say of a root (judged a folder) that holds no deploy-logs folder, where every
// audit looks: the warning "root <full path> holds no deploy-logs folder: no evidence was found
// there; run from the evidence root, or name it as the root"; "" for one that holds it.
std::string bareRootWarning(std::string_view root);

// ---- matches ----

// The matches of a glob under the root, newest first. Each match is examined once (its
// status, links followed). Matches that can be examined come by modification time, newest
// first, equal times by the greater path; a match that cannot be examined stands just before
// the first examined match whose path is smaller (several such, greater path first), or at
// the end when there is none. The first match is always the kit's tie-broken newest match.
struct Matches {
  bool malformed = false;          // the pattern could not be expanded
  std::vector<std::string> paths;  // joined with the root, platform separators
};
Matches newestFirst(std::string_view root, std::string_view glob);

// A match relative to the root with "/" for the platform separator (the match itself in
// that form when it has no relative path).
std::string evidencePath(std::string_view root, std::string_view match);

// ---- evaluating one rule ----

struct Requirement {
  Requirement() = default;
  Requirement(std::string name, std::string status, std::string evidence = "", std::string sha256Status = "")
      : name(std::move(name)), status(std::move(status)), evidence(std::move(evidence)),
        sha256Status(std::move(sha256Status)) {}

  std::string name;
  std::string status;
  std::string evidence;      // set with "pass" and "sha256_failed" only
  std::string sha256Status;  // likewise: "pass" or the manifest check's word
  std::string note;          // what the word alone does not say (with "other_soak": which soak)
  // With "incomplete" from the newest-match evaluation: the report and what to mend in it, for
  // the operator: "<evidence path> lacks \"<text>\"" with the first text it lacks; for a text it
  // holds in other letters only, "<evidence path> has \"<as written>\" in other letters than
  // \"<text>\": write it as shown, letter case too"; or, for a report saved in a wide encoding,
  // "<evidence path> is saved as UTF-16: save it as UTF-8" (or "UTF-32"), told by its byte-order
  // mark or by the zero bytes of its first characters. The path is shown through the line-value
  // form.
  std::string reportFinding;
  std::string lacking;  // with "incomplete" from the newest-match evaluation: the first text it lacks

  bool passed() const { return status == kPass; }
};

// A needle a text holds in other letters only (ASCII letter case), as the text writes it; "" when
// the text holds it exactly or not at all. What a reader names in place of "lacking": the line
// is there, in a form the reader does not take.
std::string heldInOtherLetters(std::string_view text, std::string_view needle);
// What a reader says of such a needle: "<subject> has \"<as written>\" in other letters than
// \"<needle>\": write it as shown, letter case too"; "" when the text does not hold it so.
std::string otherLettersFinding(std::string_view subject, std::string_view text, std::string_view needle);

// The three JSON forms of a requirement.
enum class RequirementForm {
  Checked,    // name, status, evidence, sha256_status (the last two left out when empty)
  WithPath,   // name, path, status, sha256_status (the evidence under "path")
  Unchecked,  // name, status, evidence (the first-passing form, no manifest check)
};
jsonx::Value requirementJSON(const Requirement& r, RequirementForm form);

// Newest-match evaluation: only the newest match is judged. It must be a readable regular
// file ("unreadable" otherwise) holding every needle as a case-sensitive substring of its
// bytes ("incomplete" otherwise), and the SHA256SUMS.txt in its own directory must list it
// with its digest ("sha256_failed" otherwise, with the check's word). An incomplete report is
// named in reportFinding. A rule whose report
// belongs to the newest soak start passes only when the report counts for the soak at the
// reader's time now (the zero instant: the clock), as judgeSoakFinal (soak_run.h) judges it;
// otherwise its word, with the finding as the note. A rule whose report belongs to the soak's
// run as its preflight names it passes only when the preflight's run-id check finds nothing.
Requirement evaluateNewest(std::string_view root, const Rule& rule, const timeutil::Time& now = {});
// The same with the needles matched ignoring the case of the letters A to Z; a rule whose report
// belongs to the newest soak start (the final soak report's one rule) is read exactly still.
Requirement evaluateNewestIgnoringCase(std::string_view root, const Rule& rule, const timeutil::Time& now = {});

// First-passing-match evaluation: the matches newest first, those that cannot be read
// skipped; the first holding every needle passes with its path. No manifest check; the time
// plays no part.
Requirement evaluateFirstPassing(std::string_view root, const Rule& rule, const timeutil::Time& now = {});

// The same walk, answered in one upper-case word: "PASS", "PENDING" (matches, none passing)
// or "MISSING" (no match or a malformed pattern).
std::string firstPassingWord(std::string_view root, std::string_view glob, const std::vector<std::string>& needles);

// The newest match's evidence path, or "" when there is none; the match is not read.
std::string newestPresent(std::string_view root, std::string_view glob);

// ---- the audit over a rule table ----

// An evaluation of one rule under the root at the reader's time (the zero instant: the clock).
using Evaluator = Requirement (*)(std::string_view root, const Rule& rule, const timeutil::Time& now);

struct Audit {
  std::string status;                     // "PASS" or "PENDING"
  std::vector<Requirement> requirements;  // in rule order
  std::int64_t openRequirements = 0;
  std::vector<std::string> findings;      // "<name>: <status>" per open requirement
  std::vector<std::string> reportFindings;  // each requirement's reportFinding, in order
};

// Folds evaluated requirements: each that is not "pass" is open and gives a finding, its
// note after the word when it has one; a report finding is kept besides.
Audit aggregate(std::vector<Requirement> requirements);
// Evaluates every rule in order under the root (as given) at the reader's time and folds the
// requirements.
Audit auditRules(std::string_view root, std::span<const Rule> rules, Evaluator evaluate,
                 const timeutil::Time& now = {});

// How a record writes an empty findings list.
enum class EmptyFindings { Null, LeftOut };
// Adds "findings" to a record: the texts, or for none null or nothing.
void addFindings(jsonx::Value& record, const std::vector<std::string>& findings, EmptyFindings empty);
// The report findings of an answer, under "report_findings" after what the record holds, left
// out when there are none.
void addReportFindings(jsonx::Value& record, const std::vector<std::string>& reportFindings);

// status, requirements, open_requirements, findings.
jsonx::Value auditJSON(const Audit& audit, RequirementForm form, EmptyFindings empty);

// A report's requirement section: "## Requirements" with "- name: status" per requirement,
// then " evidence=<path>" and " sha256=<word>" when set; then, when there are findings,
// "## Findings" with one "- " line each. Paths and findings go through the line-value form.
std::string renderRequirementsSection(const std::vector<Requirement>& requirements,
                                      const std::vector<std::string>& findings);

}  // namespace evidencerules
