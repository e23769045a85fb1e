// The byte scans on x86-64: SSE2, which every such processor has, and BMI,
// AVX2 and AVX-512 where the processor has them, chosen once when the
// program starts (a test may choose another).
#include <immintrin.h>
#include <iterator>
#include <utility>

#include "text/byte_scan.h"

namespace vesk::text {

namespace {

// These flags are set while the program starts, in the order they stand here, and at_avx2,
// at_avx512, variants and chosen are each worked out from what stands above them. A flag moved
// below its first use would still read as false there, and its level would be passed over.
const bool has_avx2 = __builtin_cpu_supports("avx2");
const bool has_bmi = __builtin_cpu_supports("bmi");
const bool has_popcnt = __builtin_cpu_supports("popcnt");
// AVX-512's foundation and its byte comparisons, which not every processor
// with the foundation has.
const bool has_avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
// Each level has the ones below it.
const bool at_avx2 = has_avx2 && has_popcnt && has_bmi;
// AVX-512 counts only on top of the AVX2 level, since its builds also use popcnt, BMI and AVX2
// instructions, and its candidate scan hands what is left over to the AVX2 scan.
const bool at_avx512 = at_avx2 && has_avx512;

// Writes one word for each block from first up to, not including, last: bit k of map[b] is set
// when byte k of block b is a newline. Blocks are read whole, so the bytes up to the end of block
// last - 1 must be readable. No alignment is needed.
void map_newline_blocks_sse2(const char* bytes, std::uint64_t* map, std::size_t first, std::size_t last)
{
    const __m128i newline = _mm_set1_epi8('\n');
    for (std::size_t b = first; b < last; ++b) {
        const char* block = bytes + b * map_block_bytes;
        std::uint64_t bits = 0;
        for (int i = 0; i < 4; ++i) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
            // Each comparison gives 16 bits, widened to 64 before the shift, because a shift by 32
            // or 48 would not fit a 32-bit value. A newline at byte 37 is bit 5 of chunk 2 and
            // lands at 5 + 32 = 37.
            bits |=
                std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, newline)))}
                << (16 * i);
        }
        map[b] = bits;
    }
}

// The bits of the newlines in the 64-byte block at bytes, by two
// comparisons of 32 bytes.
struct newline_bits_avx2 {
    [[gnu::target("avx2")]] static std::uint64_t of(const char* bytes)
    {
        const __m256i newline = _mm256_set1_epi8('\n');
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32));
        // The 32 result bits fill a whole int, so a newline at byte 31 makes it negative. The cast
        // to an unsigned type keeps that sign from spreading over the upper half of the word when
        // it is widened.
        const auto low_bits =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, newline)));
        const auto high_bits =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, newline)));
        // The shift binds before the or. A newline at byte 40 is bit 8 of high_bits and so becomes
        // bit 40.
        return std::uint64_t{high_bits} << 32 | low_bits;
    }
};

// The same by one comparison of the 64.
struct newline_bits_avx512 {
    [[gnu::target("avx512f,avx512bw")]] static std::uint64_t of(const char* bytes)
    {
        // The comparison yields the 64-bit mask itself, byte k at bit k, so there are no halves to
        // join.
        return _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(bytes), _mm512_set1_epi8('\n'));
    }
};

// The map of the blocks, four a turn. Inlined into each processor's build
// of it, which tells the bits of a block its own way.
template <class newline_bits>
[[gnu::always_inline]] inline void map_blocks_in(const char* bytes, std::uint64_t* map, std::size_t first,
                                                 std::size_t last)
{
    std::size_t b = first;
    // With first 2 and last 9, one turn does blocks 2 to 5; 6 + 4 is past 9, so the loop below
    // does 6, 7 and 8 singly. An empty range runs neither loop.
    for (; b + 4 <= last; b += 4) {
        const char* block = bytes + b * map_block_bytes;
        map[b] = newline_bits::of(block);
        map[b + 1] = newline_bits::of(block + map_block_bytes);
        map[b + 2] = newline_bits::of(block + 2 * map_block_bytes);
        map[b + 3] = newline_bits::of(block + 3 * map_block_bytes);
    }
    for (; b < last; ++b) {
        map[b] = newline_bits::of(bytes + b * map_block_bytes);
    }
}

// newline_bits_avx2::of can be inlined only into a function that has its instructions, so the
// target here must cover the one there. Flattening then leaves no call for each block.
__attribute__((target("avx2"), flatten)) void map_newline_blocks_avx2(const char* bytes, std::uint64_t* map,
                                                                      std::size_t first, std::size_t last)
{
    map_blocks_in<newline_bits_avx2>(bytes, map, first, last);
}

