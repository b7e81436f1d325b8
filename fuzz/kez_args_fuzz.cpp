// kez's argument grammar and the answers built on it. The input is a list of words
// separated by NUL bytes; the target places a signature key and a local signature key
// among them (positions from the first byte) and runs the whole command in process. A key
// that the grammar read as a key's value never appears in the answer, JSON or text; a JSON
// answer reads back as JSON; a text answer has only its own lines, whatever the words held. It
// places an option no flow knows too, whose value never shows, a secret's mark under --reason,
// which no grammar admits, and an option's word with a value after it, which shows by its place;
// the stamped record shows no option's word (isOptionWord) among its words and no name that is no
// plain name.
#include <sstream>
#include <string>

#include "cmd/kez/entry.h"
#include "fuzz/fuzz_target.h"
#include "internal/jsonx/reader.h"
#include "internal/kezcli/args.h"
#include "internal/textutil/textutil.h"

namespace {

const std::string kKey = "K1-sig-canary-5d1f";
const std::string kLocalKey = "K2-local-canary-9ab3";
const std::string kUnknownValue = "U3-unknown-canary-7c2e";
const std::string kMarkedValue = "R4-marked-canary-1e0d";
const std::string kWordValue = "W5-word-canary-3b8a";

bool mentioned(const std::vector<std::string>& words, const std::string& s) {
  for (const std::string& w : words)
    if (w.find(s) != std::string::npos) return true;
  return false;
}

// The lines of the text answer, each starting with one of its own keys.
bool ownTextLines(const std::string& text) {
  static const char* const kStarts[] = {"KEZ Solvane CLI Authority", "status: ", "domain: ", "verb: ",
                                        "safety_mode: ", "can_execute: ", "requires_approval: ", "message: ",
                                        "warning: ",                  "finding: "};
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    bool known = false;
    for (const char* s : kStarts)
      if (textutil::hasPrefix(line, s)) known = true;
    if (!known) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned char where = data[0];
  std::vector<std::string> given = fuzz::words(fuzz::bytes(data + 1, size - 1));
  if (given.size() > 64) return 0;
  const bool keysInWords = mentioned(given, kKey) || mentioned(given, kLocalKey);
  const bool unknownInWords = mentioned(given, kUnknownValue) || mentioned(given, "zq-canary");
  const bool plantedInWords = mentioned(given, kMarkedValue) || mentioned(given, kWordValue);

  std::vector<std::string> args = given;
  args.insert(args.begin() + static_cast<std::ptrdiff_t>((where & 0x0F) % (args.size() + 1)),
              "--signature-key=" + kKey);
  const std::size_t at = static_cast<std::size_t>(where >> 4) % (args.size() + 1);
  args.insert(args.begin() + static_cast<std::ptrdiff_t>(at), {"--local-signature-key", kLocalKey});
  // A switch never takes the word after it, so the option's word after it is a word.
  args.insert(args.end(), {"--quiet", "\u2014pw", kWordValue, "--reason", "token: " + kMarkedValue});
  args.push_back("--zq-canary=" + kUnknownValue);

  const kezcli::Invocation parsed = kezcli::parseArgs(args);
  std::ostringstream out, err;
  kez::run(args, out, err);
  const std::string answer = out.str() + err.str();

  if (!keysInWords) {
    auto value = [&](const char* name) {
      auto it = parsed.flags.find(name);
      return it == parsed.flags.end() ? std::string() : it->second;
    };
    if (value("signature-key") == kKey) FUZZ_CHECK(answer.find(kKey) == std::string::npos);
    if (value("local-signature-key") == kLocalKey) FUZZ_CHECK(answer.find(kLocalKey) == std::string::npos);
  }

  if (!unknownInWords) FUZZ_CHECK(answer.find(kUnknownValue) == std::string::npos);
  if (!plantedInWords) {
    FUZZ_CHECK(answer.find(kMarkedValue) == std::string::npos);
    FUZZ_CHECK(answer.find(kWordValue) == std::string::npos);
  }
  for (const std::string& word : parsed.stamped.Positionals) FUZZ_CHECK(!kezcli::isOptionWord(word));
  for (const auto& [name, value] : parsed.stamped.GlobalFlags) FUZZ_CHECK(kezcli::isPlainOptionName(name));

  const bool help = args[0] == "help" || args[0] == "-h" || args[0] == "--help";
  if (!help && err.str().empty()) {
    if (kezcli::wantsJSON(args)) {
      jsonx::Value v;
      FUZZ_CHECK(!jsonx::parse(out.str(), v));
    } else {
      FUZZ_CHECK(ownTextLines(out.str()));
    }
  }
  return 0;
}
