// The maker's site and download server on one loopback HTTPS server, publishing releases of the
// built-in mod as the real ones are laid out: the download link's redirect (/kirv/download),
// each version's record (/t6/kirv-<version>/release.json) and zip (/t6/kirv-<version>.zip).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"
#include "support/release_zip.h"
#include "support/test_server.h"

namespace vantrel::testing {

namespace fs = std::filesystem;

class ReleaseSite {
  public:
    // `work`: a folder where the zips are built.
    explicit ReleaseSite(fs::path work);

    TestServer& server() { return server_; }

    // Zips the files with the zip tool and serves that version's zip and record; the record.
    Record publish(const std::string& version, const std::vector<ReleaseFile>& files);
    // Points the download link at that version's zip.
    void link_to(const std::string& version);

    // The record's address and the zip's, as the app asks for them.
    static std::string zip_url(const std::string& version);
    static std::string zip_target(const std::string& version);

    // How many requests asked for that path (query left out), and for any path under it.
    std::size_t requests_for(std::string_view path) const;
    std::size_t requests_under(std::string_view prefix) const;

  private:
    fs::path work_;
    TestServer server_;
};

// The release.json text of a record.
std::string record_text(const Record& record);

}  // namespace vantrel::testing
