// The frame behind every verb row: a fresh option set named after the verb's words, the
// values exactly as typed, one call, the answer as text or JSON, and the exit code.
#include "cmd/tavrinctl/verb_table.h"

#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "internal/evidencekit/journal.h"
#include "internal/evidencekit/seal_watch.h"
#include "internal/evidencekit/stage_report.h"
#include "internal/evidencerules/era_freeze.h"
#include "internal/evidencerules/given_now.h"
#include "internal/evidencerules/rules.h"
#include "internal/textutil/textutil.h"

namespace tavrinctl {

OptionSpec textOption(std::string name, std::string fallback, std::string help) {
  return {OptionSpec::Kind::Text, std::move(name), std::move(help), std::move(fallback), 0};
}
OptionSpec rootOption(std::string fallback, std::string help, OptionSpec::Root root) {
  OptionSpec o = textOption("root", std::move(fallback), std::move(help));
  o.root = root;
  return o;
}
OptionSpec switchOption(std::string name, std::string help) {
  return {OptionSpec::Kind::Switch, std::move(name), std::move(help), "", 0};
}
OptionSpec integerOption(std::string name, std::int64_t fallback, std::string help) {
  return {OptionSpec::Kind::Integer, std::move(name), std::move(help), "", fallback};
}
OptionSpec repeatedOption(std::string name, std::string help) {
  return {OptionSpec::Kind::Repeated, std::move(name), std::move(help), "", 0};
}

void Values::bind(flagset::FlagSet& fs, const OptionSpec& o) {
  switch (o.kind) {
    case OptionSpec::Kind::Text: fs.stringVar(&texts_[o.name], o.name, o.text, o.help); break;
    case OptionSpec::Kind::Switch: fs.boolVar(&switches_[o.name], o.name, false, o.help); break;
    case OptionSpec::Kind::Integer: fs.intVar(&integers_[o.name], o.name, o.number, o.help); break;
    case OptionSpec::Kind::Repeated: fs.multiVar(&repeated_[o.name], o.name, o.help); break;
  }
}

Handler usageLine(const char* line) {
  return [line](const Args&, std::ostream&, std::ostream& err) {
    err << line << "\n";
    return 2;
  };
}

SubjectWords takeOptionalSubject(const Args& words) {
  if (!words.empty() && (words[0].empty() || words[0][0] != '-'))
    return {words[0], Args(words.begin() + 1, words.end())};
  return {"", words};
}

int parseVerb(const VerbTable& table, const VerbSpec& verb, const std::string& setName, const Args& args,
              Values& values, std::ostream& err) {
  SubjectWords words{"", args};
  if (verb.subject == Subject::Optional) words = takeOptionalSubject(args);
  values.subject = words.subject;
  flagset::FlagSet fs(setName);
  for (const auto& o : table.common) values.bind(fs, o);
  for (const auto& o : verb.options) values.bind(fs, o);
  return parseOptions(fs, words.rest, err);
}

const VerbSpec* findVerb(const VerbTable& table, std::string_view name) {
  for (const auto& row : table.rows)
    if (name == row.name) return &row;
  return nullptr;
}

void printAnswer(std::ostream& out, const VerbSpec& verb, const jsonx::Value& result, const std::string& text) {
  if (verb.lines.empty() && !verb.title) {
    out << text;
    return;
  }
  std::string answer = verb.title ? std::string(verb.title) + "\n" : std::string();
  for (const auto& line : verb.lines) {
    if (line.whenPresent && !result.find(line.format)) continue;
    if (!line.each) {
      answer += evidencekit::layoutLine(line.format, result) + "\n";
      continue;
    }
    if (const jsonx::Value* list = result.find(line.each); list && list->isArray())
      for (const auto& entry : list->items()) answer += evidencekit::layoutLine(line.format, entry) + "\n";
  }
  out << answer;
}

int runVerb(const VerbTable& table, const VerbSpec& verb, const Args& args, std::ostream& out, std::ostream& err) {
  const std::string name = table.family.empty() ? std::string(verb.name) : table.family + " " + verb.name;
  const std::string failsAs = verb.failsAs ? std::string(verb.failsAs) : name;
  Values values;
  if (int rc = parseVerb(table, verb, name, args, values, err)) return rc;
  // The root the verb reads under, judged before it reads anything there.
  for (const auto* options : {&table.common, &verb.options})
    for (const OptionSpec& o : *options) {
      if (o.root == OptionSpec::Root::No) continue;
      const std::string& given = values.text(o.name);
      const platform::Error e = o.root == OptionSpec::Root::Folder ? evidencerules::judgeRootFolder(given)
                                                                   : evidencerules::judgeRootNotURL(given);
      if (!e) continue;
      err << failsAs << " failed: " << textutil::lineValue(e.text()) << "\n";
      return 1;
    }
  // A row without a call is answered by a handler of its family's own (see the node factory).
  if (!verb.call) throw std::logic_error(name + ": the row has no call and no handler");
  const evidencekit::SealWatch sealed;
  Outcome answer = verb.call(values);
  // An answer names only folders the run sealed: a sealed folder whose path no longer leads to
  // it (it, or a folder above it, was moved or renamed while the run worked) fails the verb,
  // saying where the evidence is, wherever the answer would have named it.
  if (!answer.error && answer.failure.empty())
    if (platform::Error e = sealed.moved()) answer.error = e;
  // The warnings the call left to the frame, then what the run mended of an interrupted run's
  // act (the kit's journals): a warning line each, and in JSON the result's warnings.
  // (A failed call's answer is its failure alone: what it left to the frame is not said.)
  const bool failing = answer.error || !answer.failure.empty();
  std::vector<std::string> mended = failing ? std::vector<std::string>{} : std::move(answer.warnings);
  for (std::string& note : evidencekit::recoveredNotes()) mended.push_back(std::move(note));
  if (failing)
    for (const std::string& note : mended) err << "warning: " << textutil::lineValue(note) << "\n";
  if (!mended.empty() && answer.result.isObject()) {
    std::vector<std::string> all;
    if (const jsonx::Value* had = answer.result.find("warnings"); had && had->isArray())
      for (const jsonx::Value& w : had->items())
        if (w.isString()) all.push_back(w.asString());
    all.insert(all.end(), mended.begin(), mended.end());
    answer.result.set("warnings", jsonx::Value::strings(all));
  }
  // A failed run whose result says what it left of earlier evidence shows it with --json too.
  const bool jsonAsked = values.hasSwitch("json") && values.on("json");
  if (answer.error && jsonAsked && answer.result.isObject() && answer.result.find("earlier_evidence_changed")) {
    answer.result.set("error", answer.error.text());
    err << failsAs << " failed: " << textutil::lineValue(answer.error.text()) << "\n";
    if (int rc = writeJSON(out, err, answer.result)) return rc;
    return answer.failureCode;
  }
  if (!answer.failure.empty()) {
    err << textutil::lineValue(answer.failure) << "\n";
    if (!answer.failureNote.empty()) err << textutil::lineValue(answer.failureNote) << "\n";
    return answer.failureCode;
  }
  if (answer.error) {
    err << failsAs << " failed: " << textutil::lineValue(answer.error.text()) << "\n";
    return answer.failureCode;
  }
  if (jsonAsked) {
    if (int rc = writeJSON(out, err, answer.result)) return rc;
  } else {
    printAnswer(out, verb, answer.result, answer.text);
    // Once each: a row whose lines show the result's warnings has shown them already.
    bool shown = false;
    if (answer.result.isObject())
      for (const auto& line : verb.lines) shown = shown || (line.each && std::string_view(line.each) == "warnings");
    if (!shown)
      for (const std::string& note : mended) out << "warning: " << textutil::lineValue(note) << "\n";
  }
  if (verb.readyWord) return answer.result.getString("status") == verb.readyWord ? 0 : 1;
  return answer.refused ? 1 : 0;
}

std::shared_ptr<const Front> frontOf(const VerbTable& table, const std::vector<WordAnswers>& answers) {
  struct Node {
    std::shared_ptr<Front> front;
    std::size_t rows = 0;
    const char* usage = nullptr;  // of the last row under it
  };
  std::map<std::string, Node> nodes;  // by the words that lead to the front; "" the table's own
  nodes[""].front = std::make_shared<Front>();
  nodes[""].front->name = table.family;
  for (const auto& row : table.rows) {
    const std::vector<std::string> words = textutil::split(row.name, " ");
    std::string path;
    Front* at = nodes[""].front.get();
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
      path += (path.empty() ? "" : " ") + words[i];
      Node& node = nodes[path];
      if (!node.front) {
        node.front = std::make_shared<Front>();
        node.front->name = table.family + " " + path;
        at->entries.push_back({words[i], nullptr, node.front});
      }
      ++node.rows;
      node.usage = row.usage;
      at = node.front.get();
    }
    const VerbSpec* verb = &row;
    at->entries.push_back({words.back(),
                           [&table, verb](const Args& args, std::ostream& out, std::ostream& err) {
                             return runVerb(table, *verb, args, out, err);
                           },
                           nullptr});
  }
  for (auto& [path, node] : nodes)
    if (node.rows == 1 && node.usage) node.front->missing = node.front->unknown = usageLine(node.usage);
  for (const auto& a : answers) {
    auto it = nodes.find(a.words);
    if (it == nodes.end()) throw std::out_of_range("no verb words: " + a.words);
    if (a.missing) it->second.front->missing = a.missing;
    if (a.unknown) it->second.front->unknown = a.unknown;
    if (a.help) it->second.front->help = a.help;
  }
  return nodes[""].front;
}

