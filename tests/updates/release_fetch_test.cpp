/*
 * Tests the update check in two layers. interpret_update_reply gets a status and body directly,
 * which pins down the failure texts and how release fields are trimmed, cut and checked.
 * fetch_latest_release then talks real TLS to a local TlsTestServer, with the endpoint naming the
 * CA file that the server wrote. A reply that never arrives reads "offline", while one that
 * arrives but cannot be used gets a text that depends on its status and body.
 */
#include "updates/release_fetch.hpp"

#include <gtest/gtest.h>

#include "files/temp_env.hpp"
#include "updates/tls_test_server.hpp"
#include "updates/update_fixtures.hpp"

namespace qlr::updates {
namespace {

using qlr::testing::TlsTestServer;

using fixtures::kHosts;

// The argument is inserted as raw JSON, so a case can pass an object, null or a quoted string.
std::string reply_with_latest(const std::string& latest) {
  return R"({"ok": true, "latest": )" + latest + "}";
}

TEST(InterpretUpdateReply, FailureTexts) {
  struct Case {
    long status;
    std::string body;
    const char* failure;
  };
  // The status is judged first: the 503 case carries a valid release and still fails. The body
  // must then be JSON with nothing after it, and "ok" must be the boolean true, not 1 or "true". A
  // string error code is passed on as it is, even when empty; any other type becomes "error". A
  // missing "latest" differs from a null one, which counts as a bad version.
  const Case cases[] = {
      {503, reply_with_latest(R"({"version": "2.3.0"})"), "HTTP 503"},
      {404, "", "HTTP 404"},
      {200, "<html>busy</html>", "bad reply"},
      {200, R"({"ok": true, "latest": {"version": "2.3.0"}} trailing)", "bad reply"},
      {200, "", "bad reply"},
      {200, R"({"ok": false, "error": {"code": "rate_limited"}})", "rate_limited"},
      {200, R"({"ok": false, "error": {"code": ""}})", ""},
      {200, R"({"ok": false, "error": {"code": 7}})", "error"},
      {200, R"({"ok": "true", "latest": {"version": "2.3.0"}})", "error"},
      {200, R"({"ok": 1, "latest": {"version": "2.3.0"}})", "error"},
      {200, R"({"latest": {"version": "2.3.0"}})", "error"},
      {200, R"([true])", "error"},
      {200, R"({"ok": true})", "no latest"},
      {200, reply_with_latest("null"), "bad version"},
      {200, reply_with_latest(R"("2.3.0")"), "bad version"},
      {200, reply_with_latest(R"({"version": "2.3"})"), "bad version"},
      {200, reply_with_latest(R"({"version": 2})"), "bad version"},
  };
  for (const Case& c : cases) {
    const auto result = interpret_update_reply(c.status, c.body, kHosts);
    // Failure is checked apart from its text because one case fails with an empty text.
    ASSERT_FALSE(result.ok()) << c.body;
    EXPECT_EQ(result.error(), c.failure) << c.body;
  }
}

TEST(InterpretUpdateReply, TrimsCutsAndChecksTheRelease) {
  std::string notes_2000;
  // One-byte and two-byte characters alternate, so 2000 characters take 3000 bytes and a limit
  // counted in bytes would cut too early.
  for (int i = 0; i < 2000; ++i) notes_2000 += i % 2 ? "\u00e9" : "n";
  const std::string released_40(40, '9');
  const std::string body =
      reply_with_latest(R"({"version": "  2.3.0 ", "released": " )" + released_40 + R"(", "notes": "  )" +
                        notes_2000 + R"(x ", "url": " https://Maker.example.test/r ",)" +
                        R"( "installer_url": "https://evil.test/setup", "extra": 1})");
  // Trimming comes before counting: without its outer spaces the notes are 2001 characters, so the
  // final "x" gives way to the ellipsis. The 40 digits of the date are cut to 32 with no ellipsis.
  const auto result = interpret_update_reply(200, body, kHosts);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->version, "2.3.0");
  EXPECT_EQ(result->released, std::string(32, '9'));
  EXPECT_EQ(result->notes, notes_2000 + "\u2026");
  EXPECT_EQ(result->url, "https://Maker.example.test/r");
  EXPECT_EQ(result->installer_url, "") << "a rejected URL is emptied, not a failure";

  const auto exact = interpret_update_reply(
      200, reply_with_latest(R"({"version": "2.3.0", "notes": ")" + notes_2000 + "\"}"), kHosts);
  ASSERT_TRUE(exact.ok());
  EXPECT_EQ(exact->notes, notes_2000) << "2000 characters stay whole";

  // A date cut where a space falls is trimmed again: every text of a release is trimmed.
  const auto spaced = interpret_update_reply(
      200, reply_with_latest(R"({"version": "2.3.0", "released": "  2026-01-15, a long winter rease day "})"),
      kHosts);
  ASSERT_TRUE(spaced.ok());
  // The first 32 characters end in the space after "rease"; the second trim leaves 31.
  EXPECT_EQ(spaced->released, "2026-01-15, a long winter rease");
}

