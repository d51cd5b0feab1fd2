// Identifiers from the page (case identifiers, batch names) become one path
// component; this is the one check that keeps them from leaving their folder.
#pragma once

#include <string>
#include <string_view>

#include "lib/outcome.hpp"

namespace wrenby {

// Refuses an empty id, ".", or one that holds "/", "\" or "..". The failure
// text is `failure_prefix` followed by "非法的标识: " and the id.
inline Status check_identifier(std::string_view id, std::string_view failure_prefix) {
  bool bad = id.empty() || id == "." || id.find('/') != std::string_view::npos ||
             id.find('\\') != std::string_view::npos || id.find("..") != std::string_view::npos;
  if (bad) return Failure{std::string(failure_prefix) + "非法的标识: " + std::string(id)};
  return Done{};
}

}  // namespace wrenby
