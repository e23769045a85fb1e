// Reading the required text out of an expression's outermost sequence.
#include "platform/required_text.h"

namespace vesk::platform {

namespace {

bool is_alnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Characters that stand for themselves outside a class, without the
// extended option.
bool is_plain(char c)
{
    constexpr std::string_view plain_punctuation = " -_=:,;'\"/<>@#%&!~`";
    return is_alnum(c) || plain_punctuation.find(c) != std::string_view::npos;
}

// Escaped letters that match one character of a class, or assert without
// matching: neither takes the characters after it for itself.
bool is_class_or_assertion_escape(char c)
{
    return std::string_view("dDwWsShHvVbBAzZG").find(c) != std::string_view::npos;
}

// One element of the outermost sequence.
enum class atom_kind { plain, other, unknown };

struct atom {
    atom_kind kind;
    char c;  // the character, for a plain one
    std::size_t next;  // where the element after it begins
};

// Past the class that begins at at ("["); npos when not understood.
std::size_t past_class(std::string_view e, std::size_t at)
{
    std::size_t i = at + 1;
    if (i < e.size() && e[i] == '^') {
        ++i;
    }
    if (i < e.size() && e[i] == ']') {
        ++i;  // a first "]" is a member
    }
    while (i < e.size()) {
        if (e[i] == ']') {
            return i + 1;
        }
        if (e[i] == '\\') {
            i += 2;
        } else if (e[i] == '[' && i + 1 < e.size() && e[i + 1] == ':') {
            const std::size_t end = e.find(":]", i + 2);
            if (end == std::string_view::npos) {
                return std::string_view::npos;
            }
            i = end + 2;
        } else {
            ++i;
        }
    }
    return std::string_view::npos;
}

// Whether a group that begins at the start of e can be skipped by counting
// parentheses: a capture, "(?:" or a look-around. Not a verb, which may end
// the match early, nor a comment or an option setting, whose text may hold
// parentheses.
bool is_skippable_group(std::string_view e)
{
    if (e.size() < 2 || (e[1] != '?' && e[1] != '*')) {
        return true;
    }
    for (std::string_view opening : {"(?:", "(?=", "(?!", "(?<=", "(?<!"}) {
        if (e.substr(0, opening.size()) == opening) {
            return true;
        }
    }
    return false;
}

// Past the group that begins at at ("(" or "(?:"); npos when not
// understood. What it holds is not read, only skipped.
std::size_t past_group(std::string_view e, std::size_t at)
{
    int depth = 0;
    std::size_t i = at;
    while (i < e.size()) {
        const char c = e[i];
        if (c == '\\') {
            if (i + 1 < e.size() && e[i + 1] == 'Q') {
                return std::string_view::npos;  // quoted text may hold ")"
            }
            i += 2;
        } else if (c == '[') {
            i = past_class(e, i);
            if (i == std::string_view::npos) {
                return i;
            }
        } else {
            if (c == '(' && !is_skippable_group(e.substr(i))) {
                return std::string_view::npos;
            }
            if (c == '(') {
                ++depth;
            } else if (c == ')' && --depth == 0) {
                return i + 1;
            }
            ++i;
        }
    }
    return std::string_view::npos;
}

atom read_atom(std::string_view e, std::size_t i)
{
    const char c = e[i];
    switch (c) {
    case '\\': {
        if (i + 1 == e.size()) {
            return {atom_kind::unknown, 0, 0};
        }
        const char d = e[i + 1];
        if (d >= 0x21 && d <= 0x7E && !is_alnum(d)) {
            return {atom_kind::plain, d, i + 2};
        }
        return {is_class_or_assertion_escape(d) ? atom_kind::other : atom_kind::unknown, 0, i + 2};
    }
    case '[': {
        const std::size_t next = past_class(e, i);
        return {next == std::string_view::npos ? atom_kind::unknown : atom_kind::other, 0, next};
    }
    case '(': {
        if (e.substr(i, 2) == "(?" && e.substr(i, 3) != "(?:") {
            return {atom_kind::unknown, 0, 0};  // options, look-arounds, references
        }
        const std::size_t next = past_group(e, i);
        return {next == std::string_view::npos ? atom_kind::unknown : atom_kind::other, 0, next};
    }
    case ')':
    case '|':
    case '*':
    case '+':
    case '?':
    case '{': return {atom_kind::unknown, 0, 0};
    default:
        // ".", "^", "$", and characters that stand for themselves but are
        // not looked for (a tab, "]", "}", bytes of a UTF-8 character).
        return {is_plain(c) ? atom_kind::plain : atom_kind::other, c, i + 1};
    }
}

// A quantifier after an element: the fewest times it repeats (1 when there
// is none), and where what follows begins.
struct quantifier {
    bool present;
    bool known;
    unsigned least;
    std::size_t next;
};

quantifier read_quantifier(std::string_view e, std::size_t i)
{
    if (i == e.size()) {
        return {false, true, 1, i};
    }
    quantifier q{true, true, 0, i + 1};
    if (e[i] == '+') {
        q.least = 1;
    } else if (e[i] == '{') {
        // {n}, {n,} or {n,m}; anything else is refused, whatever the
        // matcher makes of it.
        std::size_t j = i + 1, digits = 0;
        for (; j < e.size() && e[j] >= '0' && e[j] <= '9' && digits < 6; ++j, ++digits) {
            q.least = q.least * 10 + static_cast<unsigned>(e[j] - '0');
        }
        if (digits == 0 || digits == 6) {
            return {true, false, 0, i};
        }
        if (j < e.size() && e[j] == ',') {
            for (++j; j < e.size() && e[j] >= '0' && e[j] <= '9'; ++j) {
            }
        }
        if (j == e.size() || e[j] != '}') {
            return {true, false, 0, i};
        }
        q.next = j + 1;
    } else if (e[i] != '*' && e[i] != '?') {
        return {false, true, 1, i};
    }
    // A lazy or possessive mark.
    if (q.next < e.size() && (e[q.next] == '?' || e[q.next] == '+')) {
        ++q.next;
    }
    return q;
}

}  // namespace

std::optional<required_text> required_text_of(std::string_view expression, expression_options options)
{
    bool caseless = options.caseless;
    if (expression.substr(0, 4) == "(?i)") {
        caseless = true;
        expression.remove_prefix(4);
    }
    if (caseless && options.unicode) {
        return std::nullopt;  // a "k" may match the Kelvin sign
    }
    required_text best{};
    required_text run{};
    best.caseless = run.caseless = caseless;
    const auto end_run = [&] {
        if (run.size > best.size) {
            best = run;
        }
        run.size = 0;
    };
    for (std::size_t i = 0; i < expression.size();) {
        const atom a = read_atom(expression, i);
        if (a.kind == atom_kind::unknown) {
            return std::nullopt;
        }
        const quantifier q = read_quantifier(expression, a.next);
        if (!q.known) {
            return std::nullopt;
        }
        if (a.kind == atom_kind::plain && q.least > 0) {
            if (run.size == sizeof run.bytes) {
                end_run();
            }
            run.bytes[run.size++] = a.c;
        }
        // A repeated character still joins what came before to its first
        // repetition, but not its last to what follows.
        if (a.kind != atom_kind::plain || q.present) {
            end_run();
        }
        i = q.next;
    }
    end_run();
    if (best.size == 0) {
        return std::nullopt;
    }
    return best;
}

}  // namespace vesk::platform
