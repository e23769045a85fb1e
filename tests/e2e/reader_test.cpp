// Lines as the whole program reads and shows them: text-mode bytes, long
// lines in pieces, a NUL, a last line without newline, and the record of
// positions filling up.
#include <gtest/gtest.h>

#include "e2e/pager_text.h"
#include "e2e/pty_session.h"

namespace vesk::e2e {
namespace {

// The first screen, up to the first prompt, of a file of these bytes; the
// same bytes through a pipe, whose length is unknown, show 0.0 per cent.
TEST(reader, shows_the_first_page_of_the_bytes_given)
{
    const std::string x255(255, 'x');
    struct case_ {
        const char* what;
        std::string bytes;
        std::string page;
        std::string percent;
        long lines;
    };
    const case_ cases[] = {
        {"CR LF is one newline, positions are raw", "a\r\nb\r\n", "a\nb\n", "50.0", 2},
        {"a lone CR stays", "a\rb\nc\n", "a\rb\nc\n", "66.7", 2},
        {"a final 1Ah is no text", "a\nb\n\x1a", "a\nb\n", "40.0", 2},
        {"a 1Ah inside is text", "a\x1a\nb\n", "a\x1a\nb\n", "60.0", 2},
        {"a NUL ends what is shown of its line", std::string("a\0b\nc\n", 6), "ac\n", "66.7", 2},
        {"no newline at the end: the prompt follows on its row", "a\nb", "a\nb", "66.7", 2},
        {"255 characters and a newline are two lines", x255 + "\n", x255 + "\n", "99.6", 2},
        {"600 characters are three lines", std::string(600, 'y') + "\n", std::string(600, 'y') + "\n", "84.9",
         3},
        {"an empty file", "", "", " 0.0", 0},
    };
    scratch_dir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool piped : {false, true}) {
            SCOPED_TRACE(piped ? "piped" : "named");
            session_options options;
            if (!piped) {
                options.args = {dir.write("text.txt", c.bytes)};
            }
            pty_session s(options);
            s.feed_input(piped ? c.bytes : "");
            s.close_input();
            ASSERT_TRUE(s.wait_until_reading());
            EXPECT_EQ(s.out(), c.page + prompt(piped ? " 0.0" : c.percent, c.lines));
            s.send("q");
            EXPECT_TRUE(s.wait_exit().exited_with(0));
        }
    }
}

TEST(reader, full_record_of_positions_is_compressed_once_and_paging_goes_on)
{
    scratch_dir dir;
    std::string text;
    for (int i = 0; i < 7000; ++i) {
        text += "x\n";
    }
    session_options options;
    options.args = {dir.write("long.txt", text)};
    pty_session s(options);
    ASSERT_TRUE(s.wait_until_reading());
    // With the first page, 281 pages read 6182 lines: the 6145th fills the record.
    ASSERT_TRUE(s.type("280 "));
    EXPECT_EQ(s.err(), "\aStack Full:  Compressing\n");
    EXPECT_TRUE(s.out().ends_with(prompt("88.3", 6182))) << s.out().substr(s.out().size() - 80);
    s.send("q");
    EXPECT_TRUE(s.wait_exit().exited_with(0));
}

}  // namespace
}  // namespace vesk::e2e
