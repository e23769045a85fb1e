// The byte scans for any processor, built into every program whatever the
// build picks for it, so that the tests can hold them to the others.
#include "text/byte_scan.h"

namespace vesk::text::generic_scan {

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

piece_count count_pieces(const char* bytes, const std::uint64_t* map, std::size_t start, std::size_t from,
                         std::size_t end_block)
{
    return count_pieces_in(bytes, map, start, from, end_block);
}

const byte_scan_variant variant = {"generic",
                                   true,
                                   map_newline_blocks,
                                   count_short_lines,
                                   count_pieces,
                                   scan_candidates_bytewise,
                                   scan_candidates_bytewise};

}  // namespace vesk::text::generic_scan
