#!/usr/bin/env bash
# Steering the real demo with real X input: F12 writes the window to out/ as a PNG of the
# window's size; O frees the cursor for orbit mode, where a left drag turns the camera about
# the volume's centre at the same distance and the wheel moves it closer; F focuses on what lies
# under the cursor; T, a right drag, X, C and V change and save what is shown; O again goes
# back to fly mode.
set -uo pipefail
NIMBREL=$1
source "$(dirname "$0")/common.bash"
ensure_display "$@"
ensure_dataset 0

out=$(mktemp); err=$(mktemp); frames=$(mktemp)
shots_before=$(ls out/screenshot-*.png 2>/dev/null | sort)
trap 'rm -f "$out" "$err" "$frames"; kill "$APP_PID" 2>/dev/null' EXIT
use_frame_probe "$frames"
LD_PRELOAD="$PROBE_PRELOAD" NIMBREL_FRAME_LOG="$FRAME_LOG" "$NIMBREL" 256 192 60 0 0 50 >"$out" 2>"$err" &
APP_PID=$!
wid=$(wait_for_window "Vantor Engine|Nimbrel!" 300) || fail "no window; stdout: $(cat "$out") stderr: $(cat "$err")"
wait_for_frames 2 300 || fail "no 2 frames presented; stdout: $(cat "$out") stderr: $(cat "$err")"
xdotool windowfocus --sync "$wid" 2>/dev/null || true
xdotool mousemove --window "$wid" 128 96

# Waits up to 60 s for a console line matching the pattern; prints it.
wait_for_line() {
  local deadline=$((SECONDS + 60)) line
  while (( SECONDS < deadline )); do
    line=$(grep -m1 -E -- "$1" "$out")
    [[ -n "$line" ]] && { echo "$line"; return 0; }
    sleep 0.2
  done
  return 1
}
# The camera position the title shows once it differs from $1 (waits up to 60 s).
wait_for_position_change() {
  local deadline=$((SECONDS + 60)) pos
  while (( SECONDS < deadline )); do
    pos=$(xdotool getwindowname "$wid" | sed -n 's/.*pos(\([^)]*\)).*/\1/p')
    [[ -n "$pos" && "$pos" != "$1" ]] && { echo "$pos"; return 0; }
    sleep 0.2
  done
  return 1
}
distance() { awk -F', ' '{ printf "%.4f", sqrt($1 * $1 + $2 * $2 + $3 * $3) }' <<<"$1"; }

send_key "$wid" F12
line=$(wait_for_line '^Screenshot saved to ') || fail "no screenshot line; stdout: $(cat "$out")"
shot=${line#Screenshot saved to }
[[ "$shot" == out/screenshot-*.png && -f "$shot" ]] || fail "screenshot path '$shot'"
size=$(identify -format "%w x %h" "$shot")
rm -f "$shot"
[[ "$size" == "256 x 192" ]] || fail "screenshot is $size, not the window's 256 x 192"

send_key "$wid" o
wait_for_line '^orbit mode on$' >/dev/null || fail "no 'orbit mode on'; stdout: $(cat "$out")"
start=$(wait_for_position_change "none") || fail "no position in the title"
xdotool mousemove --window "$wid" 128 96 mousedown 1
for x in 140 152 164 176 188; do xdotool mousemove --window "$wid" "$x" 96; sleep 0.1; done
xdotool mouseup 1
turned=$(wait_for_position_change "$start") || fail "the drag did not move the camera from $start"
awk -v d="$(distance "$turned")" 'BEGIN { exit !(d > 2.99 && d < 3.01) }' ||
  fail "orbit changed the distance to the volume's centre: $turned"

xdotool click --repeat 2 --delay 100 4
closer=$(wait_for_position_change "$turned") || fail "the wheel did not move the camera"
sleep 1
closer=$(xdotool getwindowname "$wid" | sed -n 's/.*pos(\([^)]*\)).*/\1/p')
awk -v d="$(distance "$closer")" 'BEGIN { exit !(d > 2.4 && d < 2.45) }' ||
  fail "two wheel steps should bring the camera to 3 x 0.9 x 0.9 from the centre: $closer"

send_key "$wid" f
wait_for_line '^(focus at \(|focus: nothing under the pointer)' >/dev/null || fail "F gave no focus line; stdout: $(cat "$out")"

# What is shown: T steps to the next preset, a right drag moves window and level (the title
# shows them), X cuts the half facing the camera, C switches the cut off, V saves the view.
send_key "$wid" t
wait_for_line '^Transfer function \| preset ct-bone \| W/L 1320/840 HU = 3003/2594 sample: pre-integrated in [0-9]+ ms$' >/dev/null ||
  fail "T gave no preset line; stdout: $(cat "$out")"
xdotool mousemove --window "$wid" 128 96 mousedown 3
for y in 90 84 78; do xdotool mousemove --window "$wid" 150 "$y"; sleep 0.1; done
xdotool mouseup 3
deadline=$((SECONDS + 60))
until xdotool getwindowname "$wid" | grep -q '| preset ct-bone | W/L' && ! xdotool getwindowname "$wid" | grep -q 'W/L 1320/840 HU'; do
  (( SECONDS < deadline )) || fail "the right drag did not change window and level: $(xdotool getwindowname "$wid")"
  sleep 0.2
done
send_key "$wid" x
wait_for_line '^cut away the half facing the camera across axis [xyz]$' >/dev/null || fail "X gave no cut line"
send_key "$wid" c
wait_for_line '^crop off$' >/dev/null || fail "C did not switch the cut off"
send_key "$wid" v
line=$(wait_for_line '^View saved to ') || fail "V gave no saved line; stdout: $(cat "$out")"
view=${line#View saved to }
[[ "$view" == out/view-*.json && -f "$view" ]] || fail "view path '$view'"
grep -q '"window"' "$view" && grep -q '"camera"' "$view" || { cat "$view"; rm -f "$view"; fail "the saved view lacks its window or camera"; }
rm -f "$view"

send_key "$wid" o
wait_for_line '^orbit mode off$' >/dev/null || fail "no 'orbit mode off'"
send_key "$wid" Escape
wait "$APP_PID"; status=$?
[[ $status -eq 0 ]] || fail "exit status $status; stderr: $(cat "$err")"
[[ "$(ls out/screenshot-*.png 2>/dev/null | sort)" == "$shots_before" ]] || fail "screenshots left behind in out/"
echo "steering ok"
