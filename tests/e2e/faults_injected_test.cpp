// System calls made to fail, end to end, by strace's fault injection (which
// changes nothing in the program): a read back that fails, a terminal mode
// that can't be set or put back, a spool copy whose name can't be removed.
// Skipped where strace is missing. The pager runs under a detached tracer,
// so that the session's process is the pager itself.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "e2e/pager_text.h"
#include "e2e/pty_session.h"

namespace vesk::e2e {
namespace {

// strace's path, or empty where it is missing or can't trace here (a
// container that forbids ptrace).
std::string strace_path()
{
    static const std::string found = [] {
        for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
            const std::string path = std::string(dir) + "/strace";
            const std::string works = path + " -o /dev/null -e trace=none true >/dev/null 2>&1";
            if (::access(path.c_str(), X_OK) == 0 && std::system(works.c_str()) == 0) {
                return path;
            }
        }
        return std::string();
    }();
    return found;
}

#define SKIP_WITHOUT_STRACE()                \
    if (strace_path().empty()) {             \
        GTEST_SKIP() << "strace is missing"; \
    }

// 100 lines of 40 bytes, "a.txt line 007 the quick brown fox....".
std::string fixture_text()
{
    std::string text;
    for (int i = 1; i <= 100; ++i) {
        char line[48];
        std::snprintf(line, sizeof line, "a.txt line %03d the quick brown fox", i);
        std::string padded = line;
        padded.resize(39, '.');
        text += padded + "\n";
    }
    return text;
}

// The options of a run of the pager under strace with these arguments
// (each "-e ..." a pair), over the fixture as the file a.txt or as a pipe;
// with a file size limit of copy_limit bytes for the pager alone (not for
// strace's log), when that is not 0.
session_options traced(const scratch_dir& dir, bool pipe, const std::vector<std::string>& strace_args,
                       int copy_limit = 0)
{
    session_options options;
    options.program = strace_path();
    // Quiet, but for the line that tells a change of personality (a 32-bit
    // pager started by a 64-bit prlimit), which calls_made counts by.
    options.args = {"-D", "--quiet=attach,exit"};
    options.args.insert(options.args.end(), strace_args.begin(), strace_args.end());
    if (copy_limit != 0) {
        options.args.insert(options.args.end(), {"prlimit", "--fsize=" + std::to_string(copy_limit)});
    }
    options.args.push_back(VESK_BINARY);
    // The leak check of a sanitized build can't run under a tracer.
    options.env.push_back("ASAN_OPTIONS=detect_leaks=0");
    if (!pipe) {
        options.args.push_back(dir.write("a.txt", fixture_text()));
    }
    return options;
}

// call as inject names it for the pager's own personality alone: a 32-bit
// pager's calls are counted apart from those of the 64-bit prlimit that
// starts it, and "when=N+" must not reach the latter.
std::string pagers_call(const std::string& call)
{
    return sizeof(void*) == 4 ? call + "@32" : call;
}

// Types keys, each once the pager waits; the last (which ends it) is sent.
testing::AssertionResult type_keys(pty_session& s, const std::string& keys)
{
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
        if (testing::AssertionResult typed = s.type(keys.substr(i, 1)); !typed) {
            return typed;
        }
    }
    s.send(keys.substr(keys.size() - 1));
    return testing::AssertionSuccess();
}

// A call the pager made, as strace logs it, and its number among the calls
// to the same function (from 1), as inject's when= counts them.
struct call_made {
    int number;
    std::string line;
};

// The calls to call in a plain run of keys, in order: those the pager
// made, not the loader of its libraries (before the pager opens its
// terminal).
std::vector<call_made> calls_made(bool pipe, const std::string& call, const std::string& keys,
                                  int copy_limit = 0)
{
    scratch_dir dir;
    const std::string log = dir.path("log");
    pty_session s(traced(dir, pipe, {"-o", log, "-e", "trace=" + call + ",openat"}, copy_limit));
    if (pipe) {
        s.feed_input(fixture_text());
        s.close_input();
    }
    EXPECT_TRUE(s.wait_until_reading());
    EXPECT_TRUE(type_keys(s, keys));
    EXPECT_TRUE(s.wait_exit().exited_with(0));
    std::vector<call_made> calls;
    std::ifstream in(log);
    int number = 0;
    bool pagers = false;
    for (std::string line; std::getline(in, line);) {
        // inject's when= counts the calls of each personality apart.
        if (line.rfind("[ Process PID=", 0) == 0) {
            number = 0;
        }
        pagers = pagers || line.find("\"/dev/tty\"") != std::string::npos;
        if (line.rfind(call + "(", 0) == 0 && ++number > 0 && pagers) {
            calls.push_back({number, line});
        }
    }
    return calls;
}

