#include "shell/app_window.h"

#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "commands/start_up.h"
#include "core/fill_text.h"
#include "shell/main_queue.h"

namespace vantrel {

namespace {

constexpr const char* kHandlerName = "vantrel";
constexpr const char* kIconResource = "/ai/vantrel/app/icon.png";
// The page's own background (--bg of ui/style.css): the window and the view show it before the
// page's first frame, never a white or grey flash.
constexpr const char* kPageBackground = "#0c0807";
constexpr const char* kMessageStyle =
    "label { color: #c4b8aa; font-size: 15px; }"
    " label.message-title { color: #f4eee4; font-size: 24px; font-weight: bold; }"
    " label.message-text { color: #f4eee4; }"
    " label selection { background-color: #4a362b; color: #f4eee4; }";

// The bridge's document-start script, compiled in with the page's files (ui/bridge.js). It is
// not in the asset table: the page can't load it, WebKit injects it before the page's scripts.
constexpr const char* kBridgeResource = "/ai/vantrel/app/ui/bridge.js";

// JSON text that is also plain ASCII, so that it can stand inside a script as it is.
std::string ascii_json(const Json& value) {
    return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

std::string answer_text(bool ok, const Json& value) {
    Json answer = Json::object();
    answer["ok"] = ok;
    answer["value"] = value;
    return ascii_json(answer);
}

// One event for the page's listeners: ["name", payload]. Empty when it can't be written.
std::string event_entry(std::string_view event, const Json& payload) {
    try {
        std::string entry = "[";
        entry.append(ascii_json(Json(std::string(event)))).append(",");
        entry.append(ascii_json(payload)).append("]");
        return entry;
    } catch (...) {
        return {};
    }
}

// The page loads of one window and the calls each made that are still running. A load ends
// when its process ends; the answers of its calls then go nowhere. Main thread only.
struct PageBook {
    struct Running {
        unsigned page = 0;
        std::string command;
        std::optional<std::string> mod_id;
        bool job = false;
    };
    unsigned page = 1;  // the load the view shows now
    std::uint64_t next = 0;
    std::map<std::uint64_t, Running> running;
    std::function<void()> left_job_ended;  // a job call of an ended page has ended

    // Whether a job call of an ended page still runs.
    bool left_jobs() const {
        return std::any_of(running.begin(), running.end(), [&](const auto& entry) {
            return entry.second.job && entry.second.page != page;
        });
    }
};

}  // namespace

class AppWindow {
  public:
    explicit AppWindow(const WindowSettings& settings) : settings_(settings) {}

    Expected<AppWindow*, std::string> build();
    void queue_event(std::string entry);
    void flush_events();
    // An event the commands sent: kept as the running job's last, and handed to the page.
    void command_event(const std::string& entry);

    static std::vector<AppWindow*>& live() {
        static std::vector<AppWindow*> windows;
        return windows;
    }
    static void flush_all() {
        for (AppWindow* w : live()) w->flush_events();
    }

  private:
    static void serve_cb(WebKitURISchemeRequest* request, gpointer data);
    static gboolean message_cb(WebKitUserContentManager*, JSCValue* message,
                               WebKitScriptMessageReply* reply, gpointer data);
    static gboolean decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer);
    static GtkWidget* create_cb(WebKitWebView*, WebKitNavigationAction*, gpointer);
    static gboolean permission_cb(WebKitWebView*, WebKitPermissionRequest* request, gpointer);
    static gboolean context_menu_cb(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                    WebKitHitTestResult*, gpointer);
    static void download_cb(WebKitWebContext*, WebKitDownload* download, gpointer);
    static gboolean delete_cb(GtkWidget* widget, GdkEvent*, gpointer data);
    static void destroy_cb(GtkWidget*, gpointer data);
    static gboolean first_view_late_cb(gpointer data);
    static void process_ended_cb(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                 gpointer data);

    void show_page();
    void closed();
    void page_ready();
    void left_job_ended();
    void show_message(int ends);
    void draw_message();

