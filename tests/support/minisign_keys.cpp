/*
 * Makes minisign key pairs and signatures by running the minisign program. Each run works in its
 * own folder, named by letters_name(), and its results are read back from files there. A
 * MinisignKey keeps its key files in one such folder and signs data written beside them.
 */
#include "support/minisign_keys.h"

#include <stdexcept>

#include "support/processes.h"
#include "support/temp_dir.h"

namespace vantrel::testing {

namespace {

void run_minisign(const std::vector<std::string>& argv, const fs::path& folder) {
    const fs::path out = folder / letters_name();
    fs::create_directories(out);
    if (run_program(argv, current_environment(), out) != 0) {
        throw std::runtime_error("minisign failed: " + read_file(out / "stderr.txt"));
    }
}

}  // namespace

MinisignKey::MinisignKey(const fs::path& folder)
    : folder_(folder / letters_name()),
      public_file_(folder_ / "key.pub"),
      secret_file_(folder_ / "key.sec") {
    fs::create_directories(folder_);
    run_minisign({"minisign", "-G", "-W", "-p", public_file_.string(), "-s", secret_file_.string()},
                 folder_);
    const std::string text = read_file(public_file_);
    // The key is the second line of the public file: find('\n') + 1 is where that line starts, and
    // substr cuts it at the next newline.
    const std::size_t line_start = text.find('\n') + 1;
    public_line_ = text.substr(line_start, text.find('\n', line_start) - line_start);
}

std::string MinisignKey::public_file_text() const {
    return read_file(public_file_);
}

// The data and signature files get fresh random names in the key's folder, so repeated signing
// never overwrites an earlier signature. "-l" is appended for the legacy form, and the trusted
// comment is passed with -t.
std::string MinisignKey::sign(std::string_view data, bool legacy,
                              std::string_view trusted_comment) const {
    const fs::path data_file = folder_ / letters_name();
    const fs::path sig_file = folder_ / (letters_name() + ".minisig");
    write_file(data_file, data);
    std::vector<std::string> argv = {"minisign", "-S",
                                     "-s",       secret_file_.string(),
                                     "-m",       data_file.string(),
                                     "-x",       sig_file.string(),
                                     "-t",       std::string(trusted_comment)};
    if (legacy) argv.push_back("-l");
    run_minisign(argv, folder_);
    return read_file(sig_file);
}

}  // namespace vantrel::testing
