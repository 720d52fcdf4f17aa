/*
 * Adjusts the environment variables that the web engine reads. The changes reach this process and
 * the children it starts afterwards, so they belong before the engine's start.
 */
#include "platform/engine_environment.hpp"

#include <array>
#include <cstdlib>
#include <string>

namespace platform {

namespace {
constexpr std::array<std::string_view, 2> kInspectorVariables{"WEBKIT_INSPECTOR_SERVER",
                                                              "WEBKIT_INSPECTOR_HTTP_SERVER"};
constexpr const char* kDmabufRendererVariable = "WEBKIT_DISABLE_DMABUF_RENDERER";
}  // namespace

std::span<const std::string_view> engine_inspector_variables() {
  return kInspectorVariables;
}

void restrict_engine_inspector(bool keep) {
  if (keep) return;
  for (std::string_view name : kInspectorVariables) ::unsetenv(std::string(name).c_str());
}

// A value already in the environment wins, whatever it is, so the user can still choose.
void choose_engine_renderer() {
  ::setenv(kDmabufRendererVariable, "1", /*overwrite=*/0);
}

}  // namespace platform
