#include "core/http.h"

#include "core/text_rules.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <mutex>

namespace vantrel {

namespace {

constexpr const char* user_agent = "kirv-app/0.1.0";
constexpr long connect_timeout_seconds = 20;
constexpr long read_timeout_ms_default = 90'000;

std::mutex transport_mutex;
std::optional<HttpTestTransport> test_transport;  // guarded by transport_mutex

std::optional<HttpTestTransport> current_transport() {
    std::lock_guard lock(transport_mutex);
    return test_transport;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

std::string url_part(CURLU* u, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(u, part, &text, 0) != CURLUE_OK || text == nullptr) return {};
    std::string out(text);
    curl_free(text);
    return out;
}

std::string timeout_text(long ms) {
    std::string span = (ms % 1000 == 0) ? std::to_string(ms / 1000) + " seconds"
                                        : std::to_string(ms) + " milliseconds";
    return "no data came from the server for " + span;
}

// What one request-response exchange (one hop of a redirect chain) collects.
struct Hop {
    // Set before the transfer.
    const GetOptions* options = nullptr;
    bool may_redirect = false;  // a redirect answer ends the hop at its head
    long read_timeout_ms = read_timeout_ms_default;

    // Collected.
    HttpResponse response;
    bool head_done = false;
    bool is_redirect = false;
    bool stopped_at_head = false;  // the transfer was ended on purpose after the head
    bool too_big = false;
    bool sink_stopped = false;
    bool read_timed_out = false;
    std::uint64_t received = 0;
    std::chrono::steady_clock::time_point last_data = std::chrono::steady_clock::now();

    void touch() { last_data = std::chrono::steady_clock::now(); }

    // Returns false to end the transfer after the head.
    bool head_complete() {
        head_done = true;
        const long s = response.status;
        if (may_redirect && s >= 300 && s <= 398 && response.header("location")) {
            is_redirect = true;
            stopped_at_head = true;
            return false;
        }
        if (options->on_head && !options->on_head(response)) {
            stopped_at_head = true;
            return false;
        }
        return true;
    }
};

std::size_t header_cb(char* data, std::size_t size, std::size_t count, void* user) {
    auto* hop = static_cast<Hop*>(user);
    const std::size_t n = size * count;
    std::string_view line(data, n);
    hop->touch();
    if (line.rfind("HTTP/", 0) == 0) {
        // A status line starts a new head (after a 1xx answer, for example).
        hop->response.headers.clear();
        hop->response.status = 0;
        auto space = line.find(' ');
        if (space != std::string_view::npos) {
            long status = 0;
            for (std::size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9';
                 ++i)
                status = status * 10 + (line[i] - '0');
            hop->response.status = status;
        }
        return n;
    }
    if (line == "\r\n" || line == "\n") {
        // Only an empty line ends a head; a line of white space inside it is no end.
        if (hop->response.status >= 100 && hop->response.status < 200) return n;  // interim
        if (!hop->head_complete()) return 0;  // ends the transfer
        return n;
    }
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        hop->response.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                           std::string(trim(line.substr(colon + 1))));
    }
    return n;
}

std::size_t write_cb(char* data, std::size_t size, std::size_t count, void* user) {
    auto* hop = static_cast<Hop*>(user);
    const std::size_t n = size * count;
    hop->touch();
    if (!hop->head_done) {
        // A head without its blank line cannot happen with HTTP; stay safe anyway.
        if (!hop->head_complete()) return 0;
    }
    std::size_t take = n;
    const auto& cap = hop->options->max_body;
    if (cap) {
        const std::uint64_t room = *cap - std::min(*cap, hop->received);
        if (n > room) {
            take = static_cast<std::size_t>(room);
            hop->too_big = true;
        }
    }
    hop->received += take;
    if (take > 0) {
        std::string_view chunk(data, take);
        if (hop->options->on_chunk) {
            if (!hop->options->on_chunk(chunk)) {
                hop->sink_stopped = true;
                return 0;
            }
        } else {
            hop->response.body.append(chunk);
        }
    }
    hop->touch();  // time spent in the caller's sink is no wait for the server
    return hop->too_big ? 0 : n;
}

