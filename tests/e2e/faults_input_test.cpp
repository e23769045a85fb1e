// Bad input, end to end: files that can't be opened, FIFOs, endless and
// hostile input, files that change while paged, no room for the spool, too
// few file descriptors, and a great many files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/fifo_writer.h"
#include "e2e/pager_text.h"
#include "e2e/process_probe.h"
#include "e2e/pty_session.h"
#include "e2e/tiny_tmpfs.h"

namespace vesk::e2e {
namespace {

using namespace std::string_literals;

constexpr std::int64_t mib = 1024 * 1024;
// How much more memory than at its first prompt the pager may hold: its
// buffers are fixed, so anything that grows with the input shows well above.
constexpr std::int64_t memory_growth_bound_kib = 32 * 1024;

// What the first page of a file of these bytes shows, by the text-mode line
// rules: CR LF is a newline, a final 1Ah is no text, lines come in pieces of
// at most 255 characters, and each is shown up to its first NUL.
struct expected_page {
    std::string shown;
    int lines = 0;
    std::int64_t last_position = 0;  // where the last line read began
};

expected_page first_page(std::string_view bytes)
{
    if (!bytes.empty() && bytes.back() == '\x1a') {
        bytes.remove_suffix(1);
    }
    expected_page page;
    std::size_t at = 0;
    while (page.lines < 22 && at < bytes.size()) {
        page.last_position = static_cast<std::int64_t>(at);
        std::string line;
        while (at < bytes.size() && line.size() < 255 && (line.empty() || line.back() != '\n')) {
            if (bytes.compare(at, 2, "\r\n") == 0) {
                line += '\n';
                at += 2;
            } else {
                line += bytes[at++];
            }
        }
        page.shown += line.substr(0, line.find('\0'));
        ++page.lines;
    }
    return page;
}

std::string percent(std::int64_t position, std::int64_t length)
{
    char text[32];
    std::snprintf(text, sizeof text, "%4.1f",
                  length > 0 ? static_cast<double>(position) / static_cast<double>(length) * 100.0 : 0.0);
    return text;
}

// The line count of the last prompt written.
long last_prompt_line(const std::string& out)
{
    const std::size_t at = out.rfind(", line ");
    return at == std::string::npos ? -1 : std::strtol(out.c_str() + at + 7, nullptr, 10);
}

// The user the program runs as for the cases that need one who can't read
// everything: nobody when the tests run as root, the tests' own otherwise.
void drop_privileges_if_root()
{
    if (geteuid() == 0) {
        const gid_t nogroup = 65534;
        const uid_t nobody = 65534;
        if (setgroups(0, nullptr) != 0 || setgid(nogroup) != 0 || setuid(nobody) != 0) {
            _exit(126);
        }
    }
}

TEST(bad_input, files_that_cant_be_opened_get_a_line_each_between_good_ones)
{
    scratch_dir dir;
    ASSERT_EQ(::chmod(dir.path("").c_str(), 0755), 0);
    const std::string missing = dir.path("missing.txt");
    const std::string unreadable = dir.write("unreadable.txt", "secret\n");
    ASSERT_EQ(::chmod(unreadable.c_str(), 0), 0);
    const std::string directory = dir.path("folder");
    ASSERT_EQ(::mkdir(directory.c_str(), 0755), 0);
    // Longer than any buffer a message might be formatted in at first.
    std::string long_name = dir.path("long");
    for (int i = 0; i < 12; ++i) {
        long_name += "/" + std::string(200, 'x');
    }
    // Names that would drive the terminal, or split the message, are shown
    // as the echo shows those keys.
    const std::string driving = dir.path("\x1b]0;OWNED\a\x1b[2J\x1b[31mred\x7f");
    const std::string split = dir.path("two\nlines\r\tand a tab");
    session_options options;
    options.args = {dir.write("a.txt", "first\n"),
                    missing,
                    long_name,
                    unreadable,
                    directory,
                    driving,
                    split,
                    dir.write("b.txt", numbered_lines(0, 3, "next"))};
    options.before_exec = drop_privileges_if_root;
    // nobody may not be able to reach the build folder (a checkout in /root).
    options.program = dir.copy_program();
    pty_session s(options);
    ASSERT_TRUE(s.wait_until_reading());
    ASSERT_TRUE(s.type(" "));
    const std::size_t mark = s.out().size();
    ASSERT_TRUE(s.type(" "));
    EXPECT_EQ(s.err(), end_banner(true) + "vesk: can't open " + missing + "\nvesk: can't open " + long_name
                           + "\nvesk: can't open " + unreadable + "\nvesk: can't open " + directory
                           + "\nvesk: can't open "
                           + dir.path("\u2190]0;OWNED\u2022\u2190[2J\u2190[31mred\u2302")
                           + "\nvesk: can't open " + dir.path("two\u25D9lines\u266A\u25CBand a tab") + "\n");
    EXPECT_EQ(s.out().substr(mark), " " + blank_line + numbered_lines(0, 3, "next") + prompt("66.7", 3));
    s.send("q");
    EXPECT_TRUE(s.wait_exit().exited_with(0));
}

// An input that can't be read is told once, and reading it is tried again:
// a read that fails (EIO: /proc/PID/mem where nothing is mapped) is no end
// of the file. A standard input that can't be read at all is told as a
// file that can't be opened is.
TEST(bad_input, inputs_that_cant_be_read_are_told_once)
{
    struct case_ {
        const char* what;
        std::vector<std::string> args;
        void (*standard_input)(const char* path);  // in the child; nullptr: a pipe
        std::string err;
        bool pages;  // a prompt comes, and space and e try again
    };
    const case_ cases[] = {
        {"a read error",
         {"/proc/self/mem"},
         nullptr,
         "vesk: can't read /proc/self/mem: Input/output error\n",
         true},
        {"the standard input a directory",
         {},
         [](const char*) {
             const int fd = open("/", O_RDONLY | O_DIRECTORY);
             if (fd < 0 || dup2(fd, 0) != 0) {
                 _exit(126);
             }
         },
         "vesk: can't open (standard input)\n",
         false},
        {"the standard input open for writing only",
         {},
         [](const char* path) {
             const int fd = open(path, O_WRONLY);
             if (fd < 0 || dup2(fd, 0) != 0) {
                 _exit(126);
             }
         },
         "vesk: can't open (standard input)\n",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        const std::string written = dir.write("written", "");
        session_options options;
        options.args = c.args;
        if (c.standard_input) {
            options.before_exec = [set = c.standard_input, written] { set(written.c_str()); };
        }
        pty_session s(options);
        if (c.pages) {
            ASSERT_TRUE(s.wait_until_reading());
            ASSERT_TRUE(s.type(" "));
            ASSERT_TRUE(s.type("e"));
            EXPECT_TRUE(s.out().ends_with(prompt(" 0.0", 0))) << s.out();
            s.send("q");
        }
        EXPECT_TRUE(s.wait_exit().exited_with(0));
        EXPECT_EQ(s.err(), c.err);
    }
}

// A FIFO named on the command line, its writer there before the pager or
// coming only after it, and never closing: lines are paged as they come,
// and Ctrl-C ends the pager while it waits for more.
TEST(bad_input, fifo_is_paged_as_lines_come_and_ctrl_c_ends_it)
{
    for (const bool writer_first : {true, false}) {
        SCOPED_TRACE(writer_first ? "writer first" : "writer late");
        scratch_dir dir;
        const std::string fifo = dir.path("fifo");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // Read and write: opening does not wait for the other end.
        int writer = writer_first ? ::open(fifo.c_str(), O_RDWR | O_CLOEXEC) : -1;
        session_options options;
        options.args = {fifo};
        pty_session s(options);
        if (!writer_first) {
            ASSERT_TRUE(s.wait_until_waiting_for_input());
            writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        }
        ASSERT_GE(writer, 0);
        for (int first : {0, 3, 6}) {
            const std::string lines = numbered_lines(first, 3);
            ASSERT_EQ(::write(writer, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
            ASSERT_TRUE(s.wait_for_out(numbered_lines(0, first + 3)));
            ASSERT_TRUE(s.wait_until_waiting_for_input());
        }
        s.send("\x03");
        const exit_result r = s.wait_exit();
        EXPECT_TRUE(r.exited_with(1)) << r.describe();
        EXPECT_EQ(mode_difference(s.mode_at_start(), s.terminal_mode()), "");
        ::close(writer);
    }
}

// Input without end on the standard input: `e` runs until a key, spooling
// all it reads without the pager's memory growing, and `b` then goes back
// on the spooled copy: the offsets report shows lines read again.
TEST(bad_input, endless_standard_input_runs_e_until_a_key_in_flat_memory)
{
    struct case_ {
        const char* what;
        std::int64_t line_bytes;  // each line read, or piece of one
        std::string first_page;
    };
    const case_ cases[] = {
        {"/dev/zero", 255, ""},
        {"yes", 2,
         [] {
             std::string y;
             for (int i = 0; i < 22; ++i) {
                 y += "y\n";
             }
             return y;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        const std::string fifo = dir.path("yes");
        std::unique_ptr<fifo_writer> yes;
        session_options options;
        options.input = input_kind::file;
        if (std::string_view(c.what) == "yes") {
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
            yes = std::make_unique<fifo_writer>(fifo, std::vector<std::string>{"yes"});
            options.input_path = fifo;
        } else {
            options.input_path = c.what;
        }
        options.env.push_back("TMPDIR=" + dir.path(""));
        pty_session s(options);
        ASSERT_TRUE(s.wait_for_out(c.first_page + prompt(" 0.0", 22)));
        ASSERT_TRUE(s.wait_until_reading());
        const std::int64_t rss_at_start = status_kib(s.pid(), "VmRSS");

        s.send("e");
        ASSERT_TRUE(
            s.wait_for("the spool to pass 64 MiB", [&] { return unlinked_file_bytes(s.pid()) > 64 * mib; }));
        EXPECT_LT(status_kib(s.pid(), "VmRSS") - rss_at_start, memory_growth_bound_kib);
        EXPECT_LT(status_kib(s.pid(), "VmHWM") - rss_at_start, memory_growth_bound_kib);
        const std::size_t mark = s.out().size();
        s.send("x");
        ASSERT_TRUE(s.wait_until_reading());
        ASSERT_TRUE(s.wait_for_out(" (? for commands): ", mark));
        const long lines = last_prompt_line(s.out());
        ASSERT_GT(lines, 64 * mib / c.line_bytes);

        // So many lines have compressed the record of positions that how
        // far back b lands depends on where the last compression fell; it
        // lands short of the last line read, on the start of a line, where
        // only the spool can have it.
        ASSERT_TRUE(s.type("b"));
        EXPECT_EQ(last_prompt_line(s.out()), lines - 24);
        const std::size_t before_o = s.out().size();
        ASSERT_TRUE(s.type("o"));
        const std::size_t at = s.out().find("Bottom line = ", before_o);
        ASSERT_NE(at, std::string::npos) << s.out().substr(before_o);
        const long long bottom = std::strtoll(s.out().c_str() + at + 14, nullptr, 10);
        EXPECT_LT(bottom, (lines - 1) * c.line_bytes);
        EXPECT_GT(bottom, 32 * mib);
        EXPECT_EQ(bottom % c.line_bytes, 0);
        s.send("q");
        EXPECT_TRUE(s.wait_exit().exited_with(0));
    }
}

// Files a pager meets in the wild, paged as the line rules say, read to the
// end with `e` without the memory growing.
TEST(bad_input, hostile_bytes_are_paged_by_the_line_rules_in_flat_memory)
{
    auto repeat = [](std::string_view piece, int times) {
        std::string text;
        for (int i = 0; i < times; ++i) {
            text += piece;
        }
        return text;
    };
    struct case_ {
        const char* what;
        std::string bytes;
    };
    const case_ cases[] = {
        {"a 10 MB single line", std::string(10'000'000, 'x') + "\n"},
        {"NULs", "ab\0cd\n\0\n"s + std::string(300, '\0') + "\nafter\n" + repeat("\0\0x\n"s, 40)},
        {"CR only", repeat("line\r", 5000)},
        {"1Ah inside", repeat("a\x1a"
                              "b\n\x1a\n",
                              20)
                           + "c\x1a\x1a\n\x1a"},
        {"invalid UTF-8",
         repeat("\xff\xfe\n\xc3\x28\n\xed\xa0\x80\n\xf4\x90\x80\x80\n\xc0\xaf\xe2\x82\n", 10)},
        {"escape sequences", repeat("\x1b[2J\x1b[H\x1b]0;title\x07\x1b[?1049h\x1b[6n\x1b"
                                    "c\x1b(0\x1b[31m\n",
                                    60)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        session_options options;
        options.args = {dir.write("text", c.bytes)};
        pty_session s(options);
        const expected_page page = first_page(c.bytes);
        const auto length = static_cast<std::int64_t>(c.bytes.size());
        ASSERT_TRUE(s.wait_until_reading());
        EXPECT_EQ(s.out(), page.shown + prompt(percent(page.last_position, length), page.lines));
        const std::int64_t rss_at_start = status_kib(s.pid(), "VmRSS");
        ASSERT_TRUE(s.type("e"));
        EXPECT_NE(s.err().find(end_banner(true)), std::string::npos) << s.err();
        EXPECT_LT(status_kib(s.pid(), "VmHWM") - rss_at_start, memory_growth_bound_kib);
        s.send("q");
        EXPECT_TRUE(s.wait_exit().exited_with(0));
    }
}

// A file cut, grown or replaced while the pager is at its first prompt (22
// of its 100 lines shown): what is read from then on is what the open file
// now holds. (What was read ahead before the change is shown as read; going
// back reads the file again.)
TEST(bad_input, a_file_changed_while_paged_is_read_as_it_now_is)
{
    struct case_ {
        const char* what;
        std::function<void(const scratch_dir&, const std::string& path)> change;
        std::string keys;
        std::string shows;  // after the keys, up to the prompt
    };
    const std::string rule = "\r" + [] {
        std::string r;
        for (int i = 0; i < 79; ++i) {
            r += "\u2550";
        }
        return r;
    }() + "\n";
    const case_ cases[] = {
        {"cut short",
         [](const scratch_dir&, const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 150), 0); },
         " b", "b" + blank_line + rule + numbered_lines(0, 15) + prompt("14.0", 15)},
        {"cut to nothing",
         [](const scratch_dir&, const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 0), 0); }, " b",
         "b" + blank_line + rule + prompt(" 0.0", 0)},
        {"grown",
         [](const scratch_dir&, const std::string& path) {
             const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
             const std::string more = numbered_lines(100, 50, "more");
             ASSERT_EQ(::write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
             ::close(fd);
         },
         "4 ",
         " " + blank_line + numbered_lines(22, 78) + numbered_lines(100, 10, "more") + prompt("109.0", 110)},
        {"replaced by another file",
         [](const scratch_dir& dir, const std::string& path) {
             const std::string other = dir.write("other", numbered_lines(0, 100, "othr"));
             ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
         },
         " ", " " + blank_line + numbered_lines(22, 22) + prompt("43.0", 44)},
        {"written over in place",
         [](const scratch_dir&, const std::string& path) {
             const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
             const std::string text = numbered_lines(0, 30, "new ");
             ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
             ::close(fd);
         },
         " r", "r" + blank_line + rule + numbered_lines(0, 22, "new ") + prompt("21.0", 22)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        const std::string path = dir.write("text.txt", numbered_lines(0, 100));
        session_options options;
        options.args = {path};
        pty_session s(options);
        ASSERT_TRUE(s.wait_until_reading());
        c.change(dir, path);
        std::size_t mark = s.out().size();
        for (const char key : c.keys) {
            mark = s.out().size();
            ASSERT_TRUE(s.type(std::string(1, key)));
        }
        EXPECT_EQ(s.out().substr(mark), c.shows);
        s.send("q");
        EXPECT_TRUE(s.wait_exit().exited_with(0));
    }
}

// A 64 GiB file (a hole: NULs, in pieces of 255 bytes) cut to 1,000,000
// bytes while e counts its lines: the count and the record are those of the
// lines left, and b and o agree with the status line.
TEST(bad_input, a_file_cut_while_e_counts_leaves_the_lines_it_has)
{
    scratch_dir dir;
    const std::string path = dir.hole("hole.txt", 64LL << 30);
    session_options options;
    options.args = {path};
    pty_session s(options);
    ASSERT_TRUE(s.wait_until_reading());
    const std::int64_t read_before = bytes_read(s.pid());
    s.send("e");
    ASSERT_TRUE(s.wait_for("16 MiB read", [&] { return bytes_read(s.pid()) > read_before + (16 << 20); }));
    ASSERT_EQ(::truncate(path.c_str(), 1000000), 0);
    ASSERT_TRUE(s.wait_for_err(end_banner(true)));
    ASSERT_TRUE(s.wait_until_reading());
    constexpr long pieces = (1000000 + 254) / 255;  // the last one short
    EXPECT_EQ(last_prompt_line(s.out()), pieces);
    const std::size_t mark = s.out().size();
    ASSERT_TRUE(s.type("o"));
    EXPECT_NE(s.out().find("Top line = " + std::to_string((pieces - 23) * 255)
                               + ", Bottom line = " + std::to_string((pieces - 1) * 255) + "\n",
                           mark),
              std::string::npos)
        << s.out().substr(mark);
    ASSERT_TRUE(s.type("b"));
    EXPECT_EQ(last_prompt_line(s.out()), pieces - 24);
    s.send("q");
    EXPECT_TRUE(s.wait_exit().exited_with(0));
}

// 3 MB through a pipe whose spool copy can't be kept whole: `e` still reads
// it all forward, the offsets report has the last line, and the spool keeps
// the first kept_bytes, as the one message about it says.
void page_a_pipe_without_room_for_its_copy(session_options options, std::int64_t kept_bytes)
{
    std::string text;
    for (int block = 0; block < 30; ++block) {
        char tag[8];
        std::snprintf(tag, sizeof tag, "b%03d", block);
        text += numbered_lines(0, 10000, tag);
    }
    pty_session s(options);
    s.feed_input(text);
    s.close_input();
    ASSERT_TRUE(s.wait_until_reading());
    ASSERT_TRUE(s.type("e"));
    EXPECT_NE(s.err().find(end_banner(true)), std::string::npos) << s.err();
    ASSERT_TRUE(s.type("o"));
    const auto last = static_cast<std::int64_t>(text.size()) - 10;
    EXPECT_NE(s.out().find("Top line = " + std::to_string(last - 220)
                           + ", Bottom line = " + std::to_string(last) + "\n"),
              std::string::npos)
        << s.out().substr(s.out().size() - 200);
    EXPECT_EQ(unlinked_file_bytes(s.pid()), kept_bytes);
    EXPECT_EQ(count_of(s.err(), "vesk: no room to keep more of (standard input): only its first "
                                    + std::to_string(kept_bytes) + " bytes can be read again\n"),
              1u)
        << s.err();
    s.send("q");
    const exit_result r = s.wait_exit();
    EXPECT_TRUE(r.exited_with(0)) << r.describe();
}

TEST(bad_input, no_room_for_the_spool_on_a_tiny_tmpfs_still_pages_the_pipe)
{
    scratch_dir dir;
    const std::string spool_dir = dir.path("tiny");
    ASSERT_EQ(::mkdir(spool_dir.c_str(), 0700), 0);
    if (!can_mount_tiny_tmpfs(spool_dir)) {
        GTEST_SKIP() << "no tmpfs can be mounted here (it takes root); the file size limit case "
                        "covers a spool that fills up";
    }
    session_options options;
    options.env.push_back("TMPDIR=" + spool_dir);
    // The mount is the program's own, gone when it ends.
    options.before_exec = [spool_dir] {
        if (!mount_tiny_tmpfs(spool_dir.c_str())) {
            _exit(126);
        }
    };
    page_a_pipe_without_room_for_its_copy(options, 15 * 4096);  // 5% of 16 blocks stays free
}

// A file size limit (ulimit -f) stops the spool copy at 64 KiB.
TEST(bad_input, no_room_for_the_spool_under_a_file_size_limit_still_pages_the_pipe)
{
    scratch_dir dir;
    session_options options;
    options.env.push_back("TMPDIR=" + dir.path(""));
    options.before_exec = [] {
        const rlimit size{64 * 1024, 64 * 1024};
        if (setrlimit(RLIMIT_FSIZE, &size) != 0) {
            _exit(126);
        }
    };
    page_a_pipe_without_room_for_its_copy(options, 64 * 1024);
}

// A pipe whose copy can't be made at all: why is said once, at the start,
// with the folder, and r after e is refused with the bell alone. A copy
// that stops right after a piece of a long line still shows that piece
// when r goes back to it.
TEST(bad_input, a_copy_that_cant_be_made_is_told_once_at_the_start)
{
    struct case_ {
        const char* what;
        std::string text;
        // Sets the copy's folder up; a reason to skip when it can't.
        std::function<std::string(session_options&, const std::string& dir)> set_up;
        std::string err_at_start;  // DIR stands for the folder
        std::string shown_after_r;  // on standard output after r (r refused: nothing)
        std::string err_after_r;  // on standard error after r
    };
    const std::string lines = numbered_lines(0, 30000);  // more than the read buffer
    const std::string piece = std::string(255, 'x');
    const case_ cases[] = {
        {"a read-only file system", lines,
         [](session_options& options, const std::string& dir) -> std::string {
             if (!can_mount_tiny_tmpfs(dir, MS_RDONLY)) {
                 return "mounting a tmpfs takes root (or a user namespace)";
             }
             options.before_exec = [dir] {
                 if (!mount_tiny_tmpfs(dir.c_str(), MS_RDONLY)) {
                     _exit(126);
                 }
             };
             return "";
         },
         "vesk: can't keep a copy of (standard input) in DIR: Read-only file system: going back will not "
         "work\n",
         "", "\a"},
        {"a folder the user can't write", lines,
         [](session_options& options, const std::string& dir) -> std::string {
             if (::chmod(dir.c_str(), 0555) != 0) {
                 return "the folder can't be made read-only";
             }
             options.before_exec = drop_privileges_if_root;
             return "";
         },
         "vesk: can't keep a copy of (standard input) in DIR: Permission denied: going back will not "
         "work\n",
         "", "\a"},
        {"no file descriptor left", lines,
         [](session_options& options, const std::string&) -> std::string {
             if (VESK_SANITIZED) {
                 return "UBSan needs two free descriptors of its own";
             }
             options.open_files_limit = 4;
             return "";
         },
         "vesk: can't keep a copy of (standard input) in DIR: Too many open files: going back will not "
         "work\n",
         "", "\a"},
        {"a copy that stops after a piece of a long line", "a\n" + piece + lines,
         [](session_options& options, const std::string&) -> std::string {
             options.before_exec = [] {
                 const rlimit size{257, 257};
                 if (setrlimit(RLIMIT_FSIZE, &size) != 0) {
                     _exit(126);
                 }
             };
             return "";
         },
         "vesk: no room to keep more of (standard input): only its first 257 bytes can be read again\n",
         "a\n" + piece + prompt(" 0.0", 2),
         "vesk: from here on, (standard input) can't be paged past byte 257\n"
         "vesk: can't read (standard input) again past its first 257 bytes\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        ASSERT_EQ(::chmod(dir.path("").c_str(), 0755), 0);
        const std::string spool_dir = dir.path("spool");
        ASSERT_EQ(::mkdir(spool_dir.c_str(), 0755), 0);
        session_options options;
        options.program = dir.copy_program();
        options.env.push_back("TMPDIR=" + spool_dir);
        const std::string skip = c.set_up(options, spool_dir);
        if (!skip.empty()) {
            std::printf("skipped: %s: %s\n", c.what, skip.c_str());
            continue;
        }
        pty_session s(options);
        s.feed_input(c.text);
        s.close_input();
        ASSERT_TRUE(s.wait_until_reading());
        std::string err = c.err_at_start;
        if (const std::size_t at = err.find("DIR"); at != std::string::npos) {
            err.replace(at, 3, spool_dir);
        }
        EXPECT_EQ(s.err(), err);
        ASSERT_TRUE(s.type("e"));
        const std::size_t out_mark = s.out().size(), err_mark = s.err().size();
        ASSERT_TRUE(s.type("r"));
        const std::string shown = s.out().substr(out_mark);
        EXPECT_TRUE(shown.ends_with(c.shown_after_r)) << shown;
        EXPECT_EQ(shown.find("line 0000"), std::string::npos) << shown;
        EXPECT_EQ(s.err().substr(err_mark), c.err_after_r);
        s.send("q");
        const exit_result r = s.wait_exit();
        EXPECT_TRUE(r.exited_with(0)) << r.describe();
    }
}

// Too few file descriptors for the keyboard and a file: the keyboard takes
// the last one, and each file is one that can't be opened, told with the
// reason; the exit status is not affected, and the terminal is as it was. (A
// limit below that leaves none for the loader of the program's libraries,
// which then fails before the pager starts.)
TEST(bad_input, too_few_file_descriptors_is_a_file_that_cant_be_opened)
{
    if (VESK_SANITIZED) {
        GTEST_SKIP() << "UBSan checks a virtual call through a pipe it makes for the purpose, "
                        "which needs two free descriptors";
    }
    scratch_dir dir;
    const std::string path = dir.write("text.txt", numbered_lines(0, 30));
    const std::string second = dir.write("second.txt", numbered_lines(0, 3));
    session_options options;
    options.args = {path, second};
    options.open_files_limit = 4;
    pty_session s(options);
    const exit_result r = s.wait_exit();
    EXPECT_TRUE(r.exited_with(0)) << r.describe();
    EXPECT_EQ(s.err(), "vesk: can't open " + path + ": too many open files\nvesk: can't open " + second
                           + ": too many open files\n");
    EXPECT_EQ(s.out(), "");
    EXPECT_EQ(mode_difference(s.mode_at_start(), s.terminal_mode()), "");
}

// Started with standard descriptors closed, the pager opens each of them on
// /dev/null first: the terminal opened for the keys is never paged as the
// text, and the spool copy never takes the place of standard output.
TEST(bad_input, closed_standard_descriptors_are_opened_on_dev_null)
{
    struct case_ {
        const char* what;
        std::vector<int> closed;
        std::vector<std::string> args;
        std::string out;
    };
    const case_ cases[] = {
        {"standard input", {0}, {}, prompt(" 0.0", 0)},
        {"standard input and output", {0, 1}, {"+0"}, ""},
        {"all three", {0, 1, 2}, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        session_options options;
        options.args = c.args;
        const std::vector<int> closed = c.closed;
        options.before_exec = [closed] {
            for (const int fd : closed) {
                ::close(fd);
            }
        };
        pty_session s(options);
        ASSERT_TRUE(s.wait_until_reading());
        for (const int fd : c.closed) {
            EXPECT_EQ(fd_path(s.pid(), fd), "/dev/null") << "descriptor " << fd;
        }
        EXPECT_EQ(s.out(), c.out);
        s.send("q");
        EXPECT_TRUE(s.wait_exit().exited_with(0));
    }
}

// 10,000 files left with `n` as soon as each is shown, with room for only a
// few open at once: each is closed when its view ends.
TEST(bad_input, ten_thousand_files_are_each_closed_after_their_view)
{
    constexpr int files = 10000;
    scratch_dir dir;
    session_options options;
    for (int i = 0; i < files; ++i) {
        options.args.push_back(dir.write(std::to_string(i), numbered_lines(i, 1, "file")));
    }
    options.open_files_limit = 16;
    pty_session s(options);
    ASSERT_TRUE(s.wait_until_reading());
    const int fds_at_start = open_fd_count(s.pid());
    for (int i = 1; i < files; ++i) {
        ASSERT_TRUE(s.type("n")) << "file " << i;
        if (i % 1000 == 0) {
            EXPECT_LE(open_fd_count(s.pid()), fds_at_start) << "file " << i;
            EXPECT_TRUE(s.out().ends_with(numbered_lines(i, 1, "file") + prompt(" 0.0", 1))) << "file " << i;
        }
    }
    EXPECT_TRUE(s.out().ends_with(numbered_lines(files - 1, 1, "file") + prompt(" 0.0", 1)));
    s.send("n");
    EXPECT_TRUE(s.wait_exit().exited_with(0));
    EXPECT_EQ(s.err(), "");
}

}  // namespace
}  // namespace vesk::e2e
