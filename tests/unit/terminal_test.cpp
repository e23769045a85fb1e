// Tests of the terminal layer in a child process whose controlling terminal
// is a new pseudo-terminal; the test types at the other end.
#include "platform/terminal.h"
#include "platform/process_end.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace vesk::platform;
using namespace vesk::text;

// What a child reports besides key codes (which are never 0 or FFFFh).
constexpr std::uint16_t opened = 0;
constexpr std::uint16_t became_readable = 0xFFFF;

void report(int fd, std::uint16_t code)
{
    (void)!::write(fd, &code, sizeof code);
}

// Ends as the terminal asks, as the command loop does.
void end_if_asked(const terminal& t)
{
    if (const end_request* asked = t.end_requested()) {
        end_as_requested(*asked);
    }
}

// Opens the terminal and reports every key until q.
void echo_keys(int report_fd, int)
{
    terminal* t = terminal::open().value();
    if (!t) {
        _exit(90);
    }
    report(report_fd, opened);
    for (;;) {
        const std::uint16_t code = t->read_key();
        end_if_asked(*t);
        report(report_fd, code);
        if ((code & 0xFF) == 'q') {
            end_process(0);
        }
    }
}

// Waits for the data pipe first, then reports keys as echo_keys does.
void wait_then_echo(int report_fd, int data_fd)
{
    terminal* t = terminal::open().value();
    if (!t) {
        _exit(90);
    }
    report(report_fd, opened);
    (void)t->wait_readable(data_fd);
    end_if_asked(*t);
    report(report_fd, became_readable);
    for (;;) {
        const std::uint16_t code = t->read_key();
        end_if_asked(*t);
        report(report_fd, code);
        if ((code & 0xFF) == 'q') {
            end_process(0);
        }
    }
}

std::string mode_difference(const termios& a, const termios& b)
{
    std::string diff;
    if (a.c_iflag != b.c_iflag) {
        diff += " iflag";
    }
    if (a.c_oflag != b.c_oflag) {
        diff += " oflag";
    }
    if (a.c_cflag != b.c_cflag) {
        diff += " cflag";
    }
    if (a.c_lflag != b.c_lflag) {
        diff += " lflag";
    }
    for (int i = 0; i < NCCS; ++i) {
        if (a.c_cc[i] != b.c_cc[i]) {
            diff += " cc[" + std::to_string(i) + "]";
        }
    }
    if (cfgetispeed(&a) != cfgetispeed(&b) || cfgetospeed(&a) != cfgetospeed(&b)) {
        diff += " speed";
    }
    return diff;
}

