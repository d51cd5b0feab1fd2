// The page's call as the bridge receives it: the JSON text of
// {"id": …, "cmd": …, "args": {…}}, read the same way as every outside JSON.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/outcome.hpp"

namespace wrenby {

struct Call {
  nlohmann::json id = nullptr;
  std::string cmd;
  nlohmann::json args = nlohmann::json::object();
};

struct DecodedCall {
  // False when the text is no JSON the back end reads: its id is unknown
  // here, so the refusal must go back the way that knows the id.
  bool readable = false;
  nlohmann::json id = nullptr;
  Result<Call> call;
};

// Any thread. The call of one message text, or "无效的调用" (with the JSON
// reader's message when the text cannot be read at all).
DecodedCall decode_call(std::string_view text);

}  // namespace wrenby
