// Workaround: no GL compositing where GL would be rasterised in software.
//
// Without a GPU render node (virtual machines, remote desktops, Xvfb) Mesa
// draws GL on the processor, and WebKit's compositor then costs far more than
// the page: one line of text changed once a second kept llvmpipe at about 0.6
// of a core, and a run's progress lines at a whole core; painting the same
// changes without compositing took a fifth of that. The page needs nothing
// that only compositing gives (no WebGL, no 3D transforms, no video).
//
// Without compositing, the overlay scrollbars go too. Each of them fades in
// and out over a second at every frame whenever its box scrolls or changes
// size, and every faded frame is painted as the bounds of everything dirty
// in it: the case list's and the console's scrollbars fading together
// repainted a 1,000 × 535 area sixty times a second for seconds after a
// batch opened, and during a run the following console kept its scrollbar
// fading and the window repainting for as long as the run went on. Plain
// scrollbars are drawn once per change.
//
// Both can go once WebKitGTK leaves compositing off by itself on software GL
// and paints a scrollbar's fade as its own small area.
#pragma once

#include <webkit2/webkit2.h>

namespace wrenby::platform {

// Any thread. Whether the system has a GPU render node for GL.
bool has_render_node();

// Main thread, before the first web view is made. Turns hardware acceleration
// off in `settings`, and overlay scrollbars off for the whole application, when
// the system has no GPU render node; leaves WebKit's choice otherwise.
void avoid_software_compositing(WebKitSettings* settings);

}  // namespace wrenby::platform