// A pty in a mode with a few unusual settings, and a child that runs a body
// with the pty as its controlling terminal.
class pty_session {
public:
    explicit pty_session(void (*body)(int report_fd, int data_fd), void (*before)() = nullptr)
    {
        if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "openpty failed";
            return;
        }
        tcgetattr(slave_, &start_);
        start_.c_cc[VERASE] = 0x08;
        start_.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
        start_.c_iflag |= ISTRIP;
        tcsetattr(slave_, TCSANOW, &start_);
        tcgetattr(slave_, &start_);
        int report_pipe[2], data_pipe[2];
        if (pipe(report_pipe) != 0 || pipe(data_pipe) != 0) {
            ADD_FAILURE() << "pipe failed";
            return;
        }
        std::fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            ::close(master_);
            ::close(report_pipe[0]);
            ::close(data_pipe[1]);
            setsid();
            ioctl(slave_, TIOCSCTTY, 0);
            ::close(slave_);
            const rlimit no_core{0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            alarm(20);  // never outlive the test
            if (before) {
                before();
            }
            body(report_pipe[1], data_pipe[0]);
            _exit(91);
        }
        ::close(report_pipe[1]);
        ::close(data_pipe[0]);
        report_ = report_pipe[0];
        data_ = data_pipe[1];
    }

    ~pty_session()
    {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {master_, slave_, report_, data_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    // The next report, or none when the child has gone quiet or away.
    std::optional<std::uint16_t> next(int timeout_ms = 5000)
    {
        std::uint16_t code;
        std::size_t got = 0;
        while (got < sizeof code) {
            pollfd p{report_, POLLIN, 0};
            if (poll(&p, 1, timeout_ms) <= 0) {
                return std::nullopt;
            }
            const ssize_t n = ::read(report_, reinterpret_cast<char*>(&code) + got, sizeof code - got);
            if (n <= 0) {
                return std::nullopt;
            }
            got += static_cast<std::size_t>(n);
        }
        return code;
    }

    void type(std::string_view bytes)
    {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void hang_up()
    {
        ::close(master_);
        master_ = -1;
    }
    void make_data_readable() { ASSERT_EQ(::write(data_, "x", 1), 1); }

    // The child's wait status once it has ended (its report pipe closed).
    int wait_end()
    {
        while (next()) {
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        exited_ = true;
        return status;
    }

    // Waits until the child has stopped.
    bool wait_stopped()
    {
        int status = 0;
        return waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
    }

    termios mode() const
    {
        termios m{};
        tcgetattr(slave_, &m);
        return m;
    }

    // Waits until the pty is in the pager's raw mode.
    bool wait_raw() const
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < limit) {
            if (!(mode().c_lflag & ICANON)) {
                return true;
            }
            usleep(1000);
        }
        return false;
    }

    int master() const { return master_; }
    int slave() const { return slave_; }
    const termios& start() const { return start_; }
    pid_t pid() const { return pid_; }

private:
    int master_ = -1, slave_ = -1, report_ = -1, data_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
    termios start_{};
};

bool exited_with(int status, int code)
{
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

TEST(terminal, raw_mode_is_set_and_then_put_back_exactly)
{
    pty_session s(echo_keys);
    ASSERT_EQ(s.next(), opened);
    const termios raw = s.mode();
    EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
    EXPECT_FALSE(raw.c_iflag & (IXON | ICRNL | ISTRIP));
    EXPECT_EQ(raw.c_cc[VMIN], 1);
    EXPECT_EQ(raw.c_cc[VTIME], 0);
    EXPECT_EQ(raw.c_oflag, s.start().c_oflag);
    EXPECT_EQ(raw.c_cflag, s.start().c_cflag);

    s.type("q");
    EXPECT_EQ(s.next(), 0x1071);
    EXPECT_TRUE(exited_with(s.wait_end(), 0));
    EXPECT_EQ(mode_difference(s.mode(), s.start()), "");
}

TEST(terminal, keys_arrive_as_typed)
{
    pty_session s(echo_keys);
    ASSERT_EQ(s.next(), opened);
    struct case_ {
        const char* what;
        std::string bytes;
        std::vector<std::uint16_t> keys;
    };
    const case_ cases[] = {
        {"Enter and the signal keys",
         "\r\x03\x13\x11\x1a\x1c",
         {0x1C0D, 0x2E03, 0x1F13, 0x1011, 0x2C1A, 0x2B1C}},
        {"the pty's erase char is Ctrl-H", "\x08\x7f", {key_codes::backspace, 0x0E7F}},
        {"several keys in one write",
         "\x1b[A\xc3\xa9\x1b[6~",
         {key_codes::up, key_codes::non_ascii, key_codes::page_down}},
        {"a lone ESC times out", "\x1b", {key_codes::escape}},
        {"ESC then a letter", "\x1bz", {key_codes::escape, 0x2C7A}},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.what);
        s.type(c.bytes);
        for (const std::uint16_t key : c.keys) {
            EXPECT_EQ(s.next(), key);
        }
    }
    s.type("q");
    EXPECT_EQ(s.next(), 0x1071);
    EXPECT_TRUE(exited_with(s.wait_end(), 0));
}

TEST(terminal, a_hang_up_ends_with_status_1)
{
    pty_session s(echo_keys, [] { std::signal(SIGHUP, SIG_IGN); });
    ASSERT_EQ(s.next(), opened);
    s.hang_up();
    EXPECT_TRUE(exited_with(s.wait_end(), 1));
}

TEST(terminal, a_deadly_signal_puts_the_mode_back_and_still_kills)
{
    for (const int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGABRT}) {
        SCOPED_TRACE(strsignal(sig));
        pty_session s(echo_keys);
        ASSERT_EQ(s.next(), opened);
        kill(s.pid(), sig);
        const int status = s.wait_end();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_EQ(mode_difference(s.mode(), s.start()), "");
    }
}

TEST(terminal, continuing_after_a_stop_sets_the_raw_mode_again)
{
    pty_session s(echo_keys);
    ASSERT_EQ(s.next(), opened);
    const termios raw = s.mode();
    kill(s.pid(), SIGSTOP);
    ASSERT_TRUE(s.wait_stopped());
    termios shell_mode = s.start();  // what a shell puts back when it stops a job
    ASSERT_EQ(tcsetattr(s.master(), TCSANOW, &shell_mode), 0);
    kill(s.pid(), SIGCONT);
    ASSERT_TRUE(s.wait_raw());
    EXPECT_EQ(mode_difference(s.mode(), raw), "");
    s.type("q");
    EXPECT_EQ(s.next(), 0x1071);
    EXPECT_TRUE(exited_with(s.wait_end(), 0));
    EXPECT_EQ(mode_difference(s.mode(), s.start()), "");
}

