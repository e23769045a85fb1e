// Tests of the key decoder: every way of splitting the terminal's bytes into
// reads gives the same keys.
#include "text/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace vesk::text;
namespace k = key_codes;

using codes = std::vector<std::uint16_t>;

// The span points into s and copies nothing, so s must outlive its use. The range is not checked:
// from + size may not go past s.size().
std::span<const unsigned char> bytes_of(const std::string& s, std::size_t from, std::size_t size)
{
    return {reinterpret_cast<const unsigned char*>(s.data()) + from, size};
}

// Feeds bytes in reads of the given sizes (the last read takes the rest),
// checking that no read yields more keys than the caller makes room for. A
// sequence still pending at the end is let time out.
codes decode(const std::string& bytes, const std::vector<std::size_t>& reads, unsigned char erase_char = 0x7F)
{
    key_decoder d;
    d.erase_char = erase_char;
    codes out;
    std::size_t at = 0;
    // The i == 0 test gives empty input one read of no bytes too. A read size of 0 leaves at where
    // it is but still uses up an entry of reads, so the loop ends.
    for (std::size_t i = 0; at < bytes.size() || i == 0; ++i) {
        // The size is cut to what is left, so a list that asks for too much can't run past the
        // end. Three bytes with reads {1} are fed as 1 and then 2.
        const std::size_t size = i < reads.size() ? std::min(reads[i], bytes.size() - at) : bytes.size() - at;
        // One more than the bytes read, because a read can also settle what an earlier one left
        // pending. With ESC in one read and x in the next, the second read has one byte and gives
        // two keys, escape and x.
        std::vector<std::uint16_t> keys(size + 1, 0);
        const std::size_t n = feed_bytes(d, bytes_of(bytes, at, size), keys.data());
        EXPECT_LE(n, size + 1);
        out.insert(out.end(), keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(n));
        at += size;
    }
    // An ESC or a character cut short at the end of the input gives its key here, so callers
    // compare complete lists of keys. Without this step a lone ESC would give an empty list.
    if (pending(d)) {
        const decoded r = expire(d);
        EXPECT_TRUE(r.ready);
        out.push_back(r.code);
    }
    EXPECT_FALSE(pending(d));
    return out;
}

// All at once, one byte a read, and cut in two at every point.
void expect_every_split(const std::string& bytes, const codes& expected, unsigned char erase_char = 0x7F)
{
    EXPECT_EQ(decode(bytes, {}, erase_char), expected) << "in one read";
    EXPECT_EQ(decode(bytes, std::vector<std::size_t>(bytes.size(), 1), erase_char), expected)
        << "a byte a read";
    // Cuts run from 1 to size - 1, so both reads hold at least one byte; a one-byte string has no
    // cut to try.
    for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
        EXPECT_EQ(decode(bytes, {cut}, erase_char), expected) << "cut after " << cut;
    }
}

// A key code holds the scan code in its high byte and the character in its low byte: ch('a', 0x1E)
// is 0x1E61. The cast to unsigned char keeps a negative char from spreading its sign bits over the
// scan code.
constexpr std::uint16_t ch(char c, std::uint16_t scan)
{
    return static_cast<std::uint16_t>(scan << 8 | static_cast<unsigned char>(c));
}

// F1 to F10 lie one scan code apart, so f(3) is k::f1 + 0x200. F11 and F12 are taken from their
// own constants instead of that step. n must be from 1 to 12.
constexpr std::uint16_t f(int n)
{
    return n == 11 ? k::f11 : n == 12 ? k::f12 : static_cast<std::uint16_t>(k::f1 + ((n - 1) << 8));
}

