// The text that any line an expression matches must hold: found by reading
// the expression's plainest shapes only, so that lines without it can be
// passed over unmatched.
//
// The text is the run of plain characters in the expression's outermost
// sequence, neither optional nor repeated past its first character, with
// the most such characters. Where characters are bytes, a class or "."
// between two of them is a gap in the run (text_finder::any_byte) for each
// byte it matches, "\d{4}" four; a count that may vary ends the run after
// its fewest. Quoted text ("\Q...\E") is read as plain; groups and what
// classes hold are passed over unread. An expression is refused (none) when it has an
// alternative at its outermost level or any construct whose reading is in
// doubt: a "(?" other than "(?:" and a leading "(?i)", a "(*", an escaped
// letter other than a class or an assertion, a class that opens with "\E"
// or "\Q", a "[:" or "[." in a class other than a POSIX name.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace vesk::text {

// Text a line must hold to match (ASCII letters of either case when
// caseless, any byte for a gap). Never holds a CR, an LF or a byte above
// 7Eh, and never begins or ends with a gap.
struct required_text {
    char bytes[128];
    std::size_t size;
    bool caseless;
    std::string_view text() const { return {bytes, size}; }
};

// How the matcher was told to read an expression, as far as the text it
// requires depends on it.
struct expression_options {
    bool caseless = false;  // every letter matches either case
    bool unicode = false;  // letters fold as Unicode characters do
};

// The text every match of the expression holds (see above); none when the
// expression is refused or holds no such run.
[[nodiscard]] std::optional<required_text> required_text_of(std::string_view expression,
                                                            expression_options options);

}  // namespace vesk::text
