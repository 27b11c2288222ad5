// The one way an operation that can fail says so: a Result<T> holds either
// the value or an Error (a message for people and, where the system gave
// one, its errno). GCC 12 has no std::expected; this is the small part of
// it that the program uses.
//
//     Result<Script> load_script(const std::string& path);
//     if (auto s = load_script(p)) use(*s); else report(s.error().message);
//     return fail("no such course", ENOENT);
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace kvr {

struct Error {
    std::string message;
    int error_number = 0;  // errno of the failure; 0 when it has none
};

// A failure, convertible to any Result.
inline Error fail(std::string message, int error_number = 0) {
    return Error{std::move(message), error_number};
}

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const { return std::get<1>(state_); }

private:
    std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), ok_(false) {}

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const Error& error() const { return error_; }

private:
    Error error_;
    bool ok_ = true;
};

// The success of an operation that gives no value.
inline Result<void> success() { return {}; }

}  // namespace kvr
