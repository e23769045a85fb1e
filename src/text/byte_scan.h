// The scans of a buffer's bytes that each family of processors does its own
// way, with the widest instructions the processor it runs on has. The build
// picks one file to define them: byte_scan_x86_64.cpp, or
// byte_scan_generic.cpp for any other processor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "text/newline_map.h"

namespace vesk::text {

// Sets map[b], for the blocks b from first to last - 1, to the bits of the
// newlines in the b-th 64-byte block of bytes: bit i for its byte i. Reads
// whole blocks.
void map_newline_blocks(const char* bytes, std::uint64_t* map, std::size_t first, std::size_t last);

// count_short_lines_in, built for this processor's bit counting.
line_count count_short_lines(const std::uint64_t* map, std::size_t from, std::size_t end, std::size_t limit,
                             std::size_t max_lines);

// count_pieces_in, built for this processor's bit counting.
piece_count count_pieces(const char* bytes, const std::uint64_t* map, std::size_t start, std::size_t from,
                         std::size_t end_block);

// The first of `starts` places i (each with room after it for a whole text)
// where bytes[i + at[0]] is probe[0][0] or probe[0][1] and bytes[i + at[1]]
// is probe[1][0] or probe[1][1]; starts when there is none.
using candidate_scan = std::size_t (*)(const char* bytes, std::size_t starts, const std::size_t* at,
                                       const char (*probe)[2]);
// The scan to use; with two_cases false each probe's two bytes are the same.
candidate_scan choose_candidate_scan(bool two_cases);

// candidate_scan a byte at a time, for any processor, and for the places
// too few for the wide instructions.
inline std::size_t scan_candidates_bytewise(const char* bytes, std::size_t starts, const std::size_t* at,
                                            const char (*probe)[2])
{
    for (std::size_t i = 0; i < starts; ++i) {
        const char a = bytes[i + at[0]], b = bytes[i + at[1]];
        if ((a == probe[0][0] || a == probe[0][1]) && (b == probe[1][0] || b == probe[1][1])) {
            return i;
        }
    }
    return starts;
}

// One build of all the scans for a level of processor: what the program
// runs on a processor that has that level's instructions and no more.
struct byte_scan_variant {
    const char* name;
    bool supported;  // by the processor this runs on
    void (*map_newline_blocks)(const char* bytes, std::uint64_t* map, std::size_t first, std::size_t last);
    line_count (*count_short_lines)(const std::uint64_t* map, std::size_t from, std::size_t end,
                                    std::size_t limit, std::size_t max_lines);
    piece_count (*count_pieces)(const char* bytes, const std::uint64_t* map, std::size_t start,
                                std::size_t from, std::size_t end_block);
    candidate_scan scan_one_case;  // each probe's two bytes the same
    candidate_scan scan_two_cases;  // any probes
};

// Every variant this build has, the generic one first, so that the tests
// hold each to the same results on any processor that can run it. The
// program itself calls only the functions above.
std::span<const byte_scan_variant> byte_scan_variants();

// For tests only: the functions above run variant's scans from now on (one
// of byte_scan_variants() that the processor supports; a text_finder keeps
// the candidate scan it was made with). Returns the variant they ran before.
const byte_scan_variant& use_byte_scan_variant(const byte_scan_variant& variant);

// The scans for any processor, defined in byte_scan.cpp: a byte or a word
// at a time, which the compiler may vectorise as it can.
namespace generic_scan {

void map_newline_blocks(const char* bytes, std::uint64_t* map, std::size_t first, std::size_t last);
line_count count_short_lines(const std::uint64_t* map, std::size_t from, std::size_t end, std::size_t limit,
                             std::size_t max_lines);
piece_count count_pieces(const char* bytes, const std::uint64_t* map, std::size_t start, std::size_t from,
                         std::size_t end_block);
// These and scan_candidates_bytewise as a variant.
extern const byte_scan_variant variant;

}  // namespace generic_scan

}  // namespace vesk::text
