// Writes a text of a given size for the benchmark, the same bytes for the
// same arguments, in one of these shapes:
//
//   lf, crlf   log-like lines of some 100 bytes on average (from about 40 to
//              220), with LF or CR LF line ends; the last line is cut where
//              the size is reached
//   long       the same words in lines of 1 MiB, newline included
//   oneline    the same words in one line without a newline
//   random     bytes of every value but 'X', as random as the seed makes them
//   newlines   nothing but newlines
//   access     access-log lines of some 70 bytes, every one with the same
//              fields: "2026-12-31 12:34:56 host07 GET /api/v1/item/4711
//              status=404 took=312ms", the status one of 200, 201, 301 and
//              404, the time taken 1 to 999 ms
//
// With a tail, the text ends with it: a line of its own (after a newline of
// the shape's kind), or in oneline the last piece of the line, the line's
// length before it a multiple of 255 (the longest line the pager hands out
// whole).
//
//   make_corpus <bytes> <shape> <path> [tail]
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

struct rng {
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    std::uint64_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    std::uint64_t below(std::uint64_t n) { return next() % n; }
};

constexpr std::string_view levels[] = {"INFO ", "INFO ", "INFO ", "DEBUG", "WARN ", "ERROR"};
constexpr std::string_view components[] = {"http", "db.pool", "scheduler", "auth", "cache", "worker"};
constexpr std::string_view words[] = {
    "request", "served",  "from",    "upstream",  "timeout",   "retrying", "connection", "closed",
    "user",    "session", "expired", "token",     "refreshed", "query",    "took",       "rows",
    "queue",   "depth",   "job",     "finished",  "with",      "status",   "cache",      "miss",
    "key",     "evicted", "entries", "listening", "on",        "port",     "config",     "reloaded",
};

void append_number(std::string& line, std::uint64_t value, int width)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    for (int pad = width - static_cast<int>(end - digits); pad > 0; --pad) {
        line += '0';
    }
    line.append(digits, end);
}

// A day of the month (of days_in_month) and a time of day, seconds into
// the month, after month ("2024-05-") and with between them.
void append_date_time(std::string& line, std::string_view month, std::uint64_t days_in_month, char between,
                      std::uint64_t seconds)
{
    line += month;
    append_number(line, 1 + seconds / 86400 % days_in_month, 2);
    line += between;
    append_number(line, seconds / 3600 % 24, 2);
    line += ':';
    append_number(line, seconds / 60 % 60, 2);
    line += ':';
    append_number(line, seconds % 60, 2);
}

void make_line(rng& r, std::uint64_t index, std::string& line)
{
    line.clear();
    const std::uint64_t seconds = 1714560000 + index / 50;
    append_date_time(line, "2024-05-", 28, 'T', seconds);
    line += '.';
    append_number(line, r.below(1000), 3);
    line += "Z ";
    line += levels[r.below(std::size(levels))];
    line += " [";
    line += components[r.below(std::size(components))];
    line += '-';
    append_number(line, r.below(16), 0);
    line += "] ";
    // About 55 bytes of words on average, from a few to some 180.
    const std::uint64_t target = r.below(52) + r.below(52) + (r.below(8) == 0 ? r.below(80) : 0);
    while (line.size() < 40 + target) {
        line += words[r.below(std::size(words))];
        line += r.below(5) == 0 ? '=' : ' ';
        if (r.below(4) == 0) {
            append_number(line, r.below(100000), 0);
            line += ' ';
        }
    }
    line.back() = '\n';
}

constexpr std::string_view methods[] = {"GET", "GET", "GET", "POST", "PUT", "DELETE"};
constexpr std::string_view statuses[] = {"200", "200", "200", "201", "301", "404"};

void make_access_line(rng& r, std::uint64_t index, std::string& line)
{
    line.clear();
    const std::uint64_t seconds = index / 20;
    append_date_time(line, "2026-12-", 31, ' ', seconds);
    line += " host";
    append_number(line, r.below(16), 2);
    line += ' ';
    line += methods[r.below(std::size(methods))];
    line += " /api/v1/item/";
    append_number(line, r.below(10000), 0);
    line += " status=";
    line += statuses[r.below(std::size(statuses))];
    line += " took=";
    append_number(line, 1 + r.below(999), 0);
    line += "ms\n";
}

// Text of the shape, a block at a time.
class shape_writer {
public:
    explicit shape_writer(std::string_view shape) : shape_(shape) {}
    bool known() const
    {
        return shape_ == "lf" || shape_ == "crlf" || shape_ == "long" || shape_ == "oneline"
               || shape_ == "random" || shape_ == "newlines" || shape_ == "access";
    }
    std::string_view line_end() const { return shape_ == "crlf" ? "\r\n" : "\n"; }
    bool one_line() const { return shape_ == "oneline"; }

    // The next megabyte or so.
    const std::string& next_block()
    {
        block_.clear();
        if (shape_ == "newlines") {
            block_.assign(1 << 20, '\n');
        } else if (shape_ == "random") {
            while (block_.size() < (1 << 20)) {
                std::uint64_t bits = r_.next();
                for (int i = 0; i < 8; ++i, bits >>= 8) {
                    const char c = static_cast<char>(bits & 0xFF);
                    block_ += c == 'X' ? 'Y' : c;
                }
            }
        } else if (shape_ == "access") {
            while (block_.size() < (1 << 20)) {
                make_access_line(r_, index_++, line_);
                block_ += line_;
            }
        } else {
            while (block_.size() < (1 << 20)) {
                make_line(r_, index_++, line_);
                if (shape_ == "crlf") {
                    line_.back() = '\r';
                    line_ += '\n';
                } else if (shape_ != "lf") {
                    line_.back() = ' ';
                }
                block_ += line_;
            }
            if (shape_ == "long") {
                block_.resize(1 << 20);
                block_.back() = '\n';
            }
        }
        return block_;
    }

private:
    std::string_view shape_;
    rng r_;
    std::uint64_t index_ = 0;
    std::string block_, line_;
};

}  // namespace

int main(int argc, char** argv)
{
    std::uint64_t size = 0;
    shape_writer shape(argc > 2 ? argv[2] : "");
    if ((argc != 4 && argc != 5)
        || std::from_chars(argv[1], argv[1] + std::strlen(argv[1]), size).ec != std::errc{}
        || !shape.known()) {
        std::fprintf(stderr,
                     "usage: make_corpus <bytes> <lf|crlf|long|oneline|random|newlines|access> <path> [tail]\n");
        return 2;
    }
    // The tail, as a line of its own or as the line's last piece.
    std::string tail = argc == 5 ? argv[4] : "";
    if (!tail.empty() && !shape.one_line()) {
        tail = std::string(shape.line_end()) + tail + std::string(shape.line_end());
    }
    if (tail.size() > size) {
        std::fprintf(stderr, "make_corpus: the tail is longer than the size\n");
        return 2;
    }
    std::uint64_t body = size - tail.size();
    if (shape.one_line() && !tail.empty()) {
        body -= body % 255;
    }
    std::FILE* out = std::fopen(argv[3], "wb");
    if (!out) {
        std::perror(argv[3]);
        return 1;
    }
    for (std::uint64_t written = 0; written < body;) {
        const std::string& block = shape.next_block();
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), body - written));
        if (std::fwrite(block.data(), 1, n, out) != n) {
            std::perror(argv[3]);
            return 1;
        }
        written += n;
    }
    if (std::fwrite(tail.data(), 1, tail.size(), out) != tail.size()) {
        std::perror(argv[3]);
        return 1;
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
