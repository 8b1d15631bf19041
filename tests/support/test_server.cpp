#include "support/test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/files/file_io.h"
#include "core/text_rules.h"
#include "support/temp_dir.h"

namespace vantrel::testing {

namespace {

// This bounds how long a stalled reply waits when a test never calls release_stalls.
constexpr auto stall_limit = std::chrono::seconds(60);
// Applied as receive and send timeouts, so a worker blocked on a silent peer gives up after 10
// seconds.
constexpr int socket_timeout_seconds = 10;

// Strips spaces and tabs from both ends, and a trailing carriage return.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

[[noreturn]] void openssl_failed(const char* what) {
    char buf[256] = {};
    // Reports the oldest queued OpenSSL error; ERR_error_string_n truncates the text to fit the
    // buffer.
    ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
    throw std::runtime_error(std::string("test server: ") + what + ": " + buf);
}

// ---- Certificates made at start-up ----

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

KeyPtr new_key() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key) openssl_failed("EC key");
    return KeyPtr(key, EVP_PKEY_free);
}

// The context carries both issuer and subject, so "hash" and "keyid:always" can be computed from
// the certificates. For the CA, the issuer is the CA itself.
void add_ext(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) openssl_failed("certificate extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

CertPtr new_cert(EVP_PKEY* key, const std::string& common_name, long serial) {
    CertPtr cert(X509_new(), X509_free);
    // The version is zero-based, so 2 means X.509 v3, which extensions require. The validity
    // starts an hour in the past and lasts seven days.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                               0);
    return cert;
}

struct Credentials {
    KeyPtr key{nullptr, EVP_PKEY_free};
    CertPtr cert{nullptr, X509_free};
    std::string ca_pem;
};

Credentials make_credentials(const std::vector<std::string>& hosts) {
    // The serial is masked to 31 bits, so it is non-negative and fits in a long. The server
    // certificate uses serial + 1, so the two serials differ.
    const long serial =
        static_cast<long>(std::chrono::steady_clock::now().time_since_epoch().count() & 0x7fffffff);
    KeyPtr ca_key = new_key();
    // A random suffix keeps CAs made by different servers from sharing a subject name.
    CertPtr ca = new_cert(ca_key.get(), "Test CA " + letters_name(6), serial);
    // Setting the issuer to its own subject makes the CA self-signed.
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    add_ext(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_ext(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    add_ext(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    if (!X509_sign(ca.get(), ca_key.get(), EVP_sha256())) openssl_failed("sign CA");

    Credentials out;
    out.key = new_key();
    out.cert = new_cert(out.key.get(), hosts.empty() ? "127.0.0.1" : hosts.front(), serial + 1);
    X509_set_issuer_name(out.cert.get(), X509_get_subject_name(ca.get()));
    std::string san;
    for (const auto& h : hosts) san += "DNS:" + h + ",";
    san += "IP:127.0.0.1";
    add_ext(out.cert.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    add_ext(out.cert.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
    add_ext(out.cert.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    add_ext(out.cert.get(), ca.get(), NID_subject_alt_name, san);
    add_ext(out.cert.get(), ca.get(), NID_subject_key_identifier, "hash");
    add_ext(out.cert.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    if (!X509_sign(out.cert.get(), ca_key.get(), EVP_sha256())) openssl_failed("sign server");

    // Only the CA is exported as PEM, for the client's trust file; the server key and certificate
    // stay in memory.
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, ca.get());
    char* data = nullptr;
    long len = BIO_get_mem_data(bio, &data);
    out.ca_pem.assign(data, static_cast<std::size_t>(len));
    BIO_free(bio);
    return out;
}

// ---- One connection ----

class Connection {
  public:
    // A null ctx means plain HTTP, and all I/O then uses the raw socket.
    Connection(int fd, SSL_CTX* ctx) : fd_(fd) {
        if (ctx) {
            ssl_ = SSL_new(ctx);
            SSL_set_fd(ssl_, fd_);
        }
    }
    ~Connection() {
        if (ssl_) SSL_free(ssl_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool handshake() { return !ssl_ || SSL_accept(ssl_) == 1; }

    // Reads up to the end of the request head; false on a closed or silent connection.
    bool read_head(std::string& head) {
        char buf[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            // The 64 KiB cap is checked before each read, so the head can exceed it by up to one
            // buffer before the read is refused. Any body bytes after the blank line are ignored.
            if (head.size() > 65536) return false;
            long n = ssl_ ? SSL_read(ssl_, buf, sizeof buf) : ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return false;
            head.append(buf, static_cast<std::size_t>(n));
        }
        return true;
    }

    bool write_all(std::string_view data) {
        while (!data.empty()) {
            // MSG_NOSIGNAL avoids SIGPIPE on plain sockets. SSL_write goes to the same socket
            // without it, which is why the constructor ignores SIGPIPE.
            long n = ssl_ ? SSL_write(ssl_, data.data(), static_cast<int>(data.size()))
                          : ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Sends TLS close_notify, then half-closes writing, so the client sees a clean end of the
    // body.
    void finish() {
        if (ssl_) SSL_shutdown(ssl_);
        ::shutdown(fd_, SHUT_WR);
    }

  private:
    int fd_;
    SSL* ssl_ = nullptr;
};

// read_head succeeded, so the head holds a blank line and line_end is found. "GET /a?b=1 HTTP/1.1"
// gives method GET and target /a?b=1. Header lines are split at their first colon and trimmed; a
// line without a colon is skipped, and an empty line ends the headers.
std::optional<TestRequest> parse_request(const std::string& head) {
    TestRequest req;
    std::size_t line_end = head.find("\r\n");
    std::string_view first(head.data(), line_end);
    auto sp1 = first.find(' ');
    auto sp2 = first.find(' ', sp1 == std::string_view::npos ? 0 : sp1 + 1);
    if (sp1 == std::string_view::npos || sp2 == std::string_view::npos) return std::nullopt;
    req.method = std::string(first.substr(0, sp1));
    req.target = std::string(first.substr(sp1 + 1, sp2 - sp1 - 1));
    std::size_t pos = line_end + 2;
    while (pos < head.size()) {
        std::size_t end = head.find("\r\n", pos);
        if (end == std::string::npos || end == pos) break;
        std::string_view line(head.data() + pos, end - pos);
        auto colon = line.find(':');
        if (colon != std::string_view::npos)
            req.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                     std::string(trim(line.substr(colon + 1))));
        pos = end + 2;
    }
    return req;
}

const char* reason_of(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 416:
            return "Range Not Satisfiable";
        case 500:
            return "Internal Server Error";
        default:
            // Codes not listed above get this placeholder reason.
            return "Status";
    }
}

TestReply ranged_reply(const TestRequest& req, const std::string& body,
                       const std::string& content_type) {
    TestReply r;
    r.headers = {{"Content-Type", content_type}, {"Accept-Ranges", "bytes"}};
    auto range = req.header("Range");
    const std::string prefix = "bytes=";
    if (!range || range->rfind(prefix, 0) != 0) {
        r.body = body;
        return r;
    }
    std::string spec = range->substr(prefix.size());
    auto dash = spec.find('-');
    try {
        if (dash == std::string::npos || dash == 0) throw std::invalid_argument("range");
        std::uint64_t first = std::stoull(spec.substr(0, dash));
        std::uint64_t last =
            dash + 1 < spec.size() ? std::stoull(spec.substr(dash + 1)) : body.size() - 1;
        if (first >= body.size() || last < first) {
            r.status = 416;
            r.headers.emplace_back("Content-Range", "bytes */" + std::to_string(body.size()));
            return r;
        }
        if (last >= body.size()) last = body.size() - 1;
        r.status = 206;
        r.body = body.substr(first, last - first + 1);
        r.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                    std::to_string(last) + "/" +
                                                    std::to_string(body.size()));
    } catch (const std::exception&) {
        r.body = body;  // a range we don't read: the whole body, as many servers do
    }
    return r;
}

}  // namespace

// Names are matched ignoring ASCII case; when a header repeats, the first value is returned.
std::optional<std::string> TestRequest::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (equal_ignoring_ascii_case(k, name)) return v;
    return std::nullopt;
}

struct TestServer::Impl {
    Scheme scheme = Scheme::http;
    std::vector<std::string> hosts;
    TempDir dir;
    std::string ca_path;
    SSL_CTX* ctx = nullptr;
    UniqueFd listener;
    UniqueFd wake;
    std::uint16_t port = 0;
    std::thread acceptor;

    mutable std::mutex mutex;
    std::condition_variable stall_cv;
    bool stopping = false;
    // Each stalled reply records this value when it starts waiting and is freed when the value
    // changes. release_stalls therefore frees only the replies already waiting; later stalls wait
    // for the next release.
    std::uint64_t release_generation = 0;
    std::map<std::string, TestHandler> routes;
    std::map<std::string, std::filesystem::path> file_routes;
    // Atomic because workers add to it without holding the mutex.
    std::atomic<std::uint64_t> file_bytes_sent{0};
    std::vector<TestRequest> log;
    std::vector<std::thread> workers;
    // Sockets of live connections, kept so that stop can shut them down and unblock their workers.
    std::vector<int> open_fds;

    void accept_loop() {
        for (;;) {
            pollfd fds[2] = {{listener.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
            // A one-second poll timeout. The eventfd becoming readable means stop has begun, and
            // it is checked before new connections, so a pending connection is dropped.
            int n = ::poll(fds, 2, 1000);
            if (n < 0 && errno != EINTR) return;
            if (fds[1].revents) return;
            if (n <= 0 || !(fds[0].revents & POLLIN)) continue;
            int fd = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            timeval tv{socket_timeout_seconds, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
            std::lock_guard lock(mutex);
            // stopping is checked under the same lock stop uses while shutting down open_fds.
            // Without this check, a socket registered after that shutdown loop would never be
            // unblocked.
            if (stopping) {
                ::close(fd);
                return;
            }
            open_fds.push_back(fd);
            workers.emplace_back([this, fd] { serve_connection(fd); });
        }
    }

    // The SSL object is freed, and the fd removed and closed, under the lock. So stop never shuts
    // down a descriptor number that has already been reused.
    void serve_connection(int fd) {
        {
            Connection conn(fd, ctx);
            if (conn.handshake()) answer(conn);
        }
        std::lock_guard lock(mutex);
        std::erase(open_fds, fd);
        ::close(fd);
    }

    // A file's bytes (all of them, or those of a "bytes=a-b" range) streamed from the disk.
    void answer_from_file(Connection& conn, const TestRequest& req,
                          const std::filesystem::path& path) {
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        // If the file can't be opened, the connection closes without any reply.
        if (!fd.valid()) return;
        const std::uint64_t size = std::filesystem::file_size(path);
        std::uint64_t first = 0;
        // For a 100-byte file: "bytes=10-19" gives 206 with 10 bytes; "bytes=90-" gives bytes
        // 90..99; "bytes=150-" gives 416 with length 0. An end past the file is clamped to its
        // last byte.
        std::uint64_t last = size == 0 ? 0 : size - 1;
        int status = 200;
        const std::string prefix = "bytes=";
        if (auto range = req.header("Range"); range && range->rfind(prefix, 0) == 0) {
            try {
                const std::string spec = range->substr(prefix.size());
                const auto dash = spec.find('-');
                first = std::stoull(spec.substr(0, dash));
                if (dash != std::string::npos && dash + 1 < spec.size())
                    last = std::min<std::uint64_t>(last, std::stoull(spec.substr(dash + 1)));
                status = first < size && first <= last ? 206 : 416;
            } catch (const std::exception&) {
                // first is reset because it may already hold the parsed start when the end fails
                // to parse. A suffix range like "bytes=-5" throws on the empty start and is sent
                // whole.
                first = 0;  // a range we don't read: the whole file
            }
        }
        const std::uint64_t length = status == 416 ? 0 : last - first + 1;
        std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason_of(status) +
                           "\r\nContent-Length: " + std::to_string(length) +
                           "\r\nConnection: close\r\n\r\n";
        if (!conn.write_all(head)) return;
        // The file is copied in chunks of up to 1 MiB, read by pread at explicit offsets.
        std::vector<char> buffer(1024 * 1024);
        std::uint64_t at = first;
        std::uint64_t left = length;
        while (left > 0) {
            const ssize_t n =
                ::pread(fd.get(), buffer.data(), std::min<std::uint64_t>(left, buffer.size()),
                        static_cast<off_t>(at));
            if (n <= 0) return;
            if (!conn.write_all(std::string_view(buffer.data(), static_cast<std::size_t>(n))))
                return;
            // A chunk is counted only after it is written, so the total, summed over all
            // connections, is what reached the sockets.
            file_bytes_sent.fetch_add(static_cast<std::uint64_t>(n));
            at += static_cast<std::uint64_t>(n);
            left -= static_cast<std::uint64_t>(n);
        }
        conn.finish();
    }

    // Each connection answers exactly one request, then closes.
    void answer(Connection& conn) {
        std::string head;
        if (!conn.read_head(head)) return;
        auto req = parse_request(head);
        if (!req) return;
        TestHandler handler;
        std::optional<std::filesystem::path> file;
        {
            std::lock_guard lock(mutex);
            // Every parsed request is logged before routing, including those that end in 404.
            log.push_back(*req);
            // The query is removed, so "/f?x=1" is routed as "/f". Handler and file are copied
            // under the lock so the handler runs without holding it. A file route wins over a
            // handler on the same path.
            std::string path = req->target.substr(0, req->target.find('?'));
            if (auto it = routes.find(path); it != routes.end()) handler = it->second;
            if (auto it = file_routes.find(path); it != file_routes.end()) file = it->second;
        }
        if (file) {
            answer_from_file(conn, *req, *file);
            return;
        }
        TestReply reply;
        if (handler) {
            try {
                reply = handler(*req);
            } catch (const std::exception& e) {
                // A handler that throws becomes a 500 reply whose body is the exception message.
                reply = TestReply{500, {}, e.what(), std::nullopt, false};
            }
        } else {
            reply.status = 404;
            reply.body = "not found";
        }
        // content_length lets a reply announce more bytes than its body holds.
        const std::uint64_t length = reply.content_length.value_or(reply.body.size());
        std::string out =
            "HTTP/1.1 " + std::to_string(reply.status) + " " + reason_of(reply.status) + "\r\n";
        for (const auto& [k, v] : reply.headers) out += k + ": " + v + "\r\n";
        out += "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
        if (!conn.write_all(out) || !conn.write_all(reply.body)) return;
        if (reply.stall) {
            std::unique_lock lock(mutex);
            const auto generation = release_generation;
            // The connection stays open until release_stalls, stop, or the 60-second limit.
            stall_cv.wait_for(lock, stall_limit,
                              [&] { return stopping || release_generation != generation; });
            return;  // closing now: whatever was announced and not sent is cut short
        }
        // When fewer bytes were sent than announced, finish is skipped, so the client sees the
        // connection close early.
        if (length > reply.body.size()) return;  // cut short: close without a clean TLS end
        conn.finish();
    }

    // The order matters. Sockets are shut down under the lock so blocked reads fail, and stalls
    // are woken. The acceptor is joined before the worker list is taken, so no worker can be added
    // after the swap.
    void stop() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
            for (int fd : open_fds) ::shutdown(fd, SHUT_RDWR);
        }
        stall_cv.notify_all();
        std::uint64_t one = 1;
        (void)!::write(wake.get(), &one, sizeof one);
        if (acceptor.joinable()) acceptor.join();
        std::vector<std::thread> all;
        {
            std::lock_guard lock(mutex);
            all.swap(workers);
        }
        for (auto& t : all) t.join();
    }
};

TestServer::TestServer(Scheme scheme, std::vector<std::string> host_names)
    : impl_(std::make_unique<Impl>()) {
    // Writes to a peer that went away must fail, not kill the test program.
    std::signal(SIGPIPE, SIG_IGN);
    impl_->scheme = scheme;
    impl_->hosts = std::move(host_names);
    // Only https makes credentials. The CA file lives in the server's TempDir, so it is removed
    // with the server.
    if (scheme == Scheme::https) {
        Credentials cred = make_credentials(impl_->hosts);
        impl_->ca_path = (impl_->dir / "ca.pem").string();
        write_file(impl_->ca_path, cred.ca_pem);
        impl_->ctx = SSL_CTX_new(TLS_server_method());
        if (!impl_->ctx) openssl_failed("SSL_CTX_new");
        if (SSL_CTX_use_certificate(impl_->ctx, cred.cert.get()) != 1 ||
            SSL_CTX_use_PrivateKey(impl_->ctx, cred.key.get()) != 1)
            openssl_failed("server certificate");
    }
    // Port 0 lets the kernel pick a free port, which getsockname reads back.
    impl_->listener = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int yes = 1;
    ::setsockopt(impl_->listener.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(impl_->listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(impl_->listener.get(), 64) != 0)
        throw std::runtime_error("test server: couldn't listen on 127.0.0.1");
    socklen_t len = sizeof addr;
    ::getsockname(impl_->listener.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    impl_->port = ntohs(addr.sin_port);
    impl_->wake = UniqueFd(::eventfd(0, EFD_CLOEXEC));
    // The acceptor starts last, after every field it reads has been set.
    impl_->acceptor = std::thread([this] { impl_->accept_loop(); });
}

TestServer::~TestServer() {
    // stop joins the workers before the context is freed, because their SSL objects come from it.
    impl_->stop();
    if (impl_->ctx) SSL_CTX_free(impl_->ctx);
}

std::uint16_t TestServer::port() const {
    return impl_->port;
}

// With https and host names, the URL uses the first host and no port, so it is reached through the
// connect_to mappings. Otherwise it is the loopback URL.
std::string TestServer::url(std::string_view path) const {
    if (impl_->scheme == Scheme::https && !impl_->hosts.empty())
        return "https://" + impl_->hosts.front() + std::string(path);
    return loopback_url(path);
}

std::string TestServer::loopback_url(std::string_view path) const {
    const char* scheme = impl_->scheme == Scheme::https ? "https" : "http";
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(impl_->port) + std::string(path);
}

std::string TestServer::ca_file() const {
    return impl_->ca_path;
}

std::vector<std::string> TestServer::connect_to() const {
    std::vector<std::string> out;
    const char* port = impl_->scheme == Scheme::https ? "443" : "80";
    for (const auto& h : impl_->hosts)
        out.push_back(h + ":" + port + ":127.0.0.1:" + std::to_string(impl_->port));
    return out;
}

HttpTestTransport TestServer::transport() const {
    HttpTestTransport t;
    t.ca_file = impl_->ca_path;
    t.connect_to = connect_to();
    return t;
}

void TestServer::handle(std::string path, TestHandler handler) {
    std::lock_guard lock(impl_->mutex);
    // Registering a path again replaces its handler.
    impl_->routes[std::move(path)] = std::move(handler);
}

void TestServer::serve(std::string path, std::string body, std::string content_type) {
    // The body is captured by value, and each request is answered with ranged_reply's Range
    // handling.
    handle(std::move(path), [body = std::move(body), type = std::move(content_type)](
                                const TestRequest& req) { return ranged_reply(req, body, type); });
}

void TestServer::serve_ignoring_range(std::string path, std::string body,
                                      std::string content_type) {
    // No Accept-Ranges header is set, and Range is ignored, so every request gets status 200 and
    // the full body.
    TestReply r;
    r.headers = {{"Content-Type", std::move(content_type)}};
    r.body = std::move(body);
    reply(std::move(path), std::move(r));
}

void TestServer::reply(std::string path, TestReply reply) {
    // Every request to the path gets a copy of the same reply.
    handle(std::move(path), [reply = std::move(reply)](const TestRequest&) { return reply; });
}

void TestServer::redirect(std::string path, std::string location, int status) {
    TestReply r;
    r.status = status;
    r.headers = {{"Location", std::move(location)}};
    r.body = "moved";
    reply(std::move(path), std::move(r));
}

// With prefix "/r", length 3 and final "/end": /r/3 goes to /r/2, /r/2 to /r/1, and /r/1 to /end.
// A length below 1 registers nothing.
void TestServer::redirect_chain(std::string prefix, int length, std::string final_location) {
    for (int n = length; n >= 1; --n) {
        std::string to = n == 1 ? final_location : prefix + "/" + std::to_string(n - 1);
        redirect(prefix + "/" + std::to_string(n), to);
    }
}

// With announced larger than sent, the client receives the sent bytes and then the connection
// closes.
void TestServer::cut_short(std::string path, std::string sent, std::uint64_t announced) {
    TestReply r;
    r.body = std::move(sent);
    r.content_length = announced;
    reply(std::move(path), std::move(r));
}

void TestServer::stall(std::string path, std::string sent, std::uint64_t announced) {
    TestReply r;
    r.body = std::move(sent);
    r.content_length = announced;
    // After sending its bytes, the reply holds the connection open, as answer's stall branch
    // shows.
    r.stall = true;
    reply(std::move(path), std::move(r));
}

void TestServer::release_stalls() {
    {
        std::lock_guard lock(impl_->mutex);
        // The generation is bumped under the lock, so the waiters' predicate sees the change when
        // notified.
        ++impl_->release_generation;
    }
    impl_->stall_cv.notify_all();
}

void TestServer::serve_file(std::string path, std::filesystem::path file) {
    std::lock_guard lock(impl_->mutex);
    // The file is opened again on each request, so changes to it between requests are served.
    impl_->file_routes[std::move(path)] = std::move(file);
}

std::uint64_t TestServer::file_bytes_sent() const {
    return impl_->file_bytes_sent.load();
}

std::vector<TestRequest> TestServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    // Returns a copy of the log, taken under the lock.
    return impl_->log;
}

}  // namespace vantrel::testing
