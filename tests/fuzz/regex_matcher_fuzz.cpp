// Fuzzes the matcher: a random expression, compiled to machine code and
// interpreted, against random lines of bytes, invalid UTF-8 among them. No
// expression may crash either way or read outside the line, and a line
// either way matches only if it holds the text the search's prefilter takes
// every match to hold. (The
// two ways are not compared line by line: they count their backtracking
// limits differently, so a runaway expression may give up in only one.)
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "text/regex_matcher.h"
#include "text/text_finder.h"

namespace {

using namespace vesk::text;

// Whether line holds text, ASCII letters of either case alike when
// caseless, any byte where the text has a gap.
bool holds(std::string_view line, std::string_view text, bool caseless)
{
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    for (std::size_t at = 0; at + text.size() <= line.size(); ++at) {
        std::size_t i = 0;
        while (i < text.size()
               && (text[i] == text_finder::any_byte
                   || (caseless ? lower(line[at + i]) == lower(text[i]) : line[at + i] == text[i]))) {
            ++i;
        }
        if (i == text.size()) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The expression is what comes before the first NUL, at most the 127
    // bytes an entry holds; the lines follow, cut after each newline and at
    // 256 bytes as the reader hands them out, and no more than 16 of them.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t end = input.find('\0');
    if (end == std::string_view::npos || end > 127) {
        return 0;
    }
    const std::string expression(input.substr(0, end));
    std::string_view rest = input.substr(end + 1);

    compiled_pattern* patterns[] = {compile_pattern(expression.c_str(), 0),
                                    compile_pattern(("(*NO_JIT)" + expression).c_str(), 0)};
    // (*NO_JIT) in front changes nothing of what is legal.
    FUZZ_CHECK((patterns[0] == nullptr) == (patterns[1] == nullptr));
    if (!patterns[0]) {
        return 0;
    }
    const std::optional<required_text> required = required_text_of_pattern(expression.c_str(), patterns[0]);

    for (int lines = 0; lines < 16 && !rest.empty(); ++lines) {
        const std::size_t newline = rest.substr(0, 256).find('\n');
        const std::size_t length =
            newline == std::string_view::npos ? std::min<std::size_t>(rest.size(), 256) : newline + 1;
        // A copy of exactly the line's size, so that a byte read past it is caught.
        const std::string line(rest.substr(0, length));
        rest.remove_prefix(length);
        for (compiled_pattern* p : patterns) {
            const bool matched = match_pattern(line, p, 0);
            if (required && matched) {
                FUZZ_CHECK(holds(line, required->text(), required->caseless));
            }
        }
    }
    for (compiled_pattern* p : patterns) {
        free_pattern(p);
    }
    return 0;
}