    WindowSettings settings_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    bool page_shown_ = false;
    guint first_view_timer_ = 0;
    std::vector<std::string> pending_events_;
    bool flush_scheduled_ = false;
    // The last event the commands sent since the page last started a job (the running job's
    // progress): a page that comes after the one that started the job hears it first.
    std::string job_event_;
    std::shared_ptr<PageBook> book_ = std::make_shared<PageBook>();
    // The page now loaded has drawn its first view (or, without `first_view`, called at all):
    // from then on it hears of jobs of pages before it.
    bool page_ready_ = false;
    bool told_earlier_job_ = false;
    std::deque<std::chrono::steady_clock::time_point> page_ends_;
    // The message shown in place of the page; none while the page is shown.
    GtkWidget* message_ = nullptr;
    GtkLabel* message_busy_ = nullptr;
    std::string message_text_;
    bool message_told_busy_ = false;
};

namespace {

// One page call: answered exactly once, on the main thread, whichever thread answers it. The
// answer is made in the JavaScript context of the message it answers: WebKit takes the value
// as one of that context's own, and a value of any other context breaks its allocator later.
// Every WebKit and JavaScriptCore reference is taken and dropped on the main thread. A call of
// a page whose process has ended since is completed without a value: no value is made for a
// page that is gone.
class PendingCall {
  public:
    // Main thread only.
    PendingCall(JSCValue* message, WebKitScriptMessageReply* reply, std::shared_ptr<PageBook> book,
                PageBook::Running running)
        : context_(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))),
          reply_(webkit_script_message_reply_ref(reply)),
          book_(std::move(book)),
          id_(++book_->next) {
        running.page = book_->page;
        book_->running.emplace(id_, std::move(running));
    }
    ~PendingCall() {
        if (!answered_.exchange(true)) post_reply(answer_text(false, std::string(kNoAnswer)));
        // Posted after the reply itself, so both live until it has been given.
        post_to_main([context = context_, reply = reply_] {
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }
    PendingCall(const PendingCall&) = delete;
    PendingCall& operator=(const PendingCall&) = delete;

    void answer(const Answer& answer) {
        if (answered_.exchange(true)) return;
        std::string text;
        try {
            text = answer_text(answer.ok, answer.value);
        } catch (...) {
            text = answer_text(false, std::string(kUnreadableCall));
        }
        post_reply(std::move(text));
    }

  private:
    void post_reply(std::string text) {
        post_to_main(
            [context = context_, reply = reply_, book = book_, id = id_, text = std::move(text)] {
                PageBook::Running call;
                if (auto at = book->running.find(id); at != book->running.end()) {
                    call = std::move(at->second);
                    book->running.erase(at);
                }
                if (call.page != book->page) {
                    // The page is gone: WebKit's reply is completed, with no value of that page's.
                    webkit_script_message_reply_return_error_message(
                        reply, std::string(kPageGone).c_str());
                    if (call.job && book->left_job_ended) book->left_job_ended();
                    return;
                }
                // Events sent before this answer reach the page before it.
                AppWindow::flush_all();
                g_autoptr(JSCValue) value = jsc_value_new_string(context, text.c_str());
                webkit_script_message_reply_return_value(reply, value);
            });
    }

    JSCContext* context_;
    WebKitScriptMessageReply* reply_;
    std::shared_ptr<PageBook> book_;
    std::uint64_t id_;
    std::atomic<bool> answered_{false};
};

void reply_now(JSCValue* message, WebKitScriptMessageReply* reply,
               const std::shared_ptr<PageBook>& book, std::string_view text) {
    auto call = std::make_shared<PendingCall>(message, reply, book, PageBook::Running{});
    call->answer(Answer{false, std::string(text)});
}

}  // namespace

Expected<AppWindow*, std::string> AppWindow::build() {
    if (settings_.context == nullptr) return fail(std::string("the page's files are missing"));

    const std::string_view script = bridge_script();
    if (script.empty()) return fail(std::string("the page bridge's script is missing"));

    std::string data = settings_.data_folder.string();
    g_autoptr(WebKitWebContext) web = nullptr;
    {
        g_autoptr(WebKitWebsiteDataManager) manager = webkit_website_data_manager_new(
            "base-data-directory", data.c_str(), "base-cache-directory", data.c_str(), nullptr);
        web = webkit_web_context_new_with_website_data_manager(manager);
    }
    if (web == nullptr) return fail(std::string("the web view's context couldn't be made"));
    // The page's process runs confined (WebKit's own bubblewrap sandbox); this API version
    // leaves it off unless asked.
    webkit_web_context_set_sandbox_enabled(web, TRUE);

    std::string scheme(kAppScheme);
    webkit_web_context_register_uri_scheme(web, scheme.c_str(), serve_cb, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    g_signal_connect(web, "download-started", G_CALLBACK(download_cb), nullptr);

    g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
    std::string allow = std::string(kAppAddressPrefix) + "*";
    const char* allow_list[] = {allow.c_str(), nullptr};
    const std::string source(script);
    {
        g_autoptr(WebKitUserScript) user_script = webkit_user_script_new(
            source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
        webkit_user_content_manager_add_script(content, user_script);
    }
    g_signal_connect(content, "script-message-with-reply-received::vantrel", G_CALLBACK(message_cb),
                     this);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(
            content, kHandlerName, nullptr)) {
        return fail(std::string("the page bridge couldn't be registered"));
    }

    g_autoptr(WebKitSettings) view_settings = webkit_settings_new();
    // The inspector only in a Debug build: a release or a packager's build never has it.
#ifdef VANTREL_DEVELOPER_TOOLS
    webkit_settings_set_enable_developer_extras(view_settings, TRUE);
#else
    webkit_settings_set_enable_developer_extras(view_settings, FALSE);
#endif
    webkit_settings_set_javascript_can_open_windows_automatically(view_settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(view_settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(view_settings, FALSE);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web,
                                         "user-content-manager", content, "settings", view_settings,
                                         nullptr));
    if (view_ == nullptr) return fail(std::string("the web view couldn't be made"));

    GdkRGBA background;
    if (gdk_rgba_parse(&background, kPageBackground)) {
        webkit_web_view_set_background_color(view_, &background);
    }
    g_signal_connect(view_, "decide-policy", G_CALLBACK(decide_policy_cb), nullptr);
    g_signal_connect(view_, "create", G_CALLBACK(create_cb), nullptr);
    g_signal_connect(view_, "permission-request", G_CALLBACK(permission_cb), nullptr);
    g_signal_connect(view_, "context-menu", G_CALLBACK(context_menu_cb), nullptr);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(process_ended_cb), this);
    book_->left_job_ended = [this] { left_job_ended(); };

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), settings_.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), settings_.width, settings_.height);
    gtk_widget_set_size_request(GTK_WIDGET(view_), settings_.min_width, settings_.min_height);
    if (g_autoptr(GdkPixbuf) icon = gdk_pixbuf_new_from_resource(kIconResource, nullptr)) {
        gtk_window_set_icon(GTK_WINDOW(window_), icon);
    }
    {
        g_autoptr(GtkCssProvider) style = gtk_css_provider_new();
        const std::string css =
            std::string("window { background-color: ") + kPageBackground + "; }";
        if (gtk_css_provider_load_from_data(style, css.c_str(), -1, nullptr)) {
            gtk_style_context_add_provider(gtk_widget_get_style_context(window_),
                                           GTK_STYLE_PROVIDER(style),
                                           GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        }
    }
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "delete-event", G_CALLBACK(delete_cb), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(destroy_cb), this);

    live().push_back(this);
    webkit_web_view_load_uri(view_, settings_.start_address.c_str());
    // A page that is still building its first view is neither drawn nor sent to the screen:
    // its frames would only hold up the calls that build it.
    if (settings_.first_view) {
        gtk_widget_set_no_show_all(GTK_WIDGET(view_), TRUE);
        first_view_timer_ = g_timeout_add(settings_.first_view_limit_ms, first_view_late_cb, this);
    } else {
        page_shown_ = true;
    }
    gtk_widget_show_all(window_);
    return this;
}

