/*
 * Carries success or one message as a value. Result<T> holds either a T (variant index 0) or an
 * Error (index 1); Status holds only an optional message, empty meaning success. Both are
 * nodiscard, and both accept an Error implicitly, so a function can end with return fail("...").
 * Callers test ok() first, because the accessors check nothing themselves.
 */
#pragma once
// A value or one user-facing message. Failures are values in this code base.
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace lf {

struct Error {
    std::string message;
};

inline Error fail(std::string message) { return Error{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
public:
    // Implicit so a plain T or an Error can be returned directly; in_place_index picks the
    // alternative by position.
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    // std::get throws std::bad_variant_access when an Error is held.
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    // Moves the value out of a temporary Result.
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &std::get<0>(v_); }
    const T* operator->() const { return &std::get<0>(v_); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    // Throws std::bad_variant_access on a successful Result.
    const std::string& error() const { return std::get<1>(v_).message; }

private:
    std::variant<T, Error> v_;
};

// For operations that give nothing on success.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(Error e) : err_(std::move(e.message)) {}
    static Status success() { return {}; }
    bool ok() const { return !err_.has_value(); }
    explicit operator bool() const { return ok(); }
    // Only valid when ok() is false; the optional is dereferenced without a check.
    const std::string& error() const { return *err_; }

private:
    std::optional<std::string> err_;
};

}  // namespace lf
