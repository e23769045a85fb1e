// The pseudo-terminal session: starting the pager, feeding it, and telling
// from /proc when it is waiting for a key.
#include "e2e/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vesk::e2e {

namespace {

// A file that can't be opened gives an empty string, so callers that search the text simply find
// nothing. The stream is read to its end because /proc files don't report a usable size.
std::string read_proc(pid_t pid, const char* name)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Bytes from the program's memory (the pollfd array or fd_set of its wait).
bool read_memory(pid_t pid, unsigned long address, void* into, std::size_t size)
{
    iovec local{into, size};
    iovec remote{reinterpret_cast<void*>(address), size};
    // A partial copy counts as a failure, so a caller never looks at half-filled structures.
    return process_vm_readv(pid, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
}

// Newer architectures (arm64) have only ppoll and pselect6.
bool is_poll(long number)
{
#ifdef SYS_poll
    if (number == SYS_poll) {
        return true;
    }
#endif
    // ppoll takes the array and its length as its first two arguments, just as poll does, so
    // awaited_fds decodes both the same way.
    return number == SYS_ppoll;
}

bool is_select(long number)
{
#ifdef SYS_select
    if (number == SYS_select) {
        return true;
    }
#endif
    // pselect6 shares select's first two arguments, the descriptor count and the read set.
    return number == SYS_pselect6;
}

// Why /proc/PID/syscall can't be read, or empty when it can: without it no
// wait can tell what the program is blocked on.
std::string syscall_unreadable(pid_t pid)
{
    const std::string name = "/proc/" + std::to_string(pid) + "/syscall";
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    char first;
    // Reading 0 bytes still counts as readable; only an error does not. If open fails, the read is
    // skipped and errno is still open's.
    const bool readable = fd >= 0 && ::read(fd, &first, 1) >= 0;
    // Saved now because the close below may overwrite errno.
    const int error = errno;
    if (fd >= 0) {
        ::close(fd);
    }
    if (readable) {
        return {};
    }
    return "can't read " + name + " (" + strerror(error)
           + "): these tests need it to see what the program waits on";
}

// The file descriptors that the blocking call shown in /proc/PID/syscall
// waits to read; empty when it is no read or wait for reading.
// The descriptors the program sleeps on: those it waits to read (POLLIN),
// or to write (POLLOUT).
std::vector<int> awaited_fds(pid_t pid, short events = POLLIN)
{
    std::istringstream line(read_proc(pid, "syscall"));
    long number = -1;
    unsigned long arg[3] = {};
    // The line holds the call number in decimal and then its arguments in hex. A program blocked
    // outside a system call shows -1 and only two values, so the third extraction fails and the
    // result is empty as well.
    if (!(line >> number >> std::hex >> arg[0] >> arg[1] >> arg[2])) {
        return {};  // "running"
    }
    std::vector<int> fds;
    if (number == (events == POLLIN ? SYS_read : SYS_write)) {
        fds.push_back(static_cast<int>(arg[0]));
    } else if (is_poll(number)) {
        // arg[1] is the number of pollfd entries. A count of 64 or more is taken as 0, so no
        // descriptor is reported, and a garbage count can't cause a huge allocation.
        std::vector<pollfd> polled(arg[1] < 64 ? arg[1] : 0);
        if (!read_memory(pid, arg[0], polled.data(), polled.size() * sizeof(pollfd))) {
            return {};
        }
        for (const pollfd& p : polled) {
            // poll ignores entries with a negative descriptor, so they are not being waited on.
            if (p.fd >= 0 && (p.events & events)) {
                fds.push_back(p.fd);
            }
        }
    } else if (events == POLLIN && is_select(number) && arg[1] != 0) {
        fd_set readable;
        // The first argument is the highest descriptor plus one. It is capped at FD_SETSIZE
        // because the local set has no bits beyond that.
        const int count = static_cast<int>(arg[0] < FD_SETSIZE ? arg[0] : FD_SETSIZE);
        if (!read_memory(pid, arg[1], &readable, sizeof readable)) {
            return {};
        }
        for (int fd = 0; fd < count; ++fd) {
            if (FD_ISSET(fd, &readable)) {
                fds.push_back(fd);
            }
        }
    }
    return fds;
}

// readlink adds no terminating NUL, so the string is built from the returned length. A descriptor
// that is gone gives an empty string.
std::string fd_target(pid_t pid, int fd)
{
    char target[256];
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// Makes control bytes readable in failure messages: a carriage return becomes \x0d and an escape
// \x1b. Newlines stay, and so do bytes from 0x80 up, which keeps UTF-8 text legible. The loop
// variable is unsigned so that those bytes don't compare as negative.
std::string visible(std::string_view bytes)
{
    std::string shown;
    for (unsigned char c : bytes) {
        if (c == '\n' || (c >= 0x20 && c != 0x7F)) {
            shown += static_cast<char>(c);
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", c);
            shown += code;
        }
    }
    return shown;
}

// Takes the descriptor by reference and leaves -1 in it, so closing twice does nothing and pump
// skips the stream from then on.
void close_fd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

std::string exit_result::describe() const
{
    if (!ended) {
        return "still running at the time limit (killed)";
    }
    return exited ? "exited with status " + std::to_string(status)
                  : "killed by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
}

// Gives an empty string when the modes are equal, otherwise one line per differing field. With
// echo turned off, for example, the line reads "c_lflag 0x8a3b -> 0x8a33".
std::string mode_difference(const termios& a, const termios& b)
{
    std::string diff;
    auto word = [&](const char* name, unsigned long x, unsigned long y) {
        if (x != y) {
            char line[96];
            std::snprintf(line, sizeof line, "%s %#lx -> %#lx\n", name, x, y);
            diff += line;
        }
    };
    word("c_iflag", a.c_iflag, b.c_iflag);
    word("c_oflag", a.c_oflag, b.c_oflag);
    word("c_cflag", a.c_cflag, b.c_cflag);
    word("c_lflag", a.c_lflag, b.c_lflag);
    word("c_line", a.c_line, b.c_line);
    word("ispeed", cfgetispeed(&a), cfgetispeed(&b));
    word("ospeed", cfgetospeed(&a), cfgetospeed(&b));
    for (int i = 0; i < NCCS; ++i) {
        word(("c_cc[" + std::to_string(i) + "]").c_str(), a.c_cc[i], b.c_cc[i]);
    }
    return diff;
}

scratch_dir::scratch_dir()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vesk-e2e-XXXXXX";
    // mkdtemp replaces the X characters in place, so pattern holds the real directory name
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp " << pattern << ": " << strerror(errno);
    }
    dir_ = pattern;
}

scratch_dir::~scratch_dir()
{
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(dir_, ignored);
}

std::string scratch_dir::write(const std::string& name, std::string_view bytes) const
{
    const std::string file = path(name);
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        ADD_FAILURE() << "can't write " << file;
    }
    return file;
}