TEST(key_decoder, decodes_keys_however_the_bytes_are_split)
{
    struct case_ {
        const char* what;
        std::string bytes;
        codes keys;
    };
    // The table fixes where one key ends and the next begins. An unknown or cut sequence is one
    // other_sequence, and the byte that cut it is decoded afresh: ESC [ 1 Enter gives
    // other_sequence and Enter. A UTF-8 character cut short is one non_ascii for the bytes that
    // fitted so far, so E2 82 z gives two keys. In E0 80 80 the second byte can't follow that
    // lead, so the three bytes are three keys.
    const case_ cases[] = {
        {"letters and Enter", "aZ\r", {ch('a', 0x1E), ch('Z', 0x2C), ch('\r', 0x1C)}},
        {"Ctrl-C, Ctrl-S, Ctrl-Q, Ctrl-Z, Ctrl-\\",
         "\x03\x13\x11\x1a\x1c",
         {ch(3, 0x2E), ch(0x13, 0x1F), ch(0x11, 0x10), ch(0x1a, 0x2C), ch(0x1c, 0x2B)}},
        {"erase char", "\x7f", {k::backspace}},
        {"NUL", std::string(1, '\0'), {k::ctrl_at}},
        {"lone ESC", "\x1b", {k::escape}},
        {"ESC then a letter", "\x1bx", {k::escape, ch('x', 0x2D)}},
        {"ESC then Enter", "\x1b\r", {k::escape, ch('\r', 0x1C)}},
        {"ESC ESC", "\x1b\x1b", {k::escape, k::escape}},
        {"ESC before an arrow", "\x1b\x1b[A", {k::escape, k::up}},
        {"ESC then a UTF-8 char", "\x1b\xc3\xa9", {k::escape, k::non_ascii}},
        {"CSI arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {k::up, k::down, k::right, k::left}},
        {"SS3 arrows", "\x1bOA\x1bOB\x1bOC\x1bOD", {k::up, k::down, k::right, k::left}},
        {"Home and End, three forms",
         "\x1b[H\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
         {k::home, k::end, k::home, k::end, k::home, k::end}},
        {"Ins Del PgUp PgDn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {k::insert, k::del, k::page_up, k::page_down}},
        {"F1-F4 as SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {f(1), f(2), f(3), f(4)}},
        {"F1-F12 as CSI n ~",
         "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~\x1b[17~"
         "\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
         {f(1), f(2), f(3), f(4), f(5), f(6), f(7), f(8), f(9), f(10), f(11), f(12)}},
        {"F1-F5 of the Linux console", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {f(1), f(2), f(3), f(4), f(5)}},
        {"Linux console prefix cut by Enter", "\x1b[[\r", {k::other_sequence, ch('\r', 0x1C)}},
        {"modified arrow", "\x1b[1;5Ay", {k::other_sequence, ch('y', 0x15)}},
        {"modified SS3 key", "\x1bO5Pq", {k::other_sequence, ch('q', 0x10)}},
        {"modified Del", "\x1b[3;2~", {k::other_sequence}},
        {"private CSI", "\x1b[?25h", {k::other_sequence}},
        {"unknown CSI letter and number", "\x1b[Z\x1b[99~", {k::other_sequence, k::other_sequence}},
        {"huge CSI number", "\x1b[123456789~a", {k::other_sequence, ch('a', 0x1E)}},
        {"CSI cut by a control byte", "\x1b[1\r", {k::other_sequence, ch('\r', 0x1C)}},
        {"SS3 cut by a control byte", "\x1bO\x03", {k::other_sequence, ch(3, 0x2E)}},
        {"CSI cut by ESC", "\x1b[\x1b[B", {k::other_sequence, k::down}},
        {"UTF-8 2, 3 and 4 bytes",
         "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
         {k::non_ascii, k::non_ascii, k::non_ascii}},
        {"UTF-8 cut short by a letter", "\xe2\x82z", {k::non_ascii, ch('z', 0x2C)}},
        {"UTF-8 cut short at the end", "\xf0\x9f\x98", {k::non_ascii}},
        {"stray continuation bytes", "\x80\xbf", {k::non_ascii, k::non_ascii}},
        {"never valid leads",
         "\xc0\xc1\xf5\xff",
         {k::non_ascii, k::non_ascii, k::non_ascii, k::non_ascii}},
        {"overlong 3-byte form", "\xe0\x80\x80", {k::non_ascii, k::non_ascii, k::non_ascii}},
        {"surrogate", "\xed\xa0\x80", {k::non_ascii, k::non_ascii, k::non_ascii}},
        {"lead then ESC sequence", "\xc3\x1b[A", {k::non_ascii, k::up}},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.what);
        expect_every_split(c.bytes, c.keys);
    }
}

TEST(key_decoder, every_ascii_byte_is_one_key_with_its_character)
{
    for (unsigned b = 1; b < 0x80; ++b) {
        // ESC can begin a sequence, and 7Fh is the erase character that decode sets by default, so
        // neither is a plain character here. The loop leaves out NUL as well, which decodes to
        // ctrl_at.
        if (b == 0x1B || b == 0x7F) {
            continue;
        }
        SCOPED_TRACE(b);
        const codes keys = decode(std::string(1, static_cast<char>(b)), {});
        ASSERT_EQ(keys.size(), 1u);
        // The low byte must be the character itself and the high byte a scan code other than 0.
        EXPECT_EQ(keys[0] & 0xFF, b);
        EXPECT_NE(keys[0] >> 8, 0);
    }
}

TEST(key_decoder, no_byte_above_7fh_gives_a_character_or_swallows_the_next_key)
{
    for (unsigned b = 0x80; b <= 0xFF; ++b) {
        SCOPED_TRACE(b);
        const codes keys = decode(std::string(1, static_cast<char>(b)) + "a", {});
        // This has to stop the test, since back() on an empty vector is undefined.
        ASSERT_FALSE(keys.empty());
        EXPECT_EQ(keys.back(), ch('a', 0x1E));
        // The number of keys before the a is left open; they just have to be non_ascii. A lead
        // such as C3h is still waiting for its next byte when the a arrives, and must give it up
        // as a key of its own.
        for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
            EXPECT_EQ(keys[i], k::non_ascii);
        }
    }
}

TEST(key_decoder, the_erase_char_is_the_terminals)
{
    struct case_ {
        const char* what;
        unsigned char erase_char;
        codes keys;
    };
    // A byte that is not the erase character keeps its own character and scan code, so 08h and 7Fh
    // swap roles between the first two rows. An erase_char of 0 means there is none: NUL must
    // still give ctrl_at, not backspace.
    const case_ cases[] = {
        {"erase is 7Fh", 0x7F, {k::ctrl_at, ch(0x08, 0x23), k::backspace}},
        {"erase is Ctrl-H", 0x08, {k::ctrl_at, k::backspace, ch(0x7F, 0x0E)}},
        {"no erase char", 0, {k::ctrl_at, ch(0x08, 0x23), ch(0x7F, 0x0E)}},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.what);
        // The length is given because the literal begins with NUL; without it the string would be
        // empty.
        expect_every_split(std::string("\0\x08\x7f", 3), c.keys, c.erase_char);
    }
}