class FetchTest : public ::testing::Test {
 protected:
  FetchTest() { no_proxy_.set("no_proxy", "127.0.0.1").set("NO_PROXY", "127.0.0.1"); }

  // The server must outlive each fetch made with this endpoint, because its destructor deletes the
  // CA file named here.
  UpdateEndpoint endpoint_for(const TlsTestServer& server) const {
    UpdateEndpoint endpoint;
    endpoint.base_url = server.base_url();
    endpoint.ca_file = server.ca_file().string();
    endpoint.accepted_hosts.assign(std::begin(kHosts), std::end(kHosts));
    endpoint.timeout = std::chrono::milliseconds(2000);
    return endpoint;
  }

  qlr::testing::ScopedEnv no_proxy_;  // the local server is never reached through a proxy
};

TEST_F(FetchTest, PostsTheRequestAndReadsTheReply) {
  TlsTestServer server;
  server.set_reply(TlsTestServer::Reply::answer(
      200, reply_with_latest(R"({"version": "2.3.0", "url": "https://updates.example.test/2.3.0"})")));
  const auto result = fetch_latest_release(endpoint_for(server));
  ASSERT_TRUE(result.ok()) << result.error();
  // Fields absent from the reply read as empty strings.
  EXPECT_EQ(*result, (Latest{"2.3.0", "", "", "https://updates.example.test/2.3.0", ""}));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/api/v2/update/");
  // The version is spelled "2.2.4b" in this header but "2.2.4+b" in the body. The body is compared
  // as text, so its key order matters too.
  EXPECT_EQ(requests[0].headers.at("user-agent"), "QuilloraV2/2.2.4b");
  EXPECT_EQ(requests[0].headers.at("content-type"), "application/json");
  EXPECT_EQ(requests[0].body,
            R"({"arch":"x86_64","channel":"stable","os":"linux","product":"QLR2","version":"2.2.4+b"})");
}

TEST_F(FetchTest, TransportFailuresReadOffline) {
  {
    SCOPED_TRACE("untrusted certificate");
    // The CA file now holds an unrelated root, so the client cannot verify the server certificate
    // and the handshake fails.
    TlsTestServer server(/*trusted_ca=*/false);
    server.set_reply(TlsTestServer::Reply::answer(200, reply_with_latest(R"({"version": "2.3.0"})")));
    const auto result = fetch_latest_release(endpoint_for(server));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "offline");
  }
  {
    SCOPED_TRACE("closed port");
    TlsTestServer server;
    UpdateEndpoint endpoint = endpoint_for(server);
    endpoint.base_url = "https://127.0.0.1:" + std::to_string(qlr::testing::closed_local_port());
    EXPECT_EQ(fetch_latest_release(endpoint).error(), "offline");
  }
  {
    SCOPED_TRACE("plain http is never spoken");
    TlsTestServer server;
    UpdateEndpoint endpoint = endpoint_for(server);
    endpoint.base_url = "http://127.0.0.1:1";
    EXPECT_EQ(fetch_latest_release(endpoint).error(), "offline");
  }
  {
    SCOPED_TRACE("no base address: no request at all");
    EXPECT_EQ(fetch_latest_release(UpdateEndpoint{}).error(), "offline");
  }
}

TEST_F(FetchTest, StalledServerEndsWithinTheLimit) {
  TlsTestServer server;
  server.set_reply(TlsTestServer::Reply::stalled());
  UpdateEndpoint endpoint = endpoint_for(server);
  // The server completes the handshake and reads the request before it stalls, so the limit has to
  // cover the wait for the reply as well as the connection. The two-second bound below leaves room
  // for a slow machine.
  endpoint.timeout = std::chrono::milliseconds(300);
  const auto start = std::chrono::steady_clock::now();
  const auto result = fetch_latest_release(endpoint);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result.error(), "offline");
  EXPECT_LT(elapsed, std::chrono::seconds(2));
}

TEST_F(FetchTest, RedirectsAreNotFollowedAndLongRepliesNotRead) {
  TlsTestServer server;
  // The redirect points back at this server, so following it would show up as a second request.
  // Its empty body is what makes the result "bad reply".
  server.set_reply(
      TlsTestServer::Reply::answer(302, "", "Location: " + server.base_url() + "/elsewhere\r\n"));
  EXPECT_EQ(fetch_latest_release(endpoint_for(server)).error(), "bad reply");
  EXPECT_EQ(server.requests().size(), 1u);

  UpdateEndpoint endpoint = endpoint_for(server);
  // The notes alone exceed these 100 bytes, so a valid release is refused. The overlong 503 reply
  // still reports its status.
  endpoint.max_reply_bytes = 100;
  server.set_reply(TlsTestServer::Reply::answer(
      200, reply_with_latest(R"({"version": "2.3.0", "notes": ")" + std::string(200, 'n') + "\"}")));
  EXPECT_EQ(fetch_latest_release(endpoint).error(), "bad reply");
  server.set_reply(TlsTestServer::Reply::answer(503, std::string(200, 'x')));
  EXPECT_EQ(fetch_latest_release(endpoint).error(), "HTTP 503");
}

}  // namespace
}  // namespace qlr::updates
