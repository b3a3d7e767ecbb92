#!/bin/sh
# The bootloader, OBD, adapter, widgets, app and ui tests under ThreadSanitizer, in build-tsan/ (Qt's own frames
# suppressed: it is not built with the sanitizer). Exit 0 when they pass and report no race.
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build-tsan -G Ninja -DKESTRO_TSAN=ON -DKESTRO_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-tsan --target boot_tests obd_tests adapter_tests widgets_tests app_tests ui_tests kestro-sim
export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp halt_on_error=0 report_signal_unsafe=0"
export QT_QPA_PLATFORM=offscreen
status=0
for t in boot_tests obd_tests adapter_tests widgets_tests app_tests ui_tests; do
    log="build-tsan/$t.tsan.log"
    if ! build-tsan/bin/$t >"$log" 2>&1; then status=1; fi
    races=$(grep -c "WARNING: ThreadSanitizer" "$log" || true)
    echo "$t: $(grep -E '^\[  (PASSED|FAILED) ' "$log" | head -2 | tr '\n' ' ') races: $races  ($log)"
    [ "$races" = 0 ] || status=1
done
exit $status
