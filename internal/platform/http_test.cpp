/*
 * Sends real requests through httpRequest to test servers on loopback addresses and compares two
 * views of each exchange: the answer or error the caller gets, and the requests the server
 * recorded. Where nothing may be sent, the proof is a server's empty record. The proxy variables
 * and the HTTP library's name belong to the whole process, so the tests that change them clear or
 * reset them before an assertion can end the test early.
 */
#include "internal/platform/http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "internal/testsupport/http_server.h"

namespace platform {
namespace {

using testsupport::HTTPAnswer;
using testsupport::HTTPServer;

// An empty value removes the variable on Windows, but leaves it defined and empty elsewhere.
void setEnv(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

// Scheme, deadline and body cap keep the defaults of HTTPRequest, so a test sets only the fields
// it is about.
HTTPRequest to(const HTTPServer& server, const std::string& method, const std::string& path,
               const std::string& host = "127.0.0.1") {
  HTTPRequest r;
  r.method = method;
  r.host = host;
  r.port = static_cast<std::uint16_t>(server.port());
  r.path = path;
  r.userAgent = "kez-test/1";
  return r;
}

TEST(HTTP, AnswersAsTheServerGaveThem) {
  HTTPServer server;
  ASSERT_TRUE(server.listening());
  server.route("GET", "/ok", {200, R"({"observe_only":true})", {}, false});
  server.route("POST", "/ok", {405, "no", {}, false});
  // The target is a port the test does not serve, so a client that followed the redirect could not
  // come back with this 302.
  server.route("GET", "/moved", {302, "", {{"Location", "http://127.0.0.1:1/elsewhere"}}, false});
  struct Case {
    std::string method, path, host;
    int status;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"GET", "/ok", "127.0.0.1", 200, R"({"observe_only":true})"},
      {"POST", "/ok", "127.0.0.1", 405, "no"},
      {"GET", "/missing?q=1", "127.0.0.1", 404, "not found\n"},
      {"GET", "/moved", "127.0.0.1", 302, ""},  // returned, never followed
      {"GET", "/ok", "LOCALHOST", 200, R"({"observe_only":true})"},
      {"GET", "/ok", "::ffff:127.0.0.1", 200, R"({"observe_only":true})"},
  };
  // The server's record grows over all cases, so it must equal the number of requests answered so
  // far; an extra request of any kind shows up as a mismatch.
  std::size_t sent = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + " at " + c.host);
    HTTPResponse resp;
    const Error e = httpRequest(to(server, c.method, c.path, c.host), resp);
#ifdef _WIN32
    // Leaves before sent is raised, so the later cases still compare against the right count. A
    // mapped literal that does connect is checked like the others.
    if (e && c.host == "::ffff:127.0.0.1") continue;  // a mapped literal needs a dual-stack socket
#endif
    ASSERT_FALSE(e) << e.text();
    sent++;
    EXPECT_EQ(resp.status, c.status);
    EXPECT_EQ(resp.body, c.body);
    EXPECT_FALSE(resp.capped);
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), sent) << "one request each, no redirect followed";
    EXPECT_EQ(seen.back().method, c.method);
    EXPECT_EQ(seen.back().path, c.path);
    EXPECT_EQ(seen.back().userAgent, "kez-test/1");
    EXPECT_EQ(seen.back().authorization, "");
  }
}

TEST(HTTP, BasicCredentialsReachTheTarget) {
  HTTPServer server;
  HTTPRequest r = to(server, "GET", "/x");
  r.basicAuth = true;
  r.user = "op";
  // The password has a colon of its own. The expected header encodes the 11 bytes "op:s3cret:x"
  // whole, as 16 base64 characters.
  r.password = "s3cret:x";
  HTTPResponse resp;
  ASSERT_FALSE(httpRequest(r, resp));
  ASSERT_EQ(server.seen().size(), 1u);
  EXPECT_EQ(server.seen()[0].authorization, "Basic b3A6czNjcmV0Ong=");
}

TEST(HTTP, ProxySettingsOfTheEnvironmentAreIgnored) {
  HTTPServer target;
  HTTPServer proxy;
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
    setEnv(name, "http://127.0.0.1:" + std::to_string(proxy.port()));
  // An exemption inherited from the environment could keep the request off the proxy, and the test
  // would then pass without the client ignoring anything.
  setEnv("NO_PROXY", "");
  HTTPResponse resp;
  const Error e = httpRequest(to(target, "GET", "/direct"), resp);
  // Cleared before the first ASSERT, which returns from the test on failure and would leave the
  // variables set for the tests after it.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy",
                           "NO_PROXY"})
    setEnv(name, "");
  ASSERT_FALSE(e) << e.text();
  EXPECT_EQ(target.seen().size(), 1u);
  EXPECT_EQ(proxy.seen().size(), 0u);
}

TEST(HTTP, TheBodyIsCutAtTheCap) {
  HTTPServer server;
  // Twice the default cap: of 2,097,152 bytes the caller keeps the first 1,048,576, and the cut is
  // reported through capped, not as an error.
  server.route("GET", "/big", {200, std::string(2 * 1024 * 1024, 'b'), {}, false});
  HTTPResponse resp;
  const Error e = httpRequest(to(server, "GET", "/big"), resp);
  ASSERT_FALSE(e) << e.text();
  EXPECT_EQ(resp.status, 200);
  EXPECT_EQ(resp.body.size(), 1024u * 1024u);
  EXPECT_TRUE(resp.capped);
}

