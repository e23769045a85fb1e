// What the pager's state hands an input it opens: built here, so that only
// this file of paging/ sees the terminal.
#include "paging/viewer_state.h"

#include "platform/input_file.h"
#include "platform/terminal.h"

namespace vesk {

platform::input_seams viewer_state::input_seams() const
{
    return {term, &con.out, con.cs};
}

}  // namespace vesk
