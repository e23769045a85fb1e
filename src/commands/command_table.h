// The commands, one row per key, each with what it does with the count.
#pragma once

#include <cstdint>

#include "paging/viewer_state.h"

namespace vesk {

// What a command does with the count typed before its key.
enum class count_rule {
    repeats,  // it is carried out count times
    given,  // it is carried out once and handed the count
    dropped,  // it is carried out once, and the count is forgotten
};

struct command_row {
    char key;
    count_rule count;
    // Carries the command out once; count is the typed count for a row that
    // is given it, 1 for the others. Returns whether the file is finished.
    bool (*action)(viewer_state& s, bool at_end, std::int16_t count);
};

// The row of key, or nullptr when key is no command.
const command_row* find_command(char key);

}  // namespace vesk
