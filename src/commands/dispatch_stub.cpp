// TEMPORARY stand-in for the command table, so the window can be run and tried before the real
// table lands. It answers library_list with the built-in entry (from a thread of its own, like
// an asynchronous command), the three window commands, and nothing else. Remove it when the
// real table comes.
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "commands/dispatch.h"
#include "core/app_log.h"
#include "core/app_paths.h"

namespace vantrel {

namespace {

// The stub keeps its own sink pair, with the same behaviour as dispatch.cpp's.
std::mutex sink_mutex;
EventSink event_sink;

bool tour_on() {
    // Any value counts, even an empty one; only an unset variable turns the tour off.
    return std::getenv("VANTREL_WINDOW_TOUR") != nullptr;
}

// Accepts 1 to 32 characters of ASCII letters, digits, '-' and '_', so an id is one word in a log
// line and a file name with no slash or dot.
bool valid_id(const std::string& id) {
    if (id.empty() || id.size() > 32) return false;
    for (char c : id) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// Follows invalid_args_text's shape. For example: "invalid args `what` for command `window_note`:
// command window_note missing required key what". It is also used when the value has the wrong
// type.
Answer missing(const std::string& name, const std::string& key) {
    return Answer{false, "invalid args `" + key + "` for command `" + name + "`: command " + name +
                             " missing required key " + key};
}

// The field names of the real builtin_entry, with fixed values and installed null; the releases
// page, feed, extra and shelf keys are absent.
Json builtin_entry() {
    Json entry = Json::object();
    entry["id"] = "kirv";
    entry["name"] = "Grelmoor";
    entry["summary"] = "";
    entry["kind"] = "release";
    entry["owner"] = "core";
    entry["game"] = "t6zm";
    entry["slot"] = "qm_transit_vorvin";
    entry["modes"] = Json::array({"online", "lan"});
    entry["lan_only"] = false;
    entry["installed"] = nullptr;
    return entry;
}

// Cuts a UTF-8 text to its first `limit` characters.
std::string first_chars(const std::string& text, std::size_t limit) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (chars == limit) return text.substr(0, i);
            ++chars;
        }
    }
    return text;
}

}  // namespace

void handle_invoke(const std::string& name, const Json& args, Responder respond) {
    if (name == "library_list") {
        // The responder is copied into a detached thread, so the answer comes after handle_invoke
        // has returned, as an asynchronous command's would.
        std::thread([respond] { respond(Answer{true, Json::array({builtin_entry()})}); }).detach();
        return;
    }
    if (name == "window_tour") {
        // Answers true or false as a JSON boolean.
        respond(Answer{true, tour_on()});
        return;
    }
    if (name == "window_note") {
        // A missing key and a value of the wrong type are both answered as a missing key.
        if (!args.is_object() || !args.contains("what") || !args["what"].is_string()) {
            respond(missing(name, "what"));
            return;
        }
        if (!args.contains("ids") || !args["ids"].is_array()) {
            respond(missing(name, "ids"));
            return;
        }
        std::string what = args["what"].get<std::string>();
        // Only these four kinds are logged; any other kind is answered ok without a log line.
        if (what == "views" || what == "skipped" || what == "mounted" || what == "view_failed") {
            std::string joined;
            int kept = 0;
            // Keeps at most 40 ids. Ids that aren't strings or fail valid_id are skipped without
            // counting, and kept++ puts a space before every id but the first.
            for (const Json& id : args["ids"]) {
                if (kept == 40) break;
                if (!id.is_string() || !valid_id(id.get<std::string>())) continue;
                if (kept++) joined += ' ';
                joined += id.get<std::string>();
            }
            append_app_log(app_paths(), "window " + what + ": " + joined);
        }
        respond(Answer{true, nullptr});
        return;
    }
    if (name == "window_text") {
        if (!args.is_object() || !args.contains("id") || !args["id"].is_string()) {
            respond(missing(name, "id"));
            return;
        }
        if (!args.contains("text") || !args["text"].is_string()) {
            respond(missing(name, "text"));
            return;
        }
        std::string id = args["id"].get<std::string>();
        // Written only with the tour on and a valid id, to window-text/{id}.txt. The "e" in the
        // mode is glibc's close-on-exec flag. A folder that can't be made or a file that can't be
        // opened is passed over, and the answer is ok either way.
        if (tour_on() && valid_id(id)) {
            std::filesystem::path dir = app_paths().app_home / "window-text";
            std::error_code ec;
            std::filesystem::create_directories(dir, ec);
            if (!ec) {
                // Cut to 65536 characters rather than bytes.
                std::string text = first_chars(args["text"].get<std::string>(), 65536);
                std::FILE* f = std::fopen((dir / (id + ".txt")).c_str(), "wbe");
                if (f) {
                    std::fwrite(text.data(), 1, text.size(), f);
                    std::fclose(f);
                }
            }
        }
        respond(Answer{true, nullptr});
        return;
    }
    // Uses the same text as the real dispatch's answer for an unknown command.
    respond(Answer{false, "Command " + name + " not found"});
}

void set_event_sink(EventSink sink) {
    std::lock_guard<std::mutex> lock(sink_mutex);
    event_sink = std::move(sink);
}

void emit_event(std::string_view event, const Json& payload) {
    EventSink sink;
    {
        std::lock_guard<std::mutex> lock(sink_mutex);
        sink = event_sink;
    }
    if (sink) sink(event, payload);
}

}  // namespace vantrel
