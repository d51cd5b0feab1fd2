// Standard Base64 (the RFC 4648 alphabet, "=" padding, no line breaks): how
// binary files such as screenshots travel to the page inside a JSON string.
#pragma once

#include <string>
#include <string_view>

namespace wrenby::base64 {

// Any thread. Four characters for every started group of three bytes.
std::string encode(std::string_view bytes);

}  // namespace wrenby::base64
