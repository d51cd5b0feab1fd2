// Identifiers from the page (case identifiers, batch names) become one path
// component; this is the one check that keeps them from leaving their folder.
#pragma once

#include <string>
#include <string_view>

#include "lib/outcome.hpp"

namespace wrenby {

// False for an empty id, ".", or one that holds "/", "\" or "..".
inline bool is_identifier(std::string_view id) {
  return !id.empty() && id != "." && id.find('/') == std::string_view::npos &&
         id.find('\\') == std::string_view::npos && id.find("..") == std::string_view::npos;
}

// Refuses what is_identifier refuses. The failure text is `failure_prefix`
// followed by "非法的标识: " and the id.
inline Status check_identifier(std::string_view id, std::string_view failure_prefix) {
  if (!is_identifier(id)) return Failure{std::string(failure_prefix) + "非法的标识: " + std::string(id)};
  return Done{};
}

}  // namespace wrenby
