/*
 * Reads the end of a log file and trims text down to its last whole lines. read_log_tail opens the
 * file, sizes it with fstat, seeks to where the last kLogTailLimit bytes begin and lets
 * read_tail_bytes fill the buffer. It then replaces bytes that aren't UTF-8 and, for a cut file,
 * puts a note line in place of the partial first line. tail_lines works on text alone.
 */
#include "report/log_redaction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/files/file_io.h"
#include "core/path_keys.h"
#include "core/text_rules.h"
#include "core/utf8.h"

namespace vantrel {

namespace {

// The note line is this start, the size text of kLogTailLimit and kNoteEnd, followed by the kept
// text from its first LF.
constexpr std::string_view kNoteStart =
    "[... the start of this log is left out; the zip keeps its last ";
constexpr std::string_view kNoteEnd = "]";

// Reads from the current offset to the end, expecting `expected` bytes and taking at most
// `most` (a log that keeps growing while it is read can't make the read endless). The buffer
// is sized from the remaining length, never from the whole file.
Expected<std::string, IoError> read_tail_bytes(int fd, std::uint64_t expected, std::uint64_t most) {
    std::string bytes;
    bytes.resize(expected);
    std::size_t got = 0;
    while (true) {
        if (got == bytes.size()) {
            if (got >= most) break;
            // Once the expected length is filled, the buffer grows in steps of at most 64 KiB up
            // to `most`, so bytes added after fstat are still read.
            bytes.resize(std::min<std::uint64_t>(most, got + 65536));
        }
        ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(IoError::from_errno(errno));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

}  // namespace

Expected<std::string, IoError> read_log_tail(const std::filesystem::path& path, Follow links) {
    auto opened =
        open_regular_file(path, links == Follow::links ? O_RDONLY : O_RDONLY | O_NOFOLLOW);
    if (!opened) return fail(std::move(opened).error());
    const UniqueFd fd = std::move(*opened);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return fail(IoError::from_errno(errno));
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // Example: a 10 MiB file is read from 2 MiB on; a file of 8 MiB or less is read from offset 0.
    const std::uint64_t start = size >= kLogTailLimit ? size - kLogTailLimit : 0;
    if (::lseek(fd.get(), static_cast<off_t>(start), SEEK_SET) < 0)
        return fail(IoError::from_errno(errno));
    // `most` is the tail's length plus one more kLogTailLimit, so growth during the read adds at
    // most 8 MiB.
    auto bytes = read_tail_bytes(fd.get(), size - start, size - start + kLogTailLimit);
    if (!bytes) return fail(std::move(bytes).error());
    std::string text = is_valid_utf8(*bytes) ? std::move(*bytes) : component_text(*bytes);
    if (size > kLogTailLimit) {
        // A cut text with no LF comes back whole and without a note.
        const std::size_t lf = text.find('\n');
        if (lf != std::string::npos) {
            std::string noted;
            noted.reserve(text.size() - lf + 100);
            noted.append(kNoteStart).append(size_text(kLogTailLimit)).append(kNoteEnd);
            noted.append(std::string_view(text).substr(lf));
            return noted;
        }
    }
    return text;
}

std::string tail_lines(std::string_view text, std::uint64_t budget) {
    // The lines' spans without their line ends, from the first to the last.
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    // A text that ends in LF yields no empty last line, because the loop stops at the text's end.
    while (pos < text.size()) {
        const std::size_t lf = text.find('\n', pos);
        if (lf == std::string_view::npos) {
            lines.push_back(text.substr(pos));
            break;
        }
        std::size_t end = lf;
        if (end > pos && text[end - 1] == '\r') --end;
        lines.push_back(text.substr(pos, end - pos));
        pos = lf + 1;
    }
    std::uint64_t spent = 0;
    std::size_t first = lines.size();
    // Walks back from the last line and stops at the first line that doesn't fit, so earlier,
    // shorter lines are never taken. Example: lines of 3 and 5 bytes with budget 8: the last costs
    // 6, the other costs 4 with 2 left, so only the last is kept.
    while (first > 0) {
        const std::uint64_t cost = lines[first - 1].size() + 1;
        if (cost > budget - spent) break;
        spent += cost;
        --first;
    }
    std::string out;
    out.reserve(spent);
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (i > first) out.push_back('\n');
        out.append(lines[i]);
    }
    return out;
}

}  // namespace vantrel
