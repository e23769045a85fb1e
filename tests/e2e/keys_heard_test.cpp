// Keys typed during long work, end to end: ESC, e, / and 3e on a file, on
// pipes fast, slow and gone quiet, with a costly expression, and the skip to
// a far starting offset. The prompt comes back at once, its count agrees
// with what o reports and with the lines shown, and no key typed after it
// is lost.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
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

namespace vesk::e2e {
namespace {

using namespace std::chrono_literals;

// perl writing "%09d\n" lines (line k at byte 10 k) into a FIFO: `count`
// lines (0: no end), each `delay_s` after the last, then silence. Only the
// endless fast one is buffered.
std::unique_ptr<fifo_writer> line_writer(const std::string& fifo, long count, double delay_s)
{
    const std::string n = std::to_string(count);
    const std::string script =
        "$| = " + std::string(delay_s > 0 || count > 0 ? "1" : "0") + "; for ($i = 0; " + n + " == 0 || $i < "
        + n + "; $i++) { printf \"%09d\\n\", $i; "
        + (delay_s > 0 ? "select(undef, undef, undef, " + std::to_string(delay_s) + ");" : "")
        + " } sleep 600;";
    return std::make_unique<fifo_writer>(fifo, std::vector<std::string>{"perl", "-e", script});
}

enum class input { file, fast_pipe, slow_pipe, quiet_fifo, costly_lines, lines_at_the_limit };

const char* name_of(input in)
{
    switch (in) {
    case input::file: return "a 64 GiB file";
    case input::fast_pipe: return "a fast pipe";
    case input::slow_pipe: return "a slow pipe";
    case input::quiet_fifo: return "a FIFO gone quiet";
    case input::costly_lines: return "lines costly to match";
    case input::lines_at_the_limit: return "lines that take the matcher to its limit";
    }
    return "";
}

// An input the pager is started on, and the bytes each of its lines takes.
struct paged_input {
    paged_input(input in, const std::vector<std::string>& extra_args) : kind(in)
    {
        options.args = extra_args;
        options.env.push_back("TMPDIR=" + dir.path(""));
        const std::string fifo = dir.path("fifo");
        switch (in) {
        case input::file:
            // A hole: NULs, read in pieces of 255 bytes, far more than a test
            // could wait for.
            options.args.push_back(dir.hole("hole.txt", 64LL << 30));
            line_bytes = 255;
            return;
        case input::costly_lines: lines_of(std::string(26, 'a') + "!\n", 20000); return;
        case input::lines_at_the_limit: lines_of(std::string(253, 'a') + "b\n", 2000); return;
        case input::fast_pipe:
        case input::slow_pipe:
        case input::quiet_fifo:
            EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
            writer = in == input::fast_pipe   ? line_writer(fifo, 0, 0)
                     : in == input::slow_pipe ? line_writer(fifo, 0, 0.002)
                                              : line_writer(fifo, 100, 0);
            if (in == input::quiet_fifo) {
                options.args.push_back(fifo);  // by name
            } else {
                options.input = input_kind::file;
                options.input_path = fifo;
            }
            line_bytes = 10;
            return;
        }
    }

    // A file of count copies of line.
    void lines_of(const std::string& line, int count)
    {
        std::string text;
        for (int i = 0; i < count; ++i) {
            text += line;
        }
        options.args.push_back(dir.write("lines.txt", text));
        line_bytes = static_cast<std::int64_t>(line.size());
    }