// To be called only where at_avx512 holds: on another processor its instructions would fault. The
// same goes for the other builds with a target and their own flags.
__attribute__((target("avx512f,avx512bw"), flatten)) void map_newline_blocks_avx512(const char* bytes,
                                                                                    std::uint64_t* map,
                                                                                    std::size_t first,
                                                                                    std::size_t last)
{
    map_blocks_in<newline_bits_avx512>(bytes, map, first, last);
}

// Built with no target, so it runs on every x86-64 processor; the template's own default test for
// empty words is used.
line_count count_short_lines_plain(const std::uint64_t* map, std::size_t from, std::size_t end,
                                   std::size_t limit, std::size_t max_lines)
{
    return count_short_lines_in(map, from, end, limit, max_lines);
}

// Which of eight words are empty, by two comparisons of four.
struct empty_words_avx2 {
    // Bit k of the result is set when words[k] is 0. All eight words are read, so the caller must
    // have eight left. With only words 1 and 6 empty, low gives 2 and high gives 4, which is
    // shifted to 0x40: the result is 0x42.
    [[gnu::target("avx2")]] static unsigned of_eight(const std::uint64_t* words)
    {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + 4));
        // An equal lane becomes all ones, and movemask_pd gathers the top bit of each 64-bit lane.
        // The cast to doubles only satisfies its parameter type and changes no bits.
        return static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(low, zero))))
               | static_cast<unsigned>(
                     _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(high, zero))))
                     << 4;
    }
};

// Flattened, so that the comparisons are inlined into the count: the count
// itself is built for no particular processor and can't take them inline.
__attribute__((target("popcnt,bmi,avx2"), flatten)) line_count count_short_lines_avx2(
    const std::uint64_t* map, std::size_t from, std::size_t end, std::size_t limit, std::size_t max_lines)
{
    return count_short_lines_in<empty_words_avx2>(map, from, end, limit, max_lines);
}

// Which of eight words are empty, by one test of the eight.
struct empty_words_avx512 {
    [[gnu::target("avx512f")]] static unsigned of_eight(const std::uint64_t* words)
    {
        const __m512i all = _mm512_loadu_si512(words);
        // The test sets a lane's bit when the lane and itself have no bit in common, which is so
        // only for 0. The bit order is that of empty_words_avx2, so either can serve the same
        // template.
        return static_cast<unsigned>(_mm512_testn_epi64_mask(all, all));
    }
};

__attribute__((target("popcnt,bmi,avx2,avx512f"), flatten)) line_count count_short_lines_avx512(
    const std::uint64_t* map, std::size_t from, std::size_t end, std::size_t limit, std::size_t max_lines)
{
    return count_short_lines_in<empty_words_avx512>(map, from, end, limit, max_lines);
}

// The step between plain and AVX2: no vector test of empty words, but popcnt and BMI are open to
// the compiler for the code inlined here.
__attribute__((target("popcnt,bmi"))) line_count count_short_lines_bmi(const std::uint64_t* map,
                                                                       std::size_t from, std::size_t end,
                                                                       std::size_t limit,
                                                                       std::size_t max_lines)
{
    return count_short_lines_in(map, from, end, limit, max_lines);
}

piece_count count_pieces_plain(const char* bytes, const std::uint64_t* map, std::size_t start,
                               std::size_t from, std::size_t end_block)
{
    return count_pieces_in(bytes, map, start, from, end_block);
}

__attribute__((target("popcnt,bmi"))) piece_count count_pieces_bmi(const char* bytes,
                                                                   const std::uint64_t* map,
                                                                   std::size_t start, std::size_t from,
                                                                   std::size_t end_block)
{
    return count_pieces_in(bytes, map, start, from, end_block);
}

// The pieces are counted with the same test for empty words as the short lines, and flattened for
// the same reason.
__attribute__((target("popcnt,bmi,avx2"), flatten)) piece_count count_pieces_avx2(
    const char* bytes, const std::uint64_t* map, std::size_t start, std::size_t from, std::size_t end_block)
{
    return count_pieces_in<empty_words_avx2>(bytes, map, start, from, end_block);
}

__attribute__((target("popcnt,bmi,avx2,avx512f"), flatten)) piece_count count_pieces_avx512(
    const char* bytes, const std::uint64_t* map, std::size_t start, std::size_t from, std::size_t end_block)
{
    return count_pieces_in<empty_words_avx512>(bytes, map, start, from, end_block);
}

