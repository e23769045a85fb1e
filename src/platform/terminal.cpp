// The controlling terminal: raw mode, the key queue fed by the decoder, and
// the signal handlers that put the terminal's mode back.
#include "platform/terminal.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/output.h"
#include "platform/process_end.h"
#include "platform/retry.h"

namespace vesk::platform {

namespace {

// What the signal handlers need, set before they are installed.
int tty_fd = -1;
termios saved_mode;
termios raw_mode;
volatile std::sig_atomic_t raw_active = 0;
terminal* the_active = nullptr;

// The key a pending end stands for: Ctrl-C, which every prompt ends at.
constexpr std::uint16_t ctrl_c_code = 0x2E03;

// Whether a signal's default action ends the process, as every signal's
// does (the real-time ones and those of one system only included) but the
// few that stop, continue or are ignored. SIGKILL can't be caught.
bool ends_by_default(int sig)
{
    switch (sig) {
    case SIGKILL:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGCONT:
    case SIGCHLD:
    case SIGURG:
    case SIGWINCH: return false;
    default: return true;
    }
}

// A stack overflow still has room to restore the mode.
alignas(16) char signal_stack[64 * 1024];

// Sets the terminal's mode; a failure that is not for a signal is tried
// again once or twice (a terminal may refuse while it settles), and errno
// then says why it still failed. Safe in a signal handler.
bool set_mode(const termios& mode)
{
    constexpr int tries = 3;
    for (int i = 0; i < tries; ++i) {
        if (retry_interrupted([&mode] { return tcsetattr(tty_fd, TCSANOW, &mode); }) == 0) {
            return true;
        }
    }
    return false;
}

// After a program that took the terminal's foreground for a process group
// of its own and left it there, the pager's mode can't be set: a session's
// leader may take it back, deaf meanwhile to the SIGTTOU that would stop it.
// Whether the foreground is the pager's again.
bool take_foreground()
{
    const pid_t group = ::getpgrp();
    if (::tcgetpgrp(tty_fd) == group || ::getsid(0) != ::getpid()) {
        return false;
    }
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    (void)sigprocmask(SIG_BLOCK, &ttou, &old);
    const int taken = retry_interrupted([group] { return ::tcsetpgrp(tty_fd, group); });
    (void)sigprocmask(SIG_SETMASK, &old, nullptr);
    return taken == 0;
}

// Clears ISTRIP, INLCR and IGNCR as well, which would turn UTF-8 into 7-bit
// letters and Enter into something else.
termios make_raw(const termios& mode)
{
    termios raw = mode;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

void install(int sig, void (*handler)(int), int flags)
{
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}

// The handler is reset on entry, so the signal raised again here takes its
// default action as soon as the handler returns. The files that must not
// outlive the process go first.
void restore_and_raise(int sig)
{
    const int saved_errno = errno;
    (void)set_mode(saved_mode);
    remove_files_left();
    raise(sig);
    errno = saved_errno;
}

// The signal is not blocked here, so raise() stops the process at once and
// returns when it is continued, or at once when the kernel drops the stop (a
// process group with no shell left to continue it).
void on_stop(int)
{
    const int saved_errno = errno;
    (void)set_mode(saved_mode);
    raise(SIGTSTP);
    install(SIGTSTP, on_stop, SA_RESETHAND | SA_NODEFER | SA_RESTART);
    if (raw_active) {
        (void)set_mode(raw_mode);
    }
    errno = saved_errno;
}

void on_continue(int)
{
    const int saved_errno = errno;
    if (raw_active) {
        (void)set_mode(raw_mode);
    }
    errno = saved_errno;
}

bool ignored_at_start(int sig)
{
    struct sigaction old {};
    return sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}

void install_handlers()
{
    stack_t stack{};
    stack.ss_sp = signal_stack;
    stack.ss_size = sizeof signal_stack;
    (void)sigaltstack(&stack, nullptr);
    // The mode is put back before any signal that ends the process. The C
    // library refuses the few numbers it keeps for itself.
    for (int sig = 1; sig <= SIGRTMAX; ++sig) {
        if (ends_by_default(sig) && !ignored_at_start(sig)) {
            install(sig, restore_and_raise, SA_RESETHAND | SA_ONSTACK);
        }
    }
    if (!ignored_at_start(SIGTSTP)) {
        install(SIGTSTP, on_stop, SA_RESETHAND | SA_NODEFER | SA_RESTART);
    }
    install(SIGCONT, on_continue, SA_RESTART);
    std::signal(SIGPIPE, SIG_IGN);
    // The spool copy is the only file written: past a file size limit its
    // write then fails as on a full disk, and the input is read on forward.
    std::signal(SIGXFSZ, SIG_IGN);
}

// A descriptor of its own that reads the terminal fd stands on: a copy of
// fd when fd is open for reading, otherwise the terminal opened again by its
// name. -1 when fd is no terminal or neither can be had.
int reading_copy(int fd)
{
    if (!::isatty(fd)) {
        return -1;
    }
    const int flags = retry_interrupted([fd] { return ::fcntl(fd, F_GETFL); });
    if (flags >= 0 && (flags & O_ACCMODE) != O_WRONLY) {
        return retry_interrupted([fd] { return ::fcntl(fd, F_DUPFD_CLOEXEC, 3); });
    }
    char name[256];
    if (::ttyname_r(fd, name, sizeof name) != 0) {
        return -1;
    }
    return retry_interrupted([&name] { return ::open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC); });
}

// The terminal to read keys from: the controlling terminal, or, in a process
// without one (started by setsid, su -c, some editors), the terminal that
// standard error or else standard output is on. When there is none, why
// /dev/tty can't be opened.
text::result<int> open_keyboard()
{
    const int fd = retry_interrupted([] { return ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC); });
    if (fd >= 0) {
        return fd;
    }
    const text::failure why{errno, "open"};
    for (const int standard : {STDERR_FILENO, STDOUT_FILENO}) {
        if (const int copy = reading_copy(standard); copy >= 0) {
            return copy;
        }
    }
    return why;
}

}  // namespace

