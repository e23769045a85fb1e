// Ending the process: an end may come from any command or the driver, so
// what it does is left here by the standard streams and the terminal
// rather than handed in.
#include "platform/process_end.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "platform/output.h"
#include "platform/retry.h"

namespace vesk::platform {

namespace {

bool (*flush_at_end)() = nullptr;
text::status (*restore_at_end)() = nullptr;

// The files to remove at the end; an empty path is a free slot. A slot is
// filled before it is marked used, so that a signal handler reads only
// whole paths.
constexpr int max_left_files = 4;
char left_files[max_left_files][PATH_MAX];
volatile std::sig_atomic_t left_used[max_left_files];

// Flushes what is held for standard output, the first time only (then
// nothing is left to flush); when standard output is gone, ends as
// output_lost() does.
void flush_once()
{
    static bool flushed = false;
    if (!flushed) {
        flushed = true;
        if (flush_at_end && !flush_at_end()) {
            output_lost();
        }
    }
}

// Says that the copy of the input at path can't be removed, and why (errno).
void tell_not_removed(const char* path)
{
    write_message(STDERR_FILENO, "vesk: can't remove %s, the copy of the input kept there: %s\n", path,
                  std::strerror(errno));
}

// Restores the terminal and removes the files left; false when either
// failed, and then it has been told.
bool put_back()
{
    bool done = true;
    if (restore_at_end) {
        if (const text::status restored = restore_at_end(); !restored) {
            write_message(STDERR_FILENO, "vesk: can't put the terminal back in its mode (%s): %s\n",
                          restored.doing(), std::strerror(restored.error()));
            done = false;
        }
    }
    for (int i = 0; i < max_left_files; ++i) {
        if (left_used[i] && retry_interrupted([i] { return ::unlink(left_files[i]); }) != 0
            && errno != ENOENT) {
            tell_not_removed(left_files[i]);
            done = false;
        }
        left_used[i] = 0;
    }
    return done;
}

}  // namespace

void at_end_flush_with(bool (*flush_out)())
{
    flush_at_end = flush_out;
}

void at_end_restore_with(text::status (*restore_mode)())
{
    restore_at_end = restore_mode;
}

void remove_at_end(const char* path)
{
    for (int i = 0; i < max_left_files; ++i) {
        if (!left_used[i] && std::strlen(path) < PATH_MAX) {
            std::strcpy(left_files[i], path);
            left_used[i] = 1;
            return;
        }
    }
    // No slot is free: the file can't wait for the end.
    if (retry_interrupted([path] { return ::unlink(path); }) != 0) {
        tell_not_removed(path);
    }
}

void remove_left_file(const char* path)
{
    for (int i = 0; i < max_left_files; ++i) {
        if (left_used[i] && std::strcmp(left_files[i], path) == 0
            && retry_interrupted([path] { return ::unlink(path); }) == 0) {
            left_used[i] = 0;
        }
    }
}

void remove_files_left()
{
    for (int i = 0; i < max_left_files; ++i) {
        if (left_used[i]) {
            (void)::unlink(left_files[i]);
        }
    }
}

void end_process(int status)
{
    flush_once();
    if (!put_back() && status == 0) {
        status = 1;
    }
    std::exit(status);
}

void end_process_telling(int status, text::failure why, const char* what)
{
    flush_once();
    (void)write_all(STDERR_FILENO, "\n", 1);
    write_message(STDERR_FILENO, read_failed_message, what, std::strerror(why.error));
    end_process(status);
}

void output_lost()
{
    (void)put_back();
    _exit(1);
}

void end_as_requested(const end_request& r)
{
    if (r.output_lost) {
        output_lost();
    }
    if (r.what) {
        end_process_telling(r.status, r.why, r.what);
    }
    end_process(r.status);
}

}  // namespace vesk::platform
