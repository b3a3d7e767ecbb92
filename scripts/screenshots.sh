#!/usr/bin/env bash
# Screenshots of the desktop program's pages against the simulated Gas ECU, into docs/ (the
# README shows them). Runs the program under Xvfb, installing it when it is missing.
# Usage: scripts/screenshots.sh [OUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs}
scripts/setup.sh build kestro-sim kestro-shots
missing=()
for p in xvfb xauth; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

sim_pid=""
cleanup() { [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; wait 2>/dev/null || true; }
trap cleanup EXIT

log=$(mktemp)
# The simulator's controls arrive through a pipe that stays open while it runs.
ctl=$(mktemp -u)
mkfifo "$ctl"
build/bin/kestro-sim --persona gasecu --release I --scenario load --pace <"$ctl" >"$log" &
sim_pid=$!
exec 3>"$ctl"
rm -f "$ctl"
# A car with trouble codes, for the OBD trouble codes page; set once the engine runs, so that
# the freeze frame holds its values.
(sleep 5; printf 'obd codes P0301,P0420\nobd pending P0171\n') >&3 &
port=""
for _ in $(seq 50); do
  port=$(head -n 1 "$log")
  [ -n "$port" ] && break
  sleep 0.1
done
rm -f "$log"
[ -n "$port" ] || { echo "the simulator did not start" >&2; exit 1; }

# The update dialog is taken half-way through an update with a file the simulator accepts.
update=$(mktemp --suffix=.up4)
trap 'rm -f "$update"; cleanup' EXIT
build/bin/kestro-sim make-update "$update" --records 150 --version 4.2I --release 4 >/dev/null

QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" build/bin/kestro-shots --port "$port" --out "$out" \
  --update "$update"
