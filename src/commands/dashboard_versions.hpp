// The dashboards the page holds, one per output folder: for each the shapes of
// the copies it was given last and the time before (dashboard_shape.hpp), each
// with the version under which it was given. Process-wide, guarded by one
// mutex held only to swap a shape; only the folders used last are kept (the
// page shows one batch at a time), so memory stays bounded however many
// batches are opened.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "commands/dashboard_shape.hpp"

namespace wrenby::dashboard {

// Folders whose shapes are kept; the one used longest ago goes first.
inline constexpr std::size_t kHeldFolders = 4;

struct Recorded {
  std::string version;          // the version `now` is held under from here on
  std::optional<Shape> before;  // what was held, when it was held under `since`
};

// Any thread. Holds `now` as what the page is given of `folder`, under a new
// version no other call of this process answers with, and keeps the copy held
// until now as the one before. `before` is the shape of the held copy whose
// version is `since`, and empty when neither is (another folder's version, a
// version two copies old, nothing held: a restart).
Recorded record(const std::string& folder, const std::string& since, Shape now);

}  // namespace wrenby::dashboard
