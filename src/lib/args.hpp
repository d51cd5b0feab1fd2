// Decoding of a command's JSON arguments by kind. Keys are read in the
// command table's order; the first bad key decides the error text and every
// later read is skipped, so an adapter reads all keys, then checks `ok()`.
// No text (nor text of a list) may hold a NUL character.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/outcome.hpp"

namespace wrenby {

class Args {
 public:
  // Keeps a reference to `object`, which must outlive the reader.
  Args(std::string_view command, const nlohmann::json& object);
  Args(std::string_view command, nlohmann::json&& object) = delete;

  std::string text(std::string_view key);
  std::optional<std::string> opt_text(std::string_view key);
  bool flag(std::string_view key);
  std::optional<bool> opt_flag(std::string_view key);
  std::uint64_t count(std::string_view key);
  std::optional<std::uint64_t> opt_count(std::string_view key);
  std::optional<std::int64_t> opt_int(std::string_view key);
  std::vector<std::string> text_list(std::string_view key);

  bool ok() const { return error_.empty(); }
  Failure failure() const { return Failure{error_}; }

 private:
  // The value under `key`, or nullptr when the key is absent. Returns nullptr
  // as well once a read has failed.
  const nlohmann::json* find(std::string_view key) const;
  void missing(std::string_view key);
  void nul(std::string_view key, const std::string& where);
  void mismatch(std::string_view key, const nlohmann::json& value, std::string_view expected);

  std::string command_;
  const nlohmann::json& object_;
  std::string error_;
};

}  // namespace wrenby