// The numbers of the calls whose logged line holds what.
std::vector<int> calls_holding(const std::vector<call_made>& calls, const std::string& what)
{
    std::vector<int> numbers;
    for (const call_made& c : calls) {
        if (c.line.find(what) != std::string::npos) {
            numbers.push_back(c.number);
        }
    }
    return numbers;
}

// Every page shown is the lines its status line counts: the fixture's lines
// between two prompts run on one from another and end with the line the
// second counts, and for a file its percentage is that line's start. (The
// redraw after a program may leave the count one above the page, and then
// does so from there on.) Says what differs.
std::string false_pages(const std::string& out, bool pipe)
{
    static const std::regex prompt_or_line(
        R"((100\.0|[ 0-9][0-9]\.[0-9])%, line ([0-9]+) \(\? for commands\): |a\.txt line ([0-9]{3}) |(Hit any key))");
    std::string wrong;
    std::size_t prompts = 0;
    int above = 0;  // how far the count may stand above the page
    std::vector<int> shown;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), prompt_or_line); it != std::sregex_iterator();
         ++it) {
        const std::smatch& m = *it;
        if (m[4].matched) {
            above = 1;
            continue;
        }
        if (m[3].matched) {
            shown.push_back(std::stoi(m[3]));
            continue;
        }
        ++prompts;
        const int counted = std::stoi(m[2]);
        for (std::size_t i = 1; i < shown.size(); ++i) {
            if (shown[i] != shown[i - 1] + 1) {
                wrong += "lines " + std::to_string(shown[i - 1]) + " then " + std::to_string(shown[i]) + "; ";
            }
        }
        const int gap = shown.empty() ? 0 : counted - shown.back();
        if (gap != 0 && gap != above) {
            wrong += "line " + std::to_string(shown.back()) + " shown under \"line " + std::to_string(counted)
                     + "\"; ";
        }
        char percent[16];
        std::snprintf(percent, sizeof percent, "%4.1f", shown.empty() ? 0.0 : (shown.back() - 1) * 1.0);
        if (!pipe && !shown.empty() && m[1] != percent) {
            wrong += "\"" + m[1].str() + "%\" for line " + std::to_string(shown.back()) + "; ";
        }
        shown.clear();
    }
    if (prompts != count_of(out, "(? for commands): ")) {
        wrong += "a prompt not read; ";
    }
    return wrong;
}

struct run_outcome {
    std::string out, err;
    exit_result exit;
    std::string mode_left;  // how the terminal's mode differs from before
    std::string name;  // the input's in messages
};

// Runs keys with the injections, each key typed once the pager waits; keys
// after a pager that has ended are sent unheard.
run_outcome run_injected(bool pipe, const std::vector<std::string>& injections, const std::string& keys,
                         const std::vector<std::string>& env = {}, int copy_limit = 0)
{
    scratch_dir dir;
    std::vector<std::string> args = {"-o", "/dev/null"};
    for (const std::string& inject : injections) {
        args.push_back("-e");
        args.push_back(inject);
    }
    session_options options = traced(dir, pipe, args, copy_limit);
    options.env.insert(options.env.end(), env.begin(), env.end());
    pty_session s(options);
    s.time_limit = std::chrono::milliseconds(5000);
    if (pipe) {
        s.feed_input(fixture_text());
        s.close_input();
    }
    if (s.wait_until_reading()) {
        (void)type_keys(s, keys);
    }
    run_outcome r;
    r.exit = s.wait_exit();
    r.out = s.out();
    r.err = s.err();
    r.mode_left = mode_difference(s.mode_at_start(), s.terminal_mode());
    r.name = pipe ? "(standard input)" : dir.path("a.txt");
    return r;
}