    input kind;
    scratch_dir dir;
    session_options options;
    std::unique_ptr<fifo_writer> writer;
    std::int64_t line_bytes = 0;
};

// The line count of the last prompt at or after from; -1 without one.
long prompt_line(const std::string& out, std::size_t from)
{
    const std::size_t at = out.rfind(", line ");
    return at == std::string::npos || at < from ? -1 : std::atol(out.c_str() + at + 7);
}

// Waits until the command is well under way: waiting for the input, or a
// good deal read, or (a costly expression) its first figure shown.
testing::AssertionResult under_way(pty_session& s, const paged_input& in, std::size_t mark)
{
    switch (in.kind) {
    case input::slow_pipe:
    case input::quiet_fifo: return s.wait_until_waiting_for_input();
    case input::costly_lines:
    case input::lines_at_the_limit: return s.wait_for_out("%\r", mark);
    case input::file:
    case input::fast_pipe: break;
    }
    const std::int64_t read_before = bytes_read(s.pid());
    return s.wait_for("16 MiB more read", [&] { return bytes_read(s.pid()) > read_before + (16 << 20); });
}

// Sends a key, then waits for the prompt; fails when it takes 2 s or more.
testing::AssertionResult key_brings_the_prompt(pty_session& s, std::string_view key)
{
    const std::size_t mark = s.out().size();
    const auto sent = std::chrono::steady_clock::now();
    s.send(key);
    const auto ok = s.wait_for_out(" (? for commands): ", mark);
    const auto took = std::chrono::steady_clock::now() - sent;
    if (!ok) {
        return ok;
    }
    if (took >= 2s) {
        return testing::AssertionFailure()
               << "the prompt took " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
               << " ms";
    }
    return testing::AssertionSuccess();
}

TEST(keys_heard, a_key_during_long_work_brings_the_prompt_back_at_once)
{
    enum class moment { with_the_command, under_way };
    struct case_ {
        std::string command;  // typed at the first prompt; "3e" takes three keys
        input in;
        moment when;
    };
    std::vector<case_> cases;
    for (const char* command : {"\x1b", "e", "/no such text\r", "3e"}) {
        for (input in : {input::file, input::fast_pipe, input::slow_pipe, input::quiet_fifo}) {
            for (moment when : {moment::with_the_command, moment::under_way}) {
                cases.push_back({command, in, when});
            }
        }
    }
    for (moment when : {moment::with_the_command, moment::under_way}) {
        cases.push_back({"/^(a|aa)+$\r", input::costly_lines, when});
        cases.push_back({"/(a+)+$\r", input::lines_at_the_limit, when});
        cases.push_back({"/(*NO_JIT)(a+)+$\r", input::lines_at_the_limit, when});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(
            std::string(c.command[0] == '\x1b' ? "ESC" : c.command) + " on " + name_of(c.in)
            + (c.when == moment::with_the_command ? ", the key with it" : ", the key once under way"));
        // Each case on its own: one that fails does not hide the others.
        [&] {
            paged_input in(c.in, {});
            pty_session s(in.options);
            ASSERT_TRUE(s.wait_for_out(" (? for commands): "));
            ASSERT_TRUE(s.wait_until_reading());
            const int keys = c.command == "3e" ? 3 : 1;
            std::size_t mark = s.out().size();
            if (c.command[0] == '/') {
                // The entry drops what comes before it begins.
                ASSERT_TRUE(s.type("/"));
                s.send(c.command.substr(1));
            } else {
                s.send(c.command);
            }
            for (int k = 0; k < keys; ++k) {
                if (keys > 1) {
                    // Each run begins by erasing the status line: this key is for
                    // the run just begun.
                    ASSERT_TRUE(s.wait_for_out(blank_line, mark));
                    mark = s.out().size();
                }
                if (c.when == moment::under_way || k > 0) {
                    ASSERT_TRUE(under_way(s, in, mark));
                }
                if (k + 1 < keys) {
                    s.send("x");
                    continue;
                }
                ASSERT_TRUE(key_brings_the_prompt(s, "x"));
            }
            ASSERT_TRUE(s.wait_until_reading());
            EXPECT_EQ(s.err().find("LAST LINE IN FILE"), std::string::npos) << "stopped short of the end";
            const long lines = prompt_line(s.out(), mark);
            ASSERT_GE(lines, 22);

            // o: the bottom line is the last one counted, and the last line shown
            // (by all but e) is that one.
            const std::size_t prompt_at = s.out().rfind("%, line ");
            if (in.line_bytes == 10 && c.command != "e" && c.command != "3e") {
                char last[24];
                std::snprintf(last, sizeof last, "%09ld\n", lines - 1);
                const std::size_t newline = s.out().rfind('\n', prompt_at);
                ASSERT_GE(newline, 9u);
                EXPECT_EQ(s.out().substr(newline - 9, 10), last);
            }
            const std::size_t before_o = s.out().size();
            ASSERT_TRUE(s.type("o"));
            const std::string offsets = s.out().substr(before_o);
            const std::string bottom = "Bottom line = " + std::to_string(in.line_bytes * (lines - 1)) + "\n";
            EXPECT_NE(offsets.find(bottom), std::string::npos) << offsets << " at line " << lines;
            // Keys typed now all count: a count and a command (where the input
            // has more to give at once), then q.
            if (c.in != input::quiet_fifo) {
                ASSERT_TRUE(s.type("2 "));
                EXPECT_EQ(prompt_line(s.out(), before_o), lines + 44);
            }
            s.send("q");
            const exit_result r = s.wait_exit();
            EXPECT_TRUE(r.exited_with(0)) << r.describe();
        }();
    }
}

// The skip to a far start on input that is always ready: a key ends it with
// the view where it got, Ctrl-C ends the pager with status 1.
TEST(keys_heard, a_key_ends_the_skip_to_a_far_start)
{
    struct case_ {
        const char* what;
        std::string key;
        int status;
    };
    const case_ cases[] = {
        {"a key", "x", -1},
        {"Ctrl-C", "\x03", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        session_options options;
        options.args = {"+400000000000", "/dev/zero"};
        options.env.push_back("TMPDIR=" + dir.path(""));
        pty_session s(options);
        ASSERT_TRUE(
            s.wait_for("the skip under way", [&] { return unlinked_file_bytes(s.pid()) > (16 << 20); }));
        if (c.status >= 0) {
            const auto sent = std::chrono::steady_clock::now();
            s.send(c.key);
            const exit_result r = s.wait_exit();
            EXPECT_LT(std::chrono::steady_clock::now() - sent, 2s);
            EXPECT_TRUE(r.exited_with(c.status)) << r.describe();
            EXPECT_EQ(mode_difference(s.mode_at_start(), s.terminal_mode()), "");
            continue;
        }
        ASSERT_TRUE(key_brings_the_prompt(s, c.key));
        ASSERT_TRUE(s.wait_until_reading());
        EXPECT_EQ(prompt_line(s.out(), 0), 22);
        const std::size_t before_o = s.out().size();
        ASSERT_TRUE(s.type("o"));
        const std::string offsets = s.out().substr(s.out().find("Top line", before_o));
        long long top = -1, bottom = -1;
        ASSERT_EQ(std::sscanf(offsets.c_str(), "Top line = %lld, Bottom line = %lld", &top, &bottom), 2)
            << offsets;
        EXPECT_GT(top, 16 << 20);
        EXPECT_LT(top, 400000000000LL);
        EXPECT_EQ(top % 255, 0) << "the view begins at a line";
        EXPECT_EQ(bottom - top, 21 * 255);
        s.send("q");
        EXPECT_TRUE(s.wait_exit().exited_with(0));
    }
}

// Input that goes quiet, from a pipe still open or a FIFO no writer ever
// opened: a key ends the wait of the page, and of the skip to a far start
// and the page after it, and brings the prompt with the lines shown so far.
// The key is dropped there; the next q ends the pager with status 0.
TEST(keys_heard, a_key_ends_a_page_that_waits_on_quiet_input)
{
    struct case_ {
        const char* what;
        std::vector<std::string> args;  // "FIFO" stands for the FIFO's path
        std::string piped;  // written to the standard input, which stays open
        std::string at_prompt;  // typed at the first prompt
        char key;  // typed once the pager waits for the input
        std::string shows;  // on standard output, ending at the prompt after the key
    };
    const case_ cases[] = {
        {"space on a pipe gone quiet",
         {},
         numbered_lines(0, 30),
         " ",
         'q',
         " " + blank_line + numbered_lines(22, 8) + prompt(" 0.0", 30)},
        {"the first page", {}, numbered_lines(0, 5), "", 'q', numbered_lines(0, 5) + prompt(" 0.0", 5)},
        {"a FIFO without a writer", {"FIFO"}, "", "", 'x', prompt(" 0.0", 0)},
        {"the skip to a far start on a pipe",
         {"+99999999"},
         numbered_lines(0, 30),
         "",
         'x',
         "Starting at character 99999999\n" + prompt(" 0.0", 0)},
        {"the skip to a far start on a FIFO without a writer",
         {"+99999999", "FIFO"},
         "",
         "",
         'x',
         "Starting at character 99999999\n" + prompt(" 0.0", 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        const std::string fifo = dir.path("fifo");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        session_options options;
        for (const std::string& arg : c.args) {
            options.args.push_back(arg == "FIFO" ? fifo : arg);
        }
        pty_session s(options);
        s.feed_input(c.piped);
        if (!c.at_prompt.empty()) {
            ASSERT_TRUE(s.wait_until_reading());
            s.send(c.at_prompt);
        }
        ASSERT_TRUE(s.wait_until_waiting_for_input());
        s.send(std::string(1, c.key));
        ASSERT_TRUE(s.wait_until_reading());
        EXPECT_TRUE(s.out().ends_with(c.shows)) << s.out();
        EXPECT_EQ(s.err(), "");
        s.send("q");
        const exit_result r = s.wait_exit();
        EXPECT_TRUE(r.exited_with(0)) << r.describe();
    }
}

}  // namespace
}  // namespace vesk::e2e
