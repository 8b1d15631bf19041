// The one HTTP agent every request of the app goes through (libcurl underneath).
//
// Settings fixed for every agent: user agent "kirv-app/0.1.0", connect time-out 20 s, 90 s for
// each wait for data from the server, no overall time limit, no proxy (environment proxies are
// ignored), server certificates and host names always checked against the system's root
// certificates. Only http and https addresses are fetched. Redirects are followed by the agent
// itself, up to the limit given to `http_agent`; a followed redirect never leaves https.
//
// A response with any status (a 404 included) is a response, not an error: callers look at the
// status themselves. Errors are transport failures only (no connection, time-out, TLS, redirect
// limit, a body larger than the caller's cap, a body cut short, a caller that stopped reading).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace vantrel {

// Calls curl_global_init once; main calls it at start. Safe to call again from any thread.
void http_global_init();

struct HttpResponse {
    long status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // as received, in order
    std::string body;       // empty when the caller took the body through a sink
    std::string final_url;  // the address that gave this response, after redirects

    // The first header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

struct HttpError {
    enum class Kind {
        connect,    // no connection: name lookup, refused, unreachable, connect time-out
        timeout,    // the server sent nothing for the read time-out
        tls,        // certificate or TLS handshake failure
        redirects,  // the redirect limit was reached, or a redirect left https
        too_big,    // the body is larger than GetOptions::max_body
        cut_short,  // the connection ended before the whole body arrived
        aborted,    // the caller's sink asked to stop
        other,      // anything else (a bad address among them)
    };
    Kind kind = Kind::other;
    std::string text;  // libcurl's description, or the agent's own for redirects and caps
};

using HttpResult = Expected<HttpResponse, HttpError>;

// The text to log or show for an answer whose status the caller treats as a failure.
std::string http_status_text(long status);

struct GetOptions {
    // Largest body accepted. Up to max_body + 1 bytes are read; one more than the cap fails the
    // request with Kind::too_big (a sink receives at most max_body bytes).
    std::optional<std::uint64_t> max_body;
    // Sends "Range: bytes=first-last". A 206 answer carries those bytes; a server that ignores
    // the range answers 200 with the whole body, and that status is what the caller sees.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> range;
    // Called once with the final response's status, headers and address, before any of its body.
    // Returning false ends the request there, successfully, with an empty body.
    std::function<bool(const HttpResponse& head)> on_head;
    // Receives the final response's body in chunks instead of HttpResponse::body. Returning false
    // stops the request with Kind::aborted.
    std::function<bool(std::string_view chunk)> on_chunk;
};

class HttpAgent {
  public:
    explicit HttpAgent(std::uint32_t redirects);
    ~HttpAgent();
    HttpAgent(HttpAgent&&) noexcept;
    HttpAgent& operator=(HttpAgent&&) noexcept;
    HttpAgent(const HttpAgent&) = delete;
    HttpAgent& operator=(const HttpAgent&) = delete;

    // A GET of the address. May be called from several threads at once: connections are kept
    // within this agent only, never shared with another agent.
    HttpResult get(const std::string& url, const GetOptions& options = {}) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A new agent with the fixed settings and the given redirect limit. A status from 300 to 398 is a
// redirect. Limit 0: no redirect is followed; the redirect answer is the response (its Location
// header readable). Limit n > 0: at most n redirects are followed; a further redirect answer
// fails with "reached max redirects (n)", so the limit 5 follows a chain of 5 and not of 6.
HttpAgent http_agent(std::uint32_t redirects);

// The test transport: a CA file to trust instead of the system's roots and connect-to mappings
// ("HOST:PORT:ADDR:PORT") that send chosen host names to loopback servers. Only test programs
// and test tools set it; the app never does, and no environment variable or file reaches it.
struct HttpTestTransport {
    std::string ca_file;                  // empty: the system's roots
    std::vector<std::string> connect_to;  // libcurl CONNECT_TO entries
    std::optional<long> read_timeout_ms;  // replaces the 90 s read time-out, for stall tests
};

// Process-wide; applies to every request started after the call. std::nullopt clears it.
void set_http_test_transport(std::optional<HttpTestTransport> transport);

}  // namespace vantrel
