// Results as values: a command body or a runner step returns its value or the
// failure text of the system's convention; nothing throws across a boundary.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

namespace wrenby {

struct Failure {
  std::string text;
};

template <class T>
class Result {
 public:
  // Default state is an empty failure; the async run time needs one.
  Result() : v_(Failure{}) {}
  Result(T value) : v_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Failure f) : v_(std::move(f)) {}    // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const T& value() const& { return std::get<0>(v_); }
  T& value() & { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const std::string& error() const { return std::get<1>(v_).text; }

 private:
  std::variant<T, Failure> v_;
};

// For operations that give nothing but success.
struct Done {};
using Status = Result<Done>;

// What every command and every run answers with.
using Outcome = Result<nlohmann::json>;

}  // namespace wrenby