int progress_cb(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* hop = static_cast<Hop*>(user);
    auto idle = std::chrono::steady_clock::now() - hop->last_data;
    if (idle > std::chrono::milliseconds(hop->read_timeout_ms)) {
        hop->read_timed_out = true;
        return 1;
    }
    return 0;
}

// Connections are opened close-on-exec, so no program started meanwhile inherits one.
curl_socket_t open_socket_cb(void*, curlsocktype, curl_sockaddr* address) {
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

HttpError::Kind kind_of(CURLcode rc, bool head_done) {
    switch (rc) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
            return HttpError::Kind::connect;
        case CURLE_OPERATION_TIMEDOUT:
            return HttpError::Kind::timeout;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_USE_SSL_FAILED:
            return HttpError::Kind::tls;
        case CURLE_PARTIAL_FILE:
            return HttpError::Kind::cut_short;
        case CURLE_RECV_ERROR:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_GOT_NOTHING:
            return head_done ? HttpError::Kind::cut_short : HttpError::Kind::other;
        default:
            return HttpError::Kind::other;
    }
}

// Owns the easy handles of one agent; a request borrows one and gives it back, so connections
// are reused within the agent and requests on several threads never share a handle.
class HandlePool {
  public:
    ~HandlePool() {
        for (CURL* h : idle_) curl_easy_cleanup(h);
    }
    CURL* take() {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                CURL* h = idle_.back();
                idle_.pop_back();
                return h;
            }
        }
        return curl_easy_init();
    }
    void give_back(CURL* h) {
        std::lock_guard lock(mutex_);
        idle_.push_back(h);
    }

  private:
    std::mutex mutex_;
    std::vector<CURL*> idle_;
};

class Lease {
  public:
    explicit Lease(HandlePool& pool) : pool_(pool), handle_(pool.take()) {}
    ~Lease() {
        if (handle_) pool_.give_back(handle_);
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    CURL* get() const { return handle_; }

  private:
    HandlePool& pool_;
    CURL* handle_;
};

Slist make_slist(const std::vector<std::string>& entries) {
    curl_slist* list = nullptr;
    for (const auto& entry : entries) {
        curl_slist* grown = curl_slist_append(list, entry.c_str());
        if (grown) list = grown;
    }
    return Slist(list);
}

// What stays the same for every hop of one request.
struct RequestSetup {
    const GetOptions& options;
    std::optional<HttpTestTransport> transport;  // as it was when the request started
    long read_timeout_ms = read_timeout_ms_default;
    Slist headers{};     // the Range header, when one is asked for
    Slist connect_to{};  // the test transport's mappings
};

// One exchange with the server. Fails only on transport errors.
Expected<Hop, HttpError> exchange(CURL* curl, const std::string& url, const RequestSetup& setup,
                                  bool may_redirect) {
    Hop hop;
    hop.options = &setup.options;
    hop.may_redirect = may_redirect;
    hop.read_timeout_ms = setup.read_timeout_ms;
    hop.response.final_url = url;

    char error_buffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connect_timeout_seconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Redirects are followed by the agent, so the limit and the https rule are our own.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // No proxy, whatever the environment says.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, open_socket_cb);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, header_cb);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_cb);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &hop);
    // The read time-out: each wait for data, measured from the last byte that came.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress_cb);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &hop);
    if (setup.headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, setup.headers.get());
    if (setup.connect_to) curl_easy_setopt(curl, CURLOPT_CONNECT_TO, setup.connect_to.get());
    if (setup.transport && !setup.transport->ca_file.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, setup.transport->ca_file.c_str());

    hop.touch();
    CURLcode rc = curl_easy_perform(curl);
    // The handle goes back to the pool keeping its connections, but nothing that points into
    // this frame or the request's setup.
    curl_easy_reset(curl);

    if (hop.too_big) {
        return fail(HttpError{
            HttpError::Kind::too_big,
            "the answer is larger than " + std::to_string(*setup.options.max_body) + " bytes"});
    }
    if (hop.sink_stopped)
        return fail(HttpError{HttpError::Kind::aborted, "the download was stopped"});
    if (hop.read_timed_out)
        return fail(HttpError{HttpError::Kind::timeout, timeout_text(hop.read_timeout_ms)});
    if (rc != CURLE_OK && !(hop.stopped_at_head && rc == CURLE_WRITE_ERROR)) {
        std::string text = error_buffer[0] ? std::string(error_buffer) : curl_easy_strerror(rc);
        return fail(HttpError{kind_of(rc, hop.head_done), std::move(text)});
    }
    if (!hop.head_done) return fail(HttpError{HttpError::Kind::other, "the server sent no answer"});
    return hop;
}

}  // namespace

