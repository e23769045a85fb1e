// What a call that may fail gives back: its value, or the error number of
// the failure (errno's) and what was being done when it came.
#pragma once

#include <cerrno>
#include <utility>

namespace vesk::text {

// A failure: the error number and the call or step that met it.
struct failure {
    int error = 0;
    const char* doing = "";
};

// The error of a wait for input that a key typed ended (see
// keyboard::set_keys_end_waits): nothing was read, and nothing is wrong.
inline constexpr int key_ended_wait = ECANCELED;

template <class T>
class [[nodiscard]] result {
public:
    result(T value) : value_(std::move(value)) {}
    result(failure f) : failure_(f) {}
    // A failure after part of the work, value saying how much was done.
    result(T value, failure f) : value_(std::move(value)), failure_(f) {}

    bool ok() const { return failure_.error == 0; }
    explicit operator bool() const { return ok(); }
    // The value; when not ok(), what was done before the failure, if any.
    T& value() & { return value_; }
    const T& value() const& { return value_; }
    T&& value() && { return std::move(value_); }
    int error() const { return failure_.error; }
    const char* doing() const { return failure_.doing; }
    const failure& why() const { return failure_; }

private:
    T value_{};
    failure failure_;
};

// A result with no value: done, or failed.
template <>
class [[nodiscard]] result<void> {
public:
    result() = default;
    result(failure f) : failure_(f) {}

    bool ok() const { return failure_.error == 0; }
    explicit operator bool() const { return ok(); }
    int error() const { return failure_.error; }
    const char* doing() const { return failure_.doing; }
    const failure& why() const { return failure_; }

private:
    failure failure_;
};

using status = result<void>;

}  // namespace vesk::text