// Rows 1, 1b, 1c and 2: each read back made to fail in turn, on a file and
// on a pipe, after e, a search, a redraw after ! and a page, and from each
// on for good where the pipe's copy stopped (so that a counted run reads
// the copy apart): no page is ever false, and each failure is told once,
// as "vesk: can't read NAME: " and why.
TEST(injected_faults, a_read_back_that_fails_never_leaves_a_false_page)
{
    SKIP_WITHOUT_STRACE();
    struct case_ {
        const char* what;
        bool pipe;
        const char* keys;
        int copy_limit;  // the file size limit, in bytes; 0: none
        bool for_good;  // every read from the one made to fail on fails
    };
    const case_ cases[] = {
        {"file, e b", false, "ebq", 0, false},
        {"pipe, e b", true, "ebq", 0, false},
        {"pipe, space b", true, " bq", 0, false},
        {"file, e then a search", false, "e/line 050\rbq", 0, false},
        {"file, e then a redraw after !", false, "e!true\rxbq", 0, false},
        {"pipe whose copy stopped, e b, for good", true, "ebq", 2000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<call_made> reads = calls_made(c.pipe, "pread64", c.keys, c.copy_limit);
        ASSERT_FALSE(reads.empty());
        for (const call_made& read : reads) {
            SCOPED_TRACE("pread64 " + std::to_string(read.number) + ": " + read.line);
            const std::string when = std::to_string(read.number) + (c.for_good ? "+" : "");
            const run_outcome r = run_injected(
                c.pipe, {"trace=pread64", "inject=" + pagers_call("pread64") + ":error=EIO:when=" + when},
                c.keys, {}, c.copy_limit);
            EXPECT_TRUE(r.exit.exited_with(0)) << r.exit.describe();
            // The zero-length probe that fails makes a file read as a pipe.
            const bool probe = read.line.find(", 0, 0)") != std::string::npos;
            EXPECT_EQ(false_pages(r.out, c.pipe || probe), "");
            EXPECT_EQ(r.mode_left, "");
            if (!probe) {
                EXPECT_EQ(count_of(r.err, "vesk: can't read " + r.name + ": Input/output error\n"), 1u)
                    << r.err;
            }
        }
    }
}

// Row 3: the restore of the terminal's mode at the end fails. Once, it is
// tried again and works; for good, the end says so and its status is 1.
TEST(injected_faults, a_restore_that_fails_is_tried_again_then_told)
{
    SKIP_WITHOUT_STRACE();
    const std::vector<int> sets = calls_holding(calls_made(false, "ioctl", "q"), "TCSETS");
    ASSERT_FALSE(sets.empty());
    const std::string restore = std::to_string(sets.back());
    const run_outcome once =
        run_injected(false, {"trace=ioctl", "inject=ioctl:error=EIO:when=" + restore}, "q");
    EXPECT_TRUE(once.exit.exited_with(0)) << once.exit.describe();
    EXPECT_EQ(once.mode_left, "");
    EXPECT_EQ(once.err, "");
    const run_outcome always =
        run_injected(false, {"trace=ioctl", "inject=ioctl:error=EIO:when=" + restore + "+"}, "q");
    EXPECT_TRUE(always.exit.exited_with(1)) << always.exit.describe();
    EXPECT_NE(
        always.err.find("vesk: can't put the terminal back in its mode (tcsetattr): Input/output error\n"),
        std::string::npos)
        << always.err;
}

// Row 4: the raw mode set again after ! fails. Once, it is tried again and
// the pager goes on; for good, the pager says so and ends with status 1,
// the terminal as the program left it (here, as it was found).
TEST(injected_faults, a_raw_mode_that_cant_be_set_after_a_program_ends_the_pager)
{
    SKIP_WITHOUT_STRACE();
    const std::vector<int> sets = calls_holding(calls_made(false, "ioctl", "!true\rxq"), "TCSETS");
    ASSERT_GE(sets.size(), 3u);  // raw at the start, put back for the program, raw again
    const std::string again = std::to_string(sets[2]);
    const run_outcome once =
        run_injected(false, {"trace=ioctl", "inject=ioctl:error=EIO:when=" + again}, "!true\rxq");
    EXPECT_TRUE(once.exit.exited_with(0)) << once.exit.describe();
    EXPECT_EQ(once.mode_left, "");
    EXPECT_NE(once.out.find("Hit any key to continue ...."), std::string::npos);
    const run_outcome always =
        run_injected(false, {"trace=ioctl", "inject=ioctl:error=EIO:when=" + again + "+"}, "!true\rxq");
    EXPECT_TRUE(always.exit.exited_with(1)) << always.exit.describe();
    EXPECT_NE(always.err.find("vesk: can't set the terminal's mode again (tcsetattr): Input/output error: it "
                              "is left as the program left it\n"),
              std::string::npos)
        << always.err;
    EXPECT_EQ(always.out.find("Hit any key to continue ...."), std::string::npos);
    EXPECT_EQ(always.mode_left, "");
}

// Row 4b, with nothing injected: the pager as its session's leader, without
// job control, runs an interactive shell, which takes the terminal's
// foreground for a process group of its own and dies there. The pager
// takes the foreground back, sets its mode again and goes on.
TEST(injected_faults, the_foreground_a_dead_program_kept_is_taken_back)
{
    // The standard input is the terminal, and so the program's.
    scratch_dir dir;
    session_options options;
    options.input = input_kind::terminal;
    options.args = {dir.write("a.txt", fixture_text())};
    pty_session s(options);
    ASSERT_TRUE(s.wait_until_reading());
    ASSERT_TRUE(s.type("!bash --norc -i"));
    s.send("\r");
    ASSERT_TRUE(s.wait_for_err("bash-"));  // its prompt
    s.send("kill -9 $$\r");
    ASSERT_TRUE(s.wait_for_out("Hit any key to continue ...."));
    const std::size_t redrawn = s.out().size();
    ASSERT_TRUE(s.type("k"));
    ASSERT_TRUE(s.wait_for_out("line 22 (? for commands): ", redrawn));
    s.send("q");
    EXPECT_TRUE(s.wait_exit().exited_with(0)) << s.err();
    EXPECT_EQ(mode_difference(s.mode_at_start(), s.terminal_mode()), "");
}

// Row 6: EINTR at each call that opens the input or the terminal, asks
// after them or probes the input (the open of /dev/tty, TCGETS, fcntl,
// fstat, the zero-length pread) is retried: the run is the plain one.
TEST(injected_faults, eintr_at_every_call_of_the_start_is_retried)
{
    SKIP_WITHOUT_STRACE();
    const std::string keys = " bq";
    const run_outcome plain = run_injected(false, {"trace=none"}, keys);
    ASSERT_TRUE(plain.exit.exited_with(0));
    for (const std::string call : {"openat", "ioctl", "fcntl", "fstat", "newfstatat", "pread64"}) {
        for (const call_made& made : calls_made(false, call, keys)) {
            SCOPED_TRACE(call + " " + std::to_string(made.number) + ": " + made.line);
            const run_outcome r = run_injected(
                false,
                {"trace=" + call, "inject=" + call + ":error=EINTR:when=" + std::to_string(made.number)},
                keys);
            EXPECT_TRUE(r.exit.exited_with(0)) << r.exit.describe();
            EXPECT_EQ(r.out, plain.out);
            EXPECT_EQ(r.err, plain.err);
        }
    }
}

// The names in dir.
std::vector<std::string> names_in(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") {
                names.push_back(e->d_name);
            }
        }
        ::closedir(d);
    }
    return names;
}

