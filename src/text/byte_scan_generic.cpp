// The byte scans for a processor without a build of its own: the generic
// ones.
#include "text/byte_scan.h"

namespace vesk::text {

// Forwards each scan the program calls straight to its generic_scan build, with no test of the
// processor and no state of its own.
void map_newline_blocks(const char* bytes, std::uint64_t* map, std::size_t first, std::size_t last)
{
    generic_scan::map_newline_blocks(bytes, map, first, last);
}

line_count count_short_lines(const std::uint64_t* map, std::size_t from, std::size_t end, std::size_t limit,
                             std::size_t max_lines)
{
    return generic_scan::count_short_lines(map, from, end, limit, max_lines);
}

piece_count count_pieces(const char* bytes, const std::uint64_t* map, std::size_t start, std::size_t from,
                         std::size_t end_block)
{
    return generic_scan::count_pieces(bytes, map, start, from, end_block);
}

// The argument is ignored: the bytewise scan compares both bytes of each probe, so it serves one
// case and two alike.
candidate_scan choose_candidate_scan(bool)
{
    return scan_candidates_bytewise;
}

std::span<const byte_scan_variant> byte_scan_variants()
{
    // A span of one over the variant itself, not a copy.
    return {&generic_scan::variant, 1};
}

// The generic variant is the only one.
const byte_scan_variant& use_byte_scan_variant(const byte_scan_variant&)
{
    return generic_scan::variant;
}

}  // namespace vesk::text
