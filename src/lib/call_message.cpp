/*
 * Parses the message text, then checks its shape, filling the result step by step so that a
 * refusal keeps whatever was learned before it.
 */
#include "lib/call_message.hpp"

#include "lib/json_text.hpp"

namespace wrenby {

DecodedCall decode_call(std::string_view text) {
  DecodedCall out;
  auto message = json_text::parse(text);
  if (!message) {
    out.call = Failure{"无效的调用: " + message.error()};
    return out;
  }
  // Set before the shape check, so a call without a string `cmd` is refused under its own id.
  out.readable = true;
  const auto& m = message.value();
  if (m.is_object()) {
    if (auto id = m.find("id"); id != m.end()) out.id = *id;
  }
  auto cmd = m.is_object() ? m.find("cmd") : m.end();
  if (!m.is_object() || cmd == m.end() || !cmd->is_string()) {
    out.call = Failure{"无效的调用"};
    return out;
  }
  Call call;
  call.id = out.id;
  call.cmd = cmd->get<std::string>();
  if (auto args = m.find("args"); args != m.end()) call.args = *args;
  out.call = std::move(call);
  return out;
}

}  // namespace wrenby
