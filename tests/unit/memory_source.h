// Bytes in memory as the input of a text stream, for the unit tests and the
// fuzz targets, with the faults a real input has: reads that hand out less
// than asked, reads that fail, an input that stops going back, and waits
// that a key ends; and one spooled as a pipe is, whose copy may stop, and
// whose copy's reader may fail.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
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
    // As a pipe's spool: it doesn't always go back, but a seek back within
    // the copy of what has been read works. The copy stops growing at
    // copy_stops_at: what is read past it can't be read again, and a read
    // that goes on from inside the copy fails there.
    bool spooled = false;
    std::size_t copy_stops_at = SIZE_MAX;
    // The fail_after of each reader of the copy (see copy_reader).
    std::size_t copy_fail_after = SIZE_MAX;

    text::result<std::size_t> read_bytes(char* dst, std::size_t size) override
    {
        std::size_t allowed = size;
        if (next_size_ < read_sizes.size()) {
            allowed = read_sizes[next_size_++];
            if (allowed == 0) {
                return failed;
            }
        }
        if (fail_from >= 0 && static_cast<std::int64_t>(offset_) >= fail_from) {
            return failed;
        }
        const std::size_t kept = kept_bytes();
        if (spooled && offset_ >= kept && offset_ < taken_) {
            return failed;
        }
        std::size_t until = spooled && offset_ < kept ? kept : bytes.size();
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
            return failed;
        }
        std::size_t n = std::min({size, allowed, max_read, until - offset_, fail_after - handed_out_});
        for (std::size_t& at : interrupt_at) {
            if (at == offset_) {
                at = SIZE_MAX;
                if (on_interrupt) {
                    on_interrupt();
                }
                return text::failure{text::key_ended_wait, "poll"};
            }
            if (at > offset_) {
                n = std::min(n, at - offset_);
            }
        }
        std::memcpy(dst, bytes.data() + offset_, n);
        offset_ += n;
        handed_out_ += n;
        taken_ = std::max(taken_, offset_);
        return n;
    }

    bool seek_to(std::int64_t offset) override
    {
        if (offset < 0) {
            return false;
        }
        const auto to = static_cast<std::size_t>(offset);
        const bool refused =
            spooled ? to >= kept_bytes() && to < taken_ : !always_rereadable() && to < offset_;
        if (refused) {
            return false;
        }
        offset_ = to;
        return true;
    }
    bool always_rereadable() const override { return !spooled && offset_ < forward_only_from; }
    std::int64_t rereadable_before() const override
    {
        return spooled ? static_cast<std::int64_t>(kept_bytes()) : byte_source::rereadable_before();
    }
    std::unique_ptr<text::byte_source> copy_reader() const override
    {
        if (!spooled) {
            return nullptr;
        }
        auto copy = std::make_unique<memory_source>(bytes.substr(0, kept_bytes()));
        copy->fail_after = copy_fail_after;
        return copy;
    }
    std::int64_t length_bytes() override { return spooled ? -1 : static_cast<std::int64_t>(bytes.size()); }

private:
    static constexpr text::failure failed{EIO, "read"};

    std::size_t kept_bytes() const { return std::min(taken_, copy_stops_at); }

    std::size_t offset_ = 0;
    std::size_t taken_ = 0;  // the furthest offset read
    std::size_t handed_out_ = 0;
    std::size_t next_size_ = 0;
};

}  // namespace vesk::testing
