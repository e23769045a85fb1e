// Where a text stream's bytes come from: a file, a spooled pipe, or (in tests)
// memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

#include "text/result.h"

namespace vesk::text {

struct byte_source {
    virtual ~byte_source() = default;
    // Reads up to size bytes at the current offset and moves past them.
    // Returns the number read, 0 at the end; or the failure, which is
    // key_ended_wait when a key typed while it waited for input ended the
    // wait (nothing was read then).
    virtual result<std::size_t> read_bytes(char* dst, std::size_t size) = 0;
    // Moves the current offset to offset_bytes; false when refused (a
    // negative offset, or a source that can't go back).
    [[nodiscard]] virtual bool seek_to(std::int64_t offset_bytes) = 0;
    // Whether seek_to is sure to go back to any offset read before, now and
    // later: a spool that may yet fill up is not.
    virtual bool always_goes_back() const = 0;
    // The offset before which every byte read so far can be read again
    // after a seek back, now and later: a spool's copy, which may stop
    // growing, ends there. Any offset for a source that always goes back.
    virtual std::int64_t read_again_before() const
    {
        return always_goes_back() ? std::numeric_limits<std::int64_t>::max() : 0;
    }
    // A source of its own over the bytes before read_again_before(), as they
    // are now, from offset 0: its reads and seeks leave this one where it
    // is. nullptr when there is none. It must not outlive this one.
    virtual std::unique_ptr<byte_source> copy_reader() const { return nullptr; }
    // The length in bytes, or -1 when it has none.
    virtual std::int64_t length_bytes() = 0;
    // Whether it has said already, once and for all, why it can't go back
    // (it keeps no copy): a move back it refuses needs no word of its own.
    virtual bool told_why_it_cant_go_back() const { return false; }
};

}  // namespace vesk::text