void AppWindow::show_page() {
    if (page_shown_) return;
    page_shown_ = true;
    if (first_view_timer_ != 0) g_source_remove(first_view_timer_);
    first_view_timer_ = 0;
    if (view_ == nullptr) return;
    gtk_widget_set_no_show_all(GTK_WIDGET(view_), FALSE);
    gtk_widget_show(GTK_WIDGET(view_));
    gtk_widget_grab_focus(GTK_WIDGET(view_));
}

// A page that never tells of its first view is shown anyway, with whatever it has.
gboolean AppWindow::first_view_late_cb(gpointer data) {
    auto* self = static_cast<AppWindow*>(data);
    self->first_view_timer_ = 0;
    self->show_page();
    return G_SOURCE_REMOVE;
}

// The page's process ended (it crashed, was killed or went over its memory limit): the page is
// loaded again, as a browser reloads a crashed tab, unless it ended too often of late; then a
// message takes its place. Jobs the page started go on in their own threads; their answers go
// nowhere, and the new page hears that they still run (page_ready).
void AppWindow::process_ended_cb(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                 gpointer data) {
    auto* self = static_cast<AppWindow*>(data);
    try {
        ++self->book_->page;
        self->page_ready_ = false;
        self->told_earlier_job_ = false;
        self->pending_events_.clear();
        if (self->view_ == nullptr || self->message_ != nullptr) return;

        const auto now = std::chrono::steady_clock::now();
        auto& ends = self->page_ends_;
        ends.push_back(now);
        while (now - ends.front() >= std::chrono::milliseconds(kPageEndsSpanMs)) ends.pop_front();
        std::string_view why = kEndUnknown;
        switch (reason) {
            case WEBKIT_WEB_PROCESS_CRASHED:
                why = kEndCrashed;
                break;
            case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
                why = kEndMemory;
                break;
            case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
                why = kEndAsked;
                break;
        }
        const int count = static_cast<int>(ends.size());
        if (count >= kPageEndsBeforeMessage) {
            if (self->settings_.log) {
                self->settings_.log(fill_text(kPageEndedStopLog, {why, std::to_string(count)}));
            }
            self->show_message(count);
            return;
        }
        if (self->settings_.log) self->settings_.log(fill_text(kPageEndedLog, {why}));
        webkit_web_view_load_uri(self->view_, self->settings_.start_address.c_str());
    } catch (...) {
        end_after_crash();
    }
}

