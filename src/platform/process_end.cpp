// Ending the process: an end may come from anywhere, so what it does is
// left here by the standard streams and the terminal rather than handed in.
#include "platform/process_end.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "platform/output.h"
#include "platform/retry.h"

namespace vesk::platform {

namespace {

void (*flush_at_end)() = nullptr;
text::status (*restore_at_end)() = nullptr;

// The files to remove at the end; an empty path is a free slot. A slot is
// filled before it is marked used, so that a signal handler reads only
// whole paths.
constexpr int max_left_files = 4;
char left_files[max_left_files][PATH_MAX];
volatile std::sig_atomic_t left_used[max_left_files];

// Writes "vesk: " and the message on standard error, itself: at the end
// nothing else is left to write it.
void tell_at_end(const char* format, const char* what, int error)
{
    char message[PATH_MAX + 256];
    const int n = std::snprintf(message, sizeof message, format, what, std::strerror(error));
    if (n > 0) {
        (void)write_all(STDERR_FILENO, message, std::min(static_cast<std::size_t>(n), sizeof message - 1));
    }
}

// Restores the terminal and removes the files left; false when either
// failed, and then it has been told.
bool put_back()
{
    bool done = true;
    if (restore_at_end) {
        if (const text::status restored = restore_at_end(); !restored) {
            tell_at_end("vesk: can't put the terminal back in its mode (%s): %s\n", restored.doing(),
                        restored.error());
            done = false;
        }
    }
    for (int i = 0; i < max_left_files; ++i) {
        if (left_used[i] && retry_interrupted([i] { return ::unlink(left_files[i]); }) != 0
            && errno != ENOENT) {
            tell_at_end("vesk: can't remove %s, the copy of the input kept there: %s\n", left_files[i],
                        errno);
            done = false;
        }
        left_used[i] = 0;
    }
    return done;
}

}  // namespace

void at_end_flush_with(void (*flush_out)())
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
        tell_at_end("vesk: can't remove %s, the copy of the input kept there: %s\n", path, errno);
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
    // A failing flush may come back here; the second time there is nothing
    // left to flush.
    static bool ending = false;
    if (!ending) {
        ending = true;
        if (flush_at_end) {
            flush_at_end();
        }
    }
    if (!put_back() && status == 0) {
        status = 1;
    }
    std::exit(status);
}

void end_process_telling(int status, text::failure why, const char* what)
{
    if (flush_at_end) {
        flush_at_end();
    }
    tell_at_end("\nvesk: can't read %s: %s\n", what, why.error);
    end_process(status);
}

void output_lost()
{
    (void)put_back();
    _exit(1);
}

}  // namespace vesk::platform
