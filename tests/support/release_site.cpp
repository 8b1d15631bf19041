/*
 * Serves published releases from one HTTPS TestServer that answers for both the site host and the
 * download host. publish builds a zip, derives the record from the same files, and serves both
 * under the version's paths. link_to points the download link at one version, and the request
 * counters compare paths with any query removed.
 */
#include "support/release_site.h"

#include "core/json.h"
#include "support/release_files.h"

namespace vantrel::testing {

namespace {

constexpr const char* kSiteHost = "vantrel.ai";
constexpr const char* kDownloadHost = "dl.vantrel.ai";

std::string path_of(std::string_view target) {
    // Everything from the first '?' is dropped, so "/t6/kirv-1.0.zip?x=1" counts as
    // "/t6/kirv-1.0.zip"; a target without '?' stays whole.
    return std::string(target.substr(0, target.find('?')));
}

}  // namespace

ReleaseSite::ReleaseSite(fs::path work)
    : work_(std::move(work)), server_(TestServer::Scheme::https, {kSiteHost, kDownloadHost}) {}

std::string ReleaseSite::zip_target(const std::string& version) {
    return "/t6/kirv-" + version + ".zip";
}

std::string ReleaseSite::zip_url(const std::string& version) {
    return std::string("https://") + kDownloadHost + zip_target(version);
}

Record ReleaseSite::publish(const std::string& version, const std::vector<ReleaseFile>& files) {
    const std::string zip = make_release_zip(work_, version, files);
    ReleaseContent content;
    for (const ReleaseFile& file : files) content.emplace_back(file.rel, file.content);
    Record record = make_record("Grelmoor", version, kReleaseSlot, content);
    // The zip's size is the size of the bytes actually served.
    record.zip = ZipInfo{zip_url(version), zip.size(), ""};
    server_.serve(zip_target(version), zip);
    server_.serve("/t6/kirv-" + version + "/release.json", record_text(record), "application/json");
    return record;
}

void ReleaseSite::link_to(const std::string& version) {
    server_.redirect("/kirv/download", zip_url(version), 302);
}

std::size_t ReleaseSite::requests_for(std::string_view path) const {
    std::size_t n = 0;
    // Exact match; each bool adds 0 or 1.
    for (const TestRequest& request : server_.requests()) n += path_of(request.target) == path;
    return n;
}

std::size_t ReleaseSite::requests_under(std::string_view prefix) const {
    std::size_t n = 0;
    for (const TestRequest& request : server_.requests())
        n += path_of(request.target).starts_with(prefix);
    return n;
}

std::string record_text(const Record& record) {
    Json files = Json::array();
    for (const FileEntry& file : record.files) {
        Json entry = {{"path", file.path}, {"size", file.size}, {"sha256", file.sha256}};
        // The url key appears only for entries that carry one.
        if (file.url) entry["url"] = *file.url;
        files.push_back(std::move(entry));
    }
    Json doc = {
        {"schema", record.schema},
        {"id", record.id},
        {"name", record.name},
        {"version", record.version},
        {"slot", record.slot},
        {"fs_game", record.fs_game},
        {"published", record.published},
        {"files", std::move(files)},
        {"total_size", record.total_size},
        {"zip",
         {{"url", record.zip.url}, {"size", record.zip.size}, {"sha256", record.zip.sha256}}},
    };
    return doc.dump();
}

}  // namespace vantrel::testing