TEST(HTTP, OneDeadlineBoundsAStalledAnswer) {
  HTTPServer server;
  server.route("GET", "/stall", {200, "", {}, true});
  HTTPRequest r = to(server, "GET", "/stall");
  // Short enough to keep the test quick; the bound of 3 seconds below leaves slack for a loaded
  // machine while still catching a wait that ignores the deadline.
  r.deadlineMillis = 400;
  const auto start = std::chrono::steady_clock::now();
  HTTPResponse resp;
  const Error e = httpRequest(r, resp);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(e);
  EXPECT_NE(e.text().find("deadline of 400 ms exceeded"), std::string::npos) << e.text();
  EXPECT_EQ(resp.status, 0);
  EXPECT_LT(took, std::chrono::seconds(3));
}

TEST(HTTP, RefusedWithoutAnyRequest) {
  HTTPServer server;
  struct Case {
    const char* name;
    HTTPRequest request;
  };
  // Starts from a request that would be accepted and applies one change, so each refusal can only
  // come from that change.
  auto with = [&](auto change) {
    HTTPRequest r = to(server, "GET", "/x");
    change(r);
    return r;
  };
  const std::vector<Case> cases = {
      {"an unspecified address", with([](HTTPRequest& r) { r.host = "0.0.0.0"; })},
      {"a short IPv4 form", with([](HTTPRequest& r) { r.host = "127.1"; })},
      {"localhost with a dot", with([](HTTPRequest& r) { r.host = "localhost."; })},
      {"a bracketed literal", with([](HTTPRequest& r) { r.host = "[::1]"; })},
      {"another scheme", with([](HTTPRequest& r) { r.scheme = "ftp"; })},
      {"another method", with([](HTTPRequest& r) { r.method = "DELETE"; })},
      {"a path with a line break", with([](HTTPRequest& r) { r.path = "/x\r\nX-Evil: 1"; })},
      {"a relative path", with([](HTTPRequest& r) { r.path = "x"; })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HTTPResponse resp;
    EXPECT_TRUE(httpRequest(c.request, resp));
  }
  // An error alone could also come from a failed connection; the empty record shows that no case
  // reached this server.
  EXPECT_EQ(server.seen().size(), 0u);
  EXPECT_TRUE(isLoopbackAddressLiteral("127.8.9.10"));
  EXPECT_TRUE(isLoopbackAddressLiteral("::1"));
  EXPECT_FALSE(isLoopbackAddressLiteral("128.0.0.1"));
  EXPECT_FALSE(isLoopbackAddressLiteral("::2"));
}

TEST(HTTP, AClosedPortFailsWithoutAnAnswer) {
  // Only the number outlives the inner block: the server is destroyed there, before the request is
  // made.
  int port = 0;
  {
    HTTPServer gone;
    port = gone.port();
  }
  HTTPRequest r;
  r.host = "127.0.0.1";
  r.port = static_cast<std::uint16_t>(port);
  r.path = "/x";
  HTTPResponse resp;
  const Error e = httpRequest(r, resp);
  ASSERT_TRUE(e);
  // rfind with position 0 matches only at the start, so this is a prefix test. The method was
  // never set above, so the text also shows that it defaults to GET.
  EXPECT_EQ(e.text().rfind("GET /x: ", 0), 0u) << e.text();
  EXPECT_EQ(resp.status, 0);
}

// The Linux client loads its HTTP library on the first request: a library that cannot be loaded
// fails that request with the reason and sends nothing; once it can, requests go through again.
TEST(HTTP, AnHTTPLibraryThatCannotBeLoaded) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows client uses the system's WinHTTP";
#else
  HTTPServer server;
  server.route("GET", "/x", {200, "x", {}, false});
  // Works even when earlier tests have already loaded libcurl: loadCurl reuses its table only
  // while the wanted name equals the loaded one, so the new name forces a fresh load.
  setHTTPLibraryForTests("libcurl-not-installed.so.4");
  HTTPResponse resp;
  const Error e = httpRequest(to(server, "GET", "/x"), resp);
  // The empty name selects the default library again. This comes before the assertions so that a
  // failing one cannot leave the wrong name for later tests.
  setHTTPLibraryForTests("");
  ASSERT_TRUE(e);
  EXPECT_EQ(e.text().rfind("GET /x: cannot load the HTTP client library libcurl-not-installed.so.4: ", 0), 0u)
      << e.text();
  EXPECT_EQ(resp.status, 0);
  EXPECT_EQ(server.seen().size(), 0u);
  // The failed load touched neither the table nor the loaded name, so this request reuses the
  // earlier library or loads it now.
  const Error again = httpRequest(to(server, "GET", "/x"), resp);
  ASSERT_FALSE(again) << again.text();
  EXPECT_EQ(resp.body, "x");
#endif
}

TEST(HTTP, IPv6Loopback) {
  HTTPServer server("::1");
  if (!server.listening()) GTEST_SKIP() << "no IPv6 loopback on this host";
  server.route("GET", "/six", {200, "6", {}, false});
  HTTPResponse resp;
  // The host is given without brackets; the bracketed form is refused, as RefusedWithoutAnyRequest
  // checks.
  const Error e = httpRequest(to(server, "GET", "/six", "::1"), resp);
  ASSERT_FALSE(e) << e.text();
  EXPECT_EQ(resp.body, "6");
}

}  // namespace
}  // namespace platform