std::string pager_program()
{
    const char* program = std::getenv("VESK_E2E_PROGRAM");
    return program && *program ? program : VESK_BINARY;
}

// Splits at white space with no quoting: "wrapper -x 1" gives three words, and an argument can't
// contain a blank. An unset variable gives an empty list, and the program is then run directly.
std::vector<std::string> pager_emulator()
{
    std::vector<std::string> words;
    std::istringstream command(std::getenv("VESK_E2E_EMULATOR") ? std::getenv("VESK_E2E_EMULATOR") : "");
    for (std::string word; command >> word;) {
        words.push_back(word);
    }
    return words;
}

std::string pager_command()
{
    std::string line;
    for (const std::string& word : pager_emulator()) {
        line += word + " ";
    }
    return line + pager_program();
}

std::string scratch_dir::hole(const std::string& name, std::int64_t bytes) const
{
    const std::string file = write(name, "");
    // Extending a file with truncate writes no data, so on a file system with sparse files even
    // several GiB take almost no disk space. The hole reads back as NULs.
    if (::truncate(file.c_str(), bytes) != 0) {
        ADD_FAILURE() << "can't make " << file << " " << bytes << " bytes long";
    }
    return file;
}

std::string scratch_dir::copy_program() const
{
    namespace fs = std::filesystem;
    const std::string copy = path("vesk");
    std::error_code error;
    fs::copy_file(pager_program(), copy, fs::copy_options::overwrite_existing, error);
    if (!error) {
        // Runs only after a good copy and sets mode 0755 whatever the source's mode was. It
        // reports into the same error variable, so either step's failure reaches the one check
        // below.
        fs::permissions(copy,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                            | fs::perms::others_read | fs::perms::others_exec,
                        error);
    }
    if (error) {
        ADD_FAILURE() << "can't copy " << pager_program() << " to " << copy << ": " << error.message();
    }
    return copy;
}

