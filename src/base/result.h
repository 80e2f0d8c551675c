#pragma once

#include <string>
#include <utility>
#include <variant>

#include "geom/src/rgba_image.h"
#include "trace/src/params/records.h"

namespace pelorin {

using geom::RgbaImage;
using trace::Rgb;

// An operation's value or the Italian message that tells the user why not.
template <class T>
class Result {
public:
    Result(T value) : v_(std::move(value)) {}
    static Result failure(std::string text) { return Result(Error{std::move(text)}); }

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const std::string& error() const { return std::get<1>(v_).text; }

private:
    struct Error {
        std::string text;
    };
    explicit Result(Error e) : v_(std::move(e)) {}
    std::variant<T, Error> v_;
};

// For operations that give nothing back but may fail.
struct Done {};

}  // namespace pelorin
