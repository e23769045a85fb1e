// Filling the record after a counted read.
#include "paging/counted_run.h"

#include <memory>
#include <utility>

namespace vesk {

void counted_run::fill_record()
{
    if (!counting_ || pushes_.pushes() == 0) {
        return;
    }
    // A file cut since its lines were counted no longer holds them all.
    const std::int64_t length = s_.cur_file->length_bytes();
    if (length >= 0 && length <= newest_) {
        s_.line_number -= static_cast<std::int64_t>(count_again(*s_.cur_file));
        return;
    }
    const std::uint64_t short_by = read_back(*s_.cur_file);
    if (short_by == 0) {
        if (status_ == text::read_status::end_of_file) {
            // Meets the end again, and reads on should the input have grown.
            skip_lines(s_, [](std::int64_t) { return true; });
        }
        return;
    }
    came_short(short_by, s_.cur_file->tell());
}

bool counted_run::record_the_count()
{
    counting_ = false;
    if (pushes_.pushes() == 0) {
        return true;
    }
    // The stream's own buffer holds what the copy doesn't: the copy is read
    // apart from it, and the stream reads on from where it is.
    std::unique_ptr<text::byte_source> copy = s_.cur_file->copy_reader();
    if (!copy) {
        (void)s_.pos_stack.push(newest_);
        return true;
    }
    text::text_stream copy_stream(std::move(copy));
    const std::uint64_t short_by = read_back(copy_stream);
    if (short_by == 0) {
        return true;
    }
    // The stream goes back to the end of the last line the copy gave, and
    // reads on from there.
    came_short(short_by, copy_stream.tell());
    return false;
}

std::uint64_t counted_run::read_back(text::text_stream& stream)
{
    // A replay from a compression leaves the entries below as they were,
    // for the compressions after it to drop: should it come short, the
    // lines are pushed again from the start, on the record as it was.
    const bool from_start = pushes_.replay_point().from_start;
    std::unique_ptr<position_stack> found;
    if (!from_start) {
        found = std::make_unique<position_stack>(s_.pos_stack);
    }
    const std::uint64_t short_by = replay(stream);
    if (short_by == 0 || from_start) {
        return short_by;
    }
    s_.pos_stack = *found;
    return count_again(stream);
}

std::uint64_t counted_run::replay(text::text_stream& stream)
{
    const auto from = pushes_.replay_point();
    std::uint64_t lines = from.pushes;
    if (!stream.seek(from.from_start ? start_ : from.position)) {
        // Going back was refused: the newest line at least is where it
        // was, and what follows it has been counted already.
        (void)s_.pos_stack.push(newest_);
        return 0;
    }
    pushes_.prepare(s_.pos_stack);
    // The compressions met again were announced on the way.
    (void)stream.skip_lines([&](std::int64_t position) {
        (void)s_.pos_stack.push(position);
        return --lines > 0;
    });
    return lines;
}

void counted_run::came_short(std::uint64_t short_by, std::int64_t read_to)
{
    // The record holds the lines read again before the failure (a read
    // error, told by the input, or a file cut while the run went on): they
    // are the lines that count, and the next read follows the last of them.
    s_.line_number -= static_cast<std::int64_t>(short_by);
    if (!s_.cur_file->seek(read_to)) {
        (void)s_.pos_stack.push(newest_);
        s_.line_number += static_cast<std::int64_t>(short_by);
    }
}

std::uint64_t counted_run::count_again(text::text_stream& stream)
{
    // The record is still as the run found it: the lines are pushed one by
    // one from where it began, as far as they go now.
    if (!stream.seek(start_)) {
        (void)s_.pos_stack.push(newest_);
        return 0;
    }
    std::uint64_t lines = pushes_.pushes();
    (void)stream.skip_lines([&](std::int64_t position) {
        (void)s_.pos_stack.push(position);
        return --lines > 0;
    });
    return lines;
}

}  // namespace vesk
