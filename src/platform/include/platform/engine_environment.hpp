#pragma once
// Variables of the process environment that the web engine reads when it starts.
#include <span>
#include <string_view>

namespace platform {

// The web engine opens its remote inspector on the address that one of these names: a port
// without a password, from which whoever reaches it runs script in every page, the page API
// included.
std::span<const std::string_view> engine_inspector_variables();

// Drops those variables unless `keep` (test builds keep them to reach into their pages). Call it
// before the engine or any other thread starts: the environment is not safe to change while
// another thread reads it.
void restrict_engine_inspector(bool keep);

// The engine's DMA-BUF renderer needs a GPU the X server can hand buffers from; without one (a
// virtual machine, a remote display, Xvfb) the shared web process of the local pages crashes as
// soon as a page joins it later, a capture overlay for one. The other renderer works everywhere
// and costs about 110 MB less, so it is the default here; a value the user set is kept. Call it
// where restrict_engine_inspector is called.
void choose_engine_renderer();

}  // namespace platform
