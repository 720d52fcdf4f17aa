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

build() {
  name="$1"; shift
  "$cxx" -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$repo/src" -I"$repo/src/platform/include" -I"$repo/config" -I"$out/generated" \
    "$@" -o "$out/$name"
}
# The commands' argument decoding: the shared readers and each group's own arguments.
set -- "$repo/src/main/commands/command_args.cpp" "$repo/src/main/commands/command_names.cpp" \
  "$repo/src/main/commands/call_args.cpp" "$repo/src/main/commands/arg_readers.cpp" \
  "$repo/src/main/commands/logging_args.cpp" "$repo/src/main/website/website_args.cpp" \
  "$repo/src/main/windows/window_args.cpp" "$repo/src/main/files/save_file_args.cpp" \
  "$repo/src/main/gesture/clipboard_text_args.cpp" "$repo/src/main/menus/open_browser_args.cpp" \
  "$repo/src/capture/capture_args.cpp"
build fuzz_decode "$here/fuzz_decode.cpp" "$@" \
  "$repo/src/platform/core/event_forms.cpp" "$repo/src/platform/core/bounded_json.cpp"
build fuzz_transport "$here/fuzz_transport.cpp" "$@" "$repo/src/platform/core/event_forms.cpp" \
  "$repo/src/platform/core/call_message.cpp" "$repo/src/platform/core/bounded_json.cpp" \
  "$repo/src/platform/core/bridge.cpp" "$repo/src/platform/core/admission.cpp" \
  "$repo/src/platform/core/origin.cpp" "$repo/src/platform/core/channel.cpp" \
  "$repo/src/platform/core/event_bus.cpp" "$repo/config/permissions.cpp"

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
