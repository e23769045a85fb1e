// The text finder: two of the text's bytes are compared at 16 or 32
// starting places at once, and the places where both fit are compared in
// full.
#include "text/text_finder.h"

#include <algorithm>

#include "text/byte_scan.h"

namespace vesk::text {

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

}  // namespace

text_finder::text_finder(std::string_view text, bool caseless)
    : size_(std::min(text.size(), max_text_bytes)), caseless_(caseless)
{
    for (std::size_t i = 0; i < size_; ++i) {
        text_[i] = caseless ? lower(text[i]) : text[i];
    }
    // The rarest byte, and the rarest other byte, as far from it as can be
    // (the same place again for a text of one byte).
    const auto rarer = [this](std::size_t a, std::size_t b) {
        return commonness(text_[a]) < commonness(text_[b]);
    };
    probe_at_[0] = 0;
    for (std::size_t i = 1; i < size_; ++i) {
        if (rarer(i, probe_at_[0])) {
            probe_at_[0] = i;
        }
    }
    const auto distance = [this](std::size_t i) {
        return i > probe_at_[0] ? i - probe_at_[0] : probe_at_[0] - i;
    };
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
    next_candidate_ = choose_candidate_scan(probe_[0][0] != probe_[0][1] || probe_[1][0] != probe_[1][1]);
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

}  // namespace vesk::text
