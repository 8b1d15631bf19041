/*
 * Fetches the release files an install still needs into a staging folder and proves each one
 * against its record entry. download_files sorts the listed files into three groups: those already
 * right in staging, those copied from a right copy in another folder, and a queue. A Run shares
 * the queue among up to four workers, each taking whole files. A worker writes its file through a
 * Writer into a ".part" name, counting, fingerprinting and writing it in 256 KiB pieces, then
 * checks size and fingerprint and renames it into place. The first failure stops every worker, and
 * the Run keeps that failure for download_files to turn into one error.
 */
#include "mods/downloader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "core/files/file_io.h"
#include "core/files/real_folders.h"
#include "core/files/writer.h"
#include "core/fill_text.h"
#include "core/fingerprint.h"
#include "core/http.h"
#include "core/kill_points.h"
#include "core/name_fit.h"
#include "core/release_format.h"
#include "core/text_rules.h"
#include "core/write_cause.h"
#include "mods/remote_zip.h"
#include "mods/target_release.h"

namespace vantrel {

namespace {

// The worker count is min(queue size, 4), so a queue of 2 files gets 2 workers and a queue of 10
// gets 4.
constexpr std::size_t kMaxWorkers = 4;
// Size of the pieces a Writer gathers before it fingerprints and writes them; chunks of any size
// from the source are regrouped to it.
constexpr std::size_t kPiece = 262'144;  // 256 KiB
// Tries per file; the three waits in DownloadOptions follow the first, second and third failure in
// turn.
constexpr int kAttempts = 3;
constexpr std::uint32_t kFileRedirects = 5;
// Read size for copy_over, one buffer per copy.
constexpr std::size_t kCopyBuffer = 1024 * 1024;

constexpr std::string_view kFailedCode = "download_failed";
// download_files puts the failing file's name and the attempt's text between these two, e.g. "A
// download didn't finish (c.ff: only 10 of 20 bytes arrived). Check ...".
constexpr std::string_view kFailedStart = "A download didn't finish (";
constexpr std::string_view kFailedEnd =
    "). Check your internet connection and press the button again: it picks up where it "
    "stopped.";
// Filled by fill_text with the file's name and the write cause's clause, for a drive that is full
// or can't be written.
constexpr std::string_view kNotSaved =
    "A download didn't finish: {} couldn't be saved ({}). The files already downloaded are "
    "kept.";
constexpr std::string_view kCrashed = "a download stopped unexpectedly";
// The text of an attempt cut short because another worker had already failed; work never keeps it
// as the run's first error, so the real cause is the one named.
constexpr std::string_view kStopped = "stopped";
constexpr std::string_view kBigger = "the file is bigger than the release says";
constexpr std::string_view kWrongFingerprint = "its fingerprint doesn't match the release";
constexpr std::string_view kReleaseZip = "the release zip: ";
constexpr std::string_view kDownloadPart = ".part";

std::string io_text(int error) {
    return IoError::from_errno(error).text();
}

// lstat is used, so a symbolic link is never a plain file, even when it leads to one.
bool is_plain_file(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "<name>.part" beside the target, shortened when that is too long a name for the folder.
fs::path part_path(const fs::path& target) {
    const fs::path folder = target.parent_path();
    return folder / fitted_name("", target.filename().native(), kDownloadPart, name_limit(folder));
}

// Copies a right copy over the target through "<target>.part" and a rename, so a copy that
// fails halfway never leaves a half file under the target's name.
bool copy_over(const fs::path& from, const fs::path& target) {
    // The source is opened before the stale part is removed, so a source that can't be read fails
    // without touching the target's folder.
    auto opened = open_regular_file(from, O_RDONLY);
    if (!opened) return false;
    const UniqueFd in = std::move(opened).value();
    const fs::path part = part_path(target);
    (void)remove_file(part);
    auto opened_out = open_for_writing(part, OpenToWrite::create_new);
    if (!opened_out) return false;
    UniqueFd out = std::move(*opened_out);
    std::vector<char> buffer(kCopyBuffer);
    bool ok = true;
    while (ok) {
        const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        // A read cut short by a signal is tried again; any other negative result ends the copy as
        // a failure, and 0 means the whole source was read.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok =
            write_all(out.get(), std::string_view(buffer.data(), static_cast<std::size_t>(n))) == 0;
    }
    // The close is checked even after a good loop, because a write error can still be reported on
    // close; it also runs on failure, so the descriptor is closed before the part is removed.
    ok = out.close_now() == 0 && ok;
    // Only a full copy that closed without error is renamed over the target; otherwise the part is
    // removed and the target stays as it was.
    if (ok && rename_entry(part, target)) return true;
    (void)remove_file(part);
    return false;
}

// The file name shown for a file: the text after the last "/" of its record path.
std::string shown_name(const std::string& path) {
    // For "a/b/c.ff" this gives "c.ff"; a path with no slash is shown whole.
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A failed attempt: its text, and the error of the write that failed, when one did.
struct AttemptError {
    std::string text;
    std::optional<IoError> write;
};

AttemptError write_failed(std::string text, IoError error) {
    return AttemptError{std::move(text), std::move(error)};
}

// The first error of a run: the file's name and its attempt's error.
struct FirstError {
    std::string name;
    AttemptError error;
};

// One run of download_files: what its workers share.
class Run {
  public:
    // The record and options are held by reference, so both must outlive the Run; targets maps
    // each queued record index to its path in staging.
    Run(const Record& record, std::map<std::size_t, fs::path> targets,
        const DownloadOptions& options)
        : record_(record),
          targets_(std::move(targets)),
          options_(options),
          agent_(http_agent(kFileRedirects)) {}

    // Called once per queued index by a worker. It tries the file up to kAttempts times. On the
    // last failure it sets stop_, so the other workers leave at their next chunk or file, and it
    // keeps this failure unless one is already kept.
    void work(std::size_t index) {
        // A worker that picks a file after the run has stopped leaves at once and records nothing.
        if (stop_.load()) return;
        const FileEntry& file = record_.files[index];
        const fs::path& target = targets_.at(index);
        std::optional<AttemptError> last_error;
        for (int attempt = 1; attempt <= kAttempts; ++attempt) {
            if (stop_.load()) break;
            std::optional<AttemptError> error = attempt_once(file, target);
            if (!error) {
                done_files_.fetch_add(1);
                return;
            }
            last_error = std::move(error);
            // A full drive or one that can't be written stays so: no point in trying again.
            if (last_error->write && write_trouble(*last_error->write) != WriteTrouble::none) break;
            // A wait follows every failed attempt, the last one included: with the defaults, a
            // file that fails three times holds its worker about 2 + 4 + 6 = 12 s before the run
            // stops.
            std::this_thread::sleep_for(options_.waits[static_cast<std::size_t>(attempt - 1)]);
        }
        stop_.store(true);
        std::lock_guard hold(first_error_mutex_);
        // last_error is empty when the stop came before any attempt ended, and kStopped only
        // echoes another worker's failure; neither may replace the real first cause.
        if (!first_error_ && last_error && last_error->text != kStopped)
            first_error_ = FirstError{shown_name(file.path), std::move(*last_error)};
    }

    void record_crash() {
        std::lock_guard hold(first_error_mutex_);
        // A crash has no file to name, so the name stays empty and download_files shows only the
        // text.
        if (!first_error_) first_error_ = FirstError{{}, AttemptError{std::string(kCrashed), {}}};
    }
    // Read after run_workers returns; the copy is taken under the same lock the workers write
    // with.
    std::optional<FirstError> first_error() {
        std::lock_guard hold(first_error_mutex_);
        return first_error_;
    }
    std::uint64_t done_bytes() const { return done_bytes_.load(); }
    std::uint64_t done_files() const { return done_files_.load(); }

  private:
    // Where one attempt's bytes go: 256 KiB pieces counted, fingerprinted and written.
    struct Writer {
        Writer(Run& r, const FileEntry& f, int out, const fs::path& p)
            : run(r), file(f), fd(out), part(p) {
            buffer.reserve(kPiece);
        }

        Run& run;
        const FileEntry& file;
        int fd;
        const fs::path& part;
        Sha256 digest;
        std::uint64_t count = 0;    // bytes that arrived
        std::uint64_t written = 0;  // bytes written and added to the done bytes
        std::string buffer;
        std::optional<std::string> error;
        std::optional<IoError> write_error;

        // Handles one full piece or the last one. The size is checked on the running count before
        // the bytes are written, so a file longer than its record entry stops without writing the
        // excess. done_bytes_ grows only by bytes that were actually written.
        bool piece(std::string_view bytes) {
            count += bytes.size();
            if (count > file.size) {
                error = std::string(kBigger);
                return false;
            }
            digest.update(bytes);
            if (int e = write_all(fd, bytes)) {
                error = "can't write (" + io_text(e) + ")";
                write_error = IoError::from_errno(e);
                return false;
            }
            run.done_bytes_.fetch_add(bytes.size());
            // kill_point is reached once per attempt, on its first written piece, with the ".part"
            // path.
            if (written == 0) kill_point(KillPoint::download_piece, part);
            written += bytes.size();
            return true;
        }
        // The source's bytes as they come; false stops the source.
        bool take(std::string_view chunk) {
            // stop_ is checked once per chunk, so a stopped run ends each worker's source at its
            // next chunk.
            if (run.stop_.load()) {
                error = std::string(kStopped);
                return false;
            }
            // Example: a 100 KiB chunk fills the buffer to 100 KiB; a following 200 KiB chunk adds
            // 156 KiB to complete a 256 KiB piece, which is written, and the other 44 KiB wait in
            // the buffer.
            while (!chunk.empty()) {
                const std::size_t room = kPiece - buffer.size();
                const std::size_t n = std::min(room, chunk.size());
                buffer.append(chunk.substr(0, n));
                chunk.remove_prefix(n);
                if (buffer.size() == kPiece) {
                    if (!piece(buffer)) return false;
                    buffer.clear();
                }
            }
            return true;
        }
        // Writes what is left in the buffer as a last, shorter piece; attempt_once calls it once
        // after the source ends and before it compares the size.
        bool finish() {
            if (!buffer.empty() && !piece(buffer)) return false;
            buffer.clear();
            return true;
        }
    };

    // on_head turns a status of 400 or more into the attempt's error and returns false then. The
    // errors are checked in order: the status first, then the writer's, then the agent's own.
    std::optional<std::string> fetch_url(const std::string& url, Writer& writer) {
        std::optional<std::string> status_error;
        GetOptions get;
        get.on_head = [&](const HttpResponse& head) {
            if (head.status >= 400) status_error = http_status_text(head.status);
            return !status_error;
        };
        get.on_chunk = [&](std::string_view chunk) { return writer.take(chunk); };
        auto response = agent_.get(url, get);
        if (status_error) return status_error;
        if (writer.error) return writer.error;
        if (!response) return std::move(response.error().text);
        return std::nullopt;
    }

    std::optional<std::string> fetch_from_zip(const FileEntry& file, Writer& writer) {
        const ZipResult<ZipIndex>* index = nullptr;
        {
            std::lock_guard hold(zip_mutex_);
            if (!zip_index_)
                zip_index_.emplace(read_zip_index(agent_, record_.zip.url, record_.zip.size));
            // The pointer stays valid after the lock is released, because zip_index_ is filled
            // only once and never reset.
            index = &*zip_index_;
        }
        // A failed index fails every zip-served file with the same text, prefixed with "the
        // release zip: ".
        if (!*index) return std::string(kReleaseZip) + index->error();
        auto read = read_zip_entry(index->value(), agent_, file.path,
                                   [&](std::string_view piece) { return writer.take(piece); });
        if (writer.error) return writer.error;
        if (!read) return std::move(read).error();
        return std::nullopt;
    }

    // None on success, else the attempt's error.
    std::optional<AttemptError> attempt_once(const FileEntry& file, const fs::path& target) {
        // Each attempt starts from a fresh ".part", so a failed attempt's bytes never mix into the
        // next.
        const fs::path part = part_path(target);
        (void)remove_file(part);
        auto opened = open_for_writing(part, OpenToWrite::create_new);
        if (!opened) {
            return write_failed("can't write " + part.string() + " (" + opened.error().text() + ")",
                                opened.error());
        }
        UniqueFd fd = std::move(*opened);

        Writer writer{*this, file, fd.get(), part};
        // A file with its own address is fetched from there; one without an address is read out of
        // the release zip.
        std::optional<std::string> error =
            file.url ? fetch_url(*file.url, writer) : fetch_from_zip(file, writer);
        // The checks run in order (last piece written, byte count, fingerprint, close) and stop at
        // the first error; e.g. 10 bytes arriving for a 20-byte entry give "only 10 of 20 bytes
        // arrived".
        if (!error && !writer.finish()) error = writer.error;
        if (!error && writer.count != file.size) {
            error = "only " + std::to_string(writer.count) + " of " + std::to_string(file.size) +
                    " bytes arrived";
        }
        if (!error && writer.digest.finish() != file.sha256) error = std::string(kWrongFingerprint);
        if (!error) {
            if (int e = fd.close_now()) {
                error = "can't write (" + io_text(e) + ")";
                writer.write_error = IoError::from_errno(e);
            }
        }
        if (error) {
            (void)fd.close_now();
            // The attempt's written bytes are taken back out of done_bytes_, so a retry doesn't
            // count them twice in the progress.
            take_back(writer.written);
            (void)remove_file(part);
            return AttemptError{std::move(*error), std::move(writer.write_error)};
        }
        // The rename to the target's name happens only after size, fingerprint and close have all
        // passed.
        if (auto saved = rename_entry(part, target); !saved) {
            (void)delete_tree(part);  // the room it takes is the drive's again
            return write_failed("can't save (" + saved.error().text() + ")", saved.error());
        }
        return std::nullopt;
    }

    // Subtracts with a compare-and-swap loop and never goes below zero: with 100 done and 150 to
    // take back, done becomes 0.
    void take_back(std::uint64_t bytes) {
        std::uint64_t now = done_bytes_.load();
        while (!done_bytes_.compare_exchange_weak(now, now - std::min(now, bytes))) {
        }
    }

    const Record& record_;
    const std::map<std::size_t, fs::path> targets_;
    const DownloadOptions& options_;
    HttpAgent agent_;
    // Set by the first worker whose file fails for good; work and every Writer read it to end
    // early.
    std::atomic<bool> stop_{false};
    // Bytes written in this run, minus those of failed attempts; the progress report reads it
    // while workers add to it.
    std::atomic<std::uint64_t> done_bytes_{0};
    std::atomic<std::uint64_t> done_files_{0};
    std::mutex first_error_mutex_;
    std::optional<FirstError> first_error_;  // guarded by first_error_mutex_
    std::mutex zip_mutex_;
    std::optional<ZipResult<ZipIndex>> zip_index_;  // filled once, guarded by zip_mutex_
};

}  // namespace

bool has_right_copy(const fs::path& path, std::uint64_t size, std::string_view sha256) {
    struct stat st {};
    // stat follows links. The size is compared before hashing, so a file of the wrong size is
    // never read, and a fingerprint that can't be read counts as not right.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (static_cast<std::uint64_t>(st.st_size) != size) return false;
    auto digest = sha256_file(path);
    return digest.ok() && *digest == sha256;
}

std::uint64_t present_bytes(const std::vector<std::size_t>& indices, std::uint64_t start,
                            const Record& record, const fs::path& folder) {
    // Uses sizes from stat only, with links followed. Indices past the end of the record, and
    // paths that check_release_path refuses, add nothing.
    std::uint64_t sum = start;
    for (std::size_t index : indices) {
        if (index >= record.files.size()) continue;
        const FileEntry& file = record.files[index];
        auto rel = check_release_path(record.slot, file.path);
        if (!rel) continue;
        struct stat st {};
        const fs::path path = folder / *rel;
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<std::uint64_t>(st.st_size) == file.size)
            sum += file.size;
    }
    return sum;
}

Progress download_progress(const DownloadTally& tally) {
    // Elapsed time is held to at least 0.5 s, so an early report doesn't divide by a tiny time; no
    // estimate appears until the rate exceeds one byte per second.
    const double elapsed = std::max(tally.elapsed_seconds, 0.5);
    const double rate = static_cast<double>(tally.done_bytes) / elapsed;
    std::string estimate;
    if (rate > 1) {
        const std::uint64_t remaining =
            tally.total > tally.done_bytes ? tally.total - tally.done_bytes : 0;
        const auto left = static_cast<std::uint64_t>(static_cast<double>(remaining) / rate);
        // Example: 150 s left gives (150 + 30) / 60 = 3 min; 89 s is shown as "about 89 s left",
        // and under 1 s nothing is added.
        if (left >= 90) {
            estimate = ", about " + std::to_string((left + 30) / 60) + " min left";
        } else if (left >= 1) {
            estimate = ", about " + std::to_string(left) + " s left";
        }
    }
    // The file shown is the one in progress, done + 1, held at the last file: with 5 queued, 0
    // done shows "1 of 5" and 5 done shows "5 of 5".
    const std::uint64_t last = tally.queued_files > 0 ? tally.queued_files - 1 : 0;
    const std::uint64_t shown = std::min(tally.done_files, last) + 1;
    return make_progress(
        "download",
        "Downloading " + std::to_string(shown) + " of " + std::to_string(tally.queued_files) +
            " files: " + size_text(tally.done_bytes) + " of " + size_text(tally.total) + estimate,
        tally.done_bytes, tally.total);
}

Result<FetchCounts> download_files(const fs::path& staging, const Record& record,
                                   const std::vector<std::size_t>& indices,
                                   const std::vector<fs::path>& other_folders,
                                   const ProgressFn& progress, const DownloadOptions& options) {
    // A drive too full for the download folder is named with the room the next press asks for.
    auto folder_failed = [&](const IoError& error) {
        return fail(error_from_write(std::string(kDownloadFolderCode), kDownloadFolderContext, error, staging,
                                     download_room_needed(staging, record, indices)));
    };
    // The staging folder itself is made first, with LinkInTheWay::replace.
    if (auto made = make_real_folders(staging, {}, LinkInTheWay::replace); !made)
        return folder_failed(made.error());

    FetchCounts counts;
    std::map<std::size_t, fs::path> targets;
    std::vector<std::size_t> queue;
    std::uint64_t total = 0;
    for (std::size_t index : indices) {
        // Indices past the end of the record are skipped without a word, but a path the record may
        // not hold ends the whole call with check_release_path's error before any download starts.
        if (index >= record.files.size()) continue;
        const FileEntry& file = record.files[index];
        auto rel = check_release_path(record.slot, file.path);
        if (!rel) return fail(std::move(rel).error());
        const fs::path target = staging / *rel;
        // The download folder is the app's own: a link in it is taken away (what it leads to
        // stays), so nothing is ever read or written through one.
        if (auto made = make_folders_for_file(staging, *rel, LinkInTheWay::replace); !made)
            return folder_failed(made.error());

        // Only a plain file counts: a link would itself be renamed into the mod folder later.
        if (is_plain_file(target) && has_right_copy(target, file.size, file.sha256)) {
            // A right copy left by an earlier run is counted as resumed and isn't downloaded
            // again.
            ++counts.resumed_files;
            continue;
        }
        bool copied = false;
        for (const fs::path& folder : other_folders) {
            const fs::path source = folder / *rel;
            if (!is_plain_file(source) || !has_right_copy(source, file.size, file.sha256)) continue;
            // The copy is fingerprinted again in staging. A copy that fails or proves wrong moves
            // on to the next folder, and after the last folder the file is queued.
            if (copy_over(source, target) && has_right_copy(target, file.size, file.sha256)) {
                copied = true;
                break;
            }
        }
        if (copied) {
            ++counts.copied_files;
            continue;
        }
        targets.emplace(index, target);
        queue.push_back(index);
        // total counts queued files only, so the progress and the final counts leave out resumed
        // and copied files.
        total += file.size;
    }
    // Nothing to fetch: no workers start and no progress is reported.
    if (queue.empty()) return counts;

    Run run(record, std::move(targets), options);
    const std::uint64_t queued = queue.size();
    const std::size_t workers = std::min(queue.size(), kMaxWorkers);
    const auto start = std::chrono::steady_clock::now();
    // run_workers hands each queued index to run.work and calls the report function, which turns
    // the Run's shared counters into a progress report; its result is treated as the number of
    // crashed workers.
    const std::size_t crashed = run_workers(
        workers, std::move(queue), [&](std::size_t index) { run.work(index); },
        [&] {
            if (!progress) return;
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            progress(download_progress(
                {run.done_bytes(), run.done_files(), queued, total, elapsed.count()}));
        },
        options.timings);
    // A crash is kept only when no worker's failure was kept first.
    if (crashed > 0) run.record_crash();
    if (std::optional<FirstError> first = run.first_error()) {
        // A drive that is full or can't be written is named as such. Every worker has ended
        // and taken its ".part" file away, so the room free is what the drive has for the next
        // press, and the room needed is what that press asks for: the files not yet here and
        // the margin.
        if (first->error.write) {
            if (std::optional<WriteCause> cause = write_cause(
                    *first->error.write, staging, download_room_needed(staging, record, indices))) {
                AppError error = make_error(std::string(kFailedCode),
                                            fill_text(kNotSaved, {first->name, cause->clause}));
                error.fix = std::move(cause->fix);
                return fail(std::move(error));
            }
        }
        const std::string what =
            first->name.empty() ? first->error.text : first->name + ": " + first->error.text;
        return fail(make_error(std::string(kFailedCode),
                               std::string(kFailedStart) + what + std::string(kFailedEnd)));
    }
    // Reached when no failure was kept; every queued file and its bytes are reported as
    // downloaded.
    counts.downloaded_files = queued;
    counts.downloaded_bytes = total;
    return counts;
}

}  // namespace vantrel
