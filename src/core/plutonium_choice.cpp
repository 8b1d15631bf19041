/*
 * Stores and reads the player's chosen Plutonium folder as a one-key JSON object, {"path": ...},
 * in a file inside the app's folder. Reading turns every failure into "no choice", so a damaged or
 * odd file looks the same as no file. Saving either removes the file, when the choice is absent,
 * or runs three refusals in a fixed order before creating the app folder and writing. The order
 * is: full path, no overlap with the app folder, launcher present. paths_overlap resolves both
 * paths and tests containment both ways, so equal, inner and outer folders all count.
 */
#include "core/plutonium_choice.h"
#include "core/files/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

#include "core/files/real_folders.h"
#include "core/files/writer.h"
#include "core/json.h"
#include "core/json_write.h"
#include "core/path_keys.h"
#include "core/plutonium_folders.h"
#include "core/write_cause.h"

namespace vantrel {

namespace {

constexpr std::string_view kChoiceFile = "plutonium-folder.json";
// 1 << 20 is 1,048,576 bytes, the largest choice file read_text_file is asked to return.
constexpr std::size_t kChoiceFileCap = 1 << 20;

constexpr std::string_view kNotFullPathCode = "not_full_path";
constexpr std::string_view kNotFullPathMessage =
    " isn't a full path, so the app can't tell which folder it is.";
constexpr std::string_view kNotFullPathFix = "Give the folder's full path, starting with /.";

constexpr std::string_view kAppFolderCode = "app_folder";
constexpr std::string_view kAppFolderMessage =
    " is the app's own folder (or inside it, or around it), not your Plutonium.";
constexpr std::string_view kAppFolderFix = "Choose the Plutonium folder you play from.";

constexpr std::string_view kNotPlutoniumCode = "not_plutonium";
constexpr std::string_view kNotPlutoniumMessage =
    " doesn't look like a Plutonium folder: Plutonium's launcher "
    "(bin\\plutonium-launcher-win32.exe) isn't in it.";
constexpr std::string_view kNotPlutoniumFix =
    "Choose the folder that holds Plutonium's bin and storage folders.";

constexpr std::string_view kWriteCode = "choice_write";
constexpr std::string_view kWriteContext = "Couldn't save your choice";

// Every write failure shares one code and context, whatever step failed. app_home is passed along
// with the IoError to error_from_write.
AppError choice_write_error(const IoError& err, const fs::path& app_home) {
    return error_from_write(std::string(kWriteCode), kWriteContext, err, app_home);
}

// The message constants start with a space, so the player's own text leads the sentence:
// "C:/Games" + " isn't a full path, ...".
AppError refusal(std::string_view code, const std::string& chosen, std::string_view message,
                 std::string_view fix) {
    return make_refusal(std::string(code), chosen + std::string(message), std::string(fix));
}

}  // namespace

std::optional<fs::path> read_plutonium_choice(const fs::path& app_home) {
    try {
        std::optional<std::string> bytes = read_text_file(app_home / kChoiceFile, kChoiceFileCap);
        // A file that can't be read, is missing, or is over the cap all land here as no choice.
        if (!bytes) return std::nullopt;
        ReadResult<Json> doc = parse_json_text(*bytes);
        // A document that parses but isn't an object, such as [] or "x", gives no choice rather
        // than an error.
        if (!doc.ok() || !doc->is_object()) return std::nullopt;
        auto it = doc->find("path");
        if (it == doc->end() || !it->is_string()) return std::nullopt;
        const std::string& text = it->get_ref<const std::string&>();
        // An empty "path" counts as no choice, the same text that saving refuses as not a full
        // path.
        if (text.empty()) return std::nullopt;
        return fs::path(text);
    } catch (...) {
        return std::nullopt;
    }
}

Status save_plutonium_choice(const fs::path& app_home, const std::optional<std::string>& chosen) {
    try {
        const fs::path file = app_home / kChoiceFile;
        if (!chosen) {
            // Only a file that is already gone counts as forgotten; any other failure is told.
            if (auto removed = remove_file(file); !removed && removed.error().os_code != ENOENT)
                return fail(choice_write_error(removed.error(), app_home));
            return {};
        }
        const std::string& text = *chosen;
        // Emptiness is tested first so text[0] is always in range. Only the first character is
        // checked: "games/pt" is refused, while "/" alone passes on to the later checks.
        if (text.empty() || text[0] != '/')
            return fail(refusal(kNotFullPathCode, text, kNotFullPathMessage, kNotFullPathFix));
        // Overlap is tested before the launcher, so an app folder that does hold Plutonium's
        // launcher is still refused as "app_folder", not accepted.
        if (paths_overlap(fs::path(text), app_home))
            return fail(refusal(kAppFolderCode, text, kAppFolderMessage, kAppFolderFix));
        if (!has_plutonium_launcher(fs::path(text)))
            return fail(refusal(kNotPlutoniumCode, text, kNotPlutoniumMessage, kNotPlutoniumFix));

        // The app's folder, mode 0777 before the umask.
        if (auto made = make_folders(app_home); !made)
            return fail(choice_write_error(made.error(), app_home));

        Json object = Json::object();
        // The text is stored exactly as the player gave it, not resolved, so read_plutonium_choice
        // returns that same form.
        object["path"] = text;
        // A newline is appended after the pretty-printed object.
        if (auto written = write_file_in_place(file, to_pretty(object) + "\n"); !written)
            return fail(choice_write_error(written.error(), app_home));
        return {};
    } catch (const std::exception& e) {
        // Exceptions thrown from the path or JSON calls are reported under the same "choice_write"
        // code, carrying the exception's message.
        return fail(error_from_io(std::string(kWriteCode), kWriteContext, IoError::own(e.what())));
    }
}

bool paths_overlap(const fs::path& a, const fs::path& b) {
    const fs::path ra = canonical_or_given(a);
    const fs::path rb = canonical_or_given(b);
    // Both directions are tested. For example, a = /h/app and b = /h/app/data gives rb starting
    // with ra, so the result is true. Swapping a and b gives the same answer.
    return path_starts_with(ra, rb) || path_starts_with(rb, ra);
}

}  // namespace vantrel
