// The text finder: two of the text's bytes are compared at 16 or 32
// starting places at once, and the places where both fit are compared in
// full.
#include "platform/text_finder.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vesk::platform {

namespace {

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
}

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c & ~0x20) : c;
}

// How common a byte is in text such as logs, roughly: higher is commoner.
int commonness(char c)
{
    if (c == ' ') {
        return 100;
    }
    if ((c >= '0' && c <= '9') || std::string_view("etaoinsrhl").find(c) != std::string_view::npos) {
        return 90;
    }
    if (std::string_view("-:./=_,").find(c) != std::string_view::npos) {
        return 75;
    }
    if (c >= 'a' && c <= 'z') {
        return std::string_view("jqxz").find(c) == std::string_view::npos ? 70 : 40;
    }
    if (c >= 'A' && c <= 'Z') {
        return std::string_view("ETAOINSRHL").find(c) == std::string_view::npos ? 35 : 50;
    }
    return 20;
}

// The first of the starts (those with room for the whole text after them)
// where both probe bytes fit, or starts; the callers go on after a start
// whose full comparison failed.
std::size_t next_candidate_portable(const char* bytes, std::size_t starts, const std::size_t* at,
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

#if defined(__x86_64__)
std::size_t next_candidate_sse2(const char* bytes, std::size_t starts, const std::size_t* at,
                                const char (*probe)[2])
{
    const __m128i a1 = _mm_set1_epi8(probe[0][0]), a2 = _mm_set1_epi8(probe[0][1]);
    const __m128i b1 = _mm_set1_epi8(probe[1][0]), b2 = _mm_set1_epi8(probe[1][1]);
    std::size_t i = 0;
    for (; i + 16 <= starts; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + at[0]));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + at[1]));
        const __m128i fits = _mm_and_si128(_mm_or_si128(_mm_cmpeq_epi8(a, a1), _mm_cmpeq_epi8(a, a2)),
                                           _mm_or_si128(_mm_cmpeq_epi8(b, b1), _mm_cmpeq_epi8(b, b2)));
        if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(fits)); mask != 0) {
            return i + static_cast<std::size_t>(__builtin_ctz(mask));
        }
    }
    return i + next_candidate_portable(bytes + i, starts - i, at, probe);
}

// Where both probe bytes fit among 32 starts, a bit a start; with one case
// only, the second comparison of each is left out.
template <bool two_cases>
[[gnu::always_inline, gnu::target("avx2")]] inline unsigned fits_avx2(const char* bytes, const std::size_t* at,
                                                                      const __m256i (&probe)[4])
{
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at[0]));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at[1]));
    __m256i fit_a = _mm256_cmpeq_epi8(a, probe[0]);
    __m256i fit_b = _mm256_cmpeq_epi8(b, probe[2]);
    if constexpr (two_cases) {
        fit_a = _mm256_or_si256(fit_a, _mm256_cmpeq_epi8(a, probe[1]));
        fit_b = _mm256_or_si256(fit_b, _mm256_cmpeq_epi8(b, probe[3]));
    }
    return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(fit_a, fit_b)));
}

template <bool two_cases>
[[gnu::target("avx2,bmi")]] std::size_t next_candidate_avx2(const char* bytes, std::size_t starts,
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
            const std::uint64_t mask = std::uint64_t{high} << 32 | low;
            return i + static_cast<std::size_t>(__builtin_ctzll(mask));
        }
    }
    return i + next_candidate_sse2(bytes + i, starts - i, at, probe);
}

#endif

using find_fn = std::size_t (*)(const char* bytes, std::size_t starts, const std::size_t* at,
                                const char (*probe)[2]);

// The widest vector instructions this processor has, and the comparisons
// the probes need.
find_fn choose_next_candidate(bool two_cases)
{
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi")) {
        return two_cases ? next_candidate_avx2<true> : next_candidate_avx2<false>;
    }
    return next_candidate_sse2;
#else
    (void)two_cases;
    return next_candidate_portable;
#endif
}

}  // namespace

text_finder::text_finder(std::string_view text, bool caseless)
    : size_(std::min(text.size(), max_text_bytes)), caseless_(caseless)
{
    for (std::size_t i = 0; i < size_; ++i) {
        text_[i] = caseless ? lower(text[i]) : text[i];
    }
    // The rarest byte, and the rarest other byte, as far from it as can be
    // (the same place again for a text of one byte).
    const auto rarer = [this](std::size_t a, std::size_t b) { return commonness(text_[a]) < commonness(text_[b]); };
    probe_at_[0] = 0;
    for (std::size_t i = 1; i < size_; ++i) {
        if (rarer(i, probe_at_[0])) {
            probe_at_[0] = i;
        }
    }
    const auto distance = [this](std::size_t i) { return i > probe_at_[0] ? i - probe_at_[0] : probe_at_[0] - i; };
    const auto better_second = [&](std::size_t i, std::size_t than) {
        const bool other = text_[i] != text_[probe_at_[0]], other_than = text_[than] != text_[probe_at_[0]];
        if (other != other_than) {
            return other;
        }
        return rarer(i, than) || (!rarer(than, i) && distance(i) > distance(than));
    };
    probe_at_[1] = probe_at_[0];
    for (std::size_t i = 0; i < size_; ++i) {
        if (i != probe_at_[0] && (probe_at_[1] == probe_at_[0] || better_second(i, probe_at_[1]))) {
            probe_at_[1] = i;
        }
    }
    for (int p = 0; p < 2; ++p) {
        const char c = text_[probe_at_[p]];
        probe_[p][0] = c;
        probe_[p][1] = caseless ? upper(c) : c;
    }
    next_candidate_ = choose_next_candidate(probe_[0][0] != probe_[0][1] || probe_[1][0] != probe_[1][1]);
}

bool text_finder::matches_at(const char* bytes) const
{
    // Most places tried differ early: a loop, not a call.
    for (std::size_t k = 0; k < size_; ++k) {
        if ((caseless_ ? lower(bytes[k]) : bytes[k]) != text_[k]) {
            return false;
        }
    }
    return true;
}

std::size_t text_finder::find(const char* bytes, std::size_t size) const
{
    if (size_ == 0) {
        return 0;
    }
    if (size < size_) {
        return size;
    }
    const std::size_t starts = size - size_ + 1;
    for (std::size_t i = 0; i < starts; ++i) {
        i += next_candidate_(bytes + i, starts - i, probe_at_, probe_);
        if (i < starts && matches_at(bytes + i)) {
            return i;
        }
    }
    return size;
}

}  // namespace vesk::platform