// The page now loaded has drawn its first view: when a job of a page before it still runs, it
// hears so, and later when the last such job has ended.
void AppWindow::page_ready() {
    page_ready_ = true;
    if (!book_->left_jobs()) return;
    Json stop = nullptr;
    for (const auto& [id, call] : book_->running) {
        if (call.page == book_->page || !call.job) continue;
        if (settings_.job_waits && settings_.job_waits(call.command)) {
            stop = Json::object();
            stop["modId"] = call.mod_id ? Json(*call.mod_id) : Json(nullptr);
            break;
        }
    }
    Json payload = Json::object();
    payload["running"] = true;
    payload["stop"] = stop;
    told_earlier_job_ = true;
    queue_event(event_entry(kEarlierJobEvent, payload));
    // Where the job is now: its next progress may be long in coming (a wait reports once it
    // begins, Play again only once the game is seen).
    if (!job_event_.empty()) queue_event(job_event_);
}

void AppWindow::left_job_ended() {
    if (book_->left_jobs()) return;
    job_event_.clear();
    if (page_ready_ && told_earlier_job_) {
        told_earlier_job_ = false;
        Json payload = Json::object();
        payload["running"] = false;
        queue_event(event_entry(kEarlierJobEvent, payload));
    }
    if (message_ != nullptr) draw_message();
}

// The message in the window's place of the page: what happened, that closing and opening the
// app starts afresh, where the log is, and whether a job the page started still runs. The web
// view is kept, out of the window: its late signals still find it.
void AppWindow::show_message(int ends) {
    if (first_view_timer_ != 0) g_source_remove(first_view_timer_);
    first_view_timer_ = 0;
    pending_events_.clear();
    g_object_ref(view_);
    gtk_container_remove(GTK_CONTAINER(window_), GTK_WIDGET(view_));

    // The page's own colours (--text and --text-2 of ui/style.css) on its background.
    g_autoptr(GtkCssProvider) look = gtk_css_provider_new();
    gtk_css_provider_load_from_data(look, kMessageStyle, -1, nullptr);
    auto label = [&look](const std::string& text, const char* style) {
        GtkWidget* widget = gtk_label_new(text.c_str());
        gtk_style_context_add_provider(gtk_widget_get_style_context(widget),
                                       GTK_STYLE_PROVIDER(look),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        gtk_label_set_line_wrap(GTK_LABEL(widget), TRUE);
        gtk_label_set_max_width_chars(GTK_LABEL(widget), 64);
        gtk_label_set_xalign(GTK_LABEL(widget), 0.0F);
        gtk_style_context_add_class(gtk_widget_get_style_context(widget), style);
        return widget;
    };
    const std::string title(kMessageTitle);
    const std::string text = fill_text(kMessageText, {std::to_string(ends)});
    const std::string log = fill_text(kMessageLog, {settings_.log_file.string()});
    message_text_ = title + "\n" + text + "\n" + log;

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 14);
    gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
    gtk_container_set_border_width(GTK_CONTAINER(box), 48);
    gtk_box_pack_start(GTK_BOX(box), label(title, "message-title"), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), label(text, "message-text"), FALSE, FALSE, 0);
    GtkWidget* where = label(log, "message-quiet");
    // The log's path can be selected and copied.
    gtk_label_set_selectable(GTK_LABEL(where), TRUE);
    gtk_widget_set_can_focus(where, FALSE);
    gtk_box_pack_start(GTK_BOX(box), where, FALSE, FALSE, 0);
    GtkWidget* busy = label("", "message-quiet");
    gtk_box_pack_start(GTK_BOX(box), busy, FALSE, FALSE, 0);
    message_busy_ = GTK_LABEL(busy);
    message_told_busy_ = false;

    message_ = box;
    gtk_container_add(GTK_CONTAINER(window_), box);
    gtk_widget_show_all(box);
    draw_message();
}

