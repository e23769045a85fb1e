// The boxed list of commands, shown for any key that is not a command.
#pragma once

#include <string>

#include "console/console.h"

namespace vesk {

// The box as written: 19 lines, each ending with a newline.
std::string help_box_text(platform::charset cs);
// Writes the box to standard error.
void show_help(console& con);

}  // namespace vesk
