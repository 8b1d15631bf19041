/*
 * Tests the HTTP agent against a local TestServer. The fixture points the agent's transport at the
 * server in SetUp and clears it in TearDown, so each fixture test talks only to its own server.
 * Cases cover redirect limits and Location resolution, the refusal to go from https to http, error
 * statuses, body caps, streaming through on_chunk and on_head, range requests, certificate and
 * timeout failures, socket inheritance, one agent shared by threads, and proxy variables. Each
 * result is checked by its value or its HttpError kind and text, and often also by the server's
 * request log.
 */
#include "core/http.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "support/test_server.h"

namespace vantrel {
namespace {

using testing::TestReply;
using testing::TestServer;

// Builds n lowercase letters by a fixed rule, so the bodies are long, repeatable and not one
// repeated byte. For example, i=1 gives (7+0)%26=7, which is 'h', and i=26 gives (182+1)%26=1,
// which is 'b'.
std::string pattern(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + (i * 7 + i / 26) % 26));
    return s;
}

class HttpsAgent : public ::testing::Test {
  protected:
    void SetUp() override { set_http_test_transport(server.transport()); }
    // Clearing the transport keeps a later test from reaching a server that has already been
    // destroyed.
    void TearDown() override { set_http_test_transport(std::nullopt); }

    TestServer server{TestServer::Scheme::https};
};

// With a limit of 0 no redirect is followed. The 302 itself is the result, its Location can be
// read in any letter case, final_url stays the start URL, and the server logs one request.
TEST_F(HttpsAgent, LimitZeroReturnsTheRedirectAnswerItself) {
    server.redirect("/download", "/kirv/kirv-0.2.0.zip", 302);
    server.serve("/kirv/kirv-0.2.0.zip", "zip");
    auto r = http_agent(0).get(server.url("/download"));
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(r->status, 302);
    EXPECT_EQ(r->header("location"), "/kirv/kirv-0.2.0.zip");
    EXPECT_EQ(r->header("LOCATION"), "/kirv/kirv-0.2.0.zip");
    EXPECT_EQ(r->final_url, server.url("/download"));
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpsAgent, FollowsAsManyRedirectsAsTheLimit) {
    server.serve("/final", "done");
    server.redirect_chain("/r", 6, "/final");
    struct Case {
        std::uint32_t limit;
        int chain;
        bool follows;
    };
    // Each case is the limit, the number of redirects before /final, and whether the chain is
    // followed. A chain succeeds only when its length is at most the limit, so {5,6} and {2,3}
    // fail.
    const Case cases[] = {
        {5, 4, true}, {5, 5, true},  {5, 6, false}, {1, 0, true},
        {1, 1, true}, {1, 2, false}, {2, 2, true},  {2, 3, false},
    };
    for (const auto& c : cases) {
        // A chain of 0 starts at /final itself, so no redirect is involved.
        std::string start = c.chain == 0 ? "/final" : "/r/" + std::to_string(c.chain);
        auto before = server.requests().size();
        auto r = http_agent(c.limit).get(server.url(start));
        if (c.follows) {
            ASSERT_TRUE(r.ok()) << c.limit << "/" << c.chain << ": " << r.error().text;
            EXPECT_EQ(r->status, 200);
            EXPECT_EQ(r->body, "done");
            EXPECT_EQ(r->final_url, server.url("/final"));
        } else {
            ASSERT_FALSE(r.ok()) << c.limit << "/" << c.chain;
            EXPECT_EQ(r.error().kind, HttpError::Kind::redirects);
            EXPECT_EQ(r.error().text, "reached max redirects (" + std::to_string(c.limit) + ")");
        }
        // Every redirect up to the one that fails was asked for, and nothing after it.
        std::size_t expected = c.follows ? c.chain + 1 : c.limit + 1;
        // Following n redirects costs n+1 requests. A refused chain costs limit+1 requests,
        // because the answer that would exceed the limit was still fetched. For example, limit 2
        // with chain 3 makes 3 requests.
        EXPECT_EQ(server.requests().size() - before, expected) << c.limit << "/" << c.chain;
    }
}

