// A loopback HTTP or HTTPS server for network tests.
//
// It listens on 127.0.0.1 on a free port and answers each request on its own thread, one request
// per connection. An HTTPS server makes a throwaway CA and a certificate for its host names when
// it starts; transport() gives the HTTP agent's test transport that trusts that CA and sends the
// host names to this server. Routes match the request's path (without its query); an unknown
// path answers 404. Every request is logged. Stopping never hangs: reads and stalls are bounded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/http.h"

namespace vantrel::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct TestRequest {
    std::string method;
    std::string target;  // the path and query as sent
    HeaderList headers;  // as received (Host and Range among them)

    // The first header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

struct TestReply {
    int status = 200;
    HeaderList headers;  // Content-Length and Connection are added by the server
    std::string body;
    // The Content-Length announced; when larger than the body, the server sends the body and
    // closes the connection: a body cut short.
    std::optional<std::uint64_t> content_length;
    // After the head and body, hold the connection open until release_stalls() or the server
    // stops (at most 60 seconds).
    bool stall = false;
};

using TestHandler = std::function<TestReply(const TestRequest&)>;

class TestServer {
  public:
    enum class Scheme { http, https };

    // host_names: the names an HTTPS server's certificate holds (127.0.0.1 is always in it too).
    explicit TestServer(Scheme scheme = Scheme::http,
                        std::vector<std::string> host_names = {"dl.vantrel-test"});
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    std::uint16_t port() const;
    // "http://127.0.0.1:PORT" + path, or for HTTPS "https://" + the first host name + path (that
    // name reaches this server through transport()).
    std::string url(std::string_view path) const;
    // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT", whatever the scheme.
    std::string loopback_url(std::string_view path) const;
    // The CA certificate's PEM file (empty for a plain HTTP server).
    std::string ca_file() const;
    // "HOST:443:127.0.0.1:PORT" for each host name.
    std::vector<std::string> connect_to() const;
    // The agent's test transport: this server's CA and connect_to().
    HttpTestTransport transport() const;

    // Routes; a later route for the same path replaces the earlier one.
    void handle(std::string path, TestHandler handler);
    // The body with 200, or with 206 and exactly the bytes asked for by a "bytes=a-b" or
    // "bytes=a-" Range (416 when the range starts past the end).
    void serve(std::string path, std::string body,
               std::string content_type = "application/octet-stream");
    // A file on the disk, streamed rather than held: whole with 200, or 206 with the bytes of a
    // "bytes=a-b" Range (416 when it starts past the end). Takes over the path from handle().
    void serve_file(std::string path, std::filesystem::path file);
    // The body bytes serve_file has sent so far, over all its connections.
    std::uint64_t file_bytes_sent() const;
    // The whole body with 200, whatever Range asks for.
    void serve_ignoring_range(std::string path, std::string body,
                              std::string content_type = "application/octet-stream");
    void reply(std::string path, TestReply reply);
    void redirect(std::string path, std::string location, int status = 302);
    // prefix + "/N" redirects to prefix + "/N-1", ..., prefix + "/1" to final_location; so a
    // request for prefix + "/N" meets N redirects.
    void redirect_chain(std::string prefix, int length, std::string final_location);
    // Announces `announced` bytes, sends `sent` and closes.
    void cut_short(std::string path, std::string sent, std::uint64_t announced);
    // Sends a 200 head announcing `announced` bytes and the first part of the body, then stalls.
    void stall(std::string path, std::string sent = {}, std::uint64_t announced = 1000);
    // Lets every stalled connection go (each then closes).
    void release_stalls();

    std::vector<TestRequest> requests() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vantrel::testing
