// Bytes in memory as the input of a text stream, for the unit tests and the
// fuzz targets, with the faults a real input has: reads that hand out less
// than asked, reads that fail, an input that stops going back, and waits
// that a key ends.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "text/byte_source.h"

namespace vesk::testing {

class memory_source final : public text::byte_source {
public:
    explicit memory_source(std::string b, std::size_t max_read_bytes = 1 << 20)
        : bytes(std::move(b)), max_read(max_read_bytes)
    {}

    // The input; a test may grow or cut it while a stream reads.
    std::string bytes;
    // The most a read hands out.
    std::size_t max_read;
    // What each read in turn may hand out, before max_read applies to the
    // rest; a size of 0 is a read that fails.
    std::vector<std::size_t> read_sizes;
    // Once as many bytes as this have been read it no longer goes back,
    // whatever it said before; 0 for an input that never does.
    std::size_t forward_only_from = SIZE_MAX;
    // Reads stop short of this offset, and fail there for as long as it is
    // set; -1: none.
    std::int64_t fail_from = -1;
    // Once this many bytes have been handed out in all, the next read fails,
    // and the reads after it work.
    std::size_t fail_after = SIZE_MAX;
    // A read that would reach past one of these offsets stops there, and
    // the one after it is interrupted once, as by a key that ended a wait:
    // on_interrupt runs first.
    std::vector<std::size_t> interrupt_at;
    std::function<void()> on_interrupt;
    // Runs when a read meets the end (and may cut or grow the input).
    std::function<void()> on_end;

    std::int64_t read_bytes(char* dst, std::size_t size) override
    {
        std::size_t allowed = size;
        if (next_size_ < read_sizes.size()) {
            allowed = read_sizes[next_size_++];
            if (allowed == 0) {
                return -1;
            }
        }
        if (fail_from >= 0 && static_cast<std::int64_t>(offset_) >= fail_from) {
            return -1;
        }
        std::size_t until = bytes.size();
        if (fail_from >= 0 && static_cast<std::size_t>(fail_from) < until) {
            until = static_cast<std::size_t>(fail_from);
        }
        if (offset_ >= until) {
            if (on_end) {
                on_end();
            }
            return 0;
        }
        if (handed_out_ >= fail_after) {
            fail_after = SIZE_MAX;
            return -1;
        }
        std::size_t n = std::min({size, allowed, max_read, until - offset_, fail_after - handed_out_});
        for (std::size_t& at : interrupt_at) {
            if (at == offset_) {
                at = SIZE_MAX;
                if (on_interrupt) {
                    on_interrupt();
                }
                return text::byte_source::interrupted;
            }
            if (at > offset_) {
                n = std::min(n, at - offset_);
            }
        }
        std::memcpy(dst, bytes.data() + offset_, n);
        offset_ += n;
        handed_out_ += n;
        return static_cast<std::int64_t>(n);
    }

    bool seek_to(std::int64_t offset) override
    {
        if (offset < 0 || (!always_goes_back() && static_cast<std::size_t>(offset) < offset_)) {
            return false;
        }
        offset_ = static_cast<std::size_t>(offset);
        return true;
    }
    bool always_goes_back() const override { return offset_ < forward_only_from; }
    std::int64_t length_bytes() override { return static_cast<std::int64_t>(bytes.size()); }

private:
    std::size_t offset_ = 0;
    std::size_t handed_out_ = 0;
    std::size_t next_size_ = 0;
};

}  // namespace vesk::testing