TEST(key_decoder, a_timeout_ends_what_is_pending)
{
    struct case_ {
        const char* what;
        std::string before, after;
        codes keys;
    };
    // After the timeout the decoder has forgotten the prefix, so the bytes that follow are
    // ordinary input: [A typed late is two characters and not an arrow, and A9h alone is a stray
    // byte with a key of its own.
    const case_ cases[] = {
        {"lone ESC, then [A", "\x1b", "[A", {k::escape, ch('[', 0x1A), ch('A', 0x1E)}},
        {"ESC [, then A", "\x1b[", "A", {k::other_sequence, ch('A', 0x1E)}},
        {"ESC O, then P", "\x1bO", "P", {k::other_sequence, ch('P', 0x19)}},
        {"half a UTF-8 char", "\xc3", "\xa9", {k::non_ascii, k::non_ascii}},
        {"nothing pending", "a", "b", {ch('a', 0x1E), ch('b', 0x30)}},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.what);
        key_decoder d;
        codes out;
        std::uint16_t keys[8];
        // feed_bytes runs while the arguments are worked out, so keys is filled before insert
        // copies from it. Eight places are ample for the one or two bytes of a row.
        out.insert(out.end(), keys, keys + feed_bytes(d, bytes_of(c.before, 0, c.before.size()), keys));
        const decoded r = expire(d);
        // With nothing pending, expire must not be ready: the last row expects just a and b, and a
        // further key would fail it.
        if (r.ready) {
            out.push_back(r.code);
        }
        EXPECT_FALSE(pending(d));
        out.insert(out.end(), keys, keys + feed_bytes(d, bytes_of(c.after, 0, c.after.size()), keys));
        EXPECT_EQ(out, c.keys);
    }
}

