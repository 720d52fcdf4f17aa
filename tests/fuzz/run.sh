#!/bin/sh
# Builds the decoding fuzz target with libFuzzer and AddressSanitizer and runs it for a bounded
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
    -e 's|@TAROVA_DEV_BUILD_BOOL@|false|' \
    -e 's|@CMAKE_SOURCE_DIR@|'"$repo"'|' \
    -e 's|@PROJECT_VERSION@|0.0.0|' \
    -e 's|@[A-Z_]*@||' \
    "$repo/config/build_settings.hpp.in" > "$out/generated/build_settings.hpp"

"$cxx" -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$repo/src" -I"$repo/config" -I"$out/generated" \
  "$here/fuzz_decode.cpp" \
  "$repo/src/main/command_args.cpp" \
  "$repo/src/platform/core/event_forms.cpp" \
  -o "$out/fuzz_decode"

cd "$out"
exec ./fuzz_decode -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -dict="$here/json.dict" -artifact_prefix="$out/artifacts/" \
  "$out/corpus" "$here/corpus"