// The order matters: the terminal and its mode come first, then the pipes, then the argument and
// environment arrays, and only then the fork. After it the child arranges its descriptors, limits
// and signals and executes the program, while the parent keeps just its own ends.
pty_session::pty_session(session_options options)
{
    // A write to a pipe whose reader has gone must fail here, not kill the tests.
    signal(SIGPIPE, SIG_IGN);
    // Run with a standard stream closed, a pipe made below could land on 0, 1
    // or 2 and be overwritten in the child before it is moved there.
    for (int fd = 0; fd < 3; ++fd) {
        // open returns the lowest free descriptor, so going upwards from 0 fills exactly the
        // closed ones.
        if (fcntl(fd, F_GETFD) < 0) {
            (void)open("/dev/null", O_RDWR);
        }
    }

    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
        ADD_FAILURE() << "openpty: " << strerror(errno);
        return;
    }
    // Kept to be compared with the link targets in /proc/PID/fd, which is how the waits recognise
    // the terminal.
    slave_name_ = ttyname(slave_) ? ttyname(slave_) : "";
    mode_at_start_ = terminal_mode();
    if (options.initial_mode) {
        options.initial_mode(mode_at_start_);
        set_terminal_mode(mode_at_start_);
        // Read back because tcsetattr reports success even if it could apply only some of the
        // changes; mode_at_start_ must hold what the terminal really has.
        mode_at_start_ = terminal_mode();
    }

    // in_pipe stays -1 unless the input is a pipe. in_fd_ then becomes -1 too, and pump never
    // tries to write input.
    int out_pipe[2], err_pipe[2], in_pipe[2] = {-1, -1};
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0
        || (options.input == input_kind::pipe && pipe2(in_pipe, O_CLOEXEC) != 0)) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return;
    }
    int stdin_fd = in_pipe[0];
    if (options.input == input_kind::file) {
        stdin_fd = open(options.input_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (stdin_fd < 0) {
            ADD_FAILURE() << "can't open " << options.input_path;
            return;
        }
    } else if (options.input == input_kind::terminal) {
        stdin_fd = slave_;
    }

    // Everything the child needs is made before the fork.
    std::vector<std::string> args = pager_emulator();
    // The first word is what execve runs, so with an emulator the program is that emulator's
    // argument. execve does not search PATH, so the first word has to be a path.
    args.push_back(options.program);
    args.insert(args.end(), options.args.begin(), options.args.end());
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=/", "TERM=xterm"};
    // The sanitizer build's settings reach the program under test.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) {
            env.push_back(std::string(name) + "=" + value);
        }
    }
    // An entry of the options' takes the place of one of the same name.
    for (const std::string& entry : options.env) {
        // The "=" is part of the compared prefix, so an entry for TERM replaces "TERM=xterm" but
        // would leave a "TERMINFO=..." alone.
        const std::string name = entry.substr(0, entry.find('=')) + "=";
        std::erase_if(env, [&name](const std::string& e) { return e.starts_with(name); });
        env.push_back(entry);
    }
    // These arrays point into the strings of args and env, so neither vector may change between
    // here and execve.
    std::vector<char*> argv, envp;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    pid_ = fork();
    if (pid_ == 0) {
        // Only a session leader without a controlling terminal can acquire one with TIOCSCTTY, so
        // this has to come before the ioctl.
        setsid();
        if (options.controlling_terminal) {
            ioctl(slave_, TIOCSCTTY, 0);
        }
        // dup2 leaves close-on-exec off on the copies, so 0, 1 and 2 survive execve although the
        // pipes were made with O_CLOEXEC.
        dup2(stdin_fd, 0);
        dup2(options.output_on_terminal ? slave_ : out_pipe[1], 1);
        dup2(options.error_on_terminal ? slave_ : err_pipe[1], 2);
        // Also closes the child's copy of the master side. If that stayed open, hang_up in the
        // parent would not hang up the terminal.
        close_range(3, ~0U, 0);
        const rlimit no_core{0, 0};  // the fatal-signal cases leave no core files
        setrlimit(RLIMIT_CORE, &no_core);
        // Set after the descriptors are in place, so that a low limit can't make dup2 fail. 0
        // leaves the inherited limit.
        if (options.open_files_limit != 0) {
            const rlimit files{options.open_files_limit, options.open_files_limit};
            setrlimit(RLIMIT_NOFILE, &files);
        }
        // The signal mask and ignored signals are inherited through execve. Without this reset the
        // program would start with SIGPIPE ignored, as set above for the tests. The calls for
        // SIGKILL and SIGSTOP just fail and change nothing.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig = 1; sig < NSIG; ++sig) {
            signal(sig, SIG_DFL);
        }
        if (options.before_exec) {
            options.before_exec();
        }
        execve(argv[0], argv.data(), envp.data());
        // _exit skips the exit handlers and stdio buffers copied from the test process, which
        // would otherwise run or be written twice.
        _exit(127);
    }
    if (pid_ < 0) {
        ADD_FAILURE() << "fork: " << strerror(errno);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    // The slave side stays open in the parent: reading_terminal polls it, and the terminal mode is
    // read and set through it.
    if (stdin_fd != slave_) {
        ::close(stdin_fd);
    }
    out_fd_ = out_pipe[0];
    err_fd_ = err_pipe[0];
    // A pipe the program was not given ends at once.
    if (options.output_on_terminal) {
        close_fd(out_fd_);
    }
    if (options.error_on_terminal) {
        close_fd(err_fd_);
    }
    in_fd_ = in_pipe[1];
    if (in_fd_ >= 0) {
        // Writing must not block: with a full pipe the tests would hang while the program, itself
        // blocked on output, waits for them to read.
        fcntl(in_fd_, F_SETFL, O_NONBLOCK);
    }
}

