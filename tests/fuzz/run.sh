#!/bin/sh
# Builds the fuzz targets (the decoders, the command transport) with libFuzzer and
# AddressSanitizer and runs them for a bounded
# time. Usage: tests/fuzz/run.sh [seconds]   (default 60)
# The committed corpus is only read; new inputs go to build-fuzz/corpus, and any crashing input
# to build-fuzz/artifacts.
set -eu

seconds="${1:-60}"
case "$seconds" in
  ''|*[!0-9]*) echo "usage: $0 [seconds]" >&2; exit 2 ;;
esac

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
out="$repo/build-fuzz"
cxx="${CXX_FUZZ:-clang++}"
mkdir -p "$out/generated" "$out/corpus" "$out/artifacts"

# The build settings header as a default configure would write it.
sed -e 's|@TAROVA_WEB_ORIGIN@|https://www.tarovadidi.com|' \
    -e 's|@TAROVA_ACCOUNT_HOST@|https://account.tarovadidi.com|' \
    -e 's|@TAROVA_UPDATE_HOST@|https://update.tarovadidi.com|' \
    -e 's|@TAROVA_DEV_BUILD_BOOL@|false|' -e 's|@TAROVA_PAGE_CONSOLE_BOOL@|false|' \
    -e 's|@CMAKE_SOURCE_DIR@|'"$repo"'|' \
    -e 's|@PROJECT_VERSION@|0.0.0|' \
    -e 's|@[A-Z_]*@||' \
    "$repo/config/build_settings.hpp.in" > "$out/generated/build_settings.hpp"

flags="-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined"
includes="-I$repo/src -I$repo/src/platform/include -I$repo/config -I$out/generated"
export cxx flags includes repo out

# Each source is compiled once, all of them side by side, and the targets are linked from the
# objects: the two targets share most of their sources.
object_of() { echo "$out/obj/$(echo "${1#"$repo"/}" | tr / _).o"; }
compile_all() {
  mkdir -p "$out/obj"
  printf '%s\n' "$@" | sort -u | xargs -P "$(nproc)" -n 1 sh -c '
    object="$out/obj/$(echo "${0#"$repo"/}" | tr / _).o"
    exec "$cxx" $flags $includes -c "$0" -o "$object"'
}
link() {
  name="$1"; shift
  objects=""
  for source in "$@"; do objects="$objects $(object_of "$source")"; done
  # shellcheck disable=SC2086
  "$cxx" $flags $objects -o "$out/$name"
}

# The commands' argument decoding: the shared readers and each group's own arguments.
main="$repo/src/main"
core="$repo/src/platform/core"
decoders="$main/commands/command_args.cpp $main/commands/command_names.cpp
  $main/commands/call_args.cpp $main/commands/arg_readers.cpp $main/commands/logging_args.cpp
  $main/website/website_args.cpp $main/windows/window_args.cpp $main/files/save_file_args.cpp
  $main/gesture/clipboard_text_args.cpp $main/menus/open_browser_args.cpp
  $repo/src/capture/capture_args.cpp $repo/src/events/event_forms.cpp $core/bounded_json.cpp
  $core/pending_text.cpp"
decode_sources="$here/fuzz_decode.cpp $decoders"
transport_sources="$here/fuzz_transport.cpp $decoders $core/call_message.cpp $core/bridge.cpp
  $core/admission.cpp $core/origin.cpp $core/channel.cpp $core/event_bus.cpp
  $core/call_parts.cpp $repo/config/permissions.cpp"
# shellcheck disable=SC2086
compile_all $decode_sources $transport_sources
# shellcheck disable=SC2086
link fuzz_decode $decode_sources
# shellcheck disable=SC2086
link fuzz_transport $transport_sources

# The decoders get two thirds of the time; the transport the rest, with bodies up to the grant's
# 64 MiB cap (past the foreign pages' cap) and a seed nested 200,000 deep (made here rather than
# committed), so that every cap and the nesting limit are reached.
transport_seconds=$(( seconds / 3 > 0 ? seconds / 3 : 1 ))
decode_seconds=$(( seconds - transport_seconds > 0 ? seconds - transport_seconds : 1 ))
mkdir -p "$out/corpus-transport" "$out/seeds-transport"
python3 -c 'import sys; sys.stdout.write("{\"cmd\":\"check_valid_installed\",\"args\":" + "["*200000 + "]"*200000 + "}")' \
  > "$out/seeds-transport/deep-200000.json"

cd "$out"
./fuzz_decode -max_total_time="$decode_seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -dict="$here/json.dict" -artifact_prefix="$out/artifacts/" \
  "$out/corpus" "$here/corpus"
exec ./fuzz_transport -max_total_time="$transport_seconds" -max_len=67108864 -timeout=20 \
  -rss_limit_mb=4096 -malloc_limit_mb=4096 -print_final_stats=1 -dict="$here/transport.dict" \
  -artifact_prefix="$out/artifacts/" "$out/corpus-transport" "$here/corpus-transport" \
  "$out/seeds-transport"