// Row 5: a pipe's copy made where O_TMPFILE is refused has a name, and that
// name can't be removed at once: it is removed at the end; and where it
// can't be removed then either, the end names the file.
TEST(injected_faults, the_spool_copy_never_outlives_the_pager)
{
    SKIP_WITHOUT_STRACE();
    scratch_dir tmp;
    const std::string spool_dir = tmp.path("spool");
    ASSERT_EQ(::mkdir(spool_dir.c_str(), 0700), 0);
    const std::vector<std::string> env = {"TMPDIR=" + spool_dir};
    struct case_ {
        const char* what;
        const char* unlink;  // the injection into unlink
        const char* keys;
        int status;
        bool named;  // the end names the file left
    };
    const case_ cases[] = {
        {"removed at the end", "inject=unlink:error=EIO:when=1", " q", 0, false},
        {"removed at Ctrl-C", "inject=unlink:error=EIO:when=1", " \x03", 1, false},
        {"never removed", "inject=unlink:error=EIO", " q", 1, true},
    };
    const std::vector<int> anonymous = calls_holding(calls_made(true, "openat", " q"), "O_TMPFILE");
    ASSERT_EQ(anonymous.size(), 1u);
    const std::string refused = "inject=openat:error=EOPNOTSUPP:when=" + std::to_string(anonymous[0]);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const run_outcome r = run_injected(true, {"trace=openat,unlink", refused, c.unlink}, c.keys, env);
        EXPECT_TRUE(r.exit.exited_with(c.status)) << r.exit.describe() << r.err;
        EXPECT_EQ(false_pages(r.out, true), "");
        const std::vector<std::string> left = names_in(spool_dir);
        if (c.named) {
            ASSERT_EQ(left.size(), 1u);
            EXPECT_NE(r.err.find("vesk: can't remove " + spool_dir + "/" + left[0]
                                 + ", the copy of the input kept there: Input/output error\n"),
                      std::string::npos)
                << r.err;
            ::unlink((spool_dir + "/" + left[0]).c_str());
        } else {
            EXPECT_TRUE(left.empty()) << left[0];
        }
    }
}

}  // namespace
}  // namespace vesk::e2e