// The relative Location "middle" resolves against /files/start, which gives /files/middle. The
// absolute 307 target is taken as it is, query included, so the log holds exactly three targets.
TEST_F(HttpsAgent, ResolvesRelativeAndAbsoluteLocations) {
    server.serve("/files/end", "end");
    server.redirect("/files/start", "middle");
    server.redirect("/files/middle", server.url("/files/end?x=1"), 307);
    auto r = http_agent(5).get(server.url("/files/start"));
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(r->body, "end");
    EXPECT_EQ(r->final_url, server.url("/files/end?x=1"));
    auto log = server.requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1].target, "/files/middle");
    EXPECT_EQ(log[2].target, "/files/end?x=1");
}

TEST_F(HttpsAgent, RefusesARedirectFromHttpsToPlainHttp) {
    // A TestServer built without a scheme serves plain http, so the redirect target is an http
    // address.
    TestServer plain;
    plain.serve("/x", "plain");
    const std::string target = plain.url("/x");
    server.redirect("/down", target);
    auto r = http_agent(5).get(server.url("/down"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, HttpError::Kind::redirects);
    EXPECT_EQ(r.error().text, "refused a redirect from " + server.url("/down") +
                                  " to a non-https address: " + target);
    // The refusal comes before any connection, so the plain server logs nothing.
    EXPECT_TRUE(plain.requests().empty());
}

// Without options, the request carries the User-Agent and Host headers and no Range or
// Accept-Encoding header.
TEST_F(HttpsAgent, SendsTheUserAgentAndNoRangeUnlessAsked) {
    server.serve("/feed", "{}", "application/json");
    auto r = http_agent(5).get(server.url("/feed"));
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(r->header("content-type"), "application/json");
    auto log = server.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].header("User-Agent"), "kirv-app/0.1.0");
    EXPECT_EQ(log[0].header("Host"), "dl.vantrel-test");
    EXPECT_EQ(log[0].header("Range"), std::nullopt);
    EXPECT_EQ(log[0].header("Accept-Encoding"), std::nullopt);
}

// Error statuses are ok results that keep their body. A path with no registered reply gets the
// server's 404 with the body "not found".
TEST_F(HttpsAgent, AnErrorStatusIsAResponse) {
    TestReply gone;
    gone.status = 500;
    gone.body = "oops";
    server.reply("/broken", gone);
    auto missing = http_agent(5).get(server.url("/missing"));
    ASSERT_TRUE(missing.ok()) << missing.error().text;
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(missing->body, "not found");
    auto broken = http_agent(5).get(server.url("/broken"));
    ASSERT_TRUE(broken.ok());
    EXPECT_EQ(broken->status, 500);
    EXPECT_EQ(broken->body, "oops");
    EXPECT_EQ(http_status_text(404), "the server answered with status 404");
}