// Looks for the first start s, below starts, where bytes[s + at[0]] is one of the two bytes of
// probe[0] and bytes[s + at[1]] is one of the two of probe[1]. Nothing beyond the probe bytes of
// the last start is read, so the text needs no padding.
std::size_t scan_candidates_sse2(const char* bytes, std::size_t starts, const std::size_t* at,
                                 const char (*probe)[2])
{
    const __m128i a1 = _mm_set1_epi8(probe[0][0]), a2 = _mm_set1_epi8(probe[0][1]);
    const __m128i b1 = _mm_set1_epi8(probe[1][0]), b2 = _mm_set1_epi8(probe[1][1]);
    std::size_t i = 0;
    // Written as a sum because starts - 16 would wrap around to a huge number when fewer than 16
    // starts are given.
    for (; i + 16 <= starts; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + at[0]));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + at[1]));
        const __m128i fits = _mm_and_si128(_mm_or_si128(_mm_cmpeq_epi8(a, a1), _mm_cmpeq_epi8(a, a2)),
                                           _mm_or_si128(_mm_cmpeq_epi8(b, b1), _mm_cmpeq_epi8(b, b2)));
        // Bit k stands for start i + k, so the lowest set bit is the earliest fit: a mask of 0x28
        // at i = 16 gives 19. The test for 0 must come first, as __builtin_ctz has no defined
        // result for it.
        if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(fits)); mask != 0) {
            return i + static_cast<std::size_t>(__builtin_ctz(mask));
        }
    }
    // Fewer than 16 starts are left. The bytewise scan counts from bytes + i, so i is added to
    // bring its answer back to the caller's numbering.
    return i + scan_candidates_bytewise(bytes + i, starts - i, at, probe);
}

// Where both probe bytes fit among 32 starts, a bit a start; with one case
// only, the second comparison of each is left out.
template <bool two_cases>
[[gnu::always_inline, gnu::target("avx2")]] inline unsigned fits_avx2(const char* bytes,
                                                                      const std::size_t* at,
                                                                      const __m256i (&probe)[4])
{
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at[0]));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at[1]));
    // probe[0] and probe[1] hold the two cases of the first probe byte, probe[2] and probe[3]
    // those of the second; with one case, 1 and 3 are not looked at.
    __m256i fit_a = _mm256_cmpeq_epi8(a, probe[0]);
    __m256i fit_b = _mm256_cmpeq_epi8(b, probe[2]);
    if constexpr (two_cases) {
        fit_a = _mm256_or_si256(fit_a, _mm256_cmpeq_epi8(a, probe[1]));
        fit_b = _mm256_or_si256(fit_b, _mm256_cmpeq_epi8(b, probe[3]));
    }
    return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(fit_a, fit_b)));
}

// The starts left over go to the SSE2 scan, which compares with both bytes of each pair even when
// two_cases is false. Blocks and remainder are therefore sure to be judged alike in the one-case
// build only if each pair's second byte repeats its first.
template <bool two_cases>
[[gnu::target("avx2,bmi")]] std::size_t scan_candidates_avx2(const char* bytes, std::size_t starts,
                                                             const std::size_t* at, const char (*probe)[2])
{
    const __m256i probes[4] = {_mm256_set1_epi8(probe[0][0]), _mm256_set1_epi8(probe[0][1]),
                               _mm256_set1_epi8(probe[1][0]), _mm256_set1_epi8(probe[1][1])};
    std::size_t i = 0;
    // 64 starts a turn, one branch for them.
    for (; i + 64 <= starts; i += 64) {
        const unsigned low = fits_avx2<two_cases>(bytes + i, at, probes);
        const unsigned high = fits_avx2<two_cases>(bytes + i + 32, at, probes);
        if ((low | high) != 0) {
            // Only a turn with a fit pays for joining the halves. A fit at start 35 of the turn is
            // bit 3 of high and bit 35 of mask, and any fit in low wins, as it comes earlier.
            const std::uint64_t mask = std::uint64_t{high} << 32 | low;
            return i + static_cast<std::size_t>(__builtin_ctzll(mask));
        }
    }
    // At most 63 starts are left: up to three turns of 16 in the SSE2 scan, then up to 15 starts
    // bytewise.
    return i + scan_candidates_sse2(bytes + i, starts - i, at, probe);
}

// Where both probe bytes fit among 64 starts, a bit a start.
template <bool two_cases>
[[gnu::always_inline, gnu::target("avx512f,avx512bw")]] inline std::uint64_t fits_avx512(
    const char* bytes, const std::size_t* at, const __m512i (&probe)[4])
{
    const __m512i a = _mm512_loadu_si512(bytes + at[0]);
    const __m512i b = _mm512_loadu_si512(bytes + at[1]);
    std::uint64_t fit_a = _mm512_cmpeq_epi8_mask(a, probe[0]);
    if constexpr (two_cases) {
        fit_a |= _mm512_cmpeq_epi8_mask(a, probe[1]);
        // The second byte may match either of two values, so both masks are joined before fit_a
        // narrows them.
        return fit_a & (_mm512_cmpeq_epi8_mask(b, probe[2]) | _mm512_cmpeq_epi8_mask(b, probe[3]));
    }
    // With one value to compare, the masked comparison does the and itself: starts not in fit_a
    // come out as 0.
    return _mm512_mask_cmpeq_epi8_mask(fit_a, b, probe[2]);
}

