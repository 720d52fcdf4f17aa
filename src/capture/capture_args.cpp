/*
 * Decodes what the capture command is called with; one field table, kAreaSpec, serves both
 * decoders, so a selection is read by the same rules through either.
 */
#include "capture/capture_args.hpp"

#include "main/commands/arg_readers.hpp"
#include "main/commands/command_names.hpp"

namespace app {
namespace {

using arg_readers::ArgReader;
using arg_readers::read_i32;
using arg_readers::read_u32;
using arg_readers::record_arg;
using arg_readers::RecordSpec;
using nlohmann::json;

// Row order matters, since an array is read by position: [10, 20, 300, 200] gives x 10, y 20,
// width 300, height 200.
constexpr RecordSpec<Area, 4> kAreaSpec{
    "struct Area",
    "struct Area with 4 elements",
    {{
        {"x", [](const json& v, Area& r) { return read_i32(v, r.x); }},
        {"y", [](const json& v, Area& r) { return read_i32(v, r.y); }},
        {"width", [](const json& v, Area& r) { return read_u32(v, r.width); }},
        {"height", [](const json& v, Area& r) { return read_u32(v, r.height); }},
    }}};

}  // namespace

Decoded<Area> area_command_arg(std::string_view command, std::string_view key,
                               const CallArgs& call) {
  return record_arg(command, key, call, kAreaSpec);
}

Decoded<CaptureArgs> decode_capture(const CallArgs& call) {
  ArgReader r(command_name(Command::kCapture), call);
  CaptureArgs a;
  // The && stops at the first argument refused, so a bad area is reported before a bad monitor.
  if (r.record("area", kAreaSpec, a.area) && r.text("monitor", a.monitor)) return a;
  return r.error();
}

}  // namespace app
