// The mod card: from the facts the status gathered, the buttons the Home view shows (each with
// its label, whether it can run now and why not, the main one, its confirmation), the one-line
// state and the note. Pure: it reads nothing but the record and never fails.
#pragma once

#include <string>
#include <vector>

#include "core/result_records.h"

namespace vantrel {

// The mod's short name in the card's texts.
inline constexpr std::string_view kCardShortName = "Grelmoor";

struct Card {
    std::vector<ModAction> actions;
    std::string state_line;
    std::string note;
};

// Reads every fact of the record but its actions, state line and note.
Card build_card(const ModStatus& status);

}  // namespace vantrel