// A whole UTF-8 character is a key with its bytes as its text; every other
// key, a byte that is not UTF-8 or a character cut short among them, has
// none. Read in one go or a byte at a time.
TEST(key_decoder, a_utf8_character_keeps_its_bytes)
{
    struct case_ {
        const char* what;
        std::string bytes;
        // One entry for each key in order, empty for a key without text.
        std::vector<std::string> texts;
    };
    const case_ cases[] = {
        {"two, three and four bytes",
         "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
         {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"}},
        {"ASCII and an arrow", "a\x1b[A", {"", ""}},
        {"invalid bytes", "\xff\xc3(", {"", "", ""}},
        {"a character cut by the next one", "\xe2\x82\xc3\xa9", {"", "\xc3\xa9"}},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.what);
        // One byte a read makes the decoder carry the first bytes of a character over from read to
        // read, and still hand out all of them with the key.
        for (const std::size_t read_size : {c.bytes.size(), std::size_t{1}}) {
            key_decoder d;
            std::vector<std::string> texts;
            for (std::size_t at = 0; at < c.bytes.size(); at += read_size) {
                // The longest row has 9 bytes, which needs room for 10 keys. No timeout follows
                // the reads, so a row must end on a finished key or its last one would be missed.
                std::uint16_t keys[16];
                key_text got[16];
                const std::size_t size = std::min(read_size, c.bytes.size() - at);
                const std::size_t n = feed_bytes(d, bytes_of(c.bytes, at, size), keys, got);
                for (std::size_t i = 0; i < n; ++i) {
                    EXPECT_TRUE(got[i].size == 0 || keys[i] == k::non_ascii);
                    // The text is copied into a string, as got lasts for one read only.
                    texts.emplace_back(got[i].view());
                }
            }
            EXPECT_EQ(texts, c.texts);
        }
    }
}

// Whatever the bytes, every key is nonzero, no read overflows its room, and
// the split does not change the keys.
TEST(key_decoder, arbitrary_bytes_decode_the_same_in_any_reads)
{
    // With a fixed seed mt19937 gives the same numbers on each run, so a failing round comes back.
    std::mt19937 random(12345);
    // Bytes that begin, continue or break off sequences, which evenly random bytes would seldom
    // line up. The blank after \xff also keeps the a from being read as part of the hex escape.
    const std::string alphabet = "\x1b[O;1~A\x7f\xc3\xa9\xe2\x82\xf0\x9f\x80\xff a\r";
    for (int round = 0; round < 300; ++round) {
        std::string bytes;
        const int size = 1 + static_cast<int>(random() % 24);
        for (int i = 0; i < size; ++i) {
            bytes +=
                random() % 4 == 0 ? static_cast<char>(random() % 256) : alphabet[random() % alphabet.size()];
        }
        SCOPED_TRACE(::testing::PrintToString(bytes));
        const codes whole = decode(bytes, {});
        for (const std::uint16_t key : whole) {
            EXPECT_NE(key, 0);
        }
        EXPECT_EQ(decode(bytes, std::vector<std::size_t>(bytes.size(), 1)), whole);
        // The cut can be 0, unlike in expect_every_split: the first read is then empty and must
        // change nothing. bytes holds at least one byte, so the remainder is defined.
        EXPECT_EQ(decode(bytes, {static_cast<std::size_t>(random() % bytes.size())}), whole);
    }
}

}  // namespace
