// Opening files and the standard input, and spooling pipes so that they can
// be read again.
#include "platform/input_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "unit/fakes.h"
#include "unit/line_reads.h"

namespace vesk::platform {

using namespace vesk::text;
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t numbered_line_bytes = 12;

// count lines "line 000000\n", "line 000001\n", ...
std::string numbered_lines(int count)
{
    std::string text;
    char line[24];
    for (int i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, "line %06d\n", i);
        text += line;
    }
    return text;
}

line_read numbered_line(int i)
{
    char line[32];
    std::snprintf(line, sizeof line, "line %06d\n", i);
    return {line, i * numbered_line_bytes};
}

// A scratch directory, removed with everything in it.
struct scratch_dir {
    fs::path path;
    scratch_dir()
    {
        char name[] = "/tmp/vesk-test-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~scratch_dir() { fs::remove_all(path); }

    std::string write(const char* name, const std::string& bytes) const
    {
        const std::string file = (path / name).string();
        std::FILE* f = std::fopen(file.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return file;
    }
};

// A pipe whose writing end a thread fills with bytes and then closes.
// Declare it before the stream that reads it: the stream closes the reading
// end first, which lets a writer that was not read to the end go.
struct pipe_feed {
    int read_fd = -1;
    std::jthread writer;

    explicit pipe_feed(std::string bytes)
    {
        ::signal(SIGPIPE, SIG_IGN);
        int fds[2];
        if (::pipe(fds) != 0) {
            return;
        }
        read_fd = fds[0];
        writer = std::jthread([fd = fds[1], bytes = std::move(bytes)] {
            for (std::size_t at = 0; at < bytes.size();) {
                const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
                if (n <= 0) {
                    break;
                }
                at += static_cast<std::size_t>(n);
            }
            ::close(fd);
        });
    }
};

// Sets an environment variable for a scope (unsets it for nullptr).
struct scoped_env {
    std::string name;
    std::optional<std::string> saved;
    scoped_env(const char* n, const char* value) : name(n)
    {
        if (const char* old = std::getenv(n)) {
            saved = old;
        }
        if (value != nullptr) {
            ::setenv(n, value, 1);
        } else {
            ::unsetenv(n);
        }
    }
    ~scoped_env()
    {
        if (saved) {
            ::setenv(name.c_str(), saved->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
};

// The targets of this process's open descriptors that lie in dir.
std::vector<std::string> open_files_in(const fs::path& dir)
{
    std::vector<std::string> found;
    const std::string prefix = dir.string() + "/";
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = fs::read_symlink(entry.path(), ec).string();
        if (!ec && target.compare(0, prefix.size(), prefix) == 0) {
            found.push_back(target);
        }
    }
    return found;
}

// Puts fd on the standard input for a scope.
struct scoped_stdin {
    int saved = ::dup(STDIN_FILENO);
    explicit scoped_stdin(int fd)
    {
        ::dup2(fd, STDIN_FILENO);
        ::close(fd);
    }
    ~scoped_stdin()
    {
        ::dup2(saved, STDIN_FILENO);
        ::close(saved);
    }
};

TEST(input_file, open_named_gives_nothing_for_what_it_cannot_read)
{
    scratch_dir dir;
    const auto missing = open_named((dir.path / "missing").c_str(), {});
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.error(), ENOENT);
    EXPECT_EQ(missing.value(), nullptr);
    const auto folder = open_named(dir.path.c_str(), {});
    EXPECT_FALSE(folder);
    EXPECT_EQ(folder.error(), EISDIR);
}

// Told apart from a file that can't be opened: with no descriptor left no
// other file could be opened either. In a child, whose limit is its own.
TEST(input_file, open_named_tells_when_no_descriptor_is_left)
{
    scratch_dir dir;
    const std::string file = dir.write("f", "text\n");
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit none{0, 0};
        const bool limited = ::setrlimit(RLIMIT_NOFILE, &none) == 0;
        _exit(limited && open_named(file.c_str(), {}).error() == EMFILE ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(input_file, reads_a_named_file_at_raw_offsets)
{
    scratch_dir dir;
    const std::string bytes = "first\r\nsecond\n" + numbered_lines(30000) + "last\x1a";
    auto s = open_named(dir.write("f", bytes).c_str(), {}).value();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->length_bytes(), static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(next_line(*s), (line_read{"first\n", 0}));
    EXPECT_EQ(next_line(*s), (line_read{"second\n", 7}));
    const std::vector<line_read> rest = next_lines(*s);
    ASSERT_EQ(rest.size(), 30001u);
    EXPECT_EQ(rest[29999], (line_read{"line 029999\n", 14 + 29999 * numbered_line_bytes}));
    EXPECT_EQ(rest.back().text, "last");
    EXPECT_TRUE(s->eof());
    ASSERT_TRUE(s->seek(0));
    EXPECT_EQ(next_line(*s), (line_read{"first\n", 0}));
    ASSERT_TRUE(s->seek(rest[12345].position));
    EXPECT_EQ(next_line(*s), rest[12345]);
}

// The file is read where it stands at each read: what was cut off is gone,
// what was added is read on.
TEST(input_file, follows_a_named_file_that_shrinks_and_grows)
{
    scratch_dir dir;
    const std::string file = dir.write("f", numbered_lines(100000));
    auto s = open_named(file.c_str(), {}).value();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(next_line(*s), numbered_line(0));
    ASSERT_EQ(::truncate(file.c_str(), 10 * numbered_line_bytes), 0);
    ASSERT_TRUE(s->seek(3 * numbered_line_bytes));
    EXPECT_EQ(next_lines(*s),
              (std::vector<line_read>{numbered_line(3), numbered_line(4), numbered_line(5), numbered_line(6),
                                      numbered_line(7), numbered_line(8), numbered_line(9)}));
    EXPECT_TRUE(s->eof());
    EXPECT_EQ(s->length_bytes(), 10 * numbered_line_bytes);

    std::FILE* f = std::fopen(file.c_str(), "ab");
    std::fputs("line 000010\n", f);
    std::fclose(f);
    EXPECT_EQ(next_line(*s), numbered_line(10));
}

TEST(input_file, spools_a_pipe_so_that_it_can_be_read_again)
{
    const int count = 200000;  // 2.4 MB: far more than a pipe or the buffer holds
    pipe_feed feed(numbered_lines(count));
    text_stream s(make_spool_source(feed.read_fd, true));
    EXPECT_EQ(s.length_bytes(), -1);

    const std::vector<line_read> first = next_lines(s, 1000);
    ASSERT_EQ(first.size(), 1000u);
    EXPECT_EQ(first[999], numbered_line(999));
    EXPECT_TRUE(s.read_ahead_rereadable()) << "all it has read is in the copy";

    ASSERT_TRUE(s.seek(first[10].position));
    EXPECT_EQ(next_lines(s, 990), std::vector<line_read>(first.begin() + 10, first.end()));

    // Beyond what has come through the pipe so far.
    ASSERT_TRUE(s.seek(150000 * numbered_line_bytes));
    EXPECT_EQ(next_line(s), numbered_line(150000));
    ASSERT_TRUE(s.seek(0));
    EXPECT_EQ(next_line(s), numbered_line(0));
    ASSERT_TRUE(s.seek(100000 * numbered_line_bytes));
    EXPECT_EQ(next_line(s), numbered_line(100000));

    ASSERT_TRUE(s.seek((count - 2) * numbered_line_bytes));
    EXPECT_EQ(next_lines(s), (std::vector<line_read>{numbered_line(count - 2), numbered_line(count - 1)}));
    EXPECT_TRUE(s.eof());
    ASSERT_TRUE(s.seek(7 * numbered_line_bytes));
    EXPECT_EQ(next_line(s), numbered_line(7));
}

TEST(input_file, spools_into_tmpdir_or_else_tmp)
{
    scratch_dir dir;
    const fs::path spool_here = dir.path / "spool";
    fs::create_directory(spool_here);
    const std::string not_a_dir = dir.write("plain", "");
    const std::string missing = (dir.path / "missing").string();
    struct case_ {
        const char* what;
        const char* tmpdir;
        fs::path spool_dir;
    };
    const case_ cases[] = {
        {"a directory", spool_here.c_str(), spool_here},
        {"a plain file", not_a_dir.c_str(), "/tmp"},
        {"missing", missing.c_str(), "/tmp"},
        {"empty", "", "/tmp"},
        {"unset", nullptr, "/tmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scoped_env env("TMPDIR", c.tmpdir);
        const std::vector<std::string> before = open_files_in(c.spool_dir);
        {
            pipe_feed feed(numbered_lines(10));
            text_stream s(make_spool_source(feed.read_fd, true));
            EXPECT_EQ(next_lines(s).size(), 10u);
            ASSERT_TRUE(s.seek(numbered_line_bytes));
            EXPECT_EQ(next_line(s), numbered_line(1));

            const std::vector<std::string> during = open_files_in(c.spool_dir);
            ASSERT_EQ(during.size(), before.size() + 1);
            // The copy has no name left in the directory.
            if (c.spool_dir == spool_here) {
                EXPECT_TRUE(fs::is_empty(spool_here));
            }
        }
        EXPECT_EQ(open_files_in(c.spool_dir), before);
    }
}

// Without a spool the input is read forward only; that going back won't
// work is said once, at the start, with where the copy was to be made and
// why it could not.
TEST(input_file, without_a_spool_reads_forward_only)
{
    scratch_dir dir;
    pipe_feed feed(numbered_lines(100000));
    testing::captured_output messages;
    spool_options options;
    // Its name shown harmlessly, as every name in a message is.
    const std::string missing = (dir.path / "miss\x1bing").string();
    options.temp_dir = missing.c_str();
    options.seams.out = &messages;
    text_stream s(make_spool_source(feed.read_fd, true, options));
    const std::string told = "vesk: can't keep a copy of (standard input) in "
                             + (dir.path / "miss?ing").string()
                             + ": No such file or directory: going back will not work\n";
    EXPECT_EQ(messages.err, told);
    EXPECT_TRUE(s.told_why_not_rereadable());
    EXPECT_EQ(next_lines(s, 3),
              (std::vector<line_read>{numbered_line(0), numbered_line(1), numbered_line(2)}));
    // Back among the lines still in the stream's buffer.
    ASSERT_TRUE(s.seek(numbered_line_bytes));
    EXPECT_EQ(next_line(s), numbered_line(1));
    // Forward, far past what has been read.
    ASSERT_TRUE(s.seek(70000 * numbered_line_bytes));
    EXPECT_EQ(next_line(s), numbered_line(70000));
    EXPECT_FALSE(s.seek(60000 * numbered_line_bytes));
    EXPECT_EQ(next_line(s), numbered_line(70001));
    const std::vector<line_read> rest = next_lines(s);
    ASSERT_EQ(rest.size(), 100000u - 70002);
    EXPECT_EQ(rest.back(), numbered_line(99999));
    EXPECT_EQ(messages.err, told) << "refused moves say no more";
}

// A spool that can grow no more (no room on its file system, the file size
// limit, a write that fails part way) keeps what it holds: the input is read
// on forward without a line lost, and read again from its start as far as
// the spool goes. Each message comes once.
TEST(input_file, a_spool_that_stops_growing_keeps_what_it_holds)
{
    struct case_ {
        const char* what;
        bool fake_file_system;  // 100 blocks of 4 KiB above the reserve
        rlim_t file_size_limit;  // 0: as it is
        const char* name;
        std::int64_t kept_bytes;
    };
    const case_ cases[] = {
        {"no room on the file system", true, 0, nullptr, 100 * 4096},
        {"the file size limit", false, 300000, "fifo", 300000},
        {"a write that fails part way", true, 150000, nullptr, 150000},
    };
    const int count = 100000;  // 1.2 MB
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::fake_spool_space space(200 + 100, 4000);
        testing::captured_output messages;
        spool_options options;
        options.space = c.fake_file_system ? &space : nullptr;
        options.seams.out = &messages;
        options.name = c.name;
        pipe_feed feed(numbered_lines(count));
        text_stream s(make_spool_source(feed.read_fd, true, options));

        rlimit saved;
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
        if (c.file_size_limit != 0) {
            rlimit small = saved;
            small.rlim_cur = c.file_size_limit;
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        const std::vector<line_read> lines = next_lines(s);
        // The copy, read apart from the stream, ends where it stopped.
        const bool read_ahead_kept = s.read_ahead_rereadable();
        std::string copied;
        if (const auto copy = s.copy_reader()) {
            char buf[1 << 16];
            for (text::result<std::size_t> n{0}; (n = copy->read_bytes(buf, sizeof buf)) && n.value() > 0;) {
                copied.append(buf, n.value());
            }
        }
        const bool went_back = s.seek(5 * numbered_line_bytes);
        const std::vector<line_read> again = next_lines(s);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, old_handler);

        ASSERT_EQ(lines.size(), static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(lines[i], numbered_line(i));
        }
        EXPECT_FALSE(read_ahead_kept);
        EXPECT_EQ(copied, numbered_lines(count).substr(0, static_cast<std::size_t>(c.kept_bytes)));
        ASSERT_TRUE(went_back);
        const auto whole_lines_kept = static_cast<std::size_t>(c.kept_bytes / numbered_line_bytes);
        ASSERT_EQ(again.size(), whole_lines_kept - 5);
        EXPECT_EQ(again.back(), numbered_line(static_cast<int>(whole_lines_kept) - 1));
        EXPECT_FALSE(s.eof()) << "a read that fails is no end";
        EXPECT_EQ(next_line(s).position, -1) << "tried again, it fails again";

        // What was taken past the spool can't be gone back to; the spool can.
        EXPECT_FALSE(s.seek(c.kept_bytes + 100));
        EXPECT_FALSE(s.seek(lines.back().position));
        ASSERT_TRUE(s.seek(0));
        EXPECT_EQ(next_line(s), numbered_line(0));

        const std::string input = c.name ? c.name : "(standard input)";
        const std::string kept = std::to_string(c.kept_bytes);
        // The move back says where paging on will stop, once; reaching there
        // says so once, and trying again rings the bell.
        EXPECT_EQ(messages.err, "vesk: no room to keep more of " + input + ": only its first " + kept +
                                    " bytes can be read again\n"
                                    "vesk: from here on, " + input + " can't be paged past byte " + kept +
                                    "\n"
                                    "vesk: can't read " + input + " again past its first " + kept +
                                    " bytes\n\a");
    }
}

TEST(input_file, open_named_spools_what_is_not_a_file)
{
    scratch_dir dir;
    const std::string fifo = (dir.path / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // With a writer already there, opening the FIFO to read doesn't wait.
    const int keep_open = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    const int writer = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_EQ(::write(writer, "one\r\ntwo\r\n", 10), 10);
    auto s = open_named(fifo.c_str(), {}).value();
    ::close(writer);
    ::close(keep_open);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->length_bytes(), -1);
    EXPECT_EQ(next_lines(*s), (std::vector<line_read>{{"one\n", 0}, {"two\n", 5}}));
    ASSERT_TRUE(s->seek(5));
    EXPECT_EQ(next_line(*s), (line_read{"two\n", 5}));

    auto null_device = open_named("/dev/null", {}).value();
    ASSERT_NE(null_device, nullptr);
    EXPECT_EQ(null_device->length_bytes(), -1);
    EXPECT_EQ(next_line(*null_device).position, -1);
    EXPECT_TRUE(null_device->eof());
}

TEST(input_file, standard_input_from_a_pipe_is_spooled)
{
    pipe_feed feed("a\r\nb\r\n");
    scoped_stdin in(feed.read_fd);
    auto s = open_standard_input({}).value();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->length_bytes(), -1);
    EXPECT_EQ(next_lines(*s), (std::vector<line_read>{{"a\n", 0}, {"b\n", 3}}));
    ASSERT_TRUE(s->seek(0));
    EXPECT_EQ(next_line(*s), (line_read{"a\n", 0}));
    s.reset();
    EXPECT_NE(::fcntl(STDIN_FILENO, F_GETFD), -1) << "the standard input stays open";
}

// Reading begins where the standard input was left, and positions are
// offsets in the file.
TEST(input_file, standard_input_from_a_file_reads_on_from_its_offset)
{
    scratch_dir dir;
    const int fd = ::open(dir.write("f", "skip\nkeep\r\n").c_str(), O_RDONLY);
    ASSERT_EQ(::lseek(fd, 5, SEEK_SET), 5);
    scoped_stdin in(fd);
    auto s = open_standard_input({}).value();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->length_bytes(), 11);
    EXPECT_EQ(next_line(*s), (line_read{"keep\n", 5}));
    ASSERT_TRUE(s->seek(0));
    EXPECT_EQ(next_line(*s), (line_read{"skip\n", 0}));
}

}  // namespace
}  // namespace vesk::platform
