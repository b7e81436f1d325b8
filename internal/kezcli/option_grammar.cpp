#include "internal/kezcli/option_grammar.h"

#include <iterator>
#include <string>

#include "internal/epfenforcementcert/signing.h"
#include "internal/evidencekit/known_words.h"
#include "internal/kezcli/bridge_url.h"
#include "internal/kezcli/judge.h"
#include "internal/textutil/textutil.h"

namespace kezcli {

namespace {

using G = ValueGrammar;

constexpr const char* kGlobal = "global flag";
constexpr const char* kActing = "acting and signing flows";
constexpr const char* kGovernance = "kez governance";

const OptionGrammar kOptionGrammars[] = {
    // The 37 global flags, in the order kez catalog verify lists them.
    {"profile", G::Label, kGlobal},
    {"env", G::Label, kGlobal},
    {"region", G::Label, kGlobal},
    {"zone", G::Label, kGlobal},
    {"namespace", G::Label, kGlobal},
    {"scope", G::Label, kGlobal},
    {"config", G::Path, kGlobal},
    {"output", G::Path, "global flag; the evidence folder of the acting flows, the governance audit's output"},
    {"format", G::Label, kGlobal},
    {"json", G::Switch, kGlobal},
    {"yaml", G::Switch, kGlobal},
    {"verbose", G::Switch, kGlobal},
    {"quiet", G::Switch, kGlobal},
    {"dry-run", G::Switch, kGlobal},
    {"force", G::Switch, kGlobal},
    {"yes", G::Switch, kGlobal},
    {"trace-id", G::Label, kGlobal},
    {"policy", G::Label, kGlobal},
    {"identity", G::Label, kGlobal},
    {"timeout", G::Time, kGlobal},
    {"reason", G::Text, kGlobal},
    {"ticket", G::Text, kGlobal},
    {"approval", G::Text, "global flag; the approval phrase of the acting flows"},
    {"break-glass", G::Switch, kGlobal},
    {"expires", G::Time, kGlobal},
    {"selector", G::Pairs, kGlobal},
    {"label", G::Pairs, kGlobal},
    {"since", G::Time, "global flag; kez governance evidence"},
    {"until", G::Time, kGlobal},
    {"watch", G::Switch, kGlobal},
    {"as", G::Label, kGlobal},
    {"tenant", G::Label, kGlobal},
    {"project", G::Label, kGlobal},
    {"idempotency-key", G::Hidden, "global flag (named for a key)"},
    {"lock", G::Switch, kGlobal},
    {"commit", G::Switch, kGlobal},
    {"no-commit", G::Switch, kGlobal},
    // The acting and signing flows' own options (kez help), and the views that read a root.
    {"root", G::Path, "acting flows, the views (evidence, release, console, bridge, first-run), kez governance, kez status"},
    {"manifest", G::Path, "kez epf controlled-execution, the signing, kez release"},
    {"target-manifest", G::Path, kActing},
    {"operator-phrase", G::Text, kActing},
    {"evidence-output", G::Path, kActing},
    {"rollback", G::Path, "kez epf controlled-rollback"},
    {"rollback-pack", G::Path, "kez epf controlled-rollback"},
    {"pack", G::Path, "kez epf controlled-rollback"},
    {"candidate", G::Path, "kez bridge admission-install"},
    {"package", G::Path, "kez bridge admission-install"},
    {"package-sha256", G::Label, "kez bridge admission-install"},
    {"install-root", G::Path, "kez bridge admission-install, kez first-run"},
    {"evidence-dir", G::Path, "kez first-run"},
    {"home", G::Path, "kez first-run"},
    {"target-url", G::URL, "kez bridge private-lab-pilot"},
    {"pilot-evidence", G::Path, "kez bridge admission-candidate"},
    {"key-file", G::Path, "kez epf adapter-sign-target, adapter-certify"},
    {"signature-key-file", G::Path, "kez epf adapter-sign-target, adapter-certify"},
    {"signature-key", G::Hidden, "kez epf adapter-sign-target, adapter-certify (a key)"},
    {"local-signature-key", G::Hidden, "kez epf adapter-sign-target, adapter-certify (a key)"},
    {"signature-key-id", G::KeyLabel, "kez epf adapter-sign-target (a key id)"},
    {"signed-output", G::Path, "kez epf adapter-sign-target"},
    {"adapter-manifest", G::Path, "kez epf adapter-certify"},
    {"adapter", G::Path, "kez epf adapter-certify"},
    // A word of every route: it asks for the route's help, and takes the word after it as the
    // grammar takes any option's (kez deploy --help plan).
    {"help", G::Label, "every route (kez <domain> --help, an acting flow's --help)"},
    // The declarative manifest words and the routes kez help shows.
    {"file", G::Path, "kez plan, apply, diff, delete (-f, --file); kez epf"},
    {"f", G::Path, "kez plan, apply, diff, delete (--f)"},
    {"fleet", G::Label, "kez node (kez node create edge-node-01 --fleet alpha)"},
    // The governance subjects and the flags of its commands.
    {"actor", G::Label, kGovernance},
    {"model", G::Label, kGovernance},
    {"agent", G::Label, kGovernance},
    {"proposal", G::Label, kGovernance},
    {"filter", G::Label, kGovernance},
    {"tool", G::Label, kGovernance},
    {"org", G::Label, kGovernance},
    {"subject", G::Label, kGovernance},
    {"suite", G::Label, kGovernance},
    {"version", G::Label, kGovernance},
    {"action", G::Label, kGovernance},
    {"depth", G::Label, "kez governance evidence graph"},
    {"case", G::Label, "kez governance evidence export"},
    {"redacted", G::Switch, "kez governance evidence export"},
    {"from", G::Label, "kez governance capability diff"},
    {"to", G::Label, "kez governance capability diff"},
    {"tools", G::Switch, "kez governance agent inspect"},
    {"memory", G::Switch, "kez governance agent inspect"},
    {"evidence", G::Switch, "kez governance agent inspect"},
    {"explain", G::Switch, "kez governance trust assess"},
};

bool isASCIILetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isLabelChar(char c) { return isASCIILetterOrDigit(c) || std::string_view("._:@/+-").find(c) != std::string_view::npos; }

bool allOf(std::string_view value, bool (*allowed)(char)) {
  for (char c : value)
    if (!allowed(c)) return false;
  return true;
}

bool isLabel(std::string_view value) { return !value.empty() && allOf(value, isLabelChar); }

bool isSeparatorChar(char c) { return c == '/' || c == '\\'; }

bool isTimeChar(char c) { return isASCIILetterOrDigit(c) || std::string_view(":.+-/").find(c) != std::string_view::npos; }

// "k", "!k", "k=v", "k==v", "k!=v", joined by "," (a blank after a "," is taken).
bool isPairs(std::string_view value) {
  for (std::string_view item : textutil::split(value, ",")) {
    item = textutil::trimSpace(item);
    if (!item.empty() && item.front() == '!') item.remove_prefix(1);
    const std::size_t mark = item.find_first_of("!=");
    if (mark == std::string_view::npos) {
      if (!isLabel(item)) return false;
      continue;
    }
    std::size_t rest = mark + 1;
    if (item[mark] == '!' || (rest < item.size() && item[rest] == '=')) {
      if (item[mark] == '!' && (rest >= item.size() || item[rest] != '=')) return false;
      rest++;
    }
    const std::string_view key = item.substr(0, mark), v = item.substr(rest);
    if (!isLabel(key) || !allOf(v, isLabelChar)) return false;
  }
  return true;
}

bool isDriveLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The length of a Windows path's device prefix: "\\?\" or "\\.\" (either separator), 0 for none.
std::size_t devicePrefix(std::string_view value) {
  if (value.size() < 4 || !isSeparatorChar(value[0]) || !isSeparatorChar(value[1]) || !isSeparatorChar(value[3]))
    return 0;
  return value[2] == '?' || value[2] == '.' ? 4 : 0;
}

bool isPath(std::string_view value) {
  if (textutil::hasControlOrFormat(value)) return false;
  // A device path ("\\?\C:\ev", "\\?\UNC\server\share") is read past its prefix; a UNC path
  // ("\\server\share\ev") is one as written.
  const std::size_t prefix = devicePrefix(value);
  // A share of a UNC path may end in "$" ("\\server\C$\ev", "\\?\UNC\server\C$\ev").
  const bool unc = prefix == 0 ? value.size() > 2 && isSeparatorChar(value[0]) && isSeparatorChar(value[1])
                               : textutil::equalFold(value.substr(prefix, 4), "UNC\\") ||
                                     textutil::equalFold(value.substr(prefix, 4), "UNC/");
  for (std::size_t i = prefix; i < value.size(); i++) {
    const char c = value[i];
    if (c == '$' && unc && i > prefix && (i + 1 == value.size() || isSeparatorChar(value[i + 1]))) continue;
    if (std::string_view("=\"'`<>{}$|;&*?").find(c) != std::string_view::npos) return false;
    // A ":" only after a drive letter ("C:\ev", "Z:ev", "\\?\C:\ev").
    if (c == ':' && !(i == prefix + 1 && isDriveLetter(value[prefix]))) return false;
  }
  return true;
}

// A letter of the Latin, Greek or Cyrillic scripts beyond ASCII, or another dash.
bool isTextRune(char32_t r) {
  if (r >= 0xC0 && r <= 0x24F) return r != 0xD7 && r != 0xF7;
  if (r >= 0x370 && r <= 0x3FF) return true;
  if (r >= 0x400 && r <= 0x4FF) return true;
  return evidencekit::isDash(r);
}

bool isText(std::string_view value) {
  for (std::size_t i = 0; i < value.size();) {
    std::size_t len = 0;
    const char32_t r = textutil::decodeRune(value, i, len);
    i += len == 0 ? 1 : len;
    if (r < 0x80) {
      const char c = static_cast<char>(r);
      if (isASCIILetterOrDigit(c) || std::string_view(" .,:;!?-_()[]/+#%&@*~|^").find(c) != std::string_view::npos)
        continue;
      return false;
    }
    if (r == 0xFFFD || !isTextRune(r)) return false;
  }
  return true;
}

// Letters of any script (a machine may be named "BÜRO-PC"), digits, ".", "_" and "-"; no blank,
// no other ASCII mark, no control or format character.
bool isHostName(std::string_view value) {
  if (value.size() > 253 || textutil::hasControlOrFormat(value)) return false;
  for (std::size_t i = 0; i < value.size();) {
    std::size_t len = 0;
    const char32_t r = textutil::decodeRune(value, i, len);
    i += len == 0 ? 1 : len;
    if (r >= 0x80 ? r == 0xFFFD : !isASCIILetterOrDigit(static_cast<char>(r)) && r != '.' && r != '_' && r != '-')
      return false;
  }
  return true;
}

bool isSwitch(std::string_view value) {
  for (const char* word : {"true", "false", "yes", "no", "on", "off", "1", "0"})
    if (textutil::equalFold(value, word)) return true;
  return false;
}

// A URL with a scheme, its user information (shown as "redacted:redacted") aside: no secret's mark
// in the rest of it (host, path, query or fragment), no blank and no control character.
bool isURL(std::string_view value) {
  if (textutil::hasControlOrFormat(value) || value.find(' ') != std::string_view::npos) return false;
  const std::optional<BridgeURL> url = parseBridgeURL(value);
  if (!url) return false;
  std::string rest(value);
  if (url->hasUserInfo) rest.erase(url->userInfoBegin, url->userInfoEnd - url->userInfoBegin);
  return !holdsSecretMark(rest);
}

}  // namespace

std::span<const OptionGrammar> optionGrammars() { return kOptionGrammars; }

std::optional<ValueGrammar> grammarOf(std::string_view name) {
  const std::string folded = textutil::replaceAll(textutil::toLowerASCII(name), "_", "-");
  for (const OptionGrammar& row : kOptionGrammars)
    if (folded == row.name) return row.grammar;
  return std::nullopt;
}

std::string_view grammarName(ValueGrammar grammar) {
  switch (grammar) {
    case G::Switch: return "switch";
    case G::Label: return "label or id";
    case G::Pairs: return "pairs";
    case G::Time: return "time or duration";
    case G::Path: return "path";
    case G::URL: return "URL";
    case G::Text: return "one line of plain text";
    case G::Hidden: return "never shown";
    case G::KeyLabel: return "key label";
    case G::HostName: return "host name";
  }
  return "never shown";
}

bool fitsGrammar(ValueGrammar grammar, std::string_view value) {
  if (grammar == G::Hidden) return false;
  if (textutil::trimSpace(value).empty()) return true;
  switch (grammar) {
    case G::Switch: return isSwitch(value);
    // Every part of a URL but its user, its path too, is read for a secret's mark; it shows only
    // as redactTargetText gives it (its user and query values hidden).
    case G::URL: return isURL(value);
    case G::Label: if (!isLabel(value)) return false; break;
    case G::Pairs: if (!isPairs(value)) return false; break;
    case G::Time: if (!allOf(value, isTimeChar)) return false; break;
    case G::Path: if (!isPath(value)) return false; break;
    case G::Text: if (!isText(value)) return false; break;
    case G::KeyLabel: if (!epfenforcementcert::isKeyLabel(value)) return false; break;
    case G::HostName: if (!isHostName(value)) return false; break;
    case G::Hidden: return false;
  }
  return !holdsSecretMark(value) && shownText(value) == value;
}

std::string grammarGive(ValueGrammar grammar) {
  switch (grammar) {
    case G::Switch: return "true or false";
    case G::Label: return "a label or id: one word of ASCII letters, digits and . _ : @ / + -";
    case G::Pairs: return "pairs k=v, k!=v or k joined by commas, each k and v a label";
    case G::Time: return "a time or a duration (24h, 2026-12-17T10:00:00Z)";
    case G::Path: return "a plain file or folder name";
    case G::URL: return "a URL with a scheme and no secret's mark in its host, path, query or fragment";
    case G::Text: return "one line of plain text: letters, digits, blanks and plain punctuation";
    case G::Hidden: return "nothing";
    case G::KeyLabel: return "a key label: 1 to 64 ASCII letters, digits, . _ and - (kez help)";
    case G::HostName: return "a host name: letters, digits, . _ and -, no blank";
  }
  return "nothing";
}

std::string notFitWhy(ValueGrammar grammar, std::string_view value, std::string_view what) {
  const std::string a = "a " + std::string(what);
  std::string held;
  if (textutil::hasControlOrFormat(value)) held = a + " holding a control or format character";
  else if (grammar == G::URL && !parseBridgeURL(value)) held = a + " that is no URL";
  else if (holdsSecretMark(value) || shownText(value) != value) held = a + " holding a secret's mark";
  else held = a + " that is no " + std::string(grammarName(grammar));
  return held + " cannot be shown in the answer; give " + grammarGive(grammar);
}

}  // namespace kezcli
