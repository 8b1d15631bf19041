// Starting Plutonium's launcher: under a plain Wine, from the Plutonium folder, without Steam's
// variables, and only after the start rules have passed the start.
#pragma once

#include <optional>
#include <string>

#include "core/app_paths.h"
#include "core/error.h"

namespace vantrel {

// The address that asks Plutonium's launcher to start Black Ops II Zombies.
inline constexpr std::string_view kPlayAddress = "plutonium://play/t6zm";

// Starts the launcher, with the play address as its last argument when one is given. Fails
// with "start_yourself" when the app can't start Plutonium here (callers treat that apart),
// the start rules' "not_plutonium" refusal, or "launch" when the start itself fails. The
// launcher is left running and reaped when it ends.
Status start_plutonium(const AppPaths& paths, const std::optional<std::string>& play_address);
// Starts the launcher without a play address; "start_yourself" says to open Plutonium.
Status open_plutonium_launcher(const AppPaths& paths);

}  // namespace vantrel
