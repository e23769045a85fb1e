// What a real terminal shows: the pager run in a private tmux server, its
// screen read back with capture-pane.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "e2e/pager_text.h"
#include "e2e/pty_session.h"

namespace vesk::e2e {
namespace {

// Runs a shell command; its standard output, or nullopt when it failed.
std::optional<std::string> run(const std::string& command)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return std::nullopt;
    }
    std::string output;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) {
        output.append(buf, n);
    }
    return pclose(pipe) == 0 ? std::optional(output) : std::nullopt;
}

std::vector<std::string> rows_of(const std::string& screen)
{
    std::vector<std::string> rows;
    std::size_t start = 0;
    for (std::size_t end; (end = screen.find('\n', start)) != std::string::npos; start = end + 1) {
        rows.push_back(screen.substr(start, end - start));
    }
    return rows;
}

// Where the rows wanted appear one after another on the screen, or -1.
long find_rows(const std::vector<std::string>& screen, const std::vector<std::string>& wanted)
{
    for (std::size_t top = 0; top + wanted.size() <= screen.size(); ++top) {
        if (std::equal(wanted.begin(), wanted.end(), screen.begin() + static_cast<long>(top))) {
            return static_cast<long>(top);
        }
    }
    return -1;
}

// A tmux server of this screen's own, 80 by 25, killed at the end. Its
// socket is in the test's scratch folder, which takes it away with it: tmux
// keeps the file of a socket in its own folder after kill-server.
class tmux_screen {
public:
    explicit tmux_screen(const scratch_dir& dir, const std::string& command)
        : socket_(dir.path("tmux-" + std::to_string(++servers_made)))
    {
        // The command runs under /bin/sh: without $SHELL, tmux would take the
        // account's login shell, which for a build user is often nologin.
        const std::string config = dir.write(
            "tmux.conf", "set -g escape-time 0\nset -g remain-on-exit on\nset -g default-shell /bin/sh\n");
        started_ = run(tmux() + "-f " + config + " new-session -d -s pager -x 80 -y 25 '" + command + "'")
                       .has_value();
    }
    ~tmux_screen() { (void)run(tmux() + "kill-server 2>/dev/null"); }

    bool started() const { return started_; }
    bool send_keys(const std::string& literal) const
    {
        return run(tmux() + "send-keys -t pager -l '" + literal + "'").has_value();
    }
    // A key by its tmux name: BSpace, Tab, C-g.
    bool send_key(const std::string& name) const
    {
        return run(tmux() + "send-keys -t pager " + name).has_value();
    }

    // Polls the screen until it shows the rows wanted, for at most limit;
    // what it shows then.
    testing::AssertionResult wait_for_rows(const std::vector<std::string>& wanted,
                                           std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            screen_ = rows_of(run(tmux() + "capture-pane -p -t pager").value_or(""));
            if (find_rows(screen_, wanted) >= 0) {
                return testing::AssertionSuccess();
            }
            if (std::chrono::steady_clock::now() > deadline) {
                std::string shown;
                for (const std::string& row : screen_) {
                    shown += "|" + row + "\n";
                }
                return testing::AssertionFailure()
                       << "the screen never showed \"" << wanted.front() << "\"... it shows:\n"
                       << shown;
            }
            poll(nullptr, 0, 20);  // the interval of the polling, not a wait for the program
        }
    }
    const std::vector<std::string>& screen() const { return screen_; }

private:
    std::string tmux() const { return "LANG=C.UTF-8 LC_ALL=C.UTF-8 tmux -u -S '" + socket_ + "' "; }

    // A server that is told to end may still hold its socket a while: each
    // screen has a socket of its own name.
    static inline int servers_made = 0;
    std::string socket_;
    bool started_ = false;
    std::vector<std::string> screen_;
};

// The box as rows on the screen: each line of its text, without the newline.
std::vector<std::string> box_rows()
{
    return rows_of(help_box(true));
}

std::vector<std::string> page_rows(int first, int count)
{
    return rows_of(numbered_lines(first, count));
}

// A prompt row as the screen shows it: capture-pane drops trailing blanks.
std::string prompt_row(std::string_view percent, long line)
{
    std::string row = prompt(percent, line);
    row.pop_back();
    return row;
}

