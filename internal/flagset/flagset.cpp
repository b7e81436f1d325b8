/*
 * Keeps a list of named options, each tied to a variable the caller owns, and fills those
 * variables from command-line words. The registering calls come first; except for the repeatable
 * kind, they write the default into the variable at once. The parser then walks the words in
 * order, looks each option up by name and hands its text to one setter that converts and stores
 * it. What was given and which words were left over is recorded for the caller to ask afterwards.
 * The usage text is printed from the same list, also when parsing stops on an error or a help
 * word.
 */
#include "internal/flagset/flagset.h"

#include <algorithm>
#include <ostream>
#include <sstream>

#include "internal/textutil/textutil.h"

namespace flagset {

std::string MultiFlag::String() const { return textutil::joinStrings(values, ","); }

// kind decides what dst really points to (std::string, bool, std::int64_t, int or MultiFlag), and
// set casts by it alone. The registering calls must keep the two in step, and the variable must
// outlive parsing.
struct FlagSet::Flag {
  enum class Kind { String, Bool, Int, Int32, Multi } kind;
  std::string name, usage, defText;
  void* dst = nullptr;
  bool given = false;

  // Returns "" on success or the reason ("parse error", "value out of range").
  std::string set(const std::string& v) {
    switch (kind) {
      case Kind::String: *static_cast<std::string*>(dst) = v; return "";
      case Kind::Multi: static_cast<MultiFlag*>(dst)->Set(v); return "";
      case Kind::Bool: {
        // Parsing goes through a local, so a refused value leaves the caller's variable as it was.
        bool b = false;
        if (!parseBool(v, b)) return "parse error";
        *static_cast<bool*>(dst) = b;
        return "";
      }
      case Kind::Int:
      case Kind::Int32: {
        std::int64_t x = 0;
        bool range = false;
        if (!parseInt(v, x, range)) return range ? "value out of range" : "parse error";
        // The text is parsed as 64 bits first, so an int needs this second check before the
        // narrowing cast: 3000000000 parses, but is above INT32_MAX (2147483647).
        if (kind == Kind::Int32 && (x < INT32_MIN || x > INT32_MAX)) return "value out of range";
        if (kind == Kind::Int) *static_cast<std::int64_t*>(dst) = x;
        else *static_cast<int*>(dst) = static_cast<int>(x);
        return "";
      }
    }
    return "parse error";
  }
  // Compares the default's text, so it relies on the exact spellings the registering calls store:
  // "false" for a boolean, "0" for a number.
  bool isZeroDefault() const {
    switch (kind) {
      case Kind::String:
      case Kind::Multi: return defText.empty();
      case Kind::Bool: return defText == "false";
      default: return defText == "0";
    }
  }
  // The empty name for a boolean keeps the usage line from suggesting that it takes a separate
  // value.
  const char* typeName() const {
    switch (kind) {
      case Kind::String: return "string";
      case Kind::Bool: return "";
      case Kind::Int:
      case Kind::Int32: return "int";
      case Kind::Multi: return "value";
    }
    return "value";
  }
};

FlagSet::FlagSet(std::string name) : name_(std::move(name)) {}
// Defined here, where Flag is complete; the header only declares it, and unique_ptr cannot delete
// an incomplete type.
FlagSet::~FlagSet() = default;

// Registering a name again replaces the earlier entry in its place, so names stay unique and
// lookup has one answer.
void FlagSet::add(std::unique_ptr<Flag> f) {
  auto it = std::find_if(flags_.begin(), flags_.end(), [&](const auto& g) { return g->name == f->name; });
  if (it != flags_.end()) *it = std::move(f);
  else flags_.push_back(std::move(f));
}

// The braces fill Flag's members in declared order (kind, name, usage, defText, dst). Swapping two
// of its strings would still compile but mix up their meaning here.
void FlagSet::stringVar(std::string* dst, const std::string& name, const std::string& def, const std::string& usage) {
  *dst = def;
  add(std::unique_ptr<Flag>(new Flag{Flag::Kind::String, name, usage, def, dst}));
}

void FlagSet::boolVar(bool* dst, const std::string& name, bool def, const std::string& usage) {
  *dst = def;
  add(std::unique_ptr<Flag>(new Flag{Flag::Kind::Bool, name, usage, def ? "true" : "false", dst}));
}

void FlagSet::intVar(std::int64_t* dst, const std::string& name, std::int64_t def, const std::string& usage) {
  *dst = def;
  add(std::unique_ptr<Flag>(new Flag{Flag::Kind::Int, name, usage, std::to_string(def), dst}));
}

void FlagSet::intVar(int* dst, const std::string& name, int def, const std::string& usage) {
  *dst = def;
  add(std::unique_ptr<Flag>(new Flag{Flag::Kind::Int32, name, usage, std::to_string(def), dst}));
}

// Nothing is written to dst: what it already holds counts as the default, and given values are
// appended after it rather than replacing it.
void FlagSet::multiVar(MultiFlag* dst, const std::string& name, const std::string& usage) {
  add(std::unique_ptr<Flag>(new Flag{Flag::Kind::Multi, name, usage, dst->String(), dst}));
}

FlagSet::Flag* FlagSet::lookup(const std::string& name) {
  for (auto& f : flags_)
    if (f->name == name) return f.get();
  return nullptr;
}

// An unregistered name answers false, the same as an option that was not given.
bool FlagSet::isSet(const std::string& name) const {
  for (const auto& f : flags_)
    if (f->name == name) return f->given;
  return false;
}

// Values are stored as the words are read, so on Error or Help the options before the stopping
// word are already set, while args() is empty. Only rest_ is reset here; given marks and values
// from an earlier call stay.
ParseResult FlagSet::parse(const std::vector<std::string>& args, std::ostream& err) {
  rest_.clear();
  auto fail = [&](const std::string& msg) {
    err << msg << "\n";
    printUsage(err);
    return ParseResult::Error;
  };
  std::size_t i = 0;
  for (; i < args.size(); i++) {
    const std::string& s = args[i];
    // A lone "-" or an empty word is an ordinary word and ends the options; unlike "--", it stays
    // in the leftover words.
    if (s.size() < 2 || s[0] != '-') break;
    std::size_t dashes = 1;
    if (s[1] == '-') {
      dashes = 2;
      if (s.size() == 2) {  // "--" ends the options
        i++;
        break;
      }
    }
    std::string name = s.substr(dashes);
    // Catches a third hyphen ("---x") and a missing name ("-=x") before any lookup.
    if (name.empty() || name[0] == '-' || name[0] == '=') return fail("bad flag syntax: " + textutil::lineValue(s));
    bool hasValue = false;
    std::string value;
    // Splits at the first "=", so "--name=a=b" gives the value "a=b", and "--name=" gives an empty
    // value rather than none.
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      hasValue = true;
      name = name.substr(0, eq);
    }
    Flag* f = lookup(name);
    if (!f) {
      // Reached only after lookup fails, so a registered option called "h" or "help" takes
      // precedence over the built-in help.
      if (name == "help" || name == "h") {
        printUsage(err);
        return ParseResult::Help;
      }
      return fail("flag provided but not defined: -" + textutil::lineValue(name));
    }
    if (f->kind == Flag::Kind::Bool) {
      if (hasValue) {
        if (!f->set(value).empty())
          return fail("invalid boolean value " + textutil::quote(value) + " for -" + name + ": parse error");
      } else {
        f->set("true");
      }
    } else {
      if (!hasValue) {
        if (i + 1 >= args.size()) return fail("flag needs an argument: -" + name);
        // Advancing i consumes the value, so the loop does not read it again as an option.
        value = args[++i];
      }
      std::string why = f->set(value);
      if (!why.empty()) return fail("invalid value " + textutil::quote(value) + " for flag -" + name + ": " + why);
    }
    // Set only after the value was accepted, and also when it equals the default, which lets isSet
    // tell the two apart.
    f->given = true;
  }
  rest_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return ParseResult::Ok;
}

