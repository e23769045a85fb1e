// The pager's counting and its text finder run with one build of the byte
// scans, chosen by name, for bench/instructions.py to count under callgrind
// the builds that the pager itself wouldn't pick there: valgrind has no
// AVX-512, so the pager runs AVX2, and the generic scans run only here.
//
//     scan_variant VARIANT FILE           the lines `e` counts to the end
//     scan_variant VARIANT FILE TEXT      the offset where TEXT first stands
//     scan_variant list                   the variants, and which of them
//                                         this processor can run
//
// Built by instructions.py against a Release build's libvesk_core.a.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/input_file.h"
#include "text/byte_scan.h"
#include "text/text_finder.h"
#include "text/text_stream.h"

namespace {

// The lines a run to the end passes: counted where it can, read where not.
std::uint64_t count_to_end(const char* path)
{
    auto opened = vesk::platform::open_named(path, {});
    if (!opened || !opened.value()) {
        std::fprintf(stderr, "scan_variant: can't open %s\n", path);
        std::exit(1);
    }
    vesk::text::text_stream& stream = *opened.value();
    std::uint64_t lines = 0;
    for (;;) {
        std::int64_t last = -1;
        lines += stream.count_lines(SIZE_MAX, INT64_MAX, last);
        std::string_view line;
        std::int64_t at = 0;
        if (stream.read_line(line, at) != vesk::text::read_status::line) {
            return lines;
        }
        ++lines;
    }
}

// Where text first stands, looked for a buffer at a time.
std::int64_t find_text(int fd, std::string_view text)
{
    const vesk::text::text_finder finder(text, false);
    std::vector<char> buffer(1 << 20);
    std::size_t kept = 0;  // the end of the last buffer, where a text may begin
    std::int64_t offset = 0;  // of buffer[0]
    for (;;) {
        const ssize_t got = read(fd, buffer.data() + kept, buffer.size() - kept);
        if (got <= 0) {
            return -1;
        }
        const std::size_t size = kept + static_cast<std::size_t>(got);
        if (const std::size_t at = finder.find(buffer.data(), size); at < size) {
            return offset + static_cast<std::int64_t>(at);
        }
        kept = std::min(size, text.size() - 1);
        std::memmove(buffer.data(), buffer.data() + size - kept, kept);
        offset += static_cast<std::int64_t>(size - kept);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && argv[1] == std::string_view("list")) {
        for (const auto& variant : vesk::text::byte_scan_variants()) {
            std::printf("%s %s\n", variant.name, variant.supported ? "runs" : "can't run");
        }
        return 0;
    }
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: scan_variant VARIANT FILE [TEXT], or scan_variant list\n");
        return 2;
    }
    const vesk::text::byte_scan_variant* chosen = nullptr;
    for (const auto& variant : vesk::text::byte_scan_variants()) {
        if (variant.name == std::string_view(argv[1]) && variant.supported) {
            chosen = &variant;
        }
    }
    if (!chosen) {
        std::fprintf(stderr, "scan_variant: no %s scans that this processor can run\n", argv[1]);
        return 2;
    }
    vesk::text::use_byte_scan_variant(*chosen);
    if (argc == 3) {
        std::printf("%llu lines\n", static_cast<unsigned long long>(count_to_end(argv[2])));
        return 0;
    }
    const int fd = open(argv[2], O_RDONLY);
    if (fd < 0) {
        std::perror(argv[2]);
        return 1;
    }
    {
        std::printf("at %lld\n", static_cast<long long>(find_text(fd, argv[3])));
    }
    return 0;
}
