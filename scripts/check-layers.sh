#!/bin/sh
# The window's thread never drives the serial line: no code in the window takes the device
# manager's lock or sleeps, outside the command service; no page, dialog or panel sees the
# manager itself (only the program's composition root does); a variable the window's code names
# goes through a compiled name (core/gasecu/kestro_vars.h), not a string. The program's own
# controls (src/widgets) see no program logic, window, device or Gas ECU code: of the core, only
# core/common.
cd "$(dirname "$0")/.." || exit 2
found=$( {
    grep -rnE 'TManagerLockGuard|sleep_for' src/ui
    grep -rnE 'TManagerLockGuard|sleep_for' src/app | grep -v '^src/app/device_commands\.'
    grep -rn 'core/devices/manager\.h' src/ui | grep -v '^src/ui/program\.cpp:'
    grep -rnE '\b(Var|VariableByName|RequireVariable)\("' src/ui src/app
    grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<](app|ui|core/[a-z_]+)/' src/widgets |
        grep -vE '["<]core/common/'
} )
if [ -n "$found" ]; then
    echo "the window's code breaks its layer rules:"
    echo "$found"
    exit 1
fi