void http_global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (equal_ignoring_ascii_case(key, name)) return value;
    return std::nullopt;
}

std::string http_status_text(long status) {
    return "the server answered with status " + std::to_string(status);
}

void set_http_test_transport(std::optional<HttpTestTransport> transport) {
    std::lock_guard lock(transport_mutex);
    test_transport = std::move(transport);
}

struct HttpAgent::Impl {
    std::uint32_t redirects = 0;
    HandlePool pool;
};

HttpAgent::HttpAgent(std::uint32_t redirects) : impl_(std::make_unique<Impl>()) {
    http_global_init();
    impl_->redirects = redirects;
}
HttpAgent::~HttpAgent() = default;
HttpAgent::HttpAgent(HttpAgent&&) noexcept = default;
HttpAgent& HttpAgent::operator=(HttpAgent&&) noexcept = default;

HttpResult HttpAgent::get(const std::string& url, const GetOptions& options) const {
    RequestSetup setup{options, current_transport()};
    if (setup.transport) {
        if (setup.transport->read_timeout_ms)
            setup.read_timeout_ms = *setup.transport->read_timeout_ms;
        setup.connect_to = make_slist(setup.transport->connect_to);
    }
    if (options.range) {
        setup.headers = make_slist({"Range: bytes=" + std::to_string(options.range->first) + "-" +
                                    std::to_string(options.range->second)});
    }
    Lease lease(impl_->pool);
    if (!lease.get())
        return fail(HttpError{HttpError::Kind::other, "couldn't start an HTTP request"});

    const std::uint32_t limit = impl_->redirects;
    std::uint32_t followed = 0;
    std::string current = url;
    for (;;) {
        auto hop = exchange(lease.get(), current, setup, limit > 0);
        if (!hop) return fail(std::move(hop).error());
        if (!hop->is_redirect) return std::move(hop->response);

        // A redirect: follow up to `limit` of them; the one after that fails.
        if (followed >= limit) {
            return fail(HttpError{HttpError::Kind::redirects,
                                  "reached max redirects (" + std::to_string(limit) + ")"});
        }
        const std::string location = *hop->response.header("location");
        UrlHandle next(curl_url());
        std::string from_scheme;
        if (next && curl_url_set(next.get(), CURLUPART_URL, current.c_str(), 0) == CURLUE_OK)
            from_scheme = url_part(next.get(), CURLUPART_SCHEME);
        if (from_scheme.empty() ||
            curl_url_set(next.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK) {
            return fail(HttpError{HttpError::Kind::other,
                                  "the server redirected to a bad address: " + location});
        }
        const std::string scheme = url_part(next.get(), CURLUPART_SCHEME);
        // Decided: a followed redirect never leaves https; plain http is only for addresses that
        // start out as http (the loopback test servers).
        if (scheme != "https" && (from_scheme == "https" || scheme != "http")) {
            return fail(HttpError{
                HttpError::Kind::redirects,
                "refused a redirect from " + current + " to a non-https address: " + location});
        }
        current = url_part(next.get(), CURLUPART_URL);
        ++followed;
    }
}

HttpAgent http_agent(std::uint32_t redirects) {
    return HttpAgent(redirects);
}

}  // namespace vantrel
