// The cheap progress figure and keyboard poll of long reads.
#include "console/progress.h"

#include <cstring>

namespace vesk {

void progress_meter::update(console& con, std::int64_t position_bytes)
{
    percent_buffer text;
    const std::string_view now = percent_text(text, position_bytes, length_bytes_);
    if (now != std::string_view(last_, last_size_)) {
        std::memcpy(last_, now.data(), now.size());
        last_size_ = now.size();
        print_out(con, now);
        print_out(con, "\r");
    }
    if (length_bytes_ <= 0) {
        next_check_ = INT64_MAX;  // the figure stays 0.0
        return;
    }
    // The text stays until the value reaches half a tenth above the figure
    // it shows, which is read off the text itself: printf rounds a value
    // exactly halfway to the even figure, so the value alone can't tell
    // which of the two was written. The first position that can reach it,
    // less a few bytes for the rounding of the division, is where the text
    // can next change.
    double tenths = 0.0;
    for (const char c : now) {
        if (c >= '0' && c <= '9') {
            tenths = tenths * 10.0 + (c - '0');
        }
    }
    const double next_position = (tenths + 0.5) / 1000.0 * static_cast<double>(length_bytes_);
    const std::int64_t margin_bytes = 2 + length_bytes_ / (std::int64_t{1} << 40);
    std::int64_t next =
        next_position >= 9.0e18 ? INT64_MAX : static_cast<std::int64_t>(next_position) - margin_bytes;
    next_check_ = next > position_bytes ? next : position_bytes + 1;
}

bool key_poller::poll(console& con, std::int64_t position_bytes)
{
    next_poll_ = position_bytes + interval_bytes;
    return ask(con, con.clock ? con.clock->now_ms() : 0);
}

bool key_poller::key_hit_late(console& con)
{
    if (!con.clock) {
        return false;
    }
    const std::int64_t now_ms = con.clock->now_ms();
    return now_ms >= next_poll_ms_ && ask(con, now_ms);
}

bool key_poller::ask(console& con, std::int64_t now_ms)
{
    next_poll_ms_ = now_ms + interval_ms;
    if (!con.clock || now_ms >= next_show_ms_) {
        con.out.flush_out();
        next_show_ms_ = now_ms + show_ms;
    }
    return quit_on_ctrl_c_ ? flush_keys_holding_output(con) : key_hit_holding_output(con);
}

}  // namespace vesk
