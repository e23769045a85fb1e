// Counting lines in a long read without recording each, and filling the
// record afterwards as if each had been recorded.
//
// The lines the read does look at (those the progress figure or the keyboard
// is due at, those the search matches, the one that compresses the record,
// any that counting can't pass) come with their positions; the others are
// found again when the read stops, by reading back over the lines whose
// positions the record can still hold, however long the read.
//
// Only rereadable lines (see text/byte_source.h) are counted. When a pipe's
// copy stops growing, the lines counted until then are found again in the
// copy at once, and from there each line is recorded as it is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "paging/line_reader.h"
#include "paging/viewer_state.h"

namespace vesk {

// The record of a long silent read (the run to the end, the search) that
// counts most lines without taking their positions.
class counted_run {
public:
    explicit counted_run(viewer_state& s) : s_(s), start_(s.cur_file->tell()), pushes_(s.pos_stack) {}

    // How many lines can be counted before the next compresses the record.
    std::size_t lines_before_full() const { return pushes_.before_full(); }

    // Whether lines can still be counted, decided first: once the input's
    // copy no longer holds all that was read ahead, the count is recorded
    // (see record_the_count), and from then on each line is recorded as it
    // is read, as read_line in line_reader.h records it.
    bool keep_counting()
    {
        if (counting_ && !s_.cur_file->read_ahead_rereadable()) {
            short_ = !record_the_count();
        }
        return counting_;
    }

    // Lines passed over; the last of them began at last_position. Only
    // while keep_counting().
    void count(std::size_t lines, std::int64_t last_position)
    {
        if (lines > 0) {
            s_.line_number += static_cast<std::int64_t>(lines);
            pushes_.count(lines);
            newest_ = last_position;
        }
    }

    // A line read at position: counted, and announced first when it is the
    // one that compresses the record.
    void push(std::int64_t position)
    {
        ++s_.line_number;
        newest_ = position;
        if (!counting_) {
            push_position(s_, position);
            return;
        }
        if (pushes_.before_full() == 0) {
            announce_compression(s_);
        }
        (void)pushes_.push(position);
    }

    // Reads the next line of cur_file and pushes it; false, with nothing
    // pushed, at the end of the input, on a read error (the copy's, when
    // the lines counted are read again from it), or when a key ended the
    // wait for it (see status()).
    bool read_line(std::string_view& line)
    {
        std::int64_t position = 0;
        status_ = s_.cur_file->read_line(line, position);
        if (status_ != text::read_status::line) {
            return false;
        }
        // The read may have met the copy's end, and the copy may fail.
        if (!keep_counting() && short_) {
            short_ = false;
            status_ = text::read_status::error;
            return false;
        }
        push(position);
        return true;
    }

    // The position of the line pushed last.
    std::int64_t newest() const { return newest_; }
    // What the last read_line() met.
    text::read_status status() const { return status_; }

    // Fills the record as if every line of the run had been pushed; reads to
    // the end again when the last read met it. A file found cut short by
    // then is read again from where the run began, and the record and
    // line_number hold the lines it still has. A read back that fails
    // leaves the record and line_number holding the lines read back before
    // it, and the input after the last of them. Nothing to do once
    // keep_counting() has said false.
    void fill_record();

private:
    // Fills the record for the lines counted so far from the input's copy,
    // which holds them all, and records each line from here on. False when
    // the read back came short (see read_back), a read of the copy failing:
    // the record and line_number hold the lines read back, and cur_file has
    // gone back to the end of the last.
    bool record_the_count();
    // Pushes the lines counted, from the replay point on, read again from
    // stream; how many it came short by (a read failing, a file cut). When
    // going back is refused, the newest line is pushed: it at least is
    // where it was.
    std::uint64_t replay(text::text_stream& stream);
    // Replays the lines counted from stream; should a replay from a
    // compression come short, the record goes back to as it was and the
    // lines are pushed again from where the run began (see count_again).
    // How many lines it came short by in the end.
    std::uint64_t read_back(text::text_stream& stream);
    // After a read back that came short_by lines, stream read to read_to:
    // only the lines pushed count, and cur_file reads on from read_to.
    void came_short(std::uint64_t short_by, std::int64_t read_to);
    // Pushes the lines counted, read again one by one from where the run
    // began in stream, as far as it holds them now; how many it came short
    // by. When going back is refused, the newest line is pushed.
    std::uint64_t count_again(text::text_stream& stream);

    viewer_state& s_;
    std::int64_t start_;  // where the run began
    position_stack::counted_pushes pushes_;
    std::int64_t newest_ = 0;
    text::read_status status_ = text::read_status::line;
    bool counting_ = true;
    bool short_ = false;  // the copy's read back came short
};

}  // namespace vesk