// The message's line on a job the page started: shown while one still runs, and once it has
// ended, that it is done.
void AppWindow::draw_message() {
    std::string text = message_text_;
    if (book_->left_jobs()) {
        message_told_busy_ = true;
        gtk_label_set_text(message_busy_, std::string(kMessageStillBusy).c_str());
        gtk_widget_show(GTK_WIDGET(message_busy_));
        text.append("\n").append(kMessageStillBusy);
    } else if (message_told_busy_) {
        gtk_label_set_text(message_busy_, std::string(kMessageDone).c_str());
        gtk_widget_show(GTK_WIDGET(message_busy_));
        text.append("\n").append(kMessageDone);
    } else {
        gtk_widget_hide(GTK_WIDGET(message_busy_));
    }
    if (settings_.on_message) settings_.on_message(text);
}

void AppWindow::serve_cb(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<AppWindow*>(data);
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    AssetResponse served;
    if (is_app_address(uri) && path != nullptr) {
        served = serve_asset(*self->settings_.context, path);
    } else {
        served = serve_asset(ShellContext{}, "");
    }
    // The body is the context's own memory, which lives as long as the window.
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_data(
        served.body.data(), static_cast<gssize>(served.body.size()), nullptr);
    g_autoptr(WebKitURISchemeResponse) response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(served.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(served.status),
                                          served.status == 200 ? "OK" : "Not Found");
    g_autoptr(SoupMessageHeaders) headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : served.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
        if (name == "Content-Type") {
            webkit_uri_scheme_response_set_content_type(response, value.c_str());
        }
    }
    // The response takes the headers over.
    webkit_uri_scheme_response_set_http_headers(response, g_steal_pointer(&headers));
    webkit_uri_scheme_request_finish_with_response(request, response);
}

gboolean AppWindow::message_cb(WebKitUserContentManager*, JSCValue* message,
                               WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<AppWindow*>(data);
    try {
        const char* page = self->view_ ? webkit_web_view_get_uri(self->view_) : nullptr;
        if (page == nullptr || !is_app_address(page)) {
            reply_now(message, reply, self->book_, kNotOurPage);
            return TRUE;
        }
        if (!jsc_value_is_string(message)) {
            reply_now(message, reply, self->book_, kUnreadableCall);
            return TRUE;
        }
        g_autofree char* raw = jsc_value_to_string(message);
        std::string text(raw ? raw : "");
        ReadResult<Json> call = parse_json_text(text);
        if (!call || !call->is_object() || !call->contains("command") ||
            !(*call)["command"].is_string()) {
            reply_now(message, reply, self->book_, kUnreadableCall);
            return TRUE;
        }
        std::string name = (*call)["command"].get<std::string>();
        Json args = call->contains("args") ? (*call)["args"] : Json::object();
        const bool first_view =
            self->settings_.first_view && self->settings_.first_view(name, args);
        if (!self->page_shown_ && first_view) self->show_page();
        if (!self->page_ready_ && (first_view || !self->settings_.first_view)) self->page_ready();
        PageBook::Running running;
        running.command = name;
        running.job = self->settings_.is_job && self->settings_.is_job(name);
        if (running.job) self->job_event_.clear();
        if (running.job && args.is_object() && args.contains("modId") &&
            args["modId"].is_string()) {
            running.mod_id = args["modId"].get<std::string>();
        }
        auto pending =
            std::make_shared<PendingCall>(message, reply, self->book_, std::move(running));
        Responder respond = [pending](Answer answer) { pending->answer(answer); };
        self->settings_.dispatch(name, args, std::move(respond));
    } catch (...) {
        end_after_crash();
    }
    return TRUE;
}