Call warnOutsideDeployLogs(Call call) {
  return [call = std::move(call)](const Values& v) {
    Outcome o = call(v);
    if (o.error || !o.failure.empty() || !o.result.isObject()) return o;
    std::string w = v.hasText("root") ? evidencerules::outputOutsideRootWarning(v.text("root"), v.text("output"))
                                      : evidencerules::outputOutsideAnyDeployLogsWarning(v.text("output"));
    if (w.empty()) return o;
    if (jsonx::Value* list = o.result.find("warnings"); list && list->isArray()) list->push(std::move(w));
    else o.result.add("warnings", jsonx::Value::strings({w}));
    return o;
  };
}

Call warnOfBareRoot(Call call) {
  return [call = std::move(call)](const Values& v) {
    const std::string warning = evidencerules::bareRootWarning(v.text("root"));
    Outcome o = call(v);
    if (!warning.empty()) o.warnings.insert(o.warnings.begin(), warning);
    return o;
  };
}

Outcome failed(std::string_view what, const platform::Error& e) {
  Outcome o;
  o.failure = std::string(what) + " failed: " + e.text();
  return o;
}

Call judgedAtGivenNow(Call call) {
  return [call](const Values& v) {
    Outcome o = call(v);
    if (o.error || !o.failure.empty() || !o.result.isObject()) return o;
    std::ostringstream err;
    timeutil::Time t;
    if (!parseOptionalNow(v.text("now"), err, t)) return o;
    evidencerules::GivenNow g = evidencerules::givenNow(t);
    if (!g.given) return o;
    if (const jsonx::Value* given = o.result.find("now_given"); !given) {
      evidencerules::addGivenNow(o.result, g);
    } else {
      // The record's own reading of the clock, so the text says what the JSON says.
      g.nowGivenUTC = o.result.getString("now_given");
      g.clockUTC = o.result.getString("clock_utc");
      if (const jsonx::Value* ahead = o.result.find("now_given_ahead_seconds")) g.aheadSeconds = ahead->asInt();
    }
    if (!o.text.empty() && o.text.find("\nnow_given: ") == std::string::npos)
      o.text += evidencerules::givenNowLines(g);
    return o;
  };
}

std::vector<LineSpec> givenNowLineSpecs() {
  return {{"now_given", nullptr, true},
          {"clock_utc", nullptr, true},
          {"now_given_ahead_seconds", nullptr, true},
          {"rehearsal", nullptr, true}};
}

std::vector<LineSpec> withGivenNow(std::vector<LineSpec> head, const std::vector<LineSpec>& tail) {
  for (LineSpec& l : givenNowLineSpecs()) head.push_back(std::move(l));
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

bool checkNow(const Values& v, Outcome& refusal, timeutil::Time& t) {
  std::ostringstream err;
  if (parseOptionalNow(v.text("now"), err, t)) return true;
  std::string line = err.str();
  if (!line.empty() && line.back() == '\n') line.pop_back();
  refusal.failure = line;
  refusal.failureCode = 2;
  return false;
}

}  // namespace tavrinctl
