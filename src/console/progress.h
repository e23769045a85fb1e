// Progress and interruption for the long silent reads (running to the end,
// searching), cheap enough to call once for every line read.
//
// Reading alone is fast, so the bytes come quickly, and input that is slow
// to come is waited for with keys ending the wait: the keyboard is asked by
// the bytes read. Work that is slow for its bytes is not: a line matched by
// an expression may take tens of milliseconds, however short. So after a
// match the keyboard is asked by the console's clock, read at once after a
// costly match and otherwise every so many matches, and a long match asks
// by the clock alone as it goes.
//
// What the output holds (the figure, the record's messages) is shown when
// the keyboard is asked, but with a clock only every so often: a screen
// shows no more anyway, and a terminal is spared a write for each of
// thousands of figures a second. A wait for the input, a key read and the
// end of the process show it at once.
#pragma once

#include <algorithm>
#include <cstdint>

#include "console/console.h"

namespace vesk {

// Writes the percentage and a carriage return on the status line, but only
// when its text differs from the text this meter wrote last; the first call
// always writes. The screen thus always shows what it would show if every
// figure were written, while a file is formatted about a thousand times.
class progress_meter {
public:
    explicit progress_meter(std::int64_t length_bytes) : length_bytes_(length_bytes) {}
    void show(console& con, std::int64_t position_bytes)
    {
        if (position_bytes >= next_check_) {
            update(con, position_bytes);
        }
    }
    // The first position for which show() may write.
    std::int64_t due_from() const { return next_check_; }

private:
    void update(console& con, std::int64_t position_bytes);

    std::int64_t length_bytes_;
    // Below this position the text can't differ from last_.
    std::int64_t next_check_ = INT64_MIN;
    percent_buffer last_ = {};
    std::size_t last_size_ = 0;
};

// Asks the keyboard whether a key was hit, once the input has advanced by
// another interval_bytes or, after matches, once interval_ms have passed; a
// key hit is discarded (with quit_on_ctrl_c, as flush_keys() does).
class key_poller {
public:
    static constexpr std::int64_t interval_bytes = 256 * 1024;
    static constexpr std::int64_t interval_ms = 25;
    static constexpr std::int64_t show_ms = 20;
    static constexpr int clock_matches = 16;

    explicit key_poller(bool quit_on_ctrl_c = false) : quit_on_ctrl_c_(quit_on_ctrl_c) {}
    bool key_hit(console& con, std::int64_t position_bytes)
    {
        return position_bytes >= next_poll_ && poll(con, position_bytes);
    }
    // After a line matched, costly or not (see match_verdict).
    bool key_hit_after_match(console& con, bool costly)
    {
        if (!costly && --matches_to_clock_ > 0) {
            return false;
        }
        matches_to_clock_ = clock_matches;
        return key_hit_late(con);
    }
    // By the clock alone; never without one.
    bool key_hit_late(console& con);
    // The first position for which key_hit() asks the keyboard.
    std::int64_t due_from() const { return next_poll_; }

private:
    // Out of line, so that a read calling key_hit() for every line keeps its
    // loop tight.
    [[gnu::noinline]] bool poll(console& con, std::int64_t position_bytes);
    // Asks the keyboard at now_ms on the console's clock (0 without one).
    bool ask(console& con, std::int64_t now_ms);

    bool quit_on_ctrl_c_;
    std::int64_t next_poll_ = INT64_MIN;
    std::int64_t next_poll_ms_ = 0;
    std::int64_t next_show_ms_ = INT64_MIN;
    int matches_to_clock_ = clock_matches;
};

// What a long silent read does after each line it reads: asks the keyboard
// and shows the figure, each as seldom as above.
class read_progress {
public:
    explicit read_progress(std::int64_t length_bytes) : meter_(length_bytes) {}
    // False when a key was hit: the read is over.
    bool keep_reading(console& con, std::int64_t position_bytes)
    {
        if (poller_.key_hit(con, position_bytes)) {
            return false;
        }
        meter_.show(con, position_bytes);
        return true;
    }
    // After a line matched by an expression: false when the clock says the
    // keyboard is due and a key was hit (see key_poller).
    bool keep_reading_after_match(console& con, bool costly)
    {
        return !poller_.key_hit_after_match(con, costly);
    }
    // During a long match: the same, asked by the clock alone.
    bool keep_reading_late(console& con) { return !poller_.key_hit_late(con); }
    // The first position for which keep_reading() does more than say true.
    std::int64_t due_from() const { return std::min(meter_.due_from(), poller_.due_from()); }

private:
    progress_meter meter_;
    key_poller poller_;
};

}  // namespace vesk
