/*
 * Parsing feeds the library's events to DepthLimitedBuilder, which passes them on to the library's
 * tree builder; an event that returns false stops the parse, with the reason kept in error().
 * Writing uses the library's serializer, either into a new string or through BoundedOutput, which
 * drops the text once it passes a limit but goes on counting. Both ways of writing use the same
 * settings, so append_bounded yields the same bytes as dump.
 */
#include "lib/json_text.hpp"

#include <exception>
#include <memory>
#include <utility>

namespace wrenby::json_text {
namespace {

using nlohmann::json;

// The library's own tree builder with a depth count in front of it. Its
// errors arrive as exception objects; their text is kept, none is thrown.
class DepthLimitedBuilder {
 public:
  explicit DepthLimitedBuilder(json& root) : dom_(root, /*allow_exceptions=*/false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(json::number_float_t v, const json::string_t& s) { return dom_.number_float(v, s); }
  bool string(json::string_t& v) { return dom_.string(v); }
  bool binary(json::binary_t& v) { return dom_.binary(v); }
  bool key(json::string_t& v) { return dom_.key(v); }
  // Counted before the tree builder sees the event: the 513th open array or object ends the parse.
  bool start_object(std::size_t n) { return deeper() && dom_.start_object(n); }
  bool start_array(std::size_t n) { return deeper() && dom_.start_array(n); }
  bool end_object() {
    // Gives the level back, so that siblings do not add up: [[],[]] reaches depth 2, not 3.
    --depth_;
    return dom_.end_object();
  }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }

  // A template because the parser passes different exception types, such as one for bad syntax and
  // one for a number out of range.
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& e) {
    error_ = e.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  bool deeper() {
    if (++depth_ <= kMaxDepth) return true;
    error_ = "nesting deeper than " + std::to_string(kMaxDepth) + " levels";
    return false;
  }

  nlohmann::detail::json_sax_dom_parser<json> dom_;
  std::size_t depth_ = 0;
  std::string error_;
};

// The library's writer appends here until the limit, and past it only counts.
class BoundedOutput : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  BoundedOutput(std::string& out, std::size_t limit) : out_(out), start_(out.size()), limit_(limit) {}

  void write_character(char c) override { write_characters(&c, 1); }
  void write_characters(const char* s, std::size_t n) override {
    bytes_ += n;
    // With 10 bytes already in `out` and a limit of 15, a write of 3 is kept (13), and a further
    // write of 4 (17) cuts `out` back to 10; the result is then 7 bytes, not kept.
    if (!over_ && start_ + bytes_ <= limit_) {
      out_.append(s, n);
      return;
    }
    if (!over_) out_.resize(start_);
    over_ = true;
  }

  Appended result() const { return Appended{bytes_, !over_}; }

 private:
  std::string& out_;
  std::size_t start_;
  std::size_t limit_;
  std::size_t bytes_ = 0;
  bool over_ = false;
};

}  // namespace

Result<json> parse(std::string_view text) {
  // The library's reader takes a NUL byte for the end of the input, so text
  // after it would go unread.
  if (auto nul = text.find('\0'); nul != std::string_view::npos) {
    return Failure{"parse error at byte " + std::to_string(nul + 1) + ": a NUL character is not valid in JSON text"};
  }
  json root;
  DepthLimitedBuilder builder(root);
  try {
    if (json::sax_parse(text.begin(), text.end(), &builder)) return root;
  } catch (const std::exception& e) {
    return Failure{e.what()};
  }
  return Failure{builder.error().empty() ? std::string("invalid JSON") : builder.error()};
}

// -1 gives compact text and false leaves non-ASCII characters unescaped; the library's default
// error handler would throw on invalid UTF-8, where replace does not.
std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

Appended append_bounded(std::string& out, const json& value, std::size_t limit) {
  auto output = std::make_shared<BoundedOutput>(out, limit);
  nlohmann::detail::serializer<json> writer(output, ' ', json::error_handler_t::replace);
  writer.dump(value, false, false, 0);
  return output->result();
}

}  // namespace wrenby::json_text
