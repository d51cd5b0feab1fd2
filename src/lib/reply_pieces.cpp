#include "lib/reply_pieces.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>

#include "lib/json_scan.hpp"
#include "lib/json_text.hpp"
#include "lib/page_text.hpp"

namespace wrenby::reply_pieces {
namespace {

using nlohmann::json;

constexpr std::string_view kOpsOpen = "window.__wrenbyReplyOps(";
constexpr std::string_view kClose = ");";
constexpr std::string_view kTextOpen = "window.__wrenbyReplyText(\"";
constexpr std::string_view kTextClose = "\");";
constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();
// What ends a piece after its last item: the run's "}]" or "]]", the piece's "]".
constexpr std::size_t kEnding = 3;

// Thrown by the output when a write would pass its room; caught where the
// write began, which then takes back what it wrote.
struct Overflow {};
// Thrown once the pieces hold more than the limit.
struct PastLimit {};
// Thrown by the writer from text where the tree's writer must do it.
struct Unusual {};

// Collects the JSON text of a piece, or only counts it; past its room a
// write overflows.
class PieceOutput : public nlohmann::detail::output_adapter_protocol<char> {
 public:
  explicit PieceOutput(std::string* text) : text_(text) {}

  void write_character(char c) override { write_characters(&c, 1); }
  void write_characters(const char* s, std::size_t n) override {
    if (room_ != kUnbounded && bytes_ + n > room_) throw Overflow{};
    bytes_ += n;
    if (text_) text_->append(s, n);
  }

  std::size_t bytes() const { return bytes_; }
  // Takes back what was written past `bytes`.
  void back_to(std::size_t bytes) {
    bytes_ = bytes;
    if (text_) text_->resize(bytes);
  }
  // Writes past `room` bytes of JSON overflow.
  void set_room(std::size_t room) { room_ = room; }

 private:
  std::string* text_;
  std::size_t bytes_ = 0;
  std::size_t room_ = kUnbounded;
};

// The script that hands the page one piece, run in the page's own world.
// As a rule the piece is the script's argument as it stands: JSON is a
// subset of JavaScript (U+2028 and U+2029 included), and the engine reads a
// call with a JSON argument with its JSON reader, so the page gets the
// piece's value without a text of it. A piece that names __proto__ (or could,
// through an escape) goes as the text of a string literal instead, for the
// page to read with JSON.parse: in an object literal that key sets the
// object's prototype, where in JSON it is a member like any other.
std::string piece_script(std::string_view piece) {
  const bool as_value =
      piece.find("__proto__") == std::string_view::npos && piece.find("\\u") == std::string_view::npos;
  if (as_value) {
    std::string script;
    script.reserve(kOpsOpen.size() + piece.size() + kClose.size());
    script.append(kOpsOpen).append(piece).append(kClose);
    return script;
  }
  // A JSON text has no control character outside the escapes of its strings
  // but the whitespace between its tokens: only quotes, backslashes and line
  // ends need an escape. Sized first, then written through a pointer.
  std::size_t escapes = 0;
  for (char c : piece) escapes += (c == '"' || c == '\\' || c == '\n' || c == '\r') ? 1 : 0;
  std::string script(kTextOpen.size() + piece.size() + escapes + kTextClose.size(), '\0');
  char* out = std::copy(kTextOpen.begin(), kTextOpen.end(), script.data());
  for (char c : piece) {
    switch (c) {
      case '"':
      case '\\':
        *out++ = '\\';
        *out++ = c;
        break;
      case '\n':
        *out++ = '\\';
        *out++ = 'n';
        break;
      case '\r':
        *out++ = '\\';
        *out++ = 'r';
        break;
      default:
        *out++ = c;
    }
  }
  std::copy(kTextClose.begin(), kTextClose.end(), out);
  return script;
}

void write_value(const std::shared_ptr<PieceOutput>& out, const json& value) {
  nlohmann::detail::serializer<json> writer(out, ' ', json::error_handler_t::replace);
  writer.dump(value, false, false, 0);
}

bool continues_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The end of a cut of at most `take` bytes of `text` from `start`, never
// inside a character; at least one whole character.
std::size_t cut_end(const std::string& text, std::size_t start, std::size_t take) {
  std::size_t end = std::min(text.size(), start + std::max<std::size_t>(take, 1));
  while (end < text.size() && end > start && continues_character(text[end])) --end;
  if (end == start) {
    end = start + 1;
    while (end < text.size() && continues_character(text[end])) ++end;
  }
  return end;
}

// The ops of one message, written piece after piece.
class Writer {
 public:
  Writer(std::uint64_t token, std::size_t piece_bytes, std::size_t limit)
      : token_(token),
        budget_(std::max<std::size_t>(piece_bytes, 64) - kEnding),
        limit_(limit),
        out_(std::make_shared<PieceOutput>(&piece_)) {
    start_piece();
  }

