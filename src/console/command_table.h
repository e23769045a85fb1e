// The commands, one row per key.
#pragma once

#include "paging/viewer_state.h"

namespace vesk {

struct command_row {
    char key;
    // Carries the command out once; returns whether the file is finished.
    bool (*action)(viewer_state& s, bool at_end);
};

// The row of key, or nullptr when key is no command.
const command_row* find_command(char key);

}  // namespace vesk