text::result<terminal*> terminal::open()
{
    static terminal the_terminal;
    if (the_active) {
        return the_active;
    }
    const text::result<int> opened = open_keyboard();
    if (!opened) {
        return opened.why();
    }
    const int fd = opened.value();
    termios mode;
    if (retry_interrupted([&] { return tcgetattr(fd, &mode); }) != 0) {
        const text::failure why{errno, "tcgetattr"};
        ::close(fd);
        return why;
    }
    tty_fd = fd;
    saved_mode = mode;
    raw_mode = make_raw(mode);
    install_handlers();
    raw_active = 1;
    if (!set_mode(raw_mode)) {
        const text::failure why{errno, "tcsetattr"};
        raw_active = 0;
        (void)set_mode(saved_mode);
        return why;
    }
    the_terminal.fd_ = fd;
    // With no erase character the Backspace key still sends 7Fh.
    const cc_t erase = mode.c_cc[VERASE];
    the_terminal.decoder_.erase_char = erase == _POSIX_VDISABLE ? 0x7F : erase;
    the_active = &the_terminal;
    at_end_restore_with([] { return the_active->restore_mode(); });
    return the_active;
}

text::status terminal::restore_mode()
{
    if (!raw_active) {
        return {};
    }
    raw_active = 0;
    if (!set_mode(saved_mode)) {
        return text::failure{errno, "tcsetattr"};
    }
    return {};
}

text::status terminal::set_raw_mode()
{
    // A program that shared the terminal may have left it non-blocking.
    make_blocking(fd_);
    if (!set_mode(raw_mode) && !(take_foreground() && set_mode(raw_mode))) {
        return text::failure{errno, "tcsetattr"};
    }
    raw_active = 1;
    return {};
}

std::uint16_t terminal::read_key()
{
    while (count_ == 0 && !ending()) {
        take_input(-1);
    }
    if (ending()) {
        last_text_ = {};
        return ctrl_c_code;
    }
    const std::uint16_t code = queue_[head_];
    last_text_ = texts_[head_];
    head_ = (head_ + 1) % std::size(queue_);
    --count_;
    return code;
}

