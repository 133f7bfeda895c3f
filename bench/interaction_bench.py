#!/usr/bin/env python3
"""Interaction benchmark: the real demo, a key held with real X input, presented frames timed.

Starts build/nimbrel on the current display (scripts/bench-interaction.sh runs it under Xvfb)
with the frame probe preloaded (scripts/capture-frame-probe.c logs every presented frame),
waits for the first frames, holds W for --hold seconds with xdotool, lets go, and watches for
--rest seconds more. The window title is read every 0.1 s for the preview level and the camera
position. Prints one table row per run: the gaps between frames presented while the key was
held (median and worst, the worst after the first second), how long the first frame after the
key went down took, the levels the title named, how far the camera moved per second, the gaps
after letting go (the full frames coming back), and the longest pass of a full frame built at
rest: the longest time the title (which every pass rewrites with its frame time and progress)
stayed the same while it named a full frame under construction, to within the 0.1 s of the
polling. Input that arrives during a pass waits for its end.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def frame_probe(binary):
    out = subprocess.run(["bash", "-c", f'source "{ROOT}/scripts/capture-frame-probe.bash"; frame_probe_preload "{binary}"'],
                         check=True, capture_output=True, text=True)
    return out.stdout.strip()


def window_of(pid_alive, deadline):
    while time.time() < deadline:
        if not pid_alive():
            return None
        found = subprocess.run(["xdotool", "search", "--name", "Vantor Engine|Nimbrel!"], capture_output=True, text=True)
        ids = found.stdout.split()
        if ids:
            return ids[0]
        time.sleep(0.2)
    return None


def frames(log):
    times = []
    with open(log) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 4 and parts[0] == "frame":
                times.append(float(parts[3]))
    return times


def run(args):
    binary = os.path.join(ROOT, args.build, "nimbrel")
    log = f"/tmp/interaction-frames-{os.getpid()}.log"
    if os.path.exists(log):
        os.remove(log)
    env = dict(os.environ, LD_PRELOAD=frame_probe(binary), NIMBREL_FRAME_LOG=log)
    command = [binary, str(args.width), str(args.height), "60", "0", str(args.dataset), str(args.rate)]
    if args.budget:
        command.append(f"--frame-budget={args.budget}")
    launched = time.time()
    demo = subprocess.Popen(command, cwd=ROOT, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    now = lambda: time.time() - launched
    try:
        wid = window_of(lambda: demo.poll() is None, time.time() + 120)
        if not wid:
            sys.exit("no window")
        # Two presented frames: the window shows a finished frame and the loop runs.
        while len(frames(log)) < 2 if os.path.exists(log) else True:
            if demo.poll() is not None:
                sys.exit("the demo ended early")
            time.sleep(0.1)
        subprocess.run(["xdotool", "mousemove", "--window", wid, str(args.width // 2), str(args.height // 2)])
        subprocess.run(["xdotool", "windowfocus", "--sync", wid], capture_output=True)
        time.sleep(0.5)
        titles = []

        def watch(until):
            while now() < until:
                name = subprocess.run(["xdotool", "getwindowname", wid], capture_output=True, text=True).stdout.strip()
                titles.append((now(), name))
                time.sleep(0.1)

        watch(now() + 0.5)
        pressed = now()
        subprocess.run(["xdotool", "keydown", "w"])
        watch(pressed + args.hold)
        released = now()
        subprocess.run(["xdotool", "keyup", "w"])
        watch(released + args.rest)
        subprocess.run(["xdotool", "key", "Escape"])
        demo.wait(timeout=120)
    finally:
        if demo.poll() is None:
            demo.kill()
    times = frames(log)
    os.remove(log)
    if args.trace:
        with open(args.trace, "w") as f:
            f.write(f"pressed {pressed:.3f} released {released:.3f}\n")
            for t in times:
                f.write(f"frame {t:.3f}\n")
            for t, name in titles:
                f.write(f"title {t:.3f} {name}\n")

    # Gaps of the frames presented while the key was held: each from the frame before it.
    held = [(t, t - p) for p, t in zip(times, times[1:]) if pressed < t <= released]
    gaps = [g for _, g in held]
    settled = [g for t, g in held if t > pressed + 1.0]
    # At rest: the first frame presented after a title showed a full frame under construction,
    # and the gaps between the full frames after it.
    building = [t for t, name in titles if t > released and "full frame" in name]
    full = [t for t in times if building and t > building[0]]
    after = [t - p for p, t in zip(full, full[1:])]
    back = full[0] - released if full else float("nan")
    first = min((t for t in times if t > pressed), default=float("nan")) - pressed
    # The longest run of one title while a full frame was being built at rest: a pass.
    longest = 0.0
    run_start, run_name = None, None
    for t, name in titles:
        if t <= released:
            continue
        if name != run_name:
            if run_name is not None and "full frame" in run_name:
                longest = max(longest, t - run_start)
            run_start, run_name = t, name
    positions = []
    levels = set()
    for t, name in titles:
        m = re.search(r"pos\(([-0-9.e]+), ([-0-9.e]+), ([-0-9.e]+)\)", name)
        if m:
            positions.append((t, tuple(float(v) for v in m.groups())))
        lv = re.search(r"preview rate ([0-9.]+)(, 1/(\d+) size)?", name)
        if lv:
            levels.add(f"{lv.group(1)}" + (f" 1/{lv.group(3)}" if lv.group(3) else ""))
    start = [p for t, p in positions if t <= pressed + 0.05]
    end = [p for t, p in positions if t <= released + 0.3]
    moved = None
    if start and end:
        a, b = start[-1], end[-1]
        moved = sum((x - y) ** 2 for x, y in zip(a, b)) ** 0.5
    return {
        "frames": len(gaps),
        "median": statistics.median(gaps) if gaps else float("nan"),
        "worst": max(settled) if settled else float("nan"),
        "over": sum(1 for g in settled if g >= 0.5),
        "levels": ", ".join(sorted(levels, key=lambda s: -float(s.split()[0]))) or "-",
        "speed": moved / args.hold if moved is not None else float("nan"),
        "after": after,
        "back": back,
        "first": first,
        "longest": longest,
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--width", type=int, default=1024)
    parser.add_argument("--height", type=int, default=768)
    parser.add_argument("--rate", type=int, default=500)
    parser.add_argument("--dataset", type=int, default=0)
    parser.add_argument("--hold", type=float, default=6.0)
    parser.add_argument("--rest", type=float, default=6.0)
    parser.add_argument("--budget", type=float, default=None)
    parser.add_argument("--build", default="build")
    parser.add_argument("--trace", default=None, help="write the frame times and titles seen to this file")
    args = parser.parse_args()
    r = run(args)
    print("| window, rate | frames while held | median gap | worst gap after 1 s | gaps >= 0.5 s after 1 s | first frame after key down | preview levels | camera speed | full frame back after | full frames at rest | longest pass at rest |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    after = statistics.median(r["after"]) if r["after"] else float("nan")
    print(f"| {args.width} x {args.height}, {args.rate} | {r['frames']} | {r['median']:.3f} s | {r['worst']:.3f} s | "
          f"{r['over']} | {r['first']:.2f} s | {r['levels']} | {r['speed']:.3f} units/s | {r['back']:.2f} s | "
          f"every {after:.2f} s | {r['longest']:.1f} s |")


if __name__ == "__main__":
    main()
