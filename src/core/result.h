// Result values: an operation gives its value or an error, never an exception.
#pragma once

#include <utility>
#include <variant>

namespace vantrel {

// Carries either a value or an error. fail wraps an error in a Failure, and Expected's templated
// constructor accepts that Failure, so a function can return fail(x) or a plain T wherever an
// Expected is wanted. The general Expected keeps both cases in one variant, where index 0 means
// success; the void specialization keeps only a flag and an error.
template <class E>
struct Failure {
    E error;
};

template <class E>
Failure<std::decay_t<E>> fail(E&& error) {
    return Failure<std::decay_t<E>>{std::forward<E>(error)};
}

template <class T, class E>
class [[nodiscard]] Expected {
public:
    Expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    template <class U>
    Expected(Failure<U> f) : v_(std::in_place_index<1>, E(std::move(f.error))) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Calling value() on a failure, or error() on a success, makes std::get throw
    // std::bad_variant_access, so test ok() first; the dereference and arrow operators share this
    // precondition.
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    E& error() & { return std::get<1>(v_); }
    const E& error() const& { return std::get<1>(v_); }
    E&& error() && { return std::get<1>(std::move(v_)); }

    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

private:
    std::variant<T, E> v_;
};

// A result with no value: success, or the error.
template <class E>
class [[nodiscard]] Expected<void, E> {
public:
    Expected() = default;
    template <class U>
    Expected(Failure<U> f) : failed_(true), e_(std::move(f.error)) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    E& error() & { return e_; }
    const E& error() const& { return e_; }
    E&& error() && { return std::move(e_); }

private:
    bool failed_ = false;
    // It is value-initialized even on success, so E must be default-constructible for the void
    // form.
    E e_{};
};

}  // namespace vantrel
