// Running a program: posix_spawnp, no shell.
#include "platform/program_start.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/output.h"
#include "platform/retry.h"
#include "platform/terminal.h"

// Runs another program as a child that shares the terminal, and waits for it to end. start_program
// splits the arguments, flushes held output, gives the terminal back its earlier mode and ignores
// the keyboard's signals; spawn then builds the child's arguments, environment, descriptors and
// signal state. Afterwards the pager's signal handling, blocking descriptors and raw mode are set
// again, whether or not the program started.
extern char** environ;

namespace vesk::platform {

std::vector<std::string> split_command_tail(std::string_view tail)
{
    std::vector<std::string> words;
    std::string word;
    bool in_word = false, quoted = false;
    for (char c : tail) {
        if (c == '"') {
            quoted = !quoted;
            // A quote alone begins a word, so "" gives an empty one, and a "b c"d gives the two
            // words a and b cd. An unclosed quote runs to the end of tail.
            in_word = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (in_word) {
                words.push_back(std::move(word));
                word.clear();
                in_word = false;
            }
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) {
        words.push_back(std::move(word));
    }
    return words;
}

namespace {

// The pager's environment with CMDLINE= in place of any CMDLINE it has.
std::vector<char*> program_environment()
{
    // Static, because the returned vector keeps a pointer to it.
    static char cmdline[] = "CMDLINE=";
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
        // The eight characters compared include the equals sign, so a variable such as CMDLINE2 is
        // kept.
        if (std::strncmp(*e, "CMDLINE=", 8) != 0) {
            env.push_back(*e);
        }
    }
    env.push_back(cmdline);
    env.push_back(nullptr);
    return env;
}

pid_t spawn(const char* name, std::vector<std::string>& words, int stdin_fd)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(name));
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> env = program_environment();

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    if (stdin_fd != 0) {
        posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
    }
    // File actions run in the order they were added: a stdin_fd of 5 is copied to 0 before
    // everything from 3 up is closed.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    // Ignored signals stay ignored across exec, and start_program ignores SIGINT and SIGQUIT just
    // before this; without the reset the program would ignore them too.
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, name, &actions, &attr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
}

void wait_for(pid_t pid)
{
    int status = 0;
    (void)retry_interrupted([&] { return ::waitpid(pid, &status, 0); });
}

}  // namespace

text::result<bool> start_program(const program_seams& seams, const char* name, const char* args, int stdin_fd)
{
    std::vector<std::string> words = split_command_tail(args);
    if (seams.out) {
        seams.out->flush_out();
    }
    terminal* term = seams.term;
    if (term) {
        // A mode that can't be put back is still the pager's: the program
        // runs in it.
        (void)term->restore_mode();
    }
    // Ctrl-C and Ctrl-\ typed in the program are for the program.
    struct sigaction ignore = {}, old_int = {}, old_quit = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);

    const pid_t pid = spawn(name, words, stdin_fd);
    // A pid of -1 must not reach waitpid, which would take it to mean any child.
    if (pid > 0) {
        wait_for(pid);
    }

    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
    // The program had the standard descriptors too, and may have made them
    // non-blocking.
    for (int fd = 0; fd <= 2; ++fd) {
        make_blocking(fd);
    }
    if (term) {
        // Needed even when the program did not start, since the mode was given back before the
        // attempt. A failure here is returned in place of whether it started.
        if (const text::status raw = term->set_raw_mode(); !raw) {
            return raw.why();
        }
    }
    return pid > 0;
}

}  // namespace vesk::platform
