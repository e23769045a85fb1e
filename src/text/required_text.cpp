// Reading the required text out of an expression's outermost sequence.
//
// The reader follows the matcher's syntax where it reads at all: a class or
// a group is passed over with every escape, quoted stretch and POSIX name
// that could hide its end taken as the matcher takes it, and any shape whose
// reading is in doubt is refused. A refusal costs only speed; a wrong text
// would pass over lines that match.
#include "text/required_text.h"

#include "text/text_finder.h"

namespace vesk::text {

namespace {

constexpr std::size_t not_understood = std::string_view::npos;

bool is_alnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_lower(char c)
{
    return c >= 'a' && c <= 'z';
}

// Characters that stand for themselves outside a class, without the
// extended option.
bool is_plain(char c)
{
    constexpr std::string_view plain_punctuation = " -_=:,;'\"/<>@#%&!~`";
    return is_alnum(c) || plain_punctuation.find(c) != std::string_view::npos;
}

// Characters that may be looked for: printable ASCII.
bool is_searchable(char c)
{
    return c >= 0x20 && c <= 0x7E;
}

// Escaped letters that match one character of a class, or assert without
// matching: neither takes the characters after it for itself.
bool is_class_or_assertion_escape(char c)
{
    return std::string_view("dDwWsShHvVbBAzZG").find(c) != std::string_view::npos;
}

// Past the escape that begins at at ("\"), inside a class or a group: "\c"
// takes the character after it too, and "\Q" quotes all up to the next
// "\E" (to the end of the expression when there is none, which no class or
// group survives). Every other escape is two bytes as far as finding the end
// of a class or a group goes: what braces or digits may follow can't hold a
// bracket or a parenthesis in an expression the matcher takes.
std::size_t past_escape(std::string_view e, std::size_t at)
{
    if (at + 1 >= e.size()) {
        return not_understood;
    }
    switch (e[at + 1]) {
    case 'c': return at + 3 <= e.size() ? at + 3 : not_understood;
    case 'Q': {
        const std::size_t end = e.find("\\E", at + 2);
        return end == std::string_view::npos ? not_understood : end + 2;
    }
    default: return at + 2;
    }
}

// Past a POSIX name such as "[:alpha:]" or "[:^digit:]" that begins at at
// inside a class; not_understood for any other "[:", "[." or "[=", which the
// matcher reads one way or another depending on what follows.
std::size_t past_posix_name(std::string_view e, std::size_t at)
{
    std::size_t i = at + 2;
    if (e[at + 1] != ':') {
        return not_understood;
    }
    if (i < e.size() && e[i] == '^') {
        ++i;
    }
    const std::size_t name = i;
    while (i < e.size() && is_lower(e[i])) {
        ++i;
    }
    if (i == name || e.substr(i, 2) != ":]") {
        return not_understood;
    }
    return i + 2;
}

// Past the class that begins at at ("["). A "]" first (after "^") is a
// member. A "\E" or "\Q" first is refused: the matcher skips it there, which
// makes a "]" after it a member too.
std::size_t past_class(std::string_view e, std::size_t at)
{
    std::size_t i = at + 1;
    if (i < e.size() && e[i] == '^') {
        ++i;
    }
    if (e.substr(i, 2) == "\\E" || e.substr(i, 2) == "\\Q") {
        return not_understood;
    }
    if (i < e.size() && e[i] == ']') {
        ++i;
    }
    while (i < e.size()) {
        const char c = e[i];
        if (c == ']') {
            return i + 1;
        }
        if (c == '\\') {
            i = past_escape(e, i);
        } else if (c == '[' && i + 1 < e.size() && (e[i + 1] == ':' || e[i + 1] == '.' || e[i + 1] == '=')) {
            i = past_posix_name(e, i);
        } else {
            ++i;
        }
        if (i == not_understood) {
            return i;
        }
    }
    return not_understood;
}

// Whether the group that begins at the start of e can be passed over by
// counting parentheses: a capture, "(?:" or a look-around. Not a verb, which
// may end the match early or hold a ")" in its name, nor a comment or an
// option setting, which may change how the rest is read.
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

// Past the group that begins at at ("(" or "(?:"). What it holds is not
// read, only passed over.
std::size_t past_group(std::string_view e, std::size_t at)
{
    int depth = 0;
    std::size_t i = at;
    while (i < e.size()) {
        const char c = e[i];
        if (c == '\\') {
            i = past_escape(e, i);
        } else if (c == '[') {
            i = past_class(e, i);
        } else if (c == '(') {
            if (!is_skippable_group(e.substr(i))) {
                return not_understood;
            }
            ++depth;
            ++i;
        } else if (c == ')') {
            if (--depth == 0) {
                return i + 1;
            }
            ++i;
        } else {
            ++i;
        }
        if (i == not_understood) {
            return i;
        }
    }
    return not_understood;
}

// One element of the outermost sequence: a plain character, a class or
// "." (which match one byte each where characters are bytes), or another.
enum class atom_kind { plain, one_byte, other, unknown };

struct atom {
    atom_kind kind;
    char c;  // the character, for a plain one
    std::size_t next;  // where the element after it begins
};

constexpr atom unknown_atom{atom_kind::unknown, 0, 0};

atom read_escape_atom(std::string_view e, std::size_t i)
{
    if (i + 1 == e.size()) {
        return unknown_atom;
    }
    const char d = e[i + 1];
    if (d >= 0x21 && d <= 0x7E && !is_alnum(d)) {
        return {atom_kind::plain, d, i + 2};
    }
    // "\c", "\Q", "\E", references, code points and the rest.
    if (!is_class_or_assertion_escape(d)) {
        return unknown_atom;
    }
    const bool one_byte = std::string_view("dDwWsShHvV").find(d) != std::string_view::npos;
    return {one_byte ? atom_kind::one_byte : atom_kind::other, 0, i + 2};
}

atom read_atom(std::string_view e, std::size_t i)
{
    const char c = e[i];
    switch (c) {
    case '\\': return read_escape_atom(e, i);
    case '[': {
        const std::size_t next = past_class(e, i);
        return next == not_understood ? unknown_atom : atom{atom_kind::one_byte, 0, next};
    }
    case '(': {
        if (e.substr(i, 2) == "(?" && e.substr(i, 3) != "(?:") {
            return unknown_atom;  // options, look-arounds, references, comments
        }
        const std::size_t next = past_group(e, i);
        return next == not_understood ? unknown_atom : atom{atom_kind::other, 0, next};
    }
    case ')':
    case '|':
    case '*':
    case '+':
    case '?':
    case '{': return unknown_atom;
    case '.': return {atom_kind::one_byte, 0, i + 1};
    default:
        // "^", "$", and characters that stand for themselves but are
        // not looked for (a tab, "]", "}", bytes of a UTF-8 character).
        return {is_plain(c) ? atom_kind::plain : atom_kind::other, c, i + 1};
    }
}

// A quantifier after an element: the fewest times it repeats (1 when there
// is none), whether that is the only count ("{n}", or none), and where
// what follows begins.
struct quantifier {
    bool present;
    bool known;
    unsigned least;
    std::size_t next;
    bool exact = false;
};

quantifier read_quantifier(std::string_view e, std::size_t i)
{
    if (i == e.size()) {
        return {false, true, 1, i, true};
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
        q.exact = j < e.size() && e[j] == '}';
        if (j < e.size() && e[j] == ',') {
            for (++j; j < e.size() && e[j] >= '0' && e[j] <= '9'; ++j) {
            }
        }
        if (j == e.size() || e[j] != '}') {
            return {true, false, 0, i};
        }
        q.next = j + 1;
    } else if (e[i] != '*' && e[i] != '?') {
        return {false, true, 1, i, true};
    }
    // A lazy or possessive mark.
    if (q.next < e.size() && (e[q.next] == '?' || e[q.next] == '+')) {
        ++q.next;
    }
    return q;
}

// The runs of plain characters of the outermost sequence, with gaps for
// the bytes a class matches between them; the one with the most plain
// characters kept.
class run_keeper {
public:
    explicit run_keeper(bool caseless) { best_.caseless = run_.caseless = caseless; }

