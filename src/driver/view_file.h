// Viewing one file: the outer loop of the pager.
#pragma once

#include "paging/viewer_state.h"

namespace vesk {

// Pages the named file, or the standard input when name is nullptr, until a
// command finishes it. A file that can't be opened is reported and skipped.
void view_file(viewer_state& s, const char* name);

// The end-of-file banner, on standard error.
void show_end_banner(console& con);

}  // namespace vesk
