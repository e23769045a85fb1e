// Writes a log-like text of a given size for the benchmark: lines of some 100
// bytes on average (from about 40 to 220), the same text for the same seed,
// with LF or CR LF line ends. The last line is cut where the size is reached.
//
//   make_corpus <bytes> <lf|crlf> <path>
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

void make_line(rng& r, std::uint64_t index, std::string& line)
{
    line.clear();
    const std::uint64_t seconds = 1714560000 + index / 50;
    line += "2024-05-";
    append_number(line, 1 + seconds / 86400 % 28, 2);
    line += 'T';
    append_number(line, seconds / 3600 % 24, 2);
    line += ':';
    append_number(line, seconds / 60 % 60, 2);
    line += ':';
    append_number(line, seconds % 60, 2);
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

}  // namespace

int main(int argc, char** argv)
{
    std::uint64_t size = 0;
    if (argc != 4 || std::from_chars(argv[1], argv[1] + std::strlen(argv[1]), size).ec != std::errc{}
        || (std::strcmp(argv[2], "lf") != 0 && std::strcmp(argv[2], "crlf") != 0)) {
        std::fprintf(stderr, "usage: make_corpus <bytes> <lf|crlf> <path>\n");
        return 2;
    }
    const bool crlf = std::strcmp(argv[2], "crlf") == 0;
    std::FILE* out = std::fopen(argv[3], "wb");
    if (!out) {
        std::perror(argv[3]);
        return 1;
    }
    std::string block, line;
    rng r;
    std::uint64_t written = 0, index = 0;
    while (written < size) {
        block.clear();
        while (block.size() < (1 << 20)) {
            make_line(r, index++, line);
            if (crlf) {
                line.back() = '\r';
                line += '\n';
            }
            block += line;
        }
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - written));
        if (std::fwrite(block.data(), 1, n, out) != n) {
            std::perror(argv[3]);
            return 1;
        }
        written += n;
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
