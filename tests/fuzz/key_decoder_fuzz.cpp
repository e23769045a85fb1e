// Fuzzes the key decoder: random terminal bytes with timeouts among them,
// fed one at a time and in random reads. Every byte belongs to exactly one
// key, every key has a nonzero code, and the keys don't depend on how the
// bytes were split into reads. A key has a text only when it is a whole
// UTF-8 character, and then the text is the bytes it owns.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "text/key_decoder.h"

namespace {

using namespace vesk::text;

// What happens after a byte: nothing, the end of a read, or a timeout (no
// byte within escape_timeout_ms, which also ends a read).
enum class after : std::uint8_t { nothing, read_ends, timeout };

// A key's code and its text.
using keys_seen = std::vector<std::pair<std::uint16_t, std::string>>;

struct event_stream {
    std::vector<unsigned char> bytes;
    std::vector<after> afters;  // one per byte
};

// Feeds a byte at a time, refeeding where asked, and counts the bytes each
// key owns: a key that ends on a byte owns it unless it is to be fed again,
// and a timeout's key owns what was fed since the last key.
keys_seen decode_byte_by_byte(key_decoder d, const event_stream& in)
{
    keys_seen keys;
    std::size_t unowned = 0;
    std::size_t at = 0;  // the byte being fed
    auto add_key = [&](const decoded& r, std::size_t owned) {
        FUZZ_CHECK(r.code != 0);
        FUZZ_CHECK(owned > 0);
        FUZZ_CHECK(!pending(d));
        if (r.text.size > 0) {
            FUZZ_CHECK(r.code == key_codes::non_ascii);
            FUZZ_CHECK(r.text.size == owned);
            FUZZ_CHECK(std::string(r.text.view())
                       == std::string(in.bytes.begin() + static_cast<std::ptrdiff_t>(at + 1 - owned),
                                      in.bytes.begin() + static_cast<std::ptrdiff_t>(at + 1)));
        }
        keys.emplace_back(r.code, std::string(r.text.view()));
        unowned = 0;
    };
    auto time_out = [&] {
        const bool was_pending = pending(d);
        const decoded r = expire(d);
        FUZZ_CHECK(r.ready == was_pending);
        FUZZ_CHECK(!r.refeed);
        if (r.ready) {
            add_key(r, unowned);
        }
        FUZZ_CHECK(!pending(d));
        FUZZ_CHECK(unowned == 0);
    };
    for (std::size_t i = 0; i < in.bytes.size(); ++i) {
        at = i;
        const unsigned char byte = in.bytes[i];
        const decoded r = feed(d, byte);
        if (!r.ready) {
            FUZZ_CHECK(pending(d));
            FUZZ_CHECK(!r.refeed);
            ++unowned;
        } else if (!r.refeed) {
            add_key(r, unowned + 1);
        } else {
            add_key(r, unowned);
            const decoded again = feed(d, byte);
            FUZZ_CHECK(!again.refeed);
            if (again.ready) {
                add_key(again, 1);
            } else {
                unowned = 1;
            }
        }
        if (in.afters[i] == after::timeout) {
            time_out();
        }
    }
    // The end of the stream is a last timeout.
    time_out();
    return keys;
}

// Feeds whole reads through feed_bytes, as the terminal does; `split` says
// whether a read ends where the stream marks one, or only at timeouts.
keys_seen decode_in_reads(key_decoder d, const event_stream& in, bool split)
{
    keys_seen keys;
    std::size_t start = 0;
    for (std::size_t i = 0; i < in.bytes.size(); ++i) {
        const after a = in.afters[i];
        const bool last = i + 1 == in.bytes.size();
        if (a == after::nothing && !last) {
            continue;
        }
        if (a == after::read_ends && !split && !last) {
            continue;
        }
        const std::size_t n = i + 1 - start;
        // Exactly the room the contract asks for, on the heap so that a key
        // stored past it is caught.
        std::vector<std::uint16_t> room(n + 1);
        std::vector<key_text> texts(n + 1);
        const std::size_t got = feed_bytes(d, {in.bytes.data() + start, n}, room.data(), texts.data());
        FUZZ_CHECK(got <= n + 1);
        for (std::size_t k = 0; k < got; ++k) {
            keys.emplace_back(room[k], std::string(texts[k].view()));
        }
        if (a == after::timeout) {
            const decoded r = expire(d);
            if (r.ready) {
                keys.emplace_back(r.code, std::string());
            }
        }
        start = i + 1;
    }
    const decoded r = expire(d);
    if (r.ready) {
        keys.emplace_back(r.code, std::string());
    }
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    // The first byte chooses the erase character; then the bytes come from
    // the front of the input and what follows each of them from its back, so
    // that a seed's sequences stay whole.
    key_decoder d;
    d.erase_char = data[0] >= 0x80 ? static_cast<unsigned char>(data[0] - 0x80) : 0x7F;
    event_stream events;
    std::size_t front = 1, back = size;
    while (front < back) {
        events.bytes.push_back(data[front++]);
        const std::uint8_t what = front < back ? data[--back] : 0;
        events.afters.push_back(what < 200 ? after::nothing : what < 240 ? after::read_ends : after::timeout);
    }

    const keys_seen one_by_one = decode_byte_by_byte(d, events);
    FUZZ_CHECK(one_by_one.size() <= events.bytes.size());
    FUZZ_CHECK(decode_in_reads(d, events, true) == one_by_one);
    FUZZ_CHECK(decode_in_reads(d, events, false) == one_by_one);
    return 0;
}