// The child leads its own session, so no shell could continue it and the
// kernel drops the stop: the pager must not be left in the cooked mode.
TEST(terminal, a_dropped_stop_leaves_the_raw_mode)
{
    pty_session s(echo_keys);
    ASSERT_EQ(s.next(), opened);
    const termios raw = s.mode();
    kill(s.pid(), SIGTSTP);
    s.type("a");  // read only once the handler has run
    EXPECT_EQ(s.next(), 0x1E61);
    EXPECT_EQ(mode_difference(s.mode(), raw), "");
    s.type("q");
    EXPECT_EQ(s.next(), 0x1071);
    EXPECT_TRUE(exited_with(s.wait_end(), 0));
}

TEST(terminal, waiting_for_input_keeps_keys_and_ends_on_ctrl_c)
{
    {
        SCOPED_TRACE("keys are kept");
        pty_session s(wait_then_echo);
        ASSERT_EQ(s.next(), opened);
        s.type("ab");
        s.make_data_readable();
        EXPECT_EQ(s.next(), became_readable);
        EXPECT_EQ(s.next(), 0x1E61);
        EXPECT_EQ(s.next(), 0x3062);
        s.type("q");
        EXPECT_EQ(s.next(), 0x1071);
        EXPECT_TRUE(exited_with(s.wait_end(), 0));
    }
    {
        SCOPED_TRACE("Ctrl-C ends");
        pty_session s(wait_then_echo);
        ASSERT_EQ(s.next(), opened);
        s.type("x\x03");
        EXPECT_TRUE(exited_with(s.wait_end(), 1));
        EXPECT_EQ(mode_difference(s.mode(), s.start()), "");
    }
}

// 64 KiB typed while the pager waits for its input, then Ctrl-C or nothing
// more. The terminal is read all along, so Ctrl-C is heard behind any number
// of keys; the keys kept are the first ones, in order, as many as the queue
// holds (the prompt would drop them all the same), and a key typed once the
// input is readable arrives after them.
TEST(terminal, a_burst_typed_while_waiting_keeps_its_first_keys_and_hears_ctrl_c)
{
    // Keys of one byte each: a key of several (an arrow, a UTF-8 character)
    // whose bytes a busy machine delays by more than the escape timeout
    // would come as other keys, as from a real terminal. How the queue
    // fills with the bytes of such keys is the decoder's tests' concern.
    const std::string pieces[] = {"a", "b", "\t", "c", "7", "d", "e", " "};
    std::string burst;
    for (std::size_t i = 0; burst.size() < 64 * 1024; ++i) {
        burst += pieces[i % std::size(pieces)];
    }
    std::vector<std::uint16_t> expected(burst.size() + 1);
    key_decoder d;
    d.erase_char = 0x08;
    expected.resize(
        feed_bytes(d, {reinterpret_cast<const unsigned char*>(burst.data()), burst.size()}, expected.data()));

    for (const bool ctrl_c : {true, false}) {
        SCOPED_TRACE(ctrl_c ? "then Ctrl-C" : "then the input");
        pty_session s(wait_then_echo);
        ASSERT_EQ(s.next(), opened);
        fcntl(s.master(), F_SETFL, fcntl(s.master(), F_GETFL) | O_NONBLOCK);
        const std::string typed = burst + (ctrl_c ? "\x03" : "");
        std::size_t sent = 0;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (sent < typed.size() && std::chrono::steady_clock::now() < limit) {
            const ssize_t n = ::write(s.master(), typed.data() + sent, typed.size() - sent);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
            } else {
                pollfd p{s.master(), POLLOUT, 0};
                (void)poll(&p, 1, 100);
            }
        }
        ASSERT_EQ(sent, typed.size()) << "the terminal stopped being read";
        if (ctrl_c) {
            EXPECT_TRUE(exited_with(s.wait_end(), 1));
            EXPECT_EQ(mode_difference(s.mode(), s.start()), "");
            continue;
        }
        // Once the terminal holds nothing more for the child, its input
        // comes, then a q. Bytes written to the master can still be on
        // their way to the slave when it first holds none, and would come
        // as keys typed later: it must hold none for a while.
        int pending = 1;
        for (int quiet_ms = 0; quiet_ms < 50 && std::chrono::steady_clock::now() < limit;) {
            ASSERT_EQ(ioctl(s.slave(), FIONREAD, &pending), 0);
            quiet_ms = pending == 0 ? quiet_ms + 1 : 0;
            usleep(1000);
        }
        ASSERT_EQ(pending, 0);
        s.make_data_readable();
        ASSERT_EQ(s.next(), became_readable);
        s.type("q");
        std::vector<std::uint16_t> got;
        for (auto code = s.next(); code && *code != 0x1071; code = s.next()) {
            got.push_back(*code);
        }
        EXPECT_GE(got.size(), 256u);
        EXPECT_LE(got.size(), 512u);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin())) << "not the first keys, in order";
        EXPECT_TRUE(exited_with(s.wait_end(), 0));
    }
}

}  // namespace
