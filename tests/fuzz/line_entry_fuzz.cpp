// Fuzzes line entry: random keys, UTF-8 characters among them, some typed
// ahead, through a scripted keyboard, entry after entry, in a UTF-8 locale.
// The text stays inside the 128-byte buffer and ends with a NUL there, the
// split point is inside the buffer or the constant empty text, and both are
// what a plain model of the editing says.
#include <clocale>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs/line_entry.h"
#include "fuzz/fuzz_check.h"

namespace {

using namespace vesk;

// Keys from the fuzzer's input, a byte each: below 80h that character's key
// (but Ctrl-C, which would end the process, becomes a key without a
// character), F2h to F4h a UTF-8 character of 2 to 4 bytes, any other byte a
// key without a character. Once the input is used up, Enter.
class fuzzed_keyboard final : public platform::keyboard {
public:
    fuzzed_keyboard(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint16_t read_key() override
    {
        const std::uint16_t code = peek();
        last_text_ = text_of(at_ < size_ ? data_[at_] : 0);
        if (at_ < size_) {
            ++at_;
        }
        if (ahead_ > 0) {
            --ahead_;
        }
        return code;
    }
    // The next `ahead` keys count as typed ahead.
    std::uint16_t key_waiting() override { return ahead_ > 0 && at_ < size_ ? peek() : 0; }
    text::key_text last_key_text() override { return last_text_; }

    static text::key_text text_of(std::uint8_t b)
    {
        constexpr std::string_view characters[] = {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"};
        text::key_text text;
        if (b >= 0xF2 && b <= 0xF4) {
            const std::string_view c = characters[b - 0xF2];
            std::memcpy(text.bytes, c.data(), c.size());
            text.size = static_cast<unsigned char>(c.size());
        }
        return text;
    }

    void type_ahead(std::size_t keys) { ahead_ = keys; }
    bool used_up() const { return at_ >= size_; }
    std::uint8_t next_byte() { return at_ < size_ ? data_[at_++] : 0; }

private:
    std::uint16_t peek() const
    {
        if (at_ >= size_) {
            return 0x1C0D;
        }
        const std::uint8_t b = data_[at_];
        if (b == 0) {
            return 0x0300;
        }
        if (b == 3) {
            return 0x8300;
        }
        return b < 0x80 ? static_cast<std::uint16_t>(0x1000 | b) : static_cast<std::uint16_t>(b << 8);
    }

    const std::uint8_t* data_;
    text::key_text last_text_;
    std::size_t size_;
    std::size_t at_ = 0;
    std::size_t ahead_ = 0;
};

struct no_output final : platform::console_output {
    void write_out(std::string_view) override {}
    void write_err(std::string_view) override {}
    void flush_out() override {}
};

// The bytes a key stream leaves in an entry, and where its first white
// space is: the editing rules with none of the buffer's bookkeeping. Of the
// keys typed here only BEL has no width: it is refused first, and erased
// with the character before it.
struct entry_model {
    std::string text;
    std::vector<std::size_t> sizes;  // the bytes of each character in text
    bool ended = false;

    void key(std::uint16_t code, const text::key_text& typed)
    {
        const char c = static_cast<char>(code & 0x7F);
        std::string bytes = typed.size > 0 ? std::string(typed.view()) : std::string(1, c);
        if (bytes == "\r" || bytes == "\n") {
            ended = true;
        } else if (bytes == "\b") {
            while (!sizes.empty() && text.back() == '\a') {
                drop_last();
            }
            if (!sizes.empty()) {
                drop_last();
            }
        } else if (text.size() + bytes.size() <= entry_chars - 1 && !(bytes == "\a" && text.empty())) {
            text += bytes;
            sizes.push_back(bytes.size());
        }
    }
    void drop_last()
    {
        text.resize(text.size() - sizes.back());
        sizes.pop_back();
    }
    std::ptrdiff_t split() const
    {
        const std::size_t at = text.find_first_of(" \t\v\f");
        return at == std::string::npos ? -1 : static_cast<std::ptrdiff_t>(at);
    }
};

// A keyboard that shows the model each key read_entry takes.
class watched_keyboard final : public platform::keyboard {
public:
    watched_keyboard(fuzzed_keyboard& keys, entry_model& model) : keys_(keys), model_(model) {}
    std::uint16_t read_key() override
    {
        const bool typed_ahead = keys_.key_waiting() != 0;
        const std::uint16_t code = keys_.read_key();
        // Keys typed before the entry began are dropped unseen by it.
        if (!typed_ahead) {
            model_.key(code, keys_.last_key_text());
        }
        return code;
    }
    std::uint16_t key_waiting() override { return keys_.key_waiting(); }
    text::key_text last_key_text() override { return keys_.last_key_text(); }

private:
    fuzzed_keyboard& keys_;
    entry_model& model_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The widths of the UTF-8 characters typed are the locale's.
    FUZZ_CHECK(std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzed_keyboard keys(data, size);
    no_output out;
    // Exactly the buffer's size, on the heap, so that a byte past it is caught.
    const auto storage = std::make_unique<char[]>(sizeof(entry_buffer));
    entry_buffer& buf = *reinterpret_cast<entry_buffer*>(storage.get());

    for (int entries = 0; entries < 64 && !keys.used_up(); ++entries) {
        keys.type_ahead(keys.next_byte() % 4);
        entry_model model;
        watched_keyboard watched(keys, model);
        console con{out, watched, platform::charset::utf8};
        const std::optional<const char*> split = read_entry(con, buf);

        const std::size_t length = strnlen(buf, sizeof buf);
        FUZZ_CHECK(length < sizeof buf);
        FUZZ_CHECK(model.ended);
        FUZZ_CHECK(std::memcmp(buf, model.text.data(), model.text.size()) == 0);
        FUZZ_CHECK(buf[model.text.size()] == '\0');
        if (!split) {
            FUZZ_CHECK(model.text.empty());
            continue;
        }
        FUZZ_CHECK(!model.text.empty());
        const char* at = *split;
        FUZZ_CHECK(at == no_split_text || (at >= buf && at < buf + sizeof buf));
        if (at == no_split_text) {
            FUZZ_CHECK(model.split() < 0);
        } else {
            FUZZ_CHECK(at - buf == model.split());
        }
    }
    return 0;
}
