// Filling the record after a counted read.
#include "paging/counted_run.h"

namespace vesk {

void counted_run::fill_record()
{
    if (pushes_.pushes() == 0) {
        return;
    }
    // A file cut since its lines were counted no longer holds them all.
    const std::int64_t length = s_.cur_file->length_bytes();
    if (length >= 0 && length <= newest_) {
        count_again();
        return;
    }
    const auto replay = pushes_.replay_point();
    std::uint64_t lines = replay.pushes;
    if (s_.cur_file->seek(replay.from_start ? start_ : replay.position)) {
        pushes_.prepare(s_.pos_stack);
        // The compressions met again were announced on the way.
        (void)s_.cur_file->skip_lines([&](std::int64_t position) {
            (void)s_.pos_stack.push(position);
            return --lines > 0;
        });
    }
    if (lines > 0) {
        // Going back was refused, or the read back came short (a read
        // error, a file cut while it ran): the newest line at least is
        // where it was, and what follows it has been counted already.
        (void)s_.pos_stack.push(newest_);
        return;
    }
    if (status_ == text::read_status::end_of_file) {
        // Meets the end again, and reads on should the input have grown.
        skip_lines(s_, [](std::int64_t) { return true; });
    }
}

void counted_run::count_again()
{
    // The record is still as the run found it: the lines are pushed one by
    // one from where it began, as far as they go now, and only they count.
    if (!s_.cur_file->seek(start_)) {
        (void)s_.pos_stack.push(newest_);
        return;
    }
    s_.line_number -= static_cast<std::int64_t>(pushes_.pushes());
    std::uint64_t lines = pushes_.pushes();
    (void)s_.cur_file->skip_lines([&](std::int64_t position) {
        ++s_.line_number;
        (void)s_.pos_stack.push(position);
        return --lines > 0;
    });
}

}  // namespace vesk
