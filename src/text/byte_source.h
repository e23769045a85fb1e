// Where a text stream's bytes come from: a file, a spooled pipe, or (in tests)
// memory.
//
// A byte read is rereadable when a seek back to it reads it again, now and
// later: every byte of a file that seeks is, and of a pipe those in its copy.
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
    // Whether every byte read is rereadable, whatever is read later: a
    // spool that may yet fill up is not.
    virtual bool always_rereadable() const = 0;
    // The offset before which every byte read so far is rereadable: a
    // spool's copy, which may stop growing, ends there. Any offset for a
    // source that is always rereadable.
    virtual std::int64_t rereadable_before() const
    {
        return always_rereadable() ? std::numeric_limits<std::int64_t>::max() : 0;
    }
    // A source of its own over the bytes before rereadable_before(), as they
    // are now, from offset 0: its reads and seeks leave this one where it
    // is. nullptr when there is none. It must not outlive this one.
    virtual std::unique_ptr<byte_source> copy_reader() const { return nullptr; }
    // The length in bytes, or -1 when it has none.
    virtual std::int64_t length_bytes() = 0;
    // Whether it has said already, once and for all, why what it reads is
    // not rereadable (it keeps no copy): a move back it refuses needs no
    // word of its own.
    virtual bool told_why_not_rereadable() const { return false; }
};

}  // namespace vesk::text