pty_session::~pty_session()
{
    // ended() also reaps a program that has already finished. Otherwise it is killed and waited
    // for, so no zombie is left. pid_ is -1 after wait_exit gave up and did both itself.
    if (pid_ > 0 && !ended()) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (int* fd : {&master_, &slave_, &out_fd_, &err_fd_, &in_fd_}) {
        close_fd(*fd);
    }
}

void pty_session::send(std::string_view bytes)
{
    // Counted before the write. Taken afterwards, the count could already include the program's
    // next sleep, and reading_terminal would wait for one more that never comes.
    switches_at_send_ = switches();
    if (::write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        ADD_FAILURE() << "write to the terminal: " << strerror(errno);
    }
}

std::size_t pty_session::send_what_fits(std::string_view bytes)
{
    switches_at_send_ = switches();
    const int flags = fcntl(master_, F_GETFL);
    // Non-blocking only for this call, so a full terminal queue ends the loop instead of hanging
    // it. The old flags are restored because send expects its whole write to go through.
    fcntl(master_, F_SETFL, flags | O_NONBLOCK);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + sent, bytes.size() - sent);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    fcntl(master_, F_SETFL, flags);
    return sent;
}

// Sends one key at a time and waits for the program to ask for the next, so that no key arrives
// during a long run and stops it.
testing::AssertionResult pty_session::type(std::string_view keys)
{
    for (char key : keys) {
        send({&key, 1});
        if (auto r = wait_until_reading(); !r) {
            return r << " (typing " << visible(keys) << ")";
        }
    }
    return testing::AssertionSuccess();
}