TEST(screen, shows_the_page_the_status_line_and_the_command_box)
{
    if (!run("command -v tmux >/dev/null 2>&1")) {
        GTEST_SKIP() << "tmux is not installed";
    }
    scratch_dir dir;
    const std::string text = dir.write("thousand.txt", numbered_lines(0, 1000));  // 10000 bytes
    tmux_screen tmux(dir, std::string("env LANG=C.UTF-8 LC_ALL=C.UTF-8 ") + pager_command() + " " + text
                              + "; echo \"vesk ended with $?\"");
    ASSERT_TRUE(tmux.started());

    std::vector<std::string> first = page_rows(0, 22);
    first.push_back(prompt_row(" 2.1", 22));
    ASSERT_TRUE(tmux.wait_for_rows(first));
    EXPECT_EQ(find_rows(tmux.screen(), first), 0) << "the first page starts at the top";

    ASSERT_TRUE(tmux.send_keys("?"));
    std::vector<std::string> boxed = box_rows();
    boxed.push_back(prompt_row(" 2.1", 22));
    ASSERT_TRUE(tmux.wait_for_rows(boxed));

    // A count and its command in one write.
    ASSERT_TRUE(tmux.send_keys("2 "));
    std::vector<std::string> later = page_rows(42, 24);
    later.push_back(prompt_row(" 6.5", 66));
    ASSERT_TRUE(tmux.wait_for_rows(later));

    // The shell around the pager reports how it ended.
    ASSERT_TRUE(tmux.send_keys("q"));
    ASSERT_TRUE(tmux.wait_for_rows({"vesk ended with 0"}));
}

// What an entry shows as it is edited: Backspace takes back the columns a
// character's echo took (two for a wide one, a tab's reach), a combining
// mark goes with its letter, and a key refused changes nothing on the screen.
TEST(screen, an_entry_shows_what_it_holds)
{
    if (!run("command -v tmux >/dev/null 2>&1")) {
        GTEST_SKIP() << "tmux is not installed";
    }
    struct typed {
        std::string literal;  // sent as it is, unless empty
        const char* key = "";  // else a key by its tmux name
    };
    const typed backspace{"", "BSpace"};
    struct case_ {
        const char* what;
        std::vector<typed> keys;  // after the /
        std::vector<std::string> rows;
    };
    // Each entry begins with the z that showed it had begun.
    const case_ cases[] = {
        {"wide characters erased", {{"\u4e2d\u6587x"}, backspace, backspace, backspace, {"ab"}}, {"/zab"}},
        {"a combining mark goes with its letter", {{"xe\u0301"}, backspace, {"b"}}, {"/zxb"}},
        {"a combining mark typed first is refused", {backspace, {"\u0301a"}}, {"/a"}},
        {"a tab erased", {{"a"}, {"", "Tab"}, {"b"}, backspace, backspace, {"c"}}, {"/zac"}},
        {"a full entry refuses Ctrl-G and Tab",
         {{std::string(126, 'x')}, {"", "C-g"}, {"", "Tab"}, backspace, {"y"}},
         {"/z" + std::string(78, 'x'), std::string(47, 'x') + "y"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        const std::string text = dir.write("hundred.txt", numbered_lines(0, 100));
        tmux_screen tmux(dir, std::string("env LANG=C.UTF-8 LC_ALL=C.UTF-8 ") + pager_command() + " " + text);
        ASSERT_TRUE(tmux.started());
        ASSERT_TRUE(tmux.wait_for_rows({prompt_row("21.0", 22)}));
        ASSERT_TRUE(tmux.send_keys("/"));
        // Keys that come before the entry begins are dropped: a z, typed
        // again until the entry shows it, tells that it has begun.
        bool begun = false;
        for (int tries = 0; tries < 5 && !begun; ++tries) {
            ASSERT_TRUE(tmux.send_keys("z"));
            begun = tmux.wait_for_rows({"/z"}, std::chrono::seconds(2));
        }
        ASSERT_TRUE(begun);
        for (const typed& k : c.keys) {
            ASSERT_TRUE(k.literal.empty() ? tmux.send_key(k.key) : tmux.send_keys(k.literal));
        }
        EXPECT_TRUE(tmux.wait_for_rows(c.rows));
    }
}

}  // namespace
}  // namespace vesk::e2e