// max_body is inclusive. A body of exactly max_body bytes is read, while one byte fewer in the cap
// fails with too_big, and the message names the cap, 99999.
TEST_F(HttpsAgent, CapsTheBody) {
    const std::string body = pattern(100'000);
    server.serve("/doc", body);
    auto agent = http_agent(5);

    GetOptions exact;
    exact.max_body = body.size();
    auto ok = agent.get(server.url("/doc"), exact);
    ASSERT_TRUE(ok.ok()) << ok.error().text;
    EXPECT_EQ(ok->body, body);

    GetOptions under;
    under.max_body = body.size() - 1;
    auto big = agent.get(server.url("/doc"), under);
    ASSERT_FALSE(big.ok());
    EXPECT_EQ(big.error().kind, HttpError::Kind::too_big);
    EXPECT_EQ(big.error().text, "the answer is larger than 99999 bytes");

    // A sink sees at most the cap.
    std::string streamed;
    // The sink is handed at most the cap, 99999 bytes, before the failure, and never the last
    // byte.
    under.on_chunk = [&](std::string_view chunk) {
        streamed.append(chunk);
        return true;
    };
    auto sunk = agent.get(server.url("/doc"), under);
    ASSERT_FALSE(sunk.ok());
    EXPECT_EQ(sunk.error().kind, HttpError::Kind::too_big);
    EXPECT_EQ(streamed, body.substr(0, body.size() - 1));
}

// With on_chunk set, the body goes only to the sink and r->body stays empty. A sink that returns
// false ends the transfer with the aborted kind.
TEST_F(HttpsAgent, StreamsTheBodyToASinkThatMayStop) {
    const std::string body = pattern(300'000);
    server.serve("/file", body);
    std::string streamed;
    GetOptions options;
    options.on_chunk = [&](std::string_view chunk) {
        streamed.append(chunk);
        return true;
    };
    auto r = http_agent(5).get(server.url("/file"), options);
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(r->body, "");
    EXPECT_EQ(streamed, body);

    options.on_chunk = [](std::string_view) { return false; };
    auto stopped = http_agent(5).get(server.url("/file"), options);
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().kind, HttpError::Kind::aborted);
}

// on_head runs once, for the final 404 reached through the redirect, and never for the 302.
// Returning false skips the body, so on_chunk never runs, yet the result is ok with that 404.
TEST_F(HttpsAgent, OnHeadSeesTheFinalAnswerAndMayDeclineItsBody) {
    server.redirect("/go", "/missing");
    std::vector<long> seen;
    bool chunk_called = false;
    GetOptions options;
    options.on_head = [&](const HttpResponse& head) {
        seen.push_back(head.status);
        return head.status == 200;
    };
    options.on_chunk = [&](std::string_view) {
        chunk_called = true;
        return true;
    };
    auto r = http_agent(5).get(server.url("/go"), options);
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(r->status, 404);
    EXPECT_EQ(r->final_url, server.url("/missing"));
    EXPECT_EQ(seen, std::vector<long>{404});
    EXPECT_FALSE(chunk_called);
}

// A line holding one space inside a head is not its end: the Location after it still counts,
// and on_head sees the final answer once.
TEST_F(HttpsAgent, OnlyAnEmptyLineEndsAHead) {
    TestReply redirect;
    redirect.status = 302;
    // The test server writes "name: value" and CR LF: this value puts a line of one space
    // between X-A and Location.
    redirect.headers = {{"X-A", "1\r\n "}, {"Location", "/final"}};
    server.reply("/go", redirect);
    server.serve("/final", "done");

    std::vector<std::pair<long, std::optional<std::string>>> seen;
    GetOptions head_only;
    head_only.on_head = [&](const HttpResponse& head) {
        seen.emplace_back(head.status, head.header("location"));
        return false;
    };
    // With a limit of 0, the 302 is the final answer. Declining its body still returns ok, and the
    // Location below the one-space line must have been read.
    auto r = http_agent(0).get(server.url("/go"), head_only);
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(r->status, 302);
    EXPECT_EQ(r->header("location"), "/final");
    EXPECT_EQ(seen, (std::vector<std::pair<long, std::optional<std::string>>>{{302, "/final"}}));

    seen.clear();
    GetOptions followed;
    followed.on_head = [&](const HttpResponse& head) {
        seen.emplace_back(head.status, head.header("location"));
        return true;
    };
    // When the redirect is followed, on_head sees only the final 200, which has no Location.
    r = http_agent(5).get(server.url("/go"), followed);
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "done");
    EXPECT_EQ(seen,
              (std::vector<std::pair<long, std::optional<std::string>>>{{200, std::nullopt}}));
}

// The network sockets open in this process that a started program would inherit.
std::vector<int> inheritable_network_sockets() {
    std::vector<int> out;
    // Each entry name in /proc/self/fd is a descriptor number. getsockopt fails on anything that
    // is not a socket, so files and the directory handle itself are skipped. Only IPv4 and IPv6
    // sockets without FD_CLOEXEC are collected.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = std::stoi(entry.path().filename().native());
        int domain = 0;
        socklen_t size = sizeof domain;
        if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0) continue;
        if (domain != AF_INET && domain != AF_INET6) continue;
        int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0) out.push_back(fd);
    }
    return out;
}