  // Begins a container under `key` (or as an element, or as the message).
  void begin(char kind, const std::string* key) {
    op([&] {
      raw(std::string("[\"") + kind + "\"");
      if (key) {
        raw(",");
        write_value(out_, json(*key));
      }
      raw("]");
    });
  }
  // The same under a key given as its JSON text (none: empty).
  void begin_text(char kind, std::string_view key) {
    op([&] {
      raw(std::string("[\"") + kind + "\"");
      if (!key.empty()) {
        raw(",");
        raw(key);
      }
      raw("]");
    });
  }
  void end() {
    op([&] { raw("[\"c\"]"); });
  }

  // A member of the object under way: whole in one piece where it fits one.
  void member(const std::string& key, const json& value) {
    if (!put(Run::members, &key, value)) split(&key, value);
  }
  void element(const json& value) {
    if (!put(Run::elements, nullptr, value)) split(nullptr, value);
  }

  // The same from JSON text as json_scan reads it: the value that begins at
  // `at` of `text`, under `key` (a key's JSON text; none for an element).
  // Where the value ends.
  std::size_t member_text(std::string_view key, std::string_view text, std::size_t at) {
    return item_text(Run::members, key, text, at);
  }

  // The scripts, the last piece ended.
  std::vector<std::string> finish() {
    end_piece();
    return std::move(scripts_);
  }

 private:
  enum class Run { none, members, elements };
  struct Mark {
    std::size_t bytes;
    Run run;
    std::size_t items;
    std::size_t ops;
  };

  Mark mark() const { return Mark{out_->bytes(), run_, items_, ops_}; }
  void back_to(const Mark& m) {
    out_->back_to(m.bytes);
    run_ = m.run;
    items_ = m.items;
    ops_ = m.ops;
  }

  void raw(std::string_view text) { out_->write_characters(text.data(), text.size()); }

  // Runs `write` bounded by the room left in this piece; with `bounded`
  // false, writes it whatever its size. False when it did not fit.
  template <class Write>
  bool within_piece(Write write, bool bounded = true) {
    const Mark m = mark();
    out_->set_room(bounded ? budget_ : kUnbounded);
    try {
      write();
    } catch (const Overflow&) {
      back_to(m);
      out_->set_room(kUnbounded);
      return false;
    }
    out_->set_room(kUnbounded);
    return true;
  }

  // One op of its own (not an item of a run): in this piece if it fits,
  // else at the start of the next, whatever its size.
  template <class Write>
  void op(Write write) {
    auto whole = [&] {
      close_run();
      raw(",");
      write();
      ++ops_;
    };
    if (within_piece(whole)) return;
    if (ops_ > 0) next_piece();
    within_piece(whole, false);
  }

  // A member or element into the run of its kind, in this piece or a new
  // one. False when it fits no piece whole, and for a value that can be cut
  // that does not fit what is left of this one: its first part goes here.
  bool put(Run run, const std::string* key, const json& value, bool bounded = true) {
    return put_item(
        run,
        [&] {
          if (key) {
            write_value(out_, json(*key));
            raw(":");
          }
          write_value(out_, value);
        },
        can_cut(value), bounded);
  }

