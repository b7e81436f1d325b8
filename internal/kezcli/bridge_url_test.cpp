#include "internal/kezcli/bridge_url.h"

#include <gtest/gtest.h>

namespace kezcli {
namespace {

TEST(BridgeURL, ParseAndLoopbackRule) {
  struct Case {
    const char* text;
    bool parses;
    bool loopback;
    const char* host;
    int port;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:9096", true, true, "127.0.0.1", 9096},
      {"HTTP://LOCALHOST:9096/x?y#z", true, true, "LOCALHOST", 9096},
      {"https://127.8.9.10", true, true, "127.8.9.10", 443},
      {"http://[::1]:9096/", true, true, "::1", 9096},
      {"http://[::ffff:127.0.0.1]:1", true, true, "::ffff:127.0.0.1", 1},
      {"http://u:p@localhost", true, true, "localhost", 80},
      {"http://0.0.0.0:9096", true, false, "0.0.0.0", 9096},
      {"ftp://127.0.0.1", true, false, "127.0.0.1", 0},
      {"http://127.1", true, false, "127.1", 80},
      {"http://127.000.0.1", true, false, "127.000.0.1", 80},
      {"http://0x7f.0.0.1", true, false, "0x7f.0.0.1", 80},
      {"http://2130706433", true, false, "2130706433", 80},
      {"http://localhost.:9096", true, false, "localhost.", 9096},
      {"http://[::1%25lo]:9096", true, false, "::1%25lo", 9096},
      {"http://[::2]", true, false, "::2", 80},
      {"http://[127.0.0.1]", true, false, "127.0.0.1", 80},
      {"http://::1", false, false, "", 0},  // an IPv6 literal needs its brackets
      {"http://127.0.0.1.nip.io", true, false, "127.0.0.1.nip.io", 80},
      {"http://localhost@0.0.0.0", true, false, "0.0.0.0", 80},
      {"true", false, false, "", 0},
      {"localhost:9096", false, false, "", 0},
      {"http://", false, false, "", 0},
      {"http:///vantl", false, false, "", 0},
      {"http://local host", false, false, "", 0},
      {"http://[::1", false, false, "", 0},
      {"http://127.0.0.1:90a", false, false, "", 0},
      {"http://127.0.0.1:65536", false, false, "", 0},
      {"http://u%zz@127.0.0.1", false, false, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto u = parseBridgeURL(c.text);
    ASSERT_EQ(u.has_value(), c.parses);
    if (!u) continue;
    EXPECT_EQ(isLoopbackURL(*u), c.loopback);
    EXPECT_EQ(u->host, c.host);
    EXPECT_EQ(u->port, c.port);
  }
}

TEST(BridgeURL, UserInformationIsDecodedAndRedacted) {
  const auto u = parseBridgeURL("http://op%40lab:pa%3Ass@127.0.0.1:9096/base?q=1#f");
  ASSERT_TRUE(u);
  EXPECT_TRUE(u->hasUserInfo);
  EXPECT_EQ(u->user, "op@lab");
  EXPECT_EQ(u->password, "pa:ss");
  EXPECT_EQ(redactURLForEvidence(*u), "http://redacted:redacted@127.0.0.1:9096/base?q=redacted#redacted");
  const auto nameOnly = parseBridgeURL("http://op@localhost");
  ASSERT_TRUE(nameOnly);
  EXPECT_EQ(redactURLForEvidence(*nameOnly), "http://redacted:redacted@localhost");
  EXPECT_EQ(redactURLForEvidence(*parseBridgeURL("http://127.0.0.1:9096/x")), "http://127.0.0.1:9096/x");
  struct Case {
    const char* text;
    const char* want;
  };
  // A target shows only what the parse read: user information only in the authority, host and
  // port as given; a text that does not parse (a password with "/", "?", "#" unescaped in it
  // among them) is "redacted" whole, and one holding "@" after its authority shows its scheme
  // alone: what was read as host, port, path, query or fragment may be a password's parts.
  for (const Case& c : std::vector<Case>{{"true", "redacted"},
                                         {"", ""},
                                         {" ", "redacted"},
                                         {"http://u:secret@[::1/x", "redacted"},
                                         {"http://a@b:c@host:90a/p@q", "redacted"},
                                         {"http://u:pa/ss@127.0.0.1", "redacted"},
                                         {"http://u:pa?ss@127.0.0.1:9096/x", "redacted"},
                                         {"//u:p#w@localhost", "redacted"},
                                         {"http:/u:pw@127.0.0.1:9096/", "redacted"},
                                         {"http:\\\\u:pw@127.0.0.1:9096\\", "redacted"},
                                         {"u:pw@127.0.0.1:9096", "redacted"},
                                         {"http://0.0.0.0:9096/x", "http://0.0.0.0:9096/x"},
                                         {"http://a@b:c@host:90/p@q", "http://redacted/redacted"},
                                         {"http://u:1/ss@127.0.0.1", "http://redacted/redacted"},
                                         {"http://u:1/a;s=t/b@c?d#e", "http://redacted/redacted"},
                                         {"http://h;k=v/a@b", "http://redacted/redacted"},
                                         {"http://[::2]:8/a@b/c", "http://redacted/redacted"},
                                         {"http://evil.example/?next=a@127.0.0.1:9096", "http://redacted/redacted"},
                                         {"http://evil.example?a@127.0.0.1", "http://redacted/redacted"},
                                         // A password's head read as host or port, its middle as host and
                                         // path: none of it shows.
                                         {"http://op:2024/Zq9T41L@127.0.0.1:19500/", "http://redacted/redacted"},
                                         {"http://op:p@hunter2/Zq9@127.0.0.1:19500/", "http://redacted/redacted"},
                                         {"http://op:2024?Zq9@127.0.0.1:19500/", "http://redacted/redacted"},
                                         {"HTTPS://op:2024#Zq9@127.0.0.1:19500/", "HTTPS://redacted/redacted"},
                                         {"http://127.0.0.1:19500/SECRET@x", "http://redacted/redacted"},
                                         {"u@host//x", "redacted"},
                                         {"no scheme u:p@host", "redacted"}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(redactTargetText(c.text), c.want);
  }
  // A loopback target and a refused one alike.
  for (const Case& c : std::vector<Case>{
           {"http://u:p@127.0.0.1:9096/a@b", "http://redacted/redacted"},
           {"http://u:p@0.0.0.0/a@b", "http://redacted/redacted"},
           {"http://127.0.0.1:9096", "http://127.0.0.1:9096"},
           {"", ""},
           // A query or fragment may carry a token: every value goes, the names and the rest stay,
           // in loopback and refused targets alike.
           {"http://127.0.0.1:9096/x?access_token=tok-1#frag", "http://127.0.0.1:9096/x?access_token=redacted#redacted"},
           {"http://127.0.0.1?a=1&b=&c&&d=x=y", "http://127.0.0.1?a=redacted&redacted&redacted&&d=redacted"},
           {"http://localhost/p#t=1&u=2?v=3", "http://localhost/p#t=redacted&u=redacted"},
           {"http://localhost/p?#", "http://localhost/p?#"},
           {"http://[::1]:1/?q=a?b#", "http://[::1]:1/?q=redacted#"},
           {"http://u:p@127.0.0.1/a?token=t@x", "http://redacted/redacted"},
           {"http://0.0.0.0/x?token=tok-2#f", "http://0.0.0.0/x?token=redacted#redacted"},
           {"http://u:p@0.0.0.0/x?token=tok-3", "http://redacted:redacted@0.0.0.0/x?token=redacted"},
           {"localhost:9096?token=tok-4", "redacted"},
           {"http://127.0.0.1:x/p?token=tok-5", "redacted"},
           // So may a parameter of the path, and a query item without a value may be the token
           // itself: a parameter keeps its name, a bare one or an item without a value goes whole.
           {"http://127.0.0.1:9096/x;jsessionid=tok-6", "http://127.0.0.1:9096/x;jsessionid=redacted"},
           {"http://127.0.0.1:9096/x;token=tok-7/y", "http://127.0.0.1:9096/x;token=redacted/y"},
           {"http://localhost/a;b=1;tok-8;tok-9=/e;=f;/g", "http://localhost/a;b=redacted;redacted;redacted/e;=redacted;/g"},
           {"http://u:p@[::1]:1/x;s=tok-10?tok-11#tok-12", "http://redacted:redacted@[::1]:1/x;s=redacted?redacted#redacted"},
           {"http://127.0.0.1?tok-13=&tok-14", "http://127.0.0.1?redacted&redacted"},
           {"http://127.0.0.1/x%3Bplain/y", "http://127.0.0.1/x%3Bplain/y"},
           {"http://0.0.0.0/x;jsessionid=tok-15?tok-16=", "http://0.0.0.0/x;jsessionid=redacted?redacted"},
           {"http://u:p@0.0.0.0/x;tok-17/y", "http://redacted:redacted@0.0.0.0/x;redacted/y"},
           {"localhost:9096;token=tok-18", "redacted"}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(redactTargetText(c.text), c.want);
  }
}

}  // namespace
}  // namespace kezcli