gboolean AppWindow::decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(
                    WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri =
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            if (uri != nullptr && is_app_address(uri)) {
                webkit_policy_decision_use(decision);
            } else {
                webkit_policy_decision_ignore(decision);
            }
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            webkit_policy_decision_ignore(decision);
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            return FALSE;
        }
        default:
            return FALSE;
    }
}

GtkWidget* AppWindow::create_cb(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;
}

gboolean AppWindow::permission_cb(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

gboolean AppWindow::context_menu_cb(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                    WebKitHitTestResult*, gpointer) {
    return TRUE;
}

// refuse_download: every download the page would start is cancelled before a byte is written.
void AppWindow::download_cb(WebKitWebContext*, WebKitDownload* download, gpointer) {
    webkit_download_cancel(download);
}

// Closing the window hides it and ends the loop; nothing is destroyed. Destroying the window
// under the web view would leave the view's late work (a frame, a size) asking the X server
// about a window that is gone, and GDK ends the process on that X error. The process ends
// right after the loop, so nothing needs tearing down.
gboolean AppWindow::delete_cb(GtkWidget* widget, GdkEvent*, gpointer data) {
    gtk_widget_hide(widget);
    static_cast<AppWindow*>(data)->closed();
    return TRUE;
}

void AppWindow::destroy_cb(GtkWidget*, gpointer data) {
    static_cast<AppWindow*>(data)->closed();
}

void AppWindow::closed() {
    auto& windows = live();
    windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
    std::function<void()> on_closed = std::move(settings_.on_closed);
    settings_.on_closed = nullptr;
    if (first_view_timer_ != 0) g_source_remove(first_view_timer_);
    first_view_timer_ = 0;
    // Requests the view still makes while it goes are answered from the context, kept alive
    // by the caller; the window object itself is not freed, as the view's late signals may
    // still name it.
    view_ = nullptr;
    if (on_closed) on_closed();
}

void AppWindow::queue_event(std::string entry) {
    if (view_ == nullptr || message_ != nullptr || entry.empty()) return;
    pending_events_.push_back(std::move(entry));
    if (flush_scheduled_) return;
    flush_scheduled_ = true;
    post_to_main([self = this] {
        auto& windows = live();
        if (std::find(windows.begin(), windows.end(), self) != windows.end()) self->flush_events();
    });
}

void AppWindow::command_event(const std::string& entry) {
    job_event_ = entry;
    queue_event(entry);
}

void AppWindow::flush_events() {
    flush_scheduled_ = false;
    if (pending_events_.empty() || view_ == nullptr || message_ != nullptr) {
        pending_events_.clear();
        return;
    }
    std::string script = "window.__vantrelDeliver && window.__vantrelDeliver([";
    for (std::size_t i = 0; i < pending_events_.size(); ++i) {
        if (i) script += ',';
        script += pending_events_[i];
    }
    script += "]);";
    pending_events_.clear();
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

Expected<AppWindow*, std::string> open_app_window(const WindowSettings& settings) {
    auto* window = new AppWindow(settings);
    Expected<AppWindow*, std::string> built = window->build();
    if (!built) delete window;
    return built;
}

void send_event_to_windows(std::string_view event, const Json& payload) {
    std::string entry = event_entry(event, payload);
    if (entry.empty()) return;  // an event that can't be written is dropped
    post_to_main([entry = std::move(entry)] {
        for (AppWindow* window : AppWindow::live()) window->command_event(entry);
    });
}

std::string_view bridge_script() {
    static const std::string script = [] {
        register_embedded_files();
        g_autoptr(GBytes) data =
            g_resources_lookup_data(kBridgeResource, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
        if (data == nullptr) return std::string();
        gsize size = 0;
        const auto* bytes = static_cast<const char*>(g_bytes_get_data(data, &size));
        return std::string(bytes != nullptr ? bytes : "", size);
    }();
    return script;
}

}  // namespace vantrel
