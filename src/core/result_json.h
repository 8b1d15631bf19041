// The JSON answers of the commands: the error record, the result records and the records
// other modules embed in the values they build. Keys come out in field order; each optional
// field is either null or left out, fixed per field. Counts and sizes are unsigned integers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/json_write.h"
#include "core/records.h"
#include "core/result_records.h"

namespace vantrel {

// ---- The error record ----

// code and message always; fix left out when empty, refused when false, details when null.
Json app_error_to_json(const AppError& error);
inline Json error_to_json(const AppError& error) {
    return app_error_to_json(error);
}

// The failure of turning a result into its answer: code "json", the write error as message.
AppError json_failure(const std::string& write_error);

// ---- Result records ----
// Only a DeepItem can fail (a path that isn't valid UTF-8); the others always succeed but
// share the signature so that a parent can pass a child's failure on.

WriteResult<Json> fetch_counts_to_json(const FetchCounts& counts);
WriteResult<Json> install_report_to_json(const InstallReport& report);
WriteResult<Json> remove_report_to_json(const RemoveReport& report);
WriteResult<Json> launch_report_to_json(const LaunchReport& report);
WriteResult<Json> stop_report_to_json(const StopReport& report);
WriteResult<Json> log_bundle_to_json(const LogBundle& bundle);

WriteResult<Json> change_counts_to_json(const ChangeCounts& counts);
WriteResult<Json> release_row_to_json(const ReleaseRow& row);
WriteResult<Json> release_rows_to_json(const std::vector<ReleaseRow>& rows);
// A bare JSON string: "player", "managed", "source", "packaged", "readonly", "missing", "stale".
WriteResult<Json> copy_kind_to_json(CopyKind kind);
WriteResult<Json> deep_item_to_json(const DeepItem& item);
// Appends key -> the items' array; on failure the object is left as it was.
WriteStatus put_deep_items(Json& object, std::string_view key, const std::vector<DeepItem>& items);

WriteResult<Json> plutonium_setup_to_json(const PlutoniumSetup& setup);
WriteResult<Json> files_check_to_json(const FilesCheck& check);
WriteResult<Json> confirm_to_json(const Confirm& confirm);
WriteResult<Json> mod_action_to_json(const ModAction& action);
WriteResult<Json> mod_status_to_json(const ModStatus& status);
WriteResult<Json> finding_to_json(const Finding& finding);
WriteResult<Json> aside_entry_to_json(const AsideEntry& entry);
// `exact` comes out with its keys in ascending byte order.
WriteResult<Json> doctor_report_to_json(const DoctorReport& report);

// ---- The library list ----

Json entry_to_json(const Entry& entry);
Json entries_to_json(const std::vector<Entry>& entries);
// The compact JSON text of the array that answers library_list.
std::string entry_list_to_json(const std::vector<Entry>& entries);

// ---- A long command's answer ----
// Takes the record over and gives its JSON object, or json_failure of the write error.

Result<Json> to_json_value(InstallReport report);
Result<Json> to_json_value(RemoveReport report);
Result<Json> to_json_value(LaunchReport report);
Result<Json> to_json_value(StopReport report);
Result<Json> to_json_value(LogBundle bundle);
Result<Json> to_json_value(ModStatus status);
Result<Json> to_json_value(DoctorReport report);

}  // namespace vantrel