  // put's way with any item: `write` writes its key and value.
  template <class Write>
  bool put_item(Run run, Write write, bool cuttable, bool bounded) {
    auto item = [&] {
      if (run_ != run) {
        close_run();
        raw(run == Run::members ? ",[\"m\",{" : ",[\"e\",[");
        run_ = run;
        ++ops_;
      } else if (items_ > 0) {
        raw(",");
      }
      write();
      ++items_;
    };
    if (within_piece(item, bounded)) return true;
    if (ops_ == 0 || cuttable) return false;
    next_piece();
    return within_piece(item, bounded);
  }

  // A value of the text into the run of its kind. A value within a piece's
  // room is read once, as it is written; a longer one is gone into.
  std::size_t item_text(Run run, std::string_view key, std::string_view text, std::size_t at) {
    const std::string_view within = text.substr(0, std::min(text.size(), at + budget_));
    if (auto end = json_scan::value_end(within, at)) {
      const std::string_view value = text.substr(at, *end - at);
      if (!put_text(run, key, value)) split_text(run, key, value, 0);
      return *end;
    }
    return split_text(run, key, text, at);
  }

  // put for a value's text: only a container is cut; a string that fits no
  // piece whole is left to the tree's writer (Unusual).
  bool put_text(Run run, std::string_view key, std::string_view value, bool bounded = true) {
    return put_item(
        run,
        [&] {
          if (!key.empty()) {
            raw(key);
            raw(":");
          }
          raw(value);
        },
        can_cut_text(value), bounded);
  }

  static bool can_cut_text(std::string_view value) {
    if (value.empty() || (value[0] != '{' && value[0] != '[')) return false;
    return json_scan::skip_space(value, 1) + 1 < value.size();
  }

  // The value at `at` in ops of its own: a container's members or elements,
  // anything else whole, however long; where it ends.
  std::size_t split_text(Run run, std::string_view key, std::string_view text, std::size_t at) {
    std::optional<std::size_t> end;
    if (text[at] == '{') {
      begin_text('o', key);
      end = json_scan::walk_members(text, at, [&](std::string_view k, std::size_t value_at) {
        return std::optional<std::size_t>(item_text(Run::members, k, text, value_at));
      });
      this->end();
    } else if (text[at] == '[') {
      begin_text('a', key);
      end = json_scan::walk_elements(text, at, [&](std::size_t value_at) {
        return std::optional<std::size_t>(item_text(Run::elements, {}, text, value_at));
      });
      this->end();
    } else {
      end = json_scan::value_end(text, at);
      if (!end || text[at] == '"') throw Unusual{};
      put_text(run, key, text.substr(at, *end - at), false);
    }
    if (!end) throw Unusual{};
    return *end;
  }

  static bool can_cut(const json& value) {
    return (value.is_structured() && !value.empty()) ||
           (value.is_string() && value.get_ref<const std::string&>().size() > 1);
  }

  // A value too long for a piece: its members, elements or text in pieces.
  void split(const std::string* key, const json& value) {
    const Run run = key ? Run::members : Run::elements;
    if (value.is_object() && !value.empty()) {
      begin('o', key);
      for (auto it = value.begin(); it != value.end(); ++it) member(it.key(), it.value());
      end();
    } else if (value.is_array() && !value.empty()) {
      begin('a', key);
      for (const auto& e : value) element(e);
      end();
    } else if (value.is_string() && !value.get_ref<const std::string&>().empty()) {
      begin('s', key);
      text(value.get_ref<const std::string&>());
      end();
    } else {
      // A number or an empty container under a key longer than a piece.
      put(run, key, value, false);
    }
  }

  // A long string's text in "t" ops, each cut between characters; a cut
  // whose escapes do not fit is halved.
  void text(const std::string& s) {
    for (std::size_t start = 0; start < s.size();) {
      const std::size_t used = out_->bytes();
      std::size_t take = budget_ > used + 8 ? budget_ - used - 8 : 0;
      bool wrote = false;
      while (take > 0 && !wrote) {
        const std::size_t end = cut_end(s, start, take);
        wrote = within_piece([&] {
          close_run();
          raw(",[\"t\",");
          write_value(out_, json(s.substr(start, end - start)));
          raw("]");
          ++ops_;
        });
        if (wrote) start = end;
        take /= 2;
      }
      if (!wrote) {
        if (ops_ == 0) {
          // Not even one character fits an empty piece: it goes alone.
          const std::size_t end = cut_end(s, start, 1);
          within_piece(
              [&] {
                raw(",[\"t\",");
                write_value(out_, json(s.substr(start, end - start)));
                raw("]");
                ++ops_;
              },
              false);
          start = end;
        }
        next_piece();
      }
    }
  }

