#!/usr/bin/env bash
# A port the stand-in is asked for while another stand-in listens there: the second one refuses to
# start with one sentence naming the port and PORT=…, the port keeps its one listener, and
# scripts/run ends without opening the window (its window is a stand-in here that notes when it
# starts).
#   run_busy_port_test.sh <build folder with tavrino_local_service>
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
own=$(mktemp -d)
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
first=""
finish() {
  if [ -n "$first" ]; then
    kill "$first" 2>/dev/null || true
    wait "$first" 2>/dev/null || true
  fi
  rm -rf "$own"
}
trap finish EXIT

# Listening sockets on the port, from the kernel's own tables (no tool needed).
listeners() {
  awk -v p="$(printf ':%04X' "$port")" '$4 == "0A" && substr($2, length($2) - 4) == p' /proc/net/tcp /proc/net/tcp6 |
    wc -l
}

status=0
fail() { echo "FAIL: $*"; status=1; }

"$build/tavrino_local_service" --port "$port" >"$own/first.log" 2>&1 &
first=$!
for _ in $(seq 1 100); do
  grep -q "Press Ctrl+C" "$own/first.log" 2>/dev/null && break
  sleep 0.1
done
grep -q "Press Ctrl+C" "$own/first.log" || { echo "the first stand-in did not start:"; cat "$own/first.log"; exit 1; }
[ "$(listeners)" = 1 ] || fail "the first stand-in is not the one listener on port $port ($(listeners))"

# The second stand-in, started as scripts/run starts it.
second=0
timeout 20 "$build/tavrino_local_service" --port "$port" >"$own/second.out" 2>"$own/second.err" || second=$?
if [ "$second" = 0 ] || [ "$second" = 124 ]; then
  fail "a second stand-in on port $port did not refuse to start (status $second)"
fi
said=$(cat "$own/second.err")
[ "$(printf '%s\n' "$said" | grep -c .)" = 1 ] || fail "the refusal is not one line: $said"
case "$said" in
  *"Port $port "*"PORT="*) echo "second stand-in refused: $said" ;;
  *) fail "the refusal does not name port $port and PORT=…: $said" ;;
esac
grep -q "listening" "$own/second.out" && fail "the second stand-in said it listens: $(cat "$own/second.out")"
[ "$(listeners)" = 1 ] || fail "port $port has $(listeners) listeners after the second start"

# scripts/run on the busy port, in a build folder whose window notes that it was started; its cache
# and ninja file let the build step find nothing to do.
fake=$own/build
mkdir -p "$fake"
printf 'CMAKE_PROJECT_NAME:STATIC=window_stand_in\nCMAKE_GENERATOR:INTERNAL=Ninja\nCMAKE_MAKE_PROGRAM:FILEPATH=%s\n' \
  "$(command -v ninja)" >"$fake/CMakeCache.txt"
printf 'build tavrino: phony\nbuild tavrino_local_service: phony\n' >"$fake/build.ninja"
ln -s "$build/tavrino_local_service" "$fake/tavrino_local_service"
printf '#!/usr/bin/env bash\necho started >>"%s/window-started"\n' "$own" >"$fake/tavrino"
chmod +x "$fake/tavrino"
run=0
for display in ":0" ""; do
  # With a display the window would start directly, without one under Xvfb: neither may start.
  DISPLAY=$display WAYLAND_DISPLAY="" PORT=$port BUILD_DIR=$fake DEMO_JOBS=0 SHOT_SECONDS=1 \
    timeout 120 bash "$root/scripts/run" >"$own/run.log" 2>&1 </dev/null || run=$?
  if [ "$run" = 0 ] || [ "$run" = 124 ]; then fail "scripts/run did not stop (status $run, display '$display')"; fi
  [ -e "$own/window-started" ] && fail "scripts/run opened the window on a busy port (display '$display')"
  grep -qF "Port $port on 127.0.0.1 is already in use" "$own/run.log" ||
    fail "scripts/run does not show the stand-in's sentence (display '$display'):$(printf '\n')$(cat "$own/run.log")"
  rm -f "$own/window-started"
  run=0
done
echo "scripts/run stopped before the window:"
sed 's/^/  /' "$own/run.log"
[ "$(listeners)" = 1 ] || fail "port $port has $(listeners) listeners after scripts/run"
kill -0 "$first" 2>/dev/null || fail "the first stand-in is gone"
exit $status
