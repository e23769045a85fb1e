// Filling the record after a counted read.
#include "paging/counted_run.h"

#include "paging/line_reader.h"

namespace vesk {

void counted_run::settle()
{
    if (lines_ == 0) {
        return;
    }
    std::int64_t from = start_;
    std::uint64_t lines = lines_;
    const bool forgotten = compressions_ > forgetting_compressions;
    if (forgotten) {
        const compression& c = recent_[(compressions_ - 1 - forgetting_compressions) % recent_.size()];
        from = c.position;
        lines -= c.lines_before;
    }
    if (s_.cur_file->seek(from)) {
        if (forgotten) {
            s_.pos_stack.assume_just_compressed();
        }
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
    if (status_ == platform::read_status::end_of_file) {
        // Meets the end again, and reads on should the input have grown.
        skip_lines(s_, [](std::int64_t) { return true; });
    }
}

}  // namespace vesk
