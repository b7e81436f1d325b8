// The operator program's option parser, over a set with one option of every kind. The input
// is a list of words separated by NUL bytes. Whatever the words, parsing ends; what it
// leaves is a tail of the words given; an option counts as given only when a word names it;
// and an integer the parser reads reads back the same from its decimal form.
#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz/fuzz_target.h"
#include "internal/flagset/flagset.h"

namespace {

bool named(const std::vector<std::string>& words, const std::string& name) {
  for (const std::string& w : words)
    if (w.find(name) != std::string::npos) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words = fuzz::words(fuzz::bytes(data, size));

  flagset::FlagSet set("fuzz verb");
  std::string text;
  bool on = false;
  std::int64_t wide = 0;
  int narrow = 0;
  flagset::MultiFlag many;
  set.stringVar(&text, "text", "default", "a text");
  set.boolVar(&on, "on", false, "a switch");
  set.intVar(&wide, "wide", 7, "a 64-bit integer");
  set.intVar(&narrow, "narrow", -1, "a 32-bit integer");
  set.multiVar(&many, "many", "a repeatable text");

  std::ostringstream err;
  flagset::ParseResult r = set.parse(words, err);
  if (r == flagset::ParseResult::Ok) {
    const std::vector<std::string>& rest = set.args();
    FUZZ_CHECK(rest.size() <= words.size());
    FUZZ_CHECK(std::equal(rest.begin(), rest.end(), words.end() - static_cast<std::ptrdiff_t>(rest.size())));
    FUZZ_CHECK(many.values.size() <= words.size());
    for (const char* name : {"text", "on", "wide", "narrow", "many"})
      if (set.isSet(name)) FUZZ_CHECK(named(words, name));
    if (!set.isSet("wide")) FUZZ_CHECK(wide == 7);
    if (!set.isSet("text")) FUZZ_CHECK(text == "default");
  } else {
    FUZZ_CHECK(!err.str().empty());
  }

  for (const std::string& w : words) {
    std::int64_t x = 0, y = 0;
    bool range = false;
    if (flagset::parseInt(w, x, range)) {
      FUZZ_CHECK(!range);
      FUZZ_CHECK(flagset::parseInt(std::to_string(x), y, range) && y == x);
    }
    bool b = false;
    if (flagset::parseBool(w, b)) FUZZ_CHECK(w.size() <= 5);
  }
  return 0;
}
