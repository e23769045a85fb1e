// A pipe's copy within its bounds, end to end: under a small file size
// limit, on a tiny file system, and with room, each crossed with the moves
// back (b, r, the search's step back, the redraw after !). What can't be
// gone back to is said once, and the page shown is always the one the
// status line names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "e2e/pager_text.h"
#include "e2e/pty_session.h"
#include "e2e/tiny_tmpfs.h"

namespace vesk::e2e {
namespace {

// 5,000 lines of 25 bytes, "line 0001 ....": line k (counting from 1)
// begins at byte 25 * (k - 1). Too few lines for the record to be
// compressed, too many bytes for a copy of 64 KiB.
constexpr int input_lines = 5000;
constexpr int line_bytes = 25;

std::string rule()
{
    std::string r = "\r";
    for (int i = 0; i < 79; ++i) {
        r += "\u2550";
    }
    return r + "\n";
}

// Lines first..last, counting from 1.
std::string shown_lines(int first, int last)
{
    std::string text;
    for (int i = first; i <= last; ++i) {
        char line[line_bytes + 1];
        std::snprintf(line, sizeof line, "line %04d %.*s\n", i, line_bytes - 11, "...............");
        text += line;
    }
    return text;
}

// Where the copy is made and what bounds it.
struct spool_setting {
    const char* what;
    // The bytes the copy keeps of the input; all of them with room.
    long kept_bytes;
    // Sets the bound up for a spool in dir; a reason to skip when it can't.
    std::function<std::string(session_options&, const std::string& dir)> set_up;
};

std::string with_room(session_options&, const std::string&)
{
    return "";
}

std::string under_a_file_size_limit(session_options& options, const std::string&)
{
    options.before_exec = [] {
        const rlimit size{64 * 1024, 64 * 1024};
        if (setrlimit(RLIMIT_FSIZE, &size) != 0) {
            _exit(126);
        }
    };
    return "";
}

// 64 KiB, of which 5% (a block of 4 KiB) stays free: 61,440 bytes.
std::string on_a_tiny_tmpfs(session_options& options, const std::string& dir)
{
    if (!can_mount_tiny_tmpfs(dir)) {
        return "mounting a tmpfs takes root (or a user namespace); the file size limit "
               "rows cover a copy that stops short";
    }
    // The mount is the program's own, gone when it ends.
    options.before_exec = [dir] {
        if (!mount_tiny_tmpfs(dir.c_str())) {
            _exit(126);
        }
    };
    return "";
}

const spool_setting settings[] = {
    {"a spool with room", line_bytes* input_lines, with_room},
    {"a spool under a file size limit of 64 KiB", 64 * 1024, under_a_file_size_limit},
    {"a spool on a tmpfs of 64 KiB", 15 * 4096, on_a_tiny_tmpfs},
};

// The input comes on the standard input, or from a FIFO named on the
// command line (which `!` leaves open).
enum class source { standard_input, fifo };

struct move_case {
    const char* what;
    source from;
    const char* before;  // keys typed first
    const char* keys;  // then these, the last of them watched
    // Needs the input as far as this byte, which the copies that stop
    // short don't all keep.
    long reaches_byte;
    // The page shown after the keys and the line count, when the move can be
    // made; first 0 means the page stays and the move is refused.
    int first, last, line;
    // What is shown when the copy doesn't reach the target of the move.
    int short_first, short_last, short_line;
    // The moves among the keys: each draws a rule when it is made, and rings
    // the bell when it is refused.
    int moves = 1;
    // A move lands in a copy that reading went past: from there paging on
    // stops where the copy ends, which the pager says at once.
    bool back_into_a_passed_copy = false;
};

// Both copies that stop short keep fewer than 2,622 lines; the read buffer
// keeps the last 16 KiB read (655 lines).
const move_case moves[] = {
    {"b within the copy", source::standard_input, "5 ", "b", 132 * line_bytes, 87, 108, 108, 87, 108, 108},
    {"r after reading past the copy", source::standard_input, "120 ", "r ", 2662 * line_bytes, 23, 44, 44, 23,
     44, 44, 1, true},
    {"a search within the copy", source::standard_input, "", "/line 1000\r", 1000 * line_bytes, 1000, 1021,
     1021, 1000, 1021, 1021},
    {"a search past the copy steps back in the buffer", source::standard_input, "", "/line 4000\r",
     4000 * line_bytes, 4000, 4021, 4021, 4000, 4021, 4021},
    {"100b from the end, past the copy and the buffer", source::standard_input, "e", "100b",
     input_lines* line_bytes, 2678, 2699, 2699, 0, 0, input_lines},
    {"100b twice from the end", source::standard_input, "e", "100b100b", input_lines* line_bytes, 377, 398,
     398, 0, 0, input_lines, 2},
    {"the redraw after ! within the copy", source::fifo, "5 ", "!true\rx", 132 * line_bytes, 109, 130, 131,
     109, 130, 131},
    {"the redraw after ! at the end, from the buffer", source::fifo, "e", "!true\rx", input_lines* line_bytes,
     4977, 4998, 4999, 4977, 4998, 4999},
};

TEST(spool, moves_back_show_what_the_status_line_names)
{
    const std::string text = shown_lines(1, input_lines);
    for (const auto& setting : settings) {
        for (const auto& c : moves) {
            SCOPED_TRACE(std::string(setting.what) + ", " + c.what);
            scratch_dir dir;
            const std::string spool_dir = dir.path("spool");
            ASSERT_EQ(::mkdir(spool_dir.c_str(), 0700), 0);
            session_options options;
            options.env.push_back("TMPDIR=" + spool_dir);
            const std::string skip = setting.set_up(options, spool_dir);
            if (!skip.empty()) {
                GTEST_SKIP() << setting.what << ": " << skip;
            }
            const std::string fifo = dir.path("fifo");
            std::jthread writer;
            if (c.from == source::fifo) {
                ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
                const int fd = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
                ASSERT_GE(fd, 0);
                writer = std::jthread([fd, &text] {
                    for (std::size_t at = 0; at < text.size();) {
                        const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
                        if (n <= 0) {
                            break;
                        }
                        at += static_cast<std::size_t>(n);
                    }
                    ::close(fd);
                });
                options.args = {fifo};
            }
            pty_session s(options);
            if (c.from == source::standard_input) {
                s.feed_input(text);
                s.close_input();
            }
            ASSERT_TRUE(s.wait_until_reading());
            ASSERT_TRUE(s.type(c.before));
            const std::size_t mark = s.out().size();
            ASSERT_TRUE(s.type(c.keys));

            const bool reaches = c.reaches_byte <= setting.kept_bytes;
            const int first = reaches ? c.first : c.short_first;
            const int last = reaches ? c.last : c.short_last;
            const int line = reaches ? c.line : c.short_line;
            const std::string shown = s.out().substr(mark);
            const std::string status = prompt(" 0.0", line);
            if (first != 0) {
                EXPECT_TRUE(shown.ends_with(shown_lines(first, last) + status)) << shown;
                EXPECT_EQ(count_of(shown, rule()), static_cast<std::size_t>(c.moves)) << shown;
            } else {
                EXPECT_TRUE(shown.ends_with(status)) << shown;
                EXPECT_EQ(shown.find(rule()), std::string::npos) << shown;
                EXPECT_EQ(shown.find("\nline "), std::string::npos) << shown;
            }

            const std::string name = c.from == source::fifo ? fifo : "(standard input)";
            const std::string kept = std::to_string(setting.kept_bytes);
            const bool passed_the_copy = c.reaches_byte > setting.kept_bytes;
            EXPECT_EQ(count_of(s.err(), "vesk: no room to keep more of " + name + ": only its first " + kept
                                            + " bytes can be read again\n"),
                      passed_the_copy ? 1u : 0u)
                << s.err();
            EXPECT_EQ(count_of(s.err(), "vesk: can't go back that far in " + name + "\n"),
                      first == 0 ? 1u : 0u)
                << s.err();
            EXPECT_EQ(count_of(s.err(), "\a"), first == 0 ? static_cast<std::size_t>(c.moves) : 0u)
                << s.err();
            const bool warned = passed_the_copy && c.back_into_a_passed_copy;
            EXPECT_EQ(
                count_of(s.err(), "vesk: from here on, " + name + " can't be paged past byte " + kept + "\n"),
                warned ? 1u : 0u)
                << s.err();
            EXPECT_EQ(count_of(s.err(), "vesk: "),
                      (passed_the_copy ? 1u : 0u) + (first == 0 ? 1u : 0u) + (warned ? 1u : 0u))
                << s.err();
            s.send("q");
            EXPECT_TRUE(s.wait_exit().exited_with(0));
        }
    }
}

}  // namespace
}  // namespace vesk::e2e
