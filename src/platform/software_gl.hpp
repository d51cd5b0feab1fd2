// Workaround: no GL compositing where GL would be rasterised in software.
//
// Without a GPU render node (virtual machines, remote desktops, Xvfb) Mesa
// draws GL on the processor, and WebKit's compositor then costs far more than
// the page: one line of text changed once a second kept llvmpipe at about 0.6
// of a core, and a run's progress lines at a whole core; painting the same
// changes without compositing took a fifth of that. The page needs nothing
// that only compositing gives (no WebGL, no 3D transforms, no video).
// It can go once WebKitGTK leaves compositing off by itself on software GL.
#pragma once

#include <webkit2/webkit2.h>

namespace wrenby::platform {

// Main thread. Turns hardware acceleration off in `settings` when the system
// has no GPU render node; leaves WebKit's choice otherwise.
void avoid_software_compositing(WebKitSettings* settings);

}  // namespace wrenby::platform