  void close_run() {
    if (run_ == Run::members) raw("}]");
    if (run_ == Run::elements) raw("]]");
    run_ = Run::none;
    items_ = 0;
  }

  void start_piece() {
    out_->back_to(0);
    raw("[" + std::to_string(token_) + "," + std::to_string(index_));
    ops_ = 0;
  }

  void end_piece() {
    close_run();
    raw("]");
    total_ += out_->bytes();
    scripts_.push_back(piece_script(piece_));
    ++index_;
    if (total_ > limit_) throw PastLimit{};
  }

  void next_piece() {
    end_piece();
    start_piece();
  }

  const std::uint64_t token_;
  const std::size_t budget_;
  const std::size_t limit_;
  std::string piece_;  // the JSON text of the piece under way
  std::shared_ptr<PieceOutput> out_;
  std::vector<std::string> scripts_;
  std::size_t index_ = 0;
  std::size_t total_ = 0;
  Run run_ = Run::none;
  std::size_t items_ = 0;  // items of the run under way
  std::size_t ops_ = 0;    // ops of this piece
};

std::vector<std::string> message(const json& id, const Outcome& outcome, std::uint64_t token, std::size_t piece_bytes,
                                 std::size_t limit) {
  Writer writer(token, piece_bytes, limit);
  writer.begin('o', nullptr);
  // The keys in byte order, as in every reply text (page_text.hpp).
  if (outcome.ok()) {
    writer.member("id", id);
    writer.member("ok", json(true));
    writer.member("value", outcome.value());
  } else {
    writer.member("error", json(outcome.error()));
    writer.member("id", id);
    writer.member("ok", json(false));
  }
  writer.end();
  return writer.finish();
}

std::vector<std::string> message_of_text(const json& id, std::string_view value, std::uint64_t token,
                                         std::size_t piece_bytes, std::size_t limit) {
  Writer writer(token, piece_bytes, limit);
  writer.begin('o', nullptr);
  writer.member("id", id);
  writer.member("ok", json(true));
  if (writer.member_text("\"value\"", value, 0) != value.size()) throw Unusual{};
  writer.end();
  return writer.finish();
}

}  // namespace

std::optional<std::vector<std::string>> scripts_of_text(const json& id, std::string_view value, std::uint64_t token,
                                                        std::size_t piece_bytes, std::size_t limit) {
  if (value.size() > limit) return std::nullopt;
  try {
    return message_of_text(id, value, token, piece_bytes, limit);
  } catch (const PastLimit&) {
  } catch (const Unusual&) {
  }
  return std::nullopt;
}

bool fits(const json& value, std::size_t bytes) {
  auto counter = std::make_shared<PieceOutput>(nullptr);
  counter->set_room(bytes);
  try {
    write_value(counter, value);
  } catch (const Overflow&) {
    return false;
  }
  return true;
}

Result<std::vector<std::string>> scripts(const json& id, const Outcome& outcome, std::uint64_t token,
                                         std::size_t piece_bytes, std::size_t limit) {
  if (!outcome.ok() && outcome.error().size() > limit)
    return Failure{page_text::too_large(outcome.error().size(), limit)};
  try {
    return message(id, outcome, token, piece_bytes, limit);
  } catch (const PastLimit&) {
  }
  // The pieces hold a little more than the value's text: count that text.
  std::string none;
  const std::size_t bytes = outcome.ok() ? json_text::append_bounded(none, outcome.value(), 0).bytes : 0;
  if (bytes > limit) return Failure{page_text::too_large(bytes, limit)};
  return message(id, outcome, token, piece_bytes, kUnbounded);
}

}  // namespace wrenby::reply_pieces
