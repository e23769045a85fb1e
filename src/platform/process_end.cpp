// Ending the process: the only code outside the signal handlers that looks
// up the terminal and the standard streams rather than being handed them,
// since an end may come from anywhere.
#include "platform/process_end.h"

#include <cstdlib>
#include <unistd.h>

#include "platform/output.h"
#include "platform/terminal.h"

namespace vesk::platform {

void end_process(int status)
{
    // A failing flush may come back here; the second time there is nothing
    // left to flush.
    static bool ending = false;
    if (!ending) {
        ending = true;
        standard_streams().flush_out();
    }
    if (terminal* t = active_terminal()) {
        t->restore_mode();
    }
    std::exit(status);
}

void output_lost()
{
    if (terminal* t = active_terminal()) {
        t->restore_mode();
    }
    _exit(1);
}

}  // namespace vesk::platform