// One round of traffic: reads at most one buffer from each open output and writes what input fits.
// Every wait goes through here, which keeps the program from stalling on a full pipe.
void pty_session::pump(int timeout_ms)
{
    pollfd fds[4];
    std::string* into[4];
    int* owner[4];
    nfds_t n = 0;
    for (auto [fd, text] : {std::pair{&out_fd_, &out_}, {&err_fd_, &err_}, {&master_, &tty_out_}}) {
        if (*fd >= 0) {
            fds[n] = {*fd, POLLIN, 0};
            into[n] = text;
            owner[n++] = fd;
        }
    }
    // The output streams fill the first slots; the input pipe, if there is anything to write,
    // takes the slot at this index.
    const nfds_t readers = n;
    if (in_fd_ >= 0 && !pending_input_.empty()) {
        fds[n++] = {in_fd_, POLLOUT, 0};
    }
    if (poll(fds, n, timeout_ms) <= 0) {
        return;
    }
    for (nfds_t i = 0; i < readers; ++i) {
        // A hang-up sets revents too, so a closed pipe is still read, returns 0 and gets closed
        // below.
        if (fds[i].revents == 0) {
            continue;
        }
        char buf[65536];
        const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
        if (got > 0) {
            into[i]->append(buf, static_cast<std::size_t>(got));
        } else if (owner[i] != &master_ && (got == 0 || errno != EINTR)) {
            close_fd(*owner[i]);  // the program's end of the pipe is closed
        }
    }
    if (n > readers && fds[readers].revents != 0) {
        const ssize_t put = ::write(in_fd_, pending_input_.data(), pending_input_.size());
        if (put > 0) {
            // A short write is normal. Of 1,090,000 bytes put into an empty pipe holding 65,536,
            // the remaining 1,024,464 wait for later rounds.
            pending_input_.erase(0, static_cast<std::size_t>(put));
        } else if (errno != EAGAIN && errno != EINTR) {
            pending_input_.clear();  // the program no longer reads it
        }
        // The pipe is closed only once the queue is empty; sooner, the program would see its input
        // end early.
        if (pending_input_.empty() && close_input_when_written_) {
            close_fd(in_fd_);
        }
    }
}

// Repeats because one pump takes at most 64 KiB from each stream; it stops after a round that adds
// nothing.
void pty_session::drain()
{
    auto total = [&] { return out_.size() + err_.size() + tty_out_.size(); };
    std::size_t before;
    do {
        before = total();
        pump(0);
    } while (total() != before);
}

long pty_session::switches() const
{
    const std::string status = read_proc(pid_, "status");
    const std::size_t at = status.find("voluntary_ctxt_switches:");
    // The label is 24 characters long. The first match is the right one, as the nonvoluntary line
    // containing the same words comes later in the file.
    return at == std::string::npos ? -1 : std::strtol(status.c_str() + at + 24, nullptr, 10);
}

bool pty_session::ended()
{
    // waitpid delivers the status only once, so it is kept in result_ and later calls answer from
    // there.
    if (result_.ended) {
        return true;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) {
        return false;
    }
    result_.ended = true;
    result_.exited = WIFEXITED(status);
    result_.status = result_.exited ? WEXITSTATUS(status) : -1;
    result_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return true;
}