TEST_F(HttpsAgent, ConnectionsAreClosedOnExec) {
    server.serve("/file", "body");
    std::optional<std::vector<int>> during;
    GetOptions options;
    // on_head runs while the connection is still open, so the scan sees the agent's live socket,
    // and that socket must already be close-on-exec.
    options.on_head = [&](const HttpResponse&) {
        during = inheritable_network_sockets();
        return true;
    };
    auto r = http_agent(5).get(server.url("/file"), options);
    ASSERT_TRUE(r.ok()) << r.error().text;
    ASSERT_TRUE(during.has_value());
    EXPECT_EQ(*during, std::vector<int>{});
}

TEST_F(HttpsAgent, ABodyCutShortFails) {
    // The server sends 5000 bytes of the body it declares as 10,000 bytes long. Every byte sent
    // still reaches the sink before the transfer fails with cut_short.
    server.cut_short("/cut", pattern(5000), 10'000);
    std::string streamed;
    GetOptions options;
    options.on_chunk = [&](std::string_view chunk) {
        streamed.append(chunk);
        return true;
    };
    auto r = http_agent(5).get(server.url("/cut"), options);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, HttpError::Kind::cut_short) << r.error().text;
    EXPECT_FALSE(r.error().text.empty());
    EXPECT_EQ(streamed, pattern(5000));
}

