// The one record of the pager's state for the whole run.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "console/console.h"
#include "paging/position_stack.h"
#include "text/text_stream.h"

namespace vesk {

namespace platform {
class terminal;
struct input_seams;
}  // namespace platform

struct viewer_state {
    explicit viewer_state(console& c) : con(c) {}

    // What an input opened for viewing is handed (see platform/input_file.h).
    platform::input_seams input_seams() const;

    console& con;
    // The pager's terminal: what a read of the input waits with, the keys
    // heard meanwhile, and what a program run is handed. nullptr where
    // there is none (the tests).
    platform::terminal* term = nullptr;
    // The open input; empty before a view and after a reopen that failed.
    std::unique_ptr<text::text_stream> cur_file;
    // The name of the file viewed; nullptr for the standard input.
    const char* cur_name = nullptr;
    // Where every file's view begins, from +<num>.
    std::int64_t start_offset = 0;
    // Taken once when a view begins; -1 when unknown.
    std::int64_t file_length = -1;
    // Lines read in this view, less those moved back over.
    std::int64_t line_number = 0;
    // Whether this view has said that it can't go back as far as asked.
    bool told_cant_go_back = false;
    // Set for the run when VESKSECURE is 1: ! runs nothing.
    bool programs_turned_off = false;
    // Set by read_command, counted down by dispatch_command.
    std::int16_t repeat_count = 1;
    position_stack pos_stack;
    // The line read last, as the stream holds it: valid until the next read
    // or seek. Its text ends at its first NUL byte, if it has one.
    std::string_view line_buf;
    // The expression searched for last, NUL-terminated; kept across files.
    entry_buffer last_pattern = {};

    // The run dialog's entry, and what it remembers for a blank entry for the
    // whole run: the whole buffer as it stood after the last run, and where
    // its argument text starts (nullptr: an empty text).
    entry_buffer command_buf = {};
    entry_buffer last_command = {};
    const char* last_args = nullptr;
};

}  // namespace vesk