bool pty_session::reading_terminal()
{
    // Polling the terminal first hands it the bytes still on their way from
    // the master side, so "nothing to read" means the program took them all;
    // what is seen of the program after that is later than the taking.
    pollfd unread{slave_, POLLIN, 0};
    if (poll(&unread, 1, 0) != 0) {
        return false;
    }
    // Each wake-up and sleep again counts; the sleep seen before the last send
    // must not be taken for one after it.
    if (switches() <= switches_at_send_) {
        // If the count was 41 at the last send, 41 now means the same old sleep, while 42 means
        // the program woke and slept again.
        return false;
    }
    const std::string stat = read_proc(pid_, "stat");
    // The name in parentheses may itself contain blanks or a ")", so the state letter is looked
    // for after the last one. S is an interruptible sleep.
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos || stat.compare(name_end, 3, ") S") != 0) {
        return false;
    }
    const std::vector<int> fds = awaited_fds(pid_);
    // Each awaited descriptor must be the terminal. A program polling its input as well is not yet
    // waiting for just a key.
    for (int fd : fds) {
        const std::string target = fd_target(pid_, fd);
        if (target != slave_name_ && target != "/dev/tty") {
            return false;
        }
    }
    // A write that waits for room hears the terminal too.
    return !fds.empty() && awaited_fds(pid_, POLLOUT).empty();
}

bool pty_session::waiting_for_room()
{
    const std::string stat = read_proc(pid_, "stat");
    const std::size_t name_end = stat.rfind(')');
    return name_end != std::string::npos && stat.compare(name_end, 3, ") S") == 0
           && !awaited_fds(pid_, POLLOUT).empty();
}

// The counterpart of reading_terminal: one awaited descriptor that is not the terminal is enough,
// even when the terminal is polled along with it.
bool pty_session::waiting_for_input()
{
    const std::string stat = read_proc(pid_, "stat");
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos || stat.compare(name_end, 3, ") S") != 0) {
        return false;
    }
    for (int fd : awaited_fds(pid_)) {
        const std::string target = fd_target(pid_, fd);
        if (target != slave_name_ && target != "/dev/tty") {
            return true;
        }
    }
    return false;
}

std::string pty_session::seen() const
{
    return "\n--- standard output ---\n" + visible(out_) + "\n--- standard error ---\n" + visible(err_)
           + "\n--- process ---\n"
           + (result_.ended ? result_.describe() : visible(read_proc(pid_, "syscall")));
}

template <class condition>
testing::AssertionResult pty_session::wait_until(const char* what, condition done)
{
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    for (;;) {
        drain();
        if (done()) {
            // Collects what the program wrote between the last drain and the moment the condition
            // held, so the caller sees the complete output.
            drain();
            return testing::AssertionSuccess();
        }
        if (ended()) {
            drain();
            // Tested again because the program's last output may have arrived just before it
            // ended.
            if (done()) {
                return testing::AssertionSuccess();
            }
            return testing::AssertionFailure() << "the program ended while waiting for " << what << seen();
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return testing::AssertionFailure()
                   << "waited " << time_limit.count() << " ms for " << what << seen();
        }
        // Sleeps up to 5 ms but wakes at once when there is output to read or room for input.
        pump(5);
    }
}

testing::AssertionResult pty_session::wait_until_reading()
{
    // An ended program's /proc entry can be unreadable too. That case is left to wait_until, whose
    // message shows how it ended and what it wrote.
    if (const std::string why = syscall_unreadable(pid_); !why.empty() && !ended()) {
        return testing::AssertionFailure() << why;
    }
    return wait_until("the program to read its terminal", [&] { return !ended() && reading_terminal(); });
}

testing::AssertionResult pty_session::wait_for(const char* what, const std::function<bool()>& condition)
{
    return wait_until(what, condition);
}

