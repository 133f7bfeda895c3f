#!/usr/bin/env bash
# Makes the pictures of the README's "What you see": every preset on catalogue dataset 0 and on
# a scan that is not CT (write_scan_file's head stored as unsigned values), and a crop box, each
# captured by build/nimbrel under Xvfb through scripts/headless-capture.sh (what run-demo.sh
# does without a display, here without rebuilding) at 320 x 240, rate 250, and laid side by
# side with ImageMagick's montage. Build first; one capture at a time (about 5 s each on
# llvmpipe). Writes docs/presets-catalogue.png, docs/presets-scan.png and docs/crop.png.
set -euo pipefail
cd "$(dirname "$0")/.."
work="$(mktemp -d)"
trap '[[ $? == 0 ]] && rm -rf "$work"' EXIT

build/generate_datasets --index 0 --if-missing >/dev/null
build/write_scan_file "$work/head.nii.gz" --type uint16 --size 160 >/dev/null

presets=(default ct-bone ct-skin ct-soft-tissue mr-default mr-brain)
catalogueCamera='"focus": [0, 0, 0], "camera": {"position": [0, 0.45, 2.5], "horizontalAngle": 3.14, "verticalAngle": -0.22, "orbit": false}'
scanCamera='"focus": [0, 0, 0], "camera": {"position": [0, 0, 3.2], "horizontalAngle": 3.14, "verticalAngle": 0, "orbit": false}'

capture() {  # capture OUTPUT DATASET VIEWFILE
  NIMBREL_BIN=build/nimbrel SCREENSHOT="$1" xvfb-run -a -s "-screen 0 1280x1024x24" \
    bash scripts/headless-capture.sh 320 240 60 0 "$2" 250 "$3" >"$1.log" 2>&1 ||
    { echo "capture of $1 failed, see $1.log" >&2; exit 1; }
}

for kind in catalogue scan; do
  if [[ $kind == catalogue ]]; then dataset=0; camera=$catalogueCamera; else dataset="$work/head.nii.gz"; camera=$scanCamera; fi
  tiles=()
  for preset in "${presets[@]}"; do
    echo "{\"preset\": \"$preset\", $camera}" >"$work/$kind-$preset.json"
    capture "$work/$kind-$preset.png" "$dataset" "$work/$kind-$preset.json"
    tiles+=(-label "$preset" "$work/$kind-$preset.png")
  done
  montage "${tiles[@]}" -tile 3x2 -geometry +2+2 -font DejaVu-Sans -pointsize 14 "docs/presets-$kind.png"
done

# The crop box of the README's example, from above: whole, then cut.
highCamera='"focus": [0, 0, 0], "camera": {"position": [0, 1.6, 1.9], "horizontalAngle": 3.14, "verticalAngle": -0.7, "orbit": false}'
transfer='"transfer": [ {"value": 0, "color": [0, 0, 0], "opacity": 0.0}, {"value": 1200, "color": [0.9, 0.5, 0.4], "opacity": 0.05}, {"value": 2600, "color": [1, 1, 0.9], "opacity": 1.0} ]'
echo "{ $transfer, $highCamera }" >"$work/whole.json"
echo "{ $transfer, \"crop\": {\"min\": [0.0, 0.0, 0.5], \"max\": [1.0, 1.0, 1.0]}, $highCamera }" >"$work/crop.json"
capture "$work/whole.png" 0 "$work/whole.json"
capture "$work/crop.png" 0 "$work/crop.json"
montage -label "no crop" "$work/whole.png" -label "crop z 0.5 to 1" "$work/crop.png" -tile 2x1 -geometry +2+2 -font DejaVu-Sans -pointsize 14 docs/crop.png
ls -l docs/presets-catalogue.png docs/presets-scan.png docs/crop.png