TEST_F(HttpsAgent, RangeRequestsGetExactBytesOrTheWholeBodyVisibly) {
    const std::string body = pattern(70'000);
    server.serve("/zip", body);
    server.serve_ignoring_range("/plain-zip", body);
    auto agent = http_agent(5);

    GetOptions tail;
    // Both ends of the range are inclusive. 70000 - 65558 = 4442, so the header reads
    // "bytes=4442-69999" and a 206 brings back the last 65558 bytes.
    tail.range = std::pair<std::uint64_t, std::uint64_t>{body.size() - 65'558, body.size() - 1};
    auto r = agent.get(server.url("/zip"), tail);
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(r->status, 206);
    EXPECT_EQ(r->body, body.substr(body.size() - 65'558));
    EXPECT_EQ(server.requests().back().header("Range"), "bytes=4442-69999");

    GetOptions one;
    // A range whose two ends are equal asks for one byte, here at offset 7.
    one.range = std::pair<std::uint64_t, std::uint64_t>{7, 7};
    auto single = agent.get(server.url("/zip"), one);
    ASSERT_TRUE(single.ok());
    EXPECT_EQ(single->status, 206);
    EXPECT_EQ(single->body, body.substr(7, 1));

    // A server that ignores Range answers 200 with the whole body. The agent returns that answer
    // unchanged, so callers must check the status to tell the two apart.
    auto whole = agent.get(server.url("/plain-zip"), one);
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->body, body);
}

TEST_F(HttpsAgent, ACertificateFromAnUntrustedIssuerFails) {
    server.serve("/feed", "{}");
    HttpTestTransport no_ca = server.transport();
    // Without the test CA file the server's certificate cannot be verified. The handshake fails as
    // tls before any request is logged.
    no_ca.ca_file.clear();
    set_http_test_transport(no_ca);
    auto r = http_agent(5).get(server.url("/feed"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, HttpError::Kind::tls) << r.error().text;
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpsAgent, ACertificateForAnotherNameFails) {
    server.serve("/feed", "{}");
    HttpTestTransport other = server.transport();
    // connect_to sends the other host name to this server's port. The name then differs from the
    // one the server's certificate was checked against in the other tests, and the connection
    // fails as tls.
    other.connect_to = {"other.vantrel-test:443:127.0.0.1:" + std::to_string(server.port())};
    set_http_test_transport(other);
    auto r = http_agent(5).get("https://other.vantrel-test/feed");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, HttpError::Kind::tls) << r.error().text;
}

TEST_F(HttpsAgent, ASilentServerTimesOut) {
    server.stall("/slow", "abc", 100);
    HttpTestTransport quick = server.transport();
    // The read timeout of 300 ms must be named in the error text. release_stalls runs after get
    // returns, which frees the stalled reply before teardown.
    quick.read_timeout_ms = 300;
    set_http_test_transport(quick);
    auto r = http_agent(5).get(server.url("/slow"));
    server.release_stalls();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, HttpError::Kind::timeout);
    EXPECT_EQ(r.error().text, "no data came from the server for 300 milliseconds");
}

TEST_F(HttpsAgent, OneAgentServesSeveralThreadsAtOnce) {
    // Eight paths get bodies of distinct lengths, 1000 to 1007. Each thread fetches its own path
    // four times through the shared agent and writes only its own slot of good, so all 4s means
    // that no request failed or got another thread's body.
    for (int i = 0; i < 8; ++i) server.serve("/part/" + std::to_string(i), pattern(1000 + i));
    auto agent = http_agent(5);
    std::vector<std::thread> threads;
    std::vector<int> good(8, 0);
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 4; ++round) {
                auto r = agent.get(server.url("/part/" + std::to_string(i)));
                if (r.ok() && r->status == 200 && r->body == pattern(1000 + i)) ++good[i];
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(good, std::vector<int>(8, 4));
}

TEST_F(HttpsAgent, IgnoresProxiesFromTheEnvironment) {
    ::setenv("https_proxy", "http://127.0.0.1:9", 1);
    ::setenv("HTTPS_PROXY", "http://127.0.0.1:9", 1);
    ::setenv("ALL_PROXY", "http://127.0.0.1:9", 1);
    // The proxy variables set above point to a loopback port. Success with the real body shows the
    // request went straight to the test server.
    server.serve("/feed", "{}");
    auto r = http_agent(5).get(server.url("/feed"));
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(r->body, "{}");
}

// Plain http works for a loopback server, and a 301 is followed there. The cut_short text counts
// the bytes still owed: 10 declared minus 3 sent gives 7.
TEST(PlainHttpAgent, ServesLoopbackAddressesAndFollowsRedirectsThere) {
    TestServer server;
    server.serve("/feed/v1.json", "{\"schema\":1}");
    server.redirect("/old", "/feed/v1.json", 301);
    auto r = http_agent(5).get(server.url("/old"));
    ASSERT_TRUE(r.ok()) << r.error().text;
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "{\"schema\":1}");
    EXPECT_EQ(r->final_url, server.url("/feed/v1.json"));

    server.cut_short("/cut", "abc", 10);
    auto cut = http_agent(5).get(server.url("/cut"));
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.error().kind, HttpError::Kind::cut_short);
    EXPECT_EQ(cut.error().text, "transfer closed with 7 bytes remaining to read");
}

TEST(PlainHttpAgent, ARefusedConnectionIsAConnectFailure) {
    std::string url;
    {
        TestServer gone;
        // The server is destroyed when the block ends, so the URL names a port with nothing behind
        // it.
        url = gone.url("/feed");
    }
    auto r = http_agent(5).get(url);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, HttpError::Kind::connect) << r.error().text;
}

// A redirect to a file: URL fails with the redirects kind. The same URL asked for directly fails
// with the other kind.
TEST(PlainHttpAgent, OnlyHttpAndHttpsAreFetched) {
    TestServer server;
    server.redirect("/file", "file:///etc/passwd");
    auto r = http_agent(5).get(server.url("/file"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, HttpError::Kind::redirects);
    auto direct = http_agent(5).get("file:///etc/passwd");
    ASSERT_FALSE(direct.ok());
    EXPECT_EQ(direct.error().kind, HttpError::Kind::other);
}

}  // namespace
}  // namespace vantrel
