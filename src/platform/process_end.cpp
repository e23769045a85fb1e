// Ending the process: an end may come from anywhere, so what it does is
// left here by the standard streams and the terminal rather than handed in.
#include "platform/process_end.h"

#include <cstdlib>
#include <unistd.h>

namespace vesk::platform {

namespace {

void (*flush_at_end)() = nullptr;
void (*restore_at_end)() = nullptr;

void restore_terminal()
{
    if (restore_at_end) {
        restore_at_end();
    }
}

}  // namespace

void at_end_flush_with(void (*flush_out)())
{
    flush_at_end = flush_out;
}

void at_end_restore_with(void (*restore_mode)())
{
    restore_at_end = restore_mode;
}

void end_process(int status)
{
    // A failing flush may come back here; the second time there is nothing
    // left to flush.
    static bool ending = false;
    if (!ending) {
        ending = true;
        if (flush_at_end) {
            flush_at_end();
        }
    }
    restore_terminal();
    std::exit(status);
}

void output_lost()
{
    restore_terminal();
    _exit(1);
}

}  // namespace vesk::platform
