// Child output is bytes; the page and the JSON reader need valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace wrenby::python {

// Any thread. Decodes `bytes` as UTF-8, replacing each maximal invalid
// subsequence with U+FFFD (the same repair as Python's "replace" handler).
// NUL bytes are valid text and are kept.
std::string utf8_lossy(std::string_view bytes);

// Any thread. True when `bytes` is valid UTF-8 as it stands; NUL is valid.
bool is_utf8(std::string_view bytes);

}  // namespace wrenby::python
