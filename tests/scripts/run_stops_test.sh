#!/usr/bin/env bash
# scripts/run ended by kill -TERM or by a closed terminal (HUP) leaves nothing of
# itself running: not the window, not the X server it started, not the stand-in.
#   run_stops_test.sh <build folder with tavrino and tavrino_local_service>
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
tmp=$(mktemp -d)
export TMPDIR=$tmp   # every file and folder scripts/run makes lies under here
unset DISPLAY WAYLAND_DISPLAY
set -m               # the run gets a process group of its own, with signals as a terminal gives them
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

ours() {
  # The patterns go in through the environment, so this search does not find itself.
  ps -eo pid=,args= | ME=$$ TMP=$tmp PORT=$port awk '
    $1 != ENVIRON["ME"] && (index($0, ENVIRON["TMP"]) || index($0, "127.0.0.1:" ENVIRON["PORT"]) ||
                            index($0, "--port " ENVIRON["PORT"]))'
}

status=0
for sig in TERM HUP; do
  log=$tmp/run-$sig.log
  PORT=$port BUILD_DIR=$build SHOT_SECONDS=600 DEMO_JOBS=0 bash "$root/scripts/run" >"$log" 2>&1 &
  run=$!
  up=0
  for _ in $(seq 1 600); do
    if ours | grep -q -- "--service-url http://127.0.0.1:$port"; then up=1; break; fi
    kill -0 "$run" 2>/dev/null || break
    sleep 0.1
  done
  if [ "$up" != 1 ]; then
    echo "scripts/run did not start the window:"; cat "$log"; status=1; break
  fi
  sleep 1   # as a person would: the window has been up a moment
  kill "-$sig" "$run"
  wait "$run" 2>/dev/null || true
  left=""
  for _ in $(seq 1 100); do
    left=$(ours)
    [ -z "$left" ] && break
    sleep 0.1
  done
  if [ -n "$left" ]; then
    echo "after kill -$sig of scripts/run these are still running:"; echo "$left"
    echo "$left" | while read -r pid _; do kill -9 "$pid" 2>/dev/null || true; done
    status=1
  else
    echo "kill -$sig: nothing left running"
  fi
done
rm -rf "$tmp"
exit $status
