// Moving back, rewinding, offsets, running ahead and searching, end to end:
// the same on a piped standard input as on a file, past 4 GiB, and stopped
// by a key.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "e2e/pager_text.h"
#include "e2e/pty_session.h"

namespace vesk::e2e {
namespace {

// The lines of the text and the offsets reports in what the pager wrote,
// without the prompts, progress figures and rules around them.
std::vector<std::string> text_shown(const std::string& out)
{
    std::vector<std::string> shown;
    std::size_t from = 0;
    for (std::size_t nl; (nl = out.find('\n', from)) != std::string::npos; from = nl + 1) {
        std::string row = out.substr(from, nl - from);
        row = row.substr(row.rfind('\r') == std::string::npos ? 0 : row.rfind('\r') + 1);
        if (row.rfind("line ", 0) == 0 || row.rfind("Top line", 0) == 0) {
            shown.push_back(row);
        }
    }
    return shown;
}

// The pager started on text: the file at path, or the same through a pipe.
std::unique_ptr<pty_session> paging(const std::string& text, const std::string& path, bool piped)
{
    session_options options;
    if (!piped) {
        options.args = {path};
    }
    auto s = std::make_unique<pty_session>(options);
    if (piped) {
        s->feed_input(text);
        s->close_input();
    }
    return s;
}

// What the keys make the pager write after its first page, when the text is
// a file and when it comes through a pipe.
TEST(moves, are_the_same_on_a_pipe_as_on_a_file)
{
    struct case_ {
        const char* what;
        std::string keys;
        std::string shows;
    };
    const case_ cases[] = {
        {"b on the second page", " b", numbered_lines(0, 22)},
        {"b on the third page", "  b", numbered_lines(20, 22)},
        {"2b lands at the start", "  2b", numbered_lines(0, 22)},
        {"r", "  r", numbered_lines(0, 22)},
        {"o on the third page", "  o", "Top line = 430, Bottom line = 650\n"},
        {"b after e shows lines N-45 to N-24", "eb", numbered_lines(54, 22)},
        {"s then Enter", "9s\r", "line 0031\n"},
        {"a search", "/", "line 0047\n"},
    };
    scratch_dir dir;
    const std::string text = numbered_lines(0, 100);
    const std::string path = dir.write("hundred.txt", text);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string outputs[2];
        for (int piped = 0; piped < 2; ++piped) {
            const auto session = paging(text, path, piped);
            pty_session& s = *session;
            ASSERT_TRUE(s.wait_until_reading());
            const std::size_t mark = s.out().size();
            for (char key : c.keys) {
                ASSERT_TRUE(s.type(std::string(1, key)));
                if (key == '/') {
                    ASSERT_TRUE(s.type("47\r"));
                }
            }
            outputs[piped] = s.out().substr(mark);
            EXPECT_NE(outputs[piped].find(c.shows), std::string::npos) << outputs[piped];
        }
        // The percentages differ (a pipe's length is unknown); the lines
        // shown and the offsets do not.
        EXPECT_EQ(text_shown(outputs[0]), text_shown(outputs[1]));
    }
}

// e over 100,000 lines compresses the record of positions 31 times. Going
// back and the offsets are then the same on a file, whose lines e counts and
// reads back over when it ends, as on a pipe, whose lines it records one by
// one.
TEST(moves, after_a_long_e_going_back_is_the_same_on_a_pipe_as_on_a_file)
{
    scratch_dir dir;
    const std::string text = numbered_lines(0, 100000);
    const std::string path = dir.write("long.txt", text);
    std::string outputs[2];
    for (int piped = 0; piped < 2; ++piped) {
        SCOPED_TRACE(piped ? "pipe" : "file");
        const auto session = paging(text, path, piped);
        pty_session& s = *session;
        ASSERT_TRUE(s.wait_until_reading());
        ASSERT_TRUE(s.type("e"));
        EXPECT_EQ(count_of(s.err(), "Stack Full:  Compressing"), 31u);
        const std::size_t mark = s.out().size();
        for (const char* keys : {"o", "b", "o", "3b", "o"}) {
            ASSERT_TRUE(s.type(keys));
        }
        outputs[piped] = s.out().substr(mark);
        const std::string last_line = std::to_string(text.size() - 11);
        EXPECT_NE(outputs[piped].find(", Bottom line = " + last_line + "\n"), std::string::npos)
            << outputs[piped];
    }
    EXPECT_EQ(text_shown(outputs[0]), text_shown(outputs[1]));
}

// A file with a hole of 5 GiB before its text: the offsets and the moves
// back are right past 2^32.
TEST(moves, offsets_past_4_gib_are_right)
{
    scratch_dir dir;
    const std::string path = dir.write("sparse.txt", "");
    const long long hole = 5LL << 30;
    {
        const int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        const std::string text = numbered_lines(0, 100);
        ASSERT_EQ(::pwrite(fd, text.data(), text.size(), hole), static_cast<ssize_t>(text.size()));
        ::close(fd);
    }
    session_options options;
    options.args = {"+" + std::to_string(hole), path};
    pty_session s(options);
    ASSERT_TRUE(s.wait_until_reading());
    ASSERT_TRUE(s.type("  o"));
    EXPECT_NE(s.out().find("Top line = " + std::to_string(hole + 430)
                           + ", Bottom line = " + std::to_string(hole + 650) + "\n"),
              std::string::npos)
        << s.out();
    const std::size_t mark = s.out().size();
    ASSERT_TRUE(s.type("b"));
    EXPECT_NE(s.out().find(numbered_lines(20, 22), mark), std::string::npos);
    ASSERT_TRUE(s.type("o"));
    EXPECT_NE(s.out().find("Top line = " + std::to_string(hole + 190)
                               + ", Bottom line = " + std::to_string(hole + 410) + "\n",
                           mark),
              std::string::npos)
        << s.out().substr(mark);
}

// A long silent read (of 4 GiB of a file's hole: NULs, read fast and in
// 255-byte pieces) stops at the key typed after it, short of the end.
TEST(moves, a_key_stops_a_long_run_and_a_long_search)
{
    for (const char* command : {"e", "/"}) {
        SCOPED_TRACE(command);
        scratch_dir dir;
        const std::string path = dir.hole("hole.txt", 4LL << 30);
        session_options options;
        options.args = {path};
        pty_session s(options);
        ASSERT_TRUE(s.wait_until_reading());
        if (std::string_view(command) == "/") {
            ASSERT_TRUE(s.type("/"));
            s.send("never there\r");
        } else {
            s.send(command);
        }
        s.send("x");
        ASSERT_TRUE(s.wait_until_reading());
        ASSERT_TRUE(s.wait_for_out("(? for commands): ", s.out().size() - 18));
        EXPECT_EQ(s.err().find("LAST LINE IN FILE"), std::string::npos) << "stopped before the end";
        // Ended by the key, the prompt counts the lines read, fewer than the
        // 16,843,010 pieces of the whole hole.
        const std::string& out = s.out();
        const std::size_t at = out.rfind(", line ");
        ASSERT_NE(at, std::string::npos);
        const long lines = std::stol(out.substr(at + 7));
        EXPECT_GT(lines, 22);
        EXPECT_LT(lines, 16843010);
    }
}

}  // namespace
}  // namespace vesk::e2e