void FlagSet::printUsage(std::ostream& out) const {
  if (name_.empty()) out << "Usage:\n";
  else out << "Usage of " << name_ << ":\n";
  printDefaults(out);
}

void FlagSet::printDefaults(std::ostream& out) const {
  // Sorts pointers rather than flags_, which this const method must leave in registration order.
  std::vector<const Flag*> sorted;
  for (const auto& f : flags_) sorted.push_back(f.get());
  std::sort(sorted.begin(), sorted.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  for (const Flag* f : sorted) {
    std::string line = "  -" + f->name;
    std::string usage = f->usage;
    std::string typeName = f->typeName();
    // A back-quoted word in the help text names the value.
    if (auto a = usage.find('`'); a != std::string::npos) {
      // Without a closing back-quote the help text and type name stay as they are. With one,
      // "actor `id`" prints as "-name id" and "actor id".
      if (auto b = usage.find('`', a + 1); b != std::string::npos) {
        typeName = usage.substr(a + 1, b - a - 1);
        usage = usage.substr(0, a) + typeName + usage.substr(b + 1);
      }
    }
    if (!typeName.empty()) line += " " + typeName;
    // Four characters is two spaces, a hyphen and a one-letter name with no type, as in "  -v";
    // only then does the help share the line.
    if (line.size() <= 4) line += "\t";
    else line += "\n    \t";
    line += textutil::replaceAll(usage, "\n", "\n    \t");
    if (!f->isZeroDefault()) {
      if (f->kind == Flag::Kind::String) line += " (default " + textutil::quote(f->defText) + ")";
      else line += " (default " + f->defText + ")";
    }
    out << line << "\n";
  }
}

// Only these exact spellings count: "yes" or "tRUE" is refused and leaves out untouched.
bool parseBool(const std::string& s, bool& out) {
  static const char* const yes[] = {"1", "t", "T", "TRUE", "true", "True"};
  static const char* const no[] = {"0", "f", "F", "FALSE", "false", "False"};
  for (const char* y : yes)
    if (s == y) return out = true, true;
  for (const char* n : no)
    if (s == n) return out = false, true;
  return false;
}

bool parseInt(const std::string& text, std::int64_t& out, bool& outOfRange) {
  outOfRange = false;
  std::string_view s = text;
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  int base = 10;
  bool prefixed = false;
  if (s.size() >= 2 && s[0] == '0') {
    // Setting bit 0x20 folds the letter to lower case, so "0X1F" reads like "0x1f". Any other
    // character after the zero means octal: "017" is 15.
    char p = static_cast<char>(s[1] | 0x20);
    if (p == 'x') base = 16, prefixed = true, s.remove_prefix(2);
    else if (p == 'o') base = 8, prefixed = true, s.remove_prefix(2);
    else if (p == 'b') base = 2, prefixed = true, s.remove_prefix(2);
    else base = 8, prefixed = true, s.remove_prefix(1);
  }
  if (s.empty()) return false;
  unsigned long long v = 0;
  // An underscore may stand only between two digits; a base prefix counts as a digit.
  bool lastUnderscore = !prefixed;
  bool sawDigit = false;
  // The negative side reaches one further, so that INT64_MIN can be read.
  const unsigned long long limit = neg ? 9223372036854775808ULL : 9223372036854775807ULL;
  for (char c : s) {
    if (c == '_') {
      if (lastUnderscore) return false;
      lastUnderscore = true;
      continue;
    }
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'z') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z') d = c - 'A' + 10;
    else return false;
    if (d >= base) return false;
    lastUnderscore = false;
    sawDigit = true;
    // Tests before multiplying, so v cannot wrap. For a positive number with v at
    // 922337203685477580, a next digit 7 fits exactly, while 8 lowers the bound to
    // 922337203685477579 and is out of range.
    if (v > (limit - static_cast<unsigned>(d)) / static_cast<unsigned>(base)) outOfRange = true;
    else v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
  }
  if (lastUnderscore || !sawDigit) return false;
  if (outOfRange) return false;
  // Negates while still unsigned, because 9223372036854775808 has no positive std::int64_t form to
  // negate.
  out = neg ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
  return true;
}

}  // namespace flagset
