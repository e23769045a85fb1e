// Filling the record after a counted read.
#include "paging/counted_run.h"

namespace vesk {

void counted_run::fill_record()
{
    if (pushes_.pushes() == 0) {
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
        // error, a file cut since): the newest line at least is where it
        // was, and what follows it has been counted already.
        (void)s_.pos_stack.push(newest_);
        return;
    }
    if (status_ == text::read_status::end_of_file) {
        // Meets the end again, and reads on should the input have grown.
        skip_lines(s_, [](std::int64_t) { return true; });
    }
}

}  // namespace vesk
