// One run of the built pager with a fresh pseudo-terminal as its controlling
// terminal (or on its standard streams only): the keys go in through the
// terminal, standard output and standard error come back on pipes of their
// own or through the terminal, and the text comes from a pipe, a file or the
// terminal.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::e2e {

// The pager the tests run: this build's, or the one VESK_E2E_PROGRAM names
// (a build for another processor), started through the command that
// VESK_E2E_EMULATOR gives, words split at spaces (qemu-aarch64 -L /), if set.
std::string pager_program();
std::vector<std::string> pager_emulator();
// The two as a shell's command line.
std::string pager_command();

// Where the program's standard input comes from.
enum class input_kind { pipe, file, terminal };

struct session_options {
    // The program to run; a copy of it may stand elsewhere (see copy_program).
    std::string program = pager_program();
    std::vector<std::string> args;  // after the program's name
    input_kind input = input_kind::pipe;
    std::string input_path;  // the file for input_kind::file
    // "NAME=value" entries added to a small fixed environment (PATH, HOME, TERM,
    // the sanitizers' settings), each in place of any of the same name before it.
    std::vector<std::string> env = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
    // false: the program gets no controlling terminal at all.
    bool controlling_terminal = true;
    // Standard output, standard error on the terminal rather than on pipes of
    // their own: what goes there is then in terminal_output().
    bool output_on_terminal = false;
    bool error_on_terminal = false;
    // The most files the program may have open at once; 0 leaves it as it is.
    unsigned open_files_limit = 0;
    // Changes the terminal's mode before the program starts.
    std::function<void(termios&)> initial_mode;
    // Runs in the child just before the program is started, after its
    // signals were reset to their defaults (to ignore one, drop privileges,
    // set a limit). Only async-signal-safe calls; _exit on failure.
    std::function<void()> before_exec;
};

struct exit_result {
    bool ended = false;  // false when it had to be killed after the time limit
    bool exited = false;
    int status = -1;
    int signal = 0;

    bool exited_with(int code) const { return ended && exited && status == code; }
    bool killed_by(int sig) const { return ended && !exited && signal == sig; }
    std::string describe() const;
};

// The differences between two terminal modes, flag word by flag word and
// control character by control character; empty when they are the same.
std::string mode_difference(const termios& before, const termios& after);

// A private directory of input files, removed with everything in it at the end.
class scratch_dir {
public:
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;

    // Writes a file of these bytes and returns its path.
    std::string write(const std::string& name, std::string_view bytes) const;
    // Makes a file of that many NULs that takes no room (a hole) and
    // returns its path.
    std::string hole(const std::string& name, std::int64_t bytes) const;
    // Copies the program under test here, executable by all, and returns its
    // path: a user who can't reach the build folder can still run it.
    std::string copy_program() const;
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

class pty_session {
public:
    explicit pty_session(session_options options);
    ~pty_session();  // kills the program if it still runs
    pty_session(const pty_session&) = delete;
    pty_session& operator=(const pty_session&) = delete;

    // Every wait gives up after this long and fails with what was seen: 10 s,
    // or 40 s under an emulator, which runs the pager many times slower.
    std::chrono::milliseconds time_limit{pager_emulator().empty() ? 10000 : 40000};

    // Writes bytes to the terminal in one write: several keys typed at once.
    void send(std::string_view bytes);
    // Writes as much of bytes to the terminal as it takes without waiting
    // (what a terminal holds for a program that is not reading); returns how
    // many it took.
    std::size_t send_what_fits(std::string_view bytes);
    // Types each byte in a write of its own, waiting after each until the
    // program is reading its terminal again.
    [[nodiscard]] testing::AssertionResult type(std::string_view keys);

    // Waits until the program has taken every byte sent to its terminal, is
    // asleep reading nothing but the terminal, and what it wrote before that
    // has been read off its pipes.
    [[nodiscard]] testing::AssertionResult wait_until_reading();
    // Waits until text is in standard output (error) at or after byte from.
    [[nodiscard]] testing::AssertionResult wait_for_out(std::string_view text, std::size_t from = 0);
    [[nodiscard]] testing::AssertionResult wait_for_err(std::string_view text, std::size_t from = 0);
    // Waits until the program is asleep waiting to read something besides
    // its terminal: its standard input or a file that is a pipe.
    [[nodiscard]] testing::AssertionResult wait_until_waiting_for_input();
    // Waits until the program is asleep waiting to write (a pipe that is
    // full).
    [[nodiscard]] testing::AssertionResult wait_until_waiting_for_room();
    // Waits until condition holds, reading the program's output meanwhile.
    [[nodiscard]] testing::AssertionResult wait_for(const char* what, const std::function<bool()>& condition);
    // Waits until the process is stopped (after SIGSTOP).
    [[nodiscard]] testing::AssertionResult wait_stopped();
    // Waits for the program to end; kills it, and fails the test, when it
    // does not end within the time limit.
    exit_result wait_exit();

    // The standard input pipe (input_kind::pipe): more text, and its end.
    void feed_input(std::string_view bytes);
    void close_input();
    // The reader of standard output goes away: the program's next write fails.
    void close_output();
    void send_signal(int sig);
    // Closes the terminal's master side: the terminal hangs up.
    void hang_up();

    // The terminal's mode now, and as it was just before the program started.
    termios terminal_mode() const;
    const termios& mode_at_start() const { return mode_at_start_; }
    void set_terminal_mode(const termios& mode);

    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }
    // What the program wrote to the terminal itself, as the terminal passed
    // it on (a newline as CR LF, unless the mode says otherwise).
    const std::string& terminal_output() const { return tty_out_; }
    pid_t pid() const { return pid_; }

private:
    // Reads whatever the program has written, waiting at most timeout_ms for
    // something to come; writes pending standard input as the pipe takes it.
    void pump(int timeout_ms);
    void drain();
    bool reading_terminal();
    bool waiting_for_input();
    bool waiting_for_room();
    bool ended();  // reaps the program when it has ended
    long switches() const;
    std::string seen() const;
    template <class condition>
    testing::AssertionResult wait_until(const char* what, condition done);

    pid_t pid_ = -1;
    int master_ = -1, slave_ = -1;  // the harness keeps a slave open to read the mode
    std::string slave_name_;
    int out_fd_ = -1, err_fd_ = -1, in_fd_ = -1;
    std::string out_, err_, tty_out_, pending_input_;
    bool close_input_when_written_ = false;
    long switches_at_send_ = 0;
    termios mode_at_start_{};
    exit_result result_;
};

}  // namespace vesk::e2e