std::uint16_t terminal::key_waiting()
{
    if (ending()) {
        return ctrl_c_code;
    }
    if (count_ == 0) {
        take_input(0);
    }
    if (count_ == 0 && text::pending(decoder_)) {
        take_input(text::escape_timeout_ms);
    }
    if (ending()) {
        return ctrl_c_code;
    }
    return count_ == 0 ? 0 : queue_[head_];
}

bool terminal::wait_readable(int fd)
{
    for (;;) {
        if (ending() || (keys_end_waits_ && count_ > 0)) {
            return false;
        }
        // The terminal is read even when the queue is full, so that Ctrl-C
        // is always heard.
        const wait_result waited = wait_once(fd, -1);
        if (waited.taken.ctrl_c) {
            request_end({.status = 1});
        }
        if (ending()) {
            return false;
        }
        if (waited.failed) {
            return true;  // the caller's read reports what is wrong
        }
        if (waited.other_ready) {
            return !(keys_end_waits_ && count_ > 0);
        }
    }
}

bool terminal::wait_writable(int fd)
{
    for (;;) {
        if (ending()) {
            return false;
        }
        // Nothing is held for writing while a write waits: ending flushes
        // nothing more.
        const wait_result waited = wait_once(fd, -1, POLLOUT);
        if (waited.taken.ctrl_c) {
            request_end({.status = 1});
        }
        if (waited.taken.q) {
            request_end({.status = 0});
        }
        if (ending()) {
            return false;
        }
        if (waited.failed || waited.other_ready) {
            return true;
        }
    }
}

void terminal::take_input(int timeout_ms)
{
    if (std::size(queue_) - count_ < 2) {
        return;
    }
    (void)wait_once(-1, timeout_ms);  // Ctrl-C is a key here, for the prompt to take
}

terminal::wait_result terminal::wait_once(int other_fd, int timeout_ms, short other_events)
{
    const bool deciding = text::pending(decoder_) && timeout_ms != 0;
    pollfd fds[2] = {{fd_, POLLIN, 0}, {other_fd, other_events, 0}};
    const nfds_t count = other_fd >= 0 ? 2 : 1;
    const int ready = retry_interrupted(
        [&] { return ::poll(fds, count, deciding ? text::escape_timeout_ms : timeout_ms); });
    wait_result result;
    if (ready < 0) {
        result.failed = true;
        return result;
    }
    if (ready == 0) {
        if (deciding) {
            push_key(text::expire(decoder_).code);
        }
        return result;
    }
    if (fds[0].revents & POLLIN) {
        result.taken = read_input();
    } else if (fds[0].revents != 0) {
        request_end({.status = 1});  // the terminal hung up
    }
    result.other_ready = count == 2 && fds[1].revents != 0;
    return result;
}

terminal::keys_taken terminal::read_input()
{
    // A chunk of n bytes completes at most n + 1 keys: while there is room
    // the chunk fits it, so that no key is dropped.
    const std::size_t room = std::size(queue_) - count_;
    unsigned char bytes[256];
    const std::size_t size = room < 2 ? sizeof bytes : std::min(sizeof bytes, room - 1);
    const ssize_t got = retry_interrupted([&] { return ::read(fd_, bytes, size); });
    if (got < 0 && errno == EAGAIN) {
        return {};
    }
    if (got < 0) {
        request_end({.status = 1, .why = {errno, "read"}, .what = "the terminal"});
        return {};
    }
    if (got == 0) {
        request_end({.status = 1});  // the terminal hung up
        return {};
    }
    std::uint16_t keys[sizeof bytes + 1];
    text::key_text texts[sizeof bytes + 1];
    const std::size_t n = text::feed_bytes(decoder_, {bytes, static_cast<std::size_t>(got)}, keys, texts);
    keys_taken taken;
    for (std::size_t i = 0; i < n; ++i) {
        taken.ctrl_c = taken.ctrl_c || (keys[i] & 0xFF) == 3;
        taken.q = taken.q || (keys[i] & 0xFF) == 'q';
        push_key(keys[i], texts[i]);
    }
    return taken;
}

void terminal::push_key(std::uint16_t code, const text::key_text& text)
{
    if (count_ == std::size(queue_)) {
        return;
    }
    const std::size_t at = (head_ + count_) % std::size(queue_);
    queue_[at] = code;
    texts_[at] = text;
    ++count_;
}

}  // namespace vesk::platform
