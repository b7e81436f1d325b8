// The operator program's option parser.
//
// One fresh set per verb, named after the words of the command. Options take one or two
// leading hyphens; text and integer options take their value after "=" or from the next
// word, whatever it is; a boolean is set only by its bare name or "=value"; the last
// occurrence wins (a repeatable option appends); parsing stops at the first word that is
// not an option, or after a lone "--". An unknown option, a missing or malformed value,
// "-h" and "-help" end parsing with the message and the option usage on the error stream.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace flagset {

// A repeatable text option: every occurrence is appended exactly as typed (no trimming, no
// splitting on commas, empty values kept), in the order given.
class MultiFlag {
 public:
  std::string String() const;  // the values joined with ","
  void Set(const std::string& v) { values.push_back(v); }
  std::vector<std::string> values;
};

enum class ParseResult { Ok, Help, Error };

class FlagSet {
 public:
  explicit FlagSet(std::string name);
  ~FlagSet();
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;

  void stringVar(std::string* dst, const std::string& name, const std::string& def, const std::string& usage);
  void boolVar(bool* dst, const std::string& name, bool def, const std::string& usage);
  void intVar(std::int64_t* dst, const std::string& name, std::int64_t def, const std::string& usage);
  void intVar(int* dst, const std::string& name, int def, const std::string& usage);
  void multiVar(MultiFlag* dst, const std::string& name, const std::string& usage);

  // Parses the words; on a failure or a help word writes to err and returns Help or Error.
  ParseResult parse(const std::vector<std::string>& args, std::ostream& err);
  const std::vector<std::string>& args() const { return rest_; }  // words left after parsing
  const std::string& name() const { return name_; }
  // True when the option was given on the command line.
  bool isSet(const std::string& name) const;

  void printUsage(std::ostream& out) const;
  void printDefaults(std::ostream& out) const;

 private:
  struct Flag;
  Flag* lookup(const std::string& name);
  void add(std::unique_ptr<Flag> f);

  std::string name_;
  std::vector<std::unique_ptr<Flag>> flags_;
  std::vector<std::string> rest_;
};

// Parses an integer as the option parser does: optional sign, decimal, or 0x / 0o / 0b / 0
// prefixes, underscores between digits with a prefix. Returns false when malformed or out of
// range (outOfRange tells which).
bool parseInt(const std::string& s, std::int64_t& out, bool& outOfRange);
// "1", "t", "T", "TRUE", "true", "True" and the false forms.
bool parseBool(const std::string& s, bool& out);

}  // namespace flagset
