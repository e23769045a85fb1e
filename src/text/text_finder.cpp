// The text finder: two of the text's bytes are compared at 16 to 64
// starting places at once, and the places where both fit are compared in
// full. Where those two fit too often in vain, two others are taken.
#include "text/text_finder.h"

#include <algorithm>

namespace vesk::text {

namespace {

// Misses judged at a time, and the fewest bytes they may come in for the
// probes to be kept.
constexpr std::size_t misses_judged = 64;
constexpr std::size_t least_bytes_per_miss = 256;

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
}

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c & ~0x20) : c;
}

// How common a byte is in text such as logs, roughly: higher is commoner.
// A gap matches anything: the commonest of all.
int commonness(char c)
{
    if (c == text_finder::any_byte) {
        return 1000;
    }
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

}  // namespace

text_finder::text_finder(std::string_view text, bool caseless)
    : size_(std::min(text.size(), max_text_bytes)), caseless_(caseless)
{
    for (std::size_t i = 0; i < size_; ++i) {
        text_[i] = caseless ? lower(text[i]) : text[i];
        has_gaps_ |= text_[i] == any_byte;
    }
    // The rarest byte, and the rarest other byte, as far from it as can be
    // (the same place again for a text of one byte).
    const auto rarer = [this](std::size_t a, std::size_t b) {
        return commonness(text_[a]) < commonness(text_[b]);
    };
    std::size_t first = 0;
    for (std::size_t i = 1; i < size_; ++i) {
        if (rarer(i, first)) {
            first = i;
        }
    }
    const auto distance = [first](std::size_t i) { return i > first ? i - first : first - i; };
    const auto better_second = [&](std::size_t i, std::size_t than) {
        const bool other = text_[i] != text_[first], other_than = text_[than] != text_[first];
        if (other != other_than) {
            return other;
        }
        return rarer(i, than) || (!rarer(than, i) && distance(i) > distance(than));
    };
    // Never a gap, which the probes would take for the byte any_byte.
    std::size_t second = first;
    for (std::size_t i = 0; i < size_; ++i) {
        if (i != first && text_[i] != any_byte && (second == first || better_second(i, second))) {
            second = i;
        }
    }
    probes_[0] = probes_at(first, second);
    if (size_ > 1 && (std::min(first, second) != 0 || std::max(first, second) != size_ - 1)) {
        probes_[probe_count_++] = probes_at(0, size_ - 1);
    }
}

text_finder::probes text_finder::probes_at(std::size_t first, std::size_t second) const
{
    probes p{{first, second}, {}, nullptr};
    for (int k = 0; k < 2; ++k) {
        const char c = text_[p.at[k]];
        p.bytes[k][0] = c;
        p.bytes[k][1] = caseless_ ? upper(c) : c;
    }
    p.scan = choose_candidate_scan(p.bytes[0][0] != p.bytes[0][1] || p.bytes[1][0] != p.bytes[1][1]);
    return p;
}

bool text_finder::matches_at(const char* bytes) const
{
    // Most places tried differ early: a loop, not a call.
    for (std::size_t k = 0; k < size_; ++k) {
        if ((caseless_ ? lower(bytes[k]) : bytes[k]) != text_[k] && !(has_gaps_ && text_[k] == any_byte)) {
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
    std::size_t window_from = 0;  // where this call's part of the window began
    for (std::size_t i = 0; i < starts; ++i) {
        const probes& p = probes_[current_];
        i += p.scan(bytes + i, starts - i, p.at, p.bytes);
        if (i >= starts) {
            break;
        }
        if (matches_at(bytes + i)) {
            window_bytes_ += i - window_from;
            return i;
        }
        if (++misses_ == misses_judged) {
            if (window_bytes_ + (i - window_from) < misses_judged * least_bytes_per_miss) {
                current_ = (current_ + 1) % probe_count_;
            }
            misses_ = window_bytes_ = 0;
            window_from = i;
        }
    }
    window_bytes_ += starts - window_from;
    return size;
}

}  // namespace vesk::text