template <bool two_cases>
[[gnu::target("avx2,bmi,avx512f,avx512bw")]] std::size_t scan_candidates_avx512(const char* bytes,
                                                                                std::size_t starts,
                                                                                const std::size_t* at,
                                                                                const char (*probe)[2])
{
    const __m512i probes[4] = {_mm512_set1_epi8(probe[0][0]), _mm512_set1_epi8(probe[0][1]),
                               _mm512_set1_epi8(probe[1][0]), _mm512_set1_epi8(probe[1][1])};
    std::size_t i = 0;
    // 128 starts a turn, one branch for them.
    for (; i + 128 <= starts; i += 128) {
        const std::uint64_t low = fits_avx512<two_cases>(bytes + i, at, probes);
        const std::uint64_t high = fits_avx512<two_cases>(bytes + i + 64, at, probes);
        if ((low | high) != 0) {
            // The starts in low come first, so high is asked only when low is 0, and is then known
            // not to be 0. Bit 5 of high gives i + 69.
            return i + static_cast<std::size_t>(low != 0 ? __builtin_ctzll(low) : 64 + __builtin_ctzll(high));
        }
    }
    // Up to 127 starts are left, so the AVX2 scan may still take one turn of 64 before passing its
    // own remainder on.
    return i + scan_candidates_avx2<two_cases>(bytes + i, starts - i, at, probe);
}

// Every level's build, the narrowest first.
const byte_scan_variant variants[] = {
    generic_scan::variant,
    {"SSE2", true, map_newline_blocks_sse2, count_short_lines_plain, count_pieces_plain, scan_candidates_sse2,
     scan_candidates_sse2},
    {"BMI", has_popcnt&& has_bmi, map_newline_blocks_sse2, count_short_lines_bmi, count_pieces_bmi,
     scan_candidates_sse2, scan_candidates_sse2},
    {"AVX2", at_avx2, map_newline_blocks_avx2, count_short_lines_avx2, count_pieces_avx2,
     scan_candidates_avx2<false>, scan_candidates_avx2<true>},
    {"AVX512", at_avx512, map_newline_blocks_avx512, count_short_lines_avx512, count_pieces_avx512,
     scan_candidates_avx512<false>, scan_candidates_avx512<true>},
};

// The widest level this processor can run; SSE2 at least.
const byte_scan_variant& widest_supported()
{
    // The walk goes down from the widest and can't run below index 0, because the SSE2 entry at
    // index 1 is marked supported outright. The generic entry is thus never picked here; it runs
    // only when use_byte_scan_variant is given it.
    std::size_t i = std::size(variants) - 1;
    while (!variants[i].supported) {
        --i;
    }
    return variants[i];
}

// Must stay below variants, which has to be filled before it is searched. It is a plain pointer
// that every scan reads, so it must not be changed while another thread scans.
const byte_scan_variant* chosen = &widest_supported();

}  // namespace

// One call through the pointer serves a whole range of blocks, so its cost isn't paid for each
// block.
void map_newline_blocks(const char* bytes, std::uint64_t* map, std::size_t first, std::size_t last)
{
    chosen->map_newline_blocks(bytes, map, first, last);
}

line_count count_short_lines(const std::uint64_t* map, std::size_t from, std::size_t end, std::size_t limit,
                             std::size_t max_lines)
{
    return chosen->count_short_lines(map, from, end, limit, max_lines);
}

piece_count count_pieces(const char* bytes, const std::uint64_t* map, std::size_t start, std::size_t from,
                         std::size_t end_block)
{
    return chosen->count_pieces(bytes, map, start, from, end_block);
}

// The caller gets the scan itself and can use it for many searches without asking again. One
// handed out earlier stays as it was when another variant is chosen later.
candidate_scan choose_candidate_scan(bool two_cases)
{
    return two_cases ? chosen->scan_two_cases : chosen->scan_one_case;
}

// The list includes levels this processor can't run: look at supported before using one.
std::span<const byte_scan_variant> byte_scan_variants()
{
    return variants;
}

// Returns the variant that was in use, so that passing it back restores it. Only the address is
// kept, so variant must live as long as it is chosen, and supported is not looked at here.
const byte_scan_variant& use_byte_scan_variant(const byte_scan_variant& variant)
{
    return *std::exchange(chosen, &variant);
}

}  // namespace vesk::text