testing::AssertionResult pty_session::wait_until_waiting_for_room()
{
    if (const std::string why = syscall_unreadable(pid_); !why.empty() && !ended()) {
        return testing::AssertionFailure() << why;
    }
    return wait_until("the program to wait for room to write",
                      [&] { return !ended() && waiting_for_room(); });
}

testing::AssertionResult pty_session::wait_until_waiting_for_input()
{
    if (const std::string why = syscall_unreadable(pid_); !why.empty() && !ended()) {
        return testing::AssertionFailure() << why;
    }
    return wait_until("the program to wait for its input", [&] { return !ended() && waiting_for_input(); });
}

testing::AssertionResult pty_session::wait_for_out(std::string_view text, std::size_t from)
{
    std::string what = visible(text);
    what.insert(0, 1, '"').append("\" on standard output");
    // With from set to an earlier size of out_, only newer text matches. While out_ is still
    // shorter than from, find reports nothing and the wait goes on.
    return wait_until(what.c_str(), [&] { return out_.find(text, from) != std::string::npos; });
}

testing::AssertionResult pty_session::wait_for_err(std::string_view text, std::size_t from)
{
    std::string what = visible(text);
    what.insert(0, 1, '"').append("\" on standard error");
    return wait_until(what.c_str(), [&] { return err_.find(text, from) != std::string::npos; });
}

testing::AssertionResult pty_session::wait_stopped()
{
    return wait_until("the program to stop", [&] {
        const std::string stat = read_proc(pid_, "stat");
        const std::size_t name_end = stat.rfind(')');
        // T is the state of a process stopped by a signal.
        return name_end != std::string::npos && stat.compare(name_end, 3, ") T") == 0;
    });
}

exit_result pty_session::wait_exit()
{
    if (auto r = wait_until("the program to end", [&] { return ended(); }); !r) {
        ADD_FAILURE() << r.message();
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        // The process is reaped and its number may be reused, so the destructor must not signal
        // it.
        pid_ = -1;
        return {};
    }
    // The pipes are at their end once nothing holds their writing ends.
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    // A process the program started may still hold a writing end, so this wait has its own time
    // limit.
    while ((out_fd_ >= 0 || err_fd_ >= 0) && std::chrono::steady_clock::now() < deadline) {
        pump(100);
    }
    return result_;
}

void pty_session::feed_input(std::string_view bytes)
{
    pending_input_.append(bytes);
    // Writes what fits now; the rest goes out during later waits.
    pump(0);
}

void pty_session::close_input()
{
    close_input_when_written_ = true;
    if (pending_input_.empty()) {
        close_fd(in_fd_);
    }
}

void pty_session::close_output()
{
    // With the only reader gone, the program's next write to that pipe raises SIGPIPE or fails
    // with EPIPE. Text already in out_ stays.
    close_fd(out_fd_);
}

void pty_session::send_signal(int sig)
{
    // As in send, the count is taken first, so a following wait_until_reading needs a sleep that
    // began after the signal.
    switches_at_send_ = switches();
    kill(pid_, sig);
}

void pty_session::hang_up()
{
    // Closing the last master descriptor hangs up the terminal: if it is the session's controlling
    // terminal, the session leader gets SIGHUP.
    close_fd(master_);
}

termios pty_session::terminal_mode() const
{
    termios mode;
    std::memset(&mode, 0, sizeof mode);
    if (tcgetattr(slave_, &mode) != 0) {
        ADD_FAILURE() << "tcgetattr: " << strerror(errno);
    }
    return mode;
}

void pty_session::set_terminal_mode(const termios& mode)
{
    // TCSANOW applies the mode at once, without waiting for output or discarding unread keys.
    if (tcsetattr(slave_, TCSANOW, &mode) != 0) {
        ADD_FAILURE() << "tcsetattr: " << strerror(errno);
    }
}

}  // namespace vesk::e2e
