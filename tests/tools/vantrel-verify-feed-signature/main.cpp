// vantrel-verify-feed-signature KEY_FILE DATA_FILE SIG_FILE
// Reads the key as text, the data as bytes and the signature as text (invalid UTF-8 replaced
// as the app replaces it), checks the signature as the app checks its feed's, and prints "ok"
// or the reason on one line. The exit status is 0 whenever the check ran.
#include <unistd.h>

#include <optional>
#include <string>

#include "app/feed_signature.h"
#include "core/files/file_io.h"
#include "core/path_keys.h"

namespace {

using vantrel::write_all;

constexpr const char* kUsage = "usage: vantrel-verify-feed-signature KEY_FILE DATA_FILE SIG_FILE\n";

int cant_read(const char* path) {
    std::string text = "can't read ";
    text += path;
    text += "\n";
    write_all(STDERR_FILENO, text);
    return 2;
}

}  // namespace

// A key, a feed and a signature are each far smaller.
constexpr std::size_t kFileCap = 16 << 20;

int main(int argc, char** argv) {
    if (argc != 4) {
        write_all(STDERR_FILENO, kUsage);
        return 2;
    }
    std::optional<std::string> key = vantrel::read_file_bytes(argv[1], kFileCap);
    if (!key) return cant_read(argv[1]);
    std::optional<std::string> data = vantrel::read_file_bytes(argv[2], kFileCap);
    if (!data) return cant_read(argv[2]);
    std::optional<std::string> signature = vantrel::read_file_bytes(argv[3], kFileCap);
    if (!signature) return cant_read(argv[3]);

    std::optional<std::string> reason = vantrel::verify_feed_signature(
        vantrel::component_text(*key), *data, vantrel::component_text(*signature));
    std::string line = reason ? *reason : std::string("ok");
    line += "\n";
    write_all(STDOUT_FILENO, line);
    return 0;
}
