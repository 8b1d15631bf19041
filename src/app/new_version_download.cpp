/*
 * Downloads the new version through a streaming HTTP GET. The header callback opens a fresh
 * working file; the chunk callback enforces the feed's size, hashes and writes each piece, and
 * reports progress. Once the request returns, the outcome is judged in a fixed order: no response,
 * a non-200 status, an open failure, overflow, a write failure, a transport error, then fsync,
 * size and SHA-256. Every failure after the working file exists closes and removes it before the
 * error is built. Only a complete, synced, matching file is given mode 0755 and renamed to the new
 * version's path.
 */
#include "app/new_version_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "app/update_state.h"
#include "core/files/file_io.h"
#include "core/files/real_folders.h"
#include "core/files/writer.h"
#include "core/fingerprint.h"
#include "core/http.h"
#include "core/kill_points.h"
#include "core/path_keys.h"
#include "core/text_rules.h"
#include "core/write_cause.h"

namespace vantrel {

namespace {

constexpr std::string_view kPartialMark = ".partial";
constexpr std::string_view kWriteContext = "Couldn't save the new version's download";
constexpr std::string_view kWrongHostMessage =
    "That file isn't on Vantrel's own file host, so the app won't take it.";
constexpr std::string_view kWrongHostFix =
    "Nothing to do: the app takes its own files only from Vantrel.";
constexpr std::string_view kOfflineMessage =
    "Couldn't reach Vantrel to download the new version. Nothing was changed.";
constexpr std::string_view kNotFoundMessage =
    "The new version's file isn't on Vantrel. Nothing was changed.";
constexpr std::string_view kRedirectStart = "The new version's address leads elsewhere (";
constexpr std::string_view kRedirectEnd =
    "), and the update doesn't follow redirects. Nothing was changed.";
constexpr std::string_view kTooBigMessage =
    "The download is bigger than Vantrel says the new version is, so it was thrown away. "
    "Nothing was changed.";
constexpr std::string_view kCutStart = "The download stopped before the end (";
constexpr std::string_view kCutEnd = "). Nothing was changed; try again.";
constexpr std::string_view kMismatchMessage =
    "The downloaded app doesn't match Vantrel's fingerprint for it, so it was thrown away and "
    "never run. Nothing was changed.";
constexpr std::string_view kMismatchFix =
    "Try again later; if it keeps happening, tell us (Report a bug).";
constexpr std::string_view kProgressStage = "download";
constexpr std::string_view kProgressStart = "Downloading the new version: ";

// Progress is reported after each further 1 MiB received, and once more when the full size is
// reached.
constexpr std::uint64_t kProgressStep = 1048576;
// Incoming chunks are handled in pieces of at most 64 KiB, so the size limit is checked piece by
// piece.
constexpr std::size_t kChunkLimit = 65536;

std::string cat(std::initializer_list<std::string_view> pieces) {
    std::string out;
    for (std::string_view piece : pieces) out.append(piece);
    return out;
}

// "1234567" -> "1,234,567".
std::string grouped_digits(std::uint64_t n) {
    // A comma goes before each digit whose count of remaining digits, itself included, is a
    // multiple of three. For the 7 digits of 1234567 that is before index 1 and index 4.
    std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

// When size_text gives the same text for count and size although they differ, the message would
// look complete, so exact grouped byte counts are shown instead.
AppError cut_error(std::uint64_t count, std::uint64_t size) {
    std::string got = size_text(count);
    std::string want = size_text(size);
    std::string amount = (got != want || count == size)
                             ? cat({got, " of ", want})
                             : cat({grouped_digits(count), " of ", grouped_digits(size), " bytes"});
    return make_error("download_cut", cat({kCutStart, amount, kCutEnd}));
}

// The new version is written beside the program it replaces, and needs its whole size there.
AppError write_error(const IoError& error, const fs::path& new_version, std::uint64_t size) {
    return error_from_write("write", kWriteContext, error,
                            new_version.has_parent_path() ? new_version.parent_path() : new_version,
                            size);
}

// What stopped the body on our side.
enum class Stop { none, too_big, write };

}  // namespace

// Appends rather than replacing an extension, so "app-2.0" becomes "app-2.0.partial".
fs::path partial_download_name(const fs::path& new_version) {
    fs::path working = new_version;
    working += std::string(kPartialMark);
    return working;
}

Status download_new_version(const AppPaths& paths, const AppFile& file, const FileOrigin& host,
                            const fs::path& new_version, const ProgressFn& progress) {
    const std::string& url = file.url;
    // The URL is checked against the file host before any request. A refusal is logged with its
    // reason, but the player sees only the fixed message.
    if (std::optional<std::string> reason = check_file_url(url, host)) {
        log_update(paths, cat({"refused ", url, ": ", *reason}));
        return fail(
            make_refusal("wrong_host", std::string(kWrongHostMessage), std::string(kWrongHostFix)));
    }

    // A working file left by an earlier attempt is removed first, and that result is ignored. If
    // something is still there, the create_new open in on_head fails.
    const fs::path working = partial_download_name(new_version);
    (void)remove_file(working);

    const std::uint64_t size = file.size;
    // status stays empty until headers arrive, so an empty status afterwards means no response at
    // all. count is the number of bytes written; reported is count at the last progress call.
    std::optional<long> status;
    std::optional<IoError> open_failure;
    std::optional<IoError> write_failure;
    UniqueFd out;
    Sha256 digest;
    std::uint64_t count = 0;
    std::uint64_t reported = 0;
    Stop stop = Stop::none;

    GetOptions options;
    std::optional<std::string> location;
    // Records the status and any redirect's Location. It returns false for anything but 200, so no
    // body is read. The working file is opened only on a 200, and create_new means it is never
    // opened over an existing entry.
    options.on_head = [&](const HttpResponse& head) {
        status = head.status;
        if (head.status >= 300 && head.status < 400) location = head.header("Location");
        if (head.status != 200) return false;
        auto opened = open_for_writing(working, OpenToWrite::create_new);
        if (!opened) {
            open_failure = opened.error();
            return false;
        }
        out = std::move(*opened);
        return true;
    };
    options.on_chunk = [&](std::string_view chunk) {
        while (!chunk.empty()) {
            std::string_view piece = chunk.substr(0, kChunkLimit);
            chunk.remove_prefix(piece.size());
            // count never exceeds size, so size - count can't wrap: a piece larger than what
            // remains stops as too_big before it is hashed or written. For example, with size 100
            // and count 90, a 20-byte piece stops the download with 90 bytes kept.
            if (piece.size() > size - count) {
                stop = Stop::too_big;
                return false;
            }
            digest.update(piece);
            if (int err = write_all(out.get(), piece)) {
                write_failure = IoError::from_errno(err);
                stop = Stop::write;
                return false;
            }
            // Fires once, when the first piece has just been written and not yet counted.
            if (count == 0) kill_point(KillPoint::download_piece, working);
            count += piece.size();
            // For example, with 64 KiB pieces, progress is reported on every 16th piece and again
            // on the last.
            if (count == size || count - reported >= kProgressStep) {
                reported = count;
                if (progress) {
                    progress(make_progress(
                        std::string(kProgressStage),
                        cat({kProgressStart, size_text(count), " of ", size_text(size)}), count,
                        size));
                }
            }
        }
        return true;
    };

    // The callbacks run during this call. Afterwards status, out, count, digest and stop hold what
    // they saw.
    HttpResult result = http_agent(0).get(url, options);

    // Every failure once the working file exists takes it away again, before the answer is
    // made: a full drive's room is measured without the working file's bytes.
    auto discard = [&](auto make_answer) -> Status {
        out.close_now();
        (void)remove_file(working);
        return fail(make_answer());
    };
    // Used for fsync, close and rename failures; the full download size goes with the error.
    auto written_wrong = [&](const IoError& error) {
        return discard([&] { return write_error(error, new_version, size); });
    };

    // Headers never arrived, so no working file exists. The transport error is logged and the
    // player sees only the offline message.
    if (!status) {
        log_update(paths,
                   cat({"downloading ", url, " failed: ", result ? "" : result.error().text}));
        return fail(make_error("offline", std::string(kOfflineMessage)));
    }
    // A non-200 answer never opened the working file. Redirects aren't followed: a 3xx with a
    // non-empty Location names that target, and any other status is reported as not_found.
    if (*status != 200) {
        if (*status >= 400) {
            log_update(paths, cat({"downloading ", url, " failed: ", http_status_text(*status)}));
        } else {
            log_update(paths, cat({url, " answered ", std::to_string(*status)}));
        }
        if (location && !location->empty()) {
            return fail(make_error("not_found",
                                   cat({kRedirectStart, component_text(*location), kRedirectEnd})));
        }
        return fail(make_error("not_found", std::string(kNotFoundMessage)));
    }
    // The working file wasn't created by this call, so nothing is removed.
    if (open_failure) return fail(write_error(*open_failure, new_version, size));
    // The stops raised by the callbacks are judged before result, so the reason this side stopped
    // is reported rather than whatever result says.
    if (stop == Stop::too_big)
        return discard([] { return make_error("too_big", std::string(kTooBigMessage)); });
    if (stop == Stop::write) return written_wrong(*write_failure);
    if (!result) {
        log_update(paths, cat({"downloading ", url, " stopped at ", std::to_string(count),
                               " bytes: ", result.error().text}));
        return discard([&] { return cut_error(count, size); });
    }

    // fsync is retried only on EINTR; the data must be on disk before size and hash decide.
    while (::fsync(out.get()) != 0) {
        if (errno != EINTR) return written_wrong(IoError::from_errno(errno));
    }

    // A transfer that ended without error but short of the feed's size is still reported as cut.
    if (count != size) {
        log_update(paths, cat({"downloading ", url, " ended at ", std::to_string(count), " of ",
                               std::to_string(size), " bytes"}));
        return discard([&] { return cut_error(count, size); });
    }
    const std::string got = digest.finish();
    // An exact text comparison, so the feed's fingerprint must be written exactly as
    // digest.finish() writes it.
    if (got != file.sha256) {
        log_update(paths, cat({url, " has sha256 ", got, ", the data file says ", file.sha256}));
        return discard([] {
            return make_refusal("fingerprint_mismatch", std::string(kMismatchMessage),
                                std::string(kMismatchFix));
        });
    }
    // Through the descriptor, so the mode lands on the file that was written and checked.
    (void)set_file_mode(out.get(), 0755);
    // The close result is checked before the rename, so the final name appears only on a file that
    // was closed without error.
    if (int err = out.close_now()) return written_wrong(IoError::from_errno(err));
    if (auto renamed = rename_entry(working, new_version); !renamed)
        return written_wrong(renamed.error());
    return {};
}

}  // namespace vantrel
