// kez's judge of what an answer shows. The first byte picks how a password is written (with a
// user, with none, in a URL) and where kez names the word (quoted in a refusal, quoted again on
// a line of the text answer, bare after a refusal's name); the rest is the password, written
// after a marker. A password with no blank never shows, its marker with it; whatever the input,
// what the judge shows, judged again, shows the same.
#include <string>

#include "fuzz/fuzz_target.h"
#include "internal/kezcli/judge.h"
#include "internal/textutil/textutil.h"

namespace {

const std::string kMarker = "PWXa";

std::string written(unsigned form, const std::string& password) {
  switch (form % 3) {
    case 0: return "op:" + password + "@db.example";
    case 1: return ":" + password + "@cache.internal";
    default: return "https://op:" + password + "@h.example/x";
  }
}

std::string named(unsigned place, const std::string& word) {
  switch (place % 5) {
    case 0: return "Word " + textutil::quote(word) + " is not one it takes";
    case 1: return "Option " + textutil::quote("--" + word) + " is not one it takes";
    case 2: return "Unknown kez domain " + textutil::quote(word) + ".";
    case 3: return textutil::lineValue("Verb " + textutil::quote(word) + " was not classified.");
    default: return "unknown_option:--" + word;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string rest(fuzz::bytes(data + 1, size - 1));
  const std::string raw = kezcli::shownText(rest);
  FUZZ_CHECK(kezcli::shownText(raw) == raw);

  const std::string password = kMarker + rest;
  const std::string text = named(data[0] >> 2, written(data[0] & 3, password));
  const std::string shown = kezcli::shownText(text);
  FUZZ_CHECK(kezcli::shownText(shown) == shown);
  if (rest.find(' ') == std::string::npos) FUZZ_CHECK(shown.find(kMarker) == std::string::npos);
  return 0;
}
