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
        count_again();
        return;
    }
    if (replay(*s_.cur_file) && status_ == text::read_status::end_of_file) {
        // Meets the end again, and reads on should the input have grown.
        skip_lines(s_, [](std::int64_t) { return true; });
    }
}

void counted_run::record_the_count()
{
    counting_ = false;
    if (pushes_.pushes() == 0) {
        return;
    }
    // The stream's own buffer holds what the copy doesn't: the copy is read
    // apart from it, and the stream reads on from where it is.
    std::unique_ptr<text::byte_source> copy = s_.cur_file->copy_reader();
    if (!copy) {
        (void)s_.pos_stack.push(newest_);
        return;
    }
    text::text_stream copy_stream(std::move(copy));
    (void)replay(copy_stream);
}

bool counted_run::replay(text::text_stream& stream)
{
    const auto from = pushes_.replay_point();
    std::uint64_t lines = from.pushes;
    if (stream.seek(from.from_start ? start_ : from.position)) {
        pushes_.prepare(s_.pos_stack);
        // The compressions met again were announced on the way.
        (void)stream.skip_lines([&](std::int64_t position) {
            (void)s_.pos_stack.push(position);
            return --lines > 0;
        });
    }
    if (lines > 0) {
        // Going back was refused, or the read back came short (a read
        // error, a file cut while it ran): the newest line at least is
        // where it was, and what follows it has been counted already.
        (void)s_.pos_stack.push(newest_);
        return false;
    }
    return true;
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
