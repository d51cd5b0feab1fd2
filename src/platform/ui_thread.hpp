// The one way onto the GTK main thread.
#pragma once

#include <functional>

namespace wrenby::platform {

// Any thread. Runs `fn` on the main thread, in the order of the calls.
void post_to_ui(std::function<void()> fn);

}  // namespace wrenby::platform
