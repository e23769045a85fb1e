// In-memory stand-ins for the terminal, the output streams and the input, so
// that the pager's core can be driven by scripted keys and its output read
// back.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "paging/viewer_state.h"
#include "text/byte_source.h"
#include "text/key_decoder.h"
#include "platform/spool_bound.h"
#include "text/text_stream.h"
#include "unit/memory_source.h"

namespace vesk::testing {

inline std::unique_ptr<text::text_stream> memory_stream(std::string bytes)
{
    return std::make_unique<text::text_stream>(std::make_unique<memory_source>(std::move(bytes)));
}

// A spool's file system and file size limit as a test makes them up: 4 KiB
// blocks, that many free, no limit. Counts how often it is asked.
struct fake_spool_space final : platform::spool_space {
    fake_spool_space(std::uint64_t available_blocks, std::uint64_t blocks, std::uint64_t block_bytes = 4096)
    {
        fs.f_bavail = available_blocks;
        fs.f_bfree = available_blocks;
        fs.f_blocks = blocks;
        fs.f_frsize = block_bytes;
        fs.f_bsize = block_bytes;
    }
    bool file_system(struct statvfs& out) override
    {
        ++asked;
        out = fs;
        return known;
    }
    std::uint64_t file_size_limit() override { return limit; }

    struct statvfs fs {};
    bool known = true;  // false: fstatvfs fails
    std::uint64_t limit = UINT64_MAX;
    int asked = 0;
};

// Thrown when the pager waits for a key the script doesn't have: the test
// fails there, with this message.
struct script_ran_out : std::runtime_error {
    script_ran_out() : std::runtime_error("the scripted keyboard ran out of keys") {}
};

// Keys that arrive one by one when the pager waits for them. Keys added with
// type_ahead() are already waiting, as if typed while a page was written.
class scripted_keyboard final : public platform::keyboard {
public:
    void type(std::string_view keys)
    {
        for (char c : keys) {
            script_.push_back({static_cast<unsigned char>(c), {}});
        }
    }
    void type_code(std::uint16_t code) { script_.push_back({code, {}}); }
    void type_key(std::uint16_t code, const text::key_text& text) { script_.push_back({code, text}); }
    // Bytes as a terminal sends them, decoded as the terminal decodes them: a
    // UTF-8 character is a key with its text, "\x1b[A" the up arrow, 7Fh
    // backspace. A sequence left pending at the end is dropped.
    void type_as_terminal(std::string_view bytes)
    {
        text::key_decoder decoder;
        for (char c : bytes) {
            std::uint16_t codes[2];
            text::key_text texts[2];
            const auto byte = static_cast<unsigned char>(c);
            const std::size_t n = text::feed_bytes(decoder, {&byte, 1}, codes, texts);
            for (std::size_t i = 0; i < n; ++i) {
                type_key(codes[i], texts[i]);
            }
        }
    }
    void type_ahead(std::string_view keys)
    {
        for (char c : keys) {
            waiting_.push_back({static_cast<unsigned char>(c), {}});
        }
    }

    std::uint16_t read_key() override
    {
        std::deque<key>& from = waiting_.empty() ? script_ : waiting_;
        if (from.empty()) {
            // No key could stand in here: q would end the test process with
            // status 0 at the prompt, and any other key may loop for ever.
            throw script_ran_out{};
        }
        const key k = from.front();
        from.pop_front();
        last_text_ = k.text;
        return k.code;
    }
    std::uint16_t key_waiting() override { return waiting_.empty() ? 0 : waiting_.front().code; }
    text::key_text last_key_text() override { return last_text_; }

private:
    struct key {
        std::uint16_t code;
        text::key_text text;
    };
    std::deque<key> script_;
    std::deque<key> waiting_;
    text::key_text last_text_;
};

// Both streams captured, and the two merged in the order they were written.
class captured_output final : public platform::console_output {
public:
    void write_out(std::string_view bytes) override
    {
        out += bytes;
        both += bytes;
    }
    void write_err(std::string_view bytes) override
    {
        err += bytes;
        both += bytes;
    }
    void flush_out() override { ++flushes; }

    void clear()
    {
        out.clear();
        err.clear();
        both.clear();
    }

    std::string out, err, both;
    int flushes = 0;
};

// A viewer over bytes in memory, with scripted keys and captured output.
struct viewer_fixture {
    explicit viewer_fixture(std::string bytes = {}, platform::charset cs = platform::charset::ascii)
        : con{output, keys, cs}, s(con)
    {
        open(std::move(bytes));
    }
    void open(std::string bytes)
    {
        s.cur_file = memory_stream(std::move(bytes));
        s.file_length = s.cur_file->length_bytes();
        s.pos_stack.clear();
        s.line_number = 0;
    }

    captured_output output;
    scripted_keyboard keys;
    console con;
    viewer_state s;
};

// Lines "first\n" .. "last\n".
inline std::string lines(int first, int last)
{
    std::string text;
    for (int i = first; i <= last; ++i) {
        text += std::to_string(i) + "\n";
    }
    return text;
}

// Lines "1\n" .. "n\n".
inline std::string numbered_lines(int n)
{
    return lines(1, n);
}

// The status line erased, and the double rule that marks a jump, in ASCII.
inline const std::string blank_line = "\r" + std::string(79, ' ') + "\r";
inline const std::string double_rule = "\r" + std::string(79, '=') + "\n";

}  // namespace vesk::testing
