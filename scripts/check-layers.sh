#!/bin/sh
# The window's thread never drives the serial line: no code in the window takes the device
# manager's lock or sleeps, outside the command service; no page, dialog or panel sees the
# manager itself (only the program's composition root does); a variable the window's code names
# goes through a compiled name (core/gasecu/kestro_vars.h), not a string: no name is made outside
# kv, no configuration row names its variable by string, and no string outside a comment spells
# a name of the families Real..., Config..., Option..., Local..., Session..., TestApp..., OBD....
# The program's own controls (src/widgets) see no program logic, window, device or Gas ECU code:
# of the core, only core/common.
cd "$(dirname "$0")/.." || exit 2
found=$( {
    grep -rnE 'TManagerLockGuard|sleep_for' src/ui
    grep -rnE 'TManagerLockGuard|sleep_for' src/app | grep -v '^src/app/device_commands\.'
    grep -rn 'core/devices/manager\.h' src/ui | grep -v '^src/ui/program\.cpp:'
    grep -rnE '\b(Var|VariableByName|RequireVariable)\("' src/ui src/app
    grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<](app|ui|core/[a-z_]+)/' src/widgets |
        grep -vE '["<]core/common/'
    grep -rnE '\bTVarName *[({]"' src/ui src/app
    grep -rn '\.Variable = "' src/ui
    grep -rnE '"(Real|Config|Option|Local|Session|TestApp|OBD)[A-Z0-9_]' src/ui src/app --include='*.cpp' --include='*.h' |
        grep -vE '^[^:]+:[0-9]+: *//'
} )
if [ -n "$found" ]; then
    echo "the window's code breaks its layer rules:"
    echo "$found"
    exit 1
fi
