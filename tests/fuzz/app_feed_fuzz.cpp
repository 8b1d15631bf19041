// The application feed from the download server: the record reader, then the rules its
// newest version must meet, and the addresses of its files.
// Dictionary: json.dict
#include "core/address_rules.h"
#include "core/app_feed_format.h"
#include "core/record_read.h"
#include "fuzz_support.h"
#include "vantrel/config.h"

using namespace vantrel;
using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto feed = read_app_feed_bytes(fuzz::bytes_of(data, size));
    if (!feed) {
        (void)feed.error().text();
        return 0;
    }
    if (!feed->newest) return 0;
    const std::string feed_url = std::string("https://") + config::download_host + "/" +
                                 std::string(kAppFilesRoot) + "/feed.json";
    for (std::string_view url :
         {std::string_view(feed_url), std::string_view("http://127.0.0.1:8080/app/feed.json")}) {
        auto broken = check_newest(*feed->newest, url);
        if (broken) (void)fuzz::written(Json(*broken));
    }
    for (const auto& [name, file] : feed->newest->files) {
        (void)fuzz::written(app_file_to_json(file));
        FileOrigin origin = file_host_origin(file.url);
        auto reason = check_file_url(file.url, origin);
        if (reason) (void)fuzz::written(Json(*reason));
    }
    return 0;
}
