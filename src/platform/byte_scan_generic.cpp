// The byte scans for a processor without a build of its own: a byte at a
// time, which the compiler may vectorise as it can.
#include "platform/byte_scan.h"

namespace vesk::platform {

void map_newline_blocks(const char* bytes, std::uint64_t* map, std::size_t first, std::size_t last)
{
    for (std::size_t b = first; b < last; ++b) {
        const char* block = bytes + b * map_block_bytes;
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < map_block_bytes; ++i) {
            bits |= std::uint64_t{block[i] == '\n'} << i;
        }
        map[b] = bits;
    }
}

line_count count_short_lines(const std::uint64_t* map, std::size_t from, std::size_t end, std::size_t limit,
                             std::size_t max_lines)
{
    return count_short_lines_in(map, from, end, limit, max_lines);
}

candidate_scan choose_candidate_scan(bool)
{
    return scan_candidates_bytewise;
}

}  // namespace vesk::platform