    void add(char c)
    {
        if (run_.size == sizeof run_.bytes) {
            end_run();
        }
        run_.bytes[run_.size++] = c;
        ++run_plain_;
    }

    // A run neither begins nor ends with a gap.
    void add_gap()
    {
        if (run_.size == sizeof run_.bytes) {
            end_run();
        }
        if (run_.size > 0) {
            run_.bytes[run_.size++] = text_finder::any_byte;
        }
    }

    void end_run()
    {
        while (run_.size > 0 && run_.bytes[run_.size - 1] == text_finder::any_byte) {
            --run_.size;
        }
        if (run_plain_ > best_plain_) {
            best_ = run_;
            best_plain_ = run_plain_;
        }
        run_.size = run_plain_ = 0;
    }

    std::optional<required_text> longest()
    {
        end_run();
        return best_.size == 0 ? std::nullopt : std::optional<required_text>(best_);
    }

private:
    required_text best_{};
    required_text run_{};
    std::size_t best_plain_ = 0, run_plain_ = 0;
};

// Adds a character of the sequence, repeated as q says. A repeated
// character still joins what came before to its first repetition, but not
// its last to what follows.
void add_element(run_keeper& runs, bool searchable, char c, const quantifier& q)
{
    if (searchable && q.least > 0) {
        runs.add(c);
    }
    if (!searchable || q.present) {
        runs.end_run();
    }
}

// Adds the gaps of a class or "." that matches one byte, repeated as q
// says: a count that may vary ends the run after its fewest.
void add_gaps(run_keeper& runs, const quantifier& q)
{
    for (unsigned k = 0; k < q.least && k <= sizeof(required_text::bytes); ++k) {
        runs.add_gap();
    }
    if (!q.exact) {
        runs.end_run();
    }
}

// Reads the quoted stretch "\Q...\E" that begins at i into runs; where what
// follows begins, or not_understood. Each quoted character stands for
// itself, and a quantifier after "\E" repeats the last one. An empty
// stretch, or a "\Q" or "\E" right after one, is refused: the matcher
// passes over them, and what a quantifier after them repeats is its own
// affair.
std::size_t read_quoted(std::string_view e, std::size_t i, run_keeper& runs)
{
    const std::size_t begin = i + 2;
    std::size_t end = e.find("\\E", begin);
    std::size_t next = end + 2;
    if (end == std::string_view::npos) {
        end = next = e.size();
    }
    if (end == begin || e.substr(next, 2) == "\\E" || e.substr(next, 2) == "\\Q") {
        return not_understood;
    }
    for (std::size_t j = begin; j + 1 < end; ++j) {
        add_element(runs, is_searchable(e[j]), e[j], {false, true, 1, j + 1});
    }
    const quantifier q = read_quantifier(e, next);
    if (!q.known) {
        return not_understood;
    }
    add_element(runs, is_searchable(e[end - 1]), e[end - 1], q);
    return q.next;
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
    run_keeper runs(caseless);
    for (std::size_t i = 0; i < expression.size();) {
        if (expression.substr(i, 2) == "\\Q") {
            i = read_quoted(expression, i, runs);
            if (i == not_understood) {
                return std::nullopt;
            }
            continue;
        }
        const atom a = read_atom(expression, i);
        if (a.kind == atom_kind::unknown) {
            return std::nullopt;
        }
        const quantifier q = read_quantifier(expression, a.next);
        if (!q.known) {
            return std::nullopt;
        }
        if (a.kind == atom_kind::one_byte && !options.unicode) {
            add_gaps(runs, q);
        } else {
            add_element(runs, a.kind == atom_kind::plain, a.c, q);
        }
        i = q.next;
    }
    return runs.longest();
}

}  // namespace vesk::text
