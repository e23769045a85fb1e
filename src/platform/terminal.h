// The controlling terminal: the pager's keyboard, its raw mode, and putting
// the terminal back as it was on every way out.
#pragma once

#include <poll.h>

#include <cstdint>
#include <string>

#include "text/key_decoder.h"
#include "text/result.h"
#include "platform/input_waiter.h"
#include "platform/keyboard.h"
#include "platform/output.h"

namespace vesk::platform {

class terminal final : public keyboard, public input_waiter, public room_waiter {
public:
    // Opens /dev/tty, or without a controlling terminal the terminal that
    // standard error, else standard output, is on; saves its mode, sets the
    // raw mode, and installs the signal handlers that restore the mode.
    // The failure when it can't (with no terminal at all, why /dev/tty can't
    // be opened). Only one terminal is opened per process.
    static text::result<terminal*> open();

    std::uint16_t read_key() override;
    std::uint16_t key_waiting() override;
    text::key_text last_key_text() override { return last_text_; }
    void set_keys_end_waits(bool on) override { keys_end_waits_ = on; }

    // Puts back the mode found at start (before a program is run), when the
    // raw mode is set; a mode that can't be set is tried again before it
    // fails.
    text::status restore_mode();
    // Sets the pager's raw mode again, and blocking reads (after a program
    // has run). A program that left the foreground to a process group of
    // its own leaves the pager unable to: as its session's leader, the
    // pager takes the foreground back first. On a failure the terminal
    // stays as it was, and restore_mode() leaves it so.
    text::status set_raw_mode();
    int fd() const { return fd_; }

    // Blocks until fd can be read, and then returns true; while keys end
    // waits, returns false as soon as a key is waiting instead. Meanwhile
    // keys typed are taken in and kept for later, as many as the key queue
    // holds (the rest are dropped: the prompt drops them all the same),
    // except that Ctrl-C asks to end with status 1 however full the queue.
    //
    // Once an end is asked for (Ctrl-C during a wait, a hang-up, a read of
    // the terminal that fails, standard output gone), nothing waits any
    // more, until the command loop or the driver ends the process: every
    // wait returns false at once, a key (Ctrl-C) is always waiting, and the
    // output writes nothing more.
    [[nodiscard]] bool wait_readable(int fd) override;
    // Blocks until fd can take a write (or has failed), taking keys in as
    // wait_readable does; but Ctrl-C asks to end with status 1 and q with
    // status 0, whatever the key queue holds, since no prompt can come
    // before the write is done, and that may be never: the write is then
    // called off.
    [[nodiscard]] bool wait_writable(int fd) override;
    const pending_end* end_kept() const override { return &pending(); }
    void lose_output() override { request_end({.status = 1, .output_lost = true}); }

private:
    terminal() = default;
    // Reads what the terminal has sent into the key queue; waits at most
    // timeout_ms (-1: block). While a sequence is pending a wait is at most
    // escape_timeout_ms, and if nothing comes in it the sequence becomes a
    // key; a zero wait never ends a sequence. A hang-up asks to end.
    void take_input(int timeout_ms);
    struct keys_taken {
        bool ctrl_c = false;  // Ctrl-C was among them
        bool q = false;  // so was q
    };
    struct wait_result {
        bool other_ready = false;  // other_fd is ready (or hung up)
        keys_taken taken;
        bool failed = false;  // poll failed
    };
    // One wait on the terminal, and on other_fd too when it is 0 or above,
    // for other_events, of at most timeout_ms (-1: none), the escape
    // timeout while deciding a sequence, which then becomes a key. What the
    // terminal sent is taken into the queue; a hang-up asks to end.
    wait_result wait_once(int other_fd, int timeout_ms, short other_events = POLLIN);
    // Reads one chunk and decodes it: no more than the queue has room for,
    // or, when it is full, a chunk whose keys are dropped; says which of
    // the keys that end waits were among them. A hang-up, or a read that
    // fails, asks to end.
    keys_taken read_input();
    // Queues a key, or drops it when the queue is full.
    void push_key(std::uint16_t code, const text::key_text& text = {});
    bool ending() const { return end_requested() != nullptr; }

    int fd_ = -1;
    text::key_decoder decoder_;
    std::uint16_t queue_[512] = {};
    // Beside each key in the queue, the UTF-8 character it stands for.
    text::key_text texts_[512] = {};
    text::key_text last_text_;
    std::size_t head_ = 0, count_ = 0;
    bool keys_end_waits_ = false;
};

}  // namespace vesk::platform
