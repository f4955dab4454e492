#!/usr/bin/env bash
# scripts/run ended by kill -TERM, by a closed terminal (HUP) or by Ctrl+C in its terminal (INT to
# its whole process group) leaves nothing of itself: no process running (not the window, not the
# X server it started, not the stand-in), and nothing in its TMPDIR (where mktemp and xvfb-run
# make their folders). Each run is made with the real window and with a stand-in window that takes
# a second to end after TERM: scripts/run must wait until it has ended by itself (under Xvfb, until
# the window's whole group has), neither leaving it running nor killing it before its second is up.
#   run_stops_test.sh <build folder with tavrino and tavrino_local_service>
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
own=$(mktemp -d)   # the test's own files
tmp=$(mktemp -d)   # scripts/run's TMPDIR, empty before each run and so after it
unset WAYLAND_DISPLAY
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

ours() {
  # The patterns go in through the environment, so this search does not find itself.
  ps -eo pid=,args= | ME=$$ TMP=$tmp PORT=$port awk '
    $1 != ENVIRON["ME"] && (index($0, ENVIRON["TMP"]) || index($0, "127.0.0.1:" ENVIRON["PORT"]) ||
                            index($0, "--port " ENVIRON["PORT"]))'
}

# With a display (an X server of the test's own) the window is started directly; without one,
# under an X server that scripts/run starts itself.
Xvfb -displayfd 3 -screen 0 1200x780x24 -nolisten tcp 3>"$own/display" >/dev/null 2>&1 &
xserver=$!
for _ in $(seq 1 100); do [ -s "$own/display" ] && break; sleep 0.1; done
display=:$(cat "$own/display")

# A build folder whose window is the slow stand-in (the stand-in service is the real one); its
# cache and ninja file let scripts/run's build step find nothing to do.
slow=$own/slow-build
mkdir -p "$slow"
printf 'CMAKE_PROJECT_NAME:STATIC=window_stand_in\nCMAKE_GENERATOR:INTERNAL=Ninja\nCMAKE_MAKE_PROGRAM:FILEPATH=%s\n' \
  "$(command -v ninja)" >"$slow/CMakeCache.txt"
printf 'build tavrino: phony\nbuild tavrino_local_service: phony\n' >"$slow/build.ninja"
ln -s "$build/tavrino_local_service" "$slow/tavrino_local_service"
# It notes in the test's own folder that it ended by itself.
cat >"$slow/tavrino" <<WINDOW
#!/usr/bin/env bash
trap 'sleep 1; echo ended >>"$own/window-ended"; exit 143' TERM HUP INT
while :; do sleep 0.1 & wait \$!; done
WINDOW
chmod +x "$slow/tavrino"

status=0
for window in real slow; do
run_build=$build
[ "$window" = slow ] && run_build=$slow
for run_display in "$display" ""; do
for sig in TERM HUP INT; do
  log=$own/run-$window-$sig.log
  # A session of its own, as a terminal would give it: nothing of the test's shell ends it. A job
  # started in the background ignores INT; a terminal's job does not.
  DISPLAY=$run_display PORT=$port BUILD_DIR=$run_build SHOT_SECONDS=600 DEMO_JOBS=0 TMPDIR=$tmp \
    setsid env --default-signal=INT bash "$root/scripts/run" >"$log" 2>&1 </dev/null &
  run=$!
  up=0
  for _ in $(seq 1 600); do
    # Listed to a file first: a grep reading the listing as it is made would find itself.
    ours >"$own/ps"
    if grep -qF -- "--service-url http://127.0.0.1:$port" "$own/ps"; then up=1; break; fi
    kill -0 "$run" 2>/dev/null || break
    sleep 0.1
  done
  if [ "$up" != 1 ]; then
    echo "scripts/run did not start the window:"; cat "$log"; status=1; break
  fi
  sleep 1   # as a person would: the window has been up a moment
  if [ "$sig" = INT ]; then
    kill -INT -- "-$run"   # Ctrl+C: the terminal signals every process of its foreground group
  else
    kill "-$sig" "$run"
  fi
  wait "$run" 2>/dev/null || true
  # scripts/run waits for what it ends, so nothing may be left the moment it is gone.
  left=$(ours)
  if [ -n "$left" ]; then
    echo "after kill -$sig of scripts/run ($window window, display '$run_display') these are still running:"; echo "$left"
    echo "$left" | while read -r pid _; do kill -9 "$pid" 2>/dev/null || true; done
    status=1
  else
    echo "kill -$sig ($window window, display '$run_display'): nothing left running"
  fi
  if [ "$window" = slow ]; then
    if [ -s "$own/window-ended" ]; then
      echo "kill -$sig ($window window, display '$run_display'): the window ended by itself"
    else
      echo "after kill -$sig of scripts/run ($window window, display '$run_display') the window did not end by itself"
      status=1
    fi
    rm -f "$own/window-ended"
  fi
  leftFiles=$(cd "$tmp" && find . -mindepth 1 | sort)
  if [ -n "$leftFiles" ]; then
    echo "after kill -$sig of scripts/run ($window window, display '$run_display') its TMPDIR still holds:"; echo "$leftFiles"
    find "$tmp" -mindepth 1 -delete
    status=1
  else
    echo "kill -$sig ($window window, display '$run_display'): nothing left in TMPDIR"
  fi
done
done
done
kill "$xserver" 2>/dev/null || true
rm -rf "$tmp" "$own"
exit $status
