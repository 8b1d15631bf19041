#include "report/doctor.h"

namespace vantrel {

namespace {
constexpr std::string_view kNotBuilt = "The setup check isn't built into this app yet.";
}  // namespace

DoctorReport check_setup(const AppPaths& paths, bool, const ProgressFn&) {
    DoctorReport report;
    if (paths.mod_info) report.mod_id = paths.mod_info->id;
    report.summary = std::string(kNotBuilt);
    return report;
}

}  // namespace vantrel
