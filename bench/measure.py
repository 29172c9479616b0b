"""Runs the compositor's benchmarks (bench/README.md) from the release build and prints one table, then one
GOAL line per goal. Started by scripts/bench; every process it starts (Xvfb, the compositor, the echo server,
the clients, the floor program) it stops again."""

import argparse
import contextlib
import fcntl
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIN = os.path.join(ROOT, "build-release", "bin")
REQUEST_PORT = 8307
COMMAND_PORT = 8311
# The end-to-end tests take this lock around every use of the compositor's fixed ports.
PORTS_LOCK = "/tmp/kest-ports.lock"
CLIENT_COLOR = "3399cc"


def log(text):
    print(text, file=sys.stderr, flush=True)


def quantile(values, q):
    """Nearest-rank quantile; 0 for none."""
    if not values:
        return 0.0
    ordered = sorted(values)
    rank = max(1, int(-(-q * len(ordered) // 1)))
    return ordered[min(rank, len(ordered)) - 1]


def stop(process, timeout=30):
    """SIGTERM, then SIGKILL when it does not end in time; by process id only."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


@contextlib.contextmanager
def xvfb(width, height, edid_name=None):
    """A private Xvfb screen of the size; with an EDID naming the headset monitor when edid_name is given."""
    number = next(n for n in range(150, 250)
                  if not os.path.exists("/tmp/.X%d-lock" % n) and not os.path.exists("/tmp/.X11-unix/X%d" % n))
    server = subprocess.Popen(["Xvfb", ":%d" % number, "-screen", "0", "%dx%dx24" % (width, height),
                               "-nolisten", "tcp", "-noreset"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 10
        while not os.path.exists("/tmp/.X11-unix/X%d" % number):
            if time.monotonic() > deadline or server.poll() is not None:
                raise RuntimeError("Xvfb did not start on :%d" % number)
            time.sleep(0.05)
        display = ":%d" % number
        if edid_name:
            subprocess.run([os.path.join(BIN, "kest-edid"), "--name", edid_name],
                           env=dict(os.environ, DISPLAY=display), check=True, timeout=10)
        yield display
    finally:
        stop(server)


@contextlib.contextmanager
def ports_lock():
    with open(PORTS_LOCK, "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            yield
        finally:
            fcntl.flock(lock, fcntl.LOCK_UN)


def port_answers(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.2):
            return True
    except OSError:
        return False


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Compositor:
    """The release compositor on a display, in an empty PROGRAMDATA folder; the caller holds the ports lock."""

    def __init__(self, display, refresh_hz, turn_log=None):
        self.folder = tempfile.mkdtemp(prefix="kest-bench-")
        env = dict(os.environ, DISPLAY=display, PROGRAMDATA=self.folder, KEST_SIM_REFRESH_HZ=str(refresh_hz))
        env.pop("KEST_VK_VALIDATION", None)
        if turn_log:
            env["KEST_TURN_LOG"] = turn_log
        self.process = subprocess.Popen([os.path.join(BIN, "KestCompositor")], cwd=self.folder, env=env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while not (port_answers(REQUEST_PORT) and port_answers(COMMAND_PORT)):
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise RuntimeError("the compositor did not start serving")
            time.sleep(0.1)

    def peak_resident_bytes(self):
        with open("/proc/%d/status" % self.process.pid) as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) * 1024
        return 0

    def stop(self):
        stop(self.process)
        shutil.rmtree(self.folder, ignore_errors=True)


def run_floor(display, width, height, seconds, times, compare=None):
    command = [os.path.join(BIN, "bench_floor"), "--size", "%dx%d" % (width, height), "--seconds", str(seconds),
               "--color", CLIENT_COLOR, "--times", times]
    if compare:
        command += ["--compare", compare]
    result = subprocess.run(command, env=dict(os.environ, DISPLAY=display), capture_output=True, text=True,
                            timeout=seconds + 120)
    if result.returncode != 0:
        raise RuntimeError("bench_floor failed: " + result.stderr.strip())
    return [line for line in result.stdout.splitlines() if line.startswith("compare:")]


def read_turns(path, since_ns=0):
    """Turn times in milliseconds of the frames shown after since_ns (steady clock)."""
    turns = []
    with open(path) as lines:
        for line in lines:
            shown, nanoseconds = line.split()[:2]
            if int(shown) >= since_ns:
                turns.append(int(nanoseconds) / 1e6)
    return turns


def start_client(display, guid, client_type):
    client = subprocess.Popen([os.path.join(BIN, "kest-test-client"), "--guid", guid, "--type", client_type,
                               "--color", CLIENT_COLOR], env=dict(os.environ, DISPLAY=display),
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    if not client.stdout.readline().startswith("registered"):
        stop(client)
        raise RuntimeError("the test client did not register")
    return client


def run_compositor_turns(display, seconds, times, capture=None, overlays=0):
    """The compositor unpaced with one BASE test client, and `overlays` world-overlay clients, each delivering
    a frame per 90 Hz refresh."""
    compositor = Compositor(display, 0, turn_log=times)
    clients = []
    try:
        clients.append(start_client(display, "{kest-bench-%d}" % os.getpid(), "base"))
        for number in range(overlays):
            clients.append(start_client(display, "{kest-bench-%d-overlay-%d}" % (os.getpid(), number),
                                        "overlay-world"))
        # The fade-in and the first copies are past after a second.
        time.sleep(1.0)
        since = time.monotonic_ns()
        time.sleep(seconds)
        if capture:
            subprocess.run([os.path.join(BIN, "kest-capture"), capture], env=dict(os.environ, DISPLAY=display),
                           check=True, capture_output=True, timeout=30)
    finally:
        for client in clients:
            stop(client)
        compositor.stop()
    return read_turns(times, since)


def overlay_turns(rounds, seconds, work, overlays=7):
    """At 1280x720, the BASE client alone and with `overlays` overlay clients, alternately; per-round medians."""
    results = []
    with xvfb(1280, 720) as display:
        for round_number in range(1, rounds + 1):
            pair = []
            for count in (0, overlays):
                times = os.path.join(work, "overlays-%d-%d" % (count, round_number))
                with ports_lock():
                    pair.append(run_compositor_turns(display, seconds, times, overlays=count))
            results.append(tuple(pair))
            log("1280x720 round %d: BASE alone median %.2f ms, with %d overlays median %.2f ms p99 %.2f ms"
                % (round_number, statistics.median(pair[0]), overlays, statistics.median(pair[1]),
                   quantile(pair[1], 0.99)))
    return results


def turn_rounds(width, height, rounds, seconds, work, edid_name=None):
    """Floor and compositor alternately, `rounds` times each; returns per-round (floor, compositor) medians."""
    results = []
    with xvfb(width, height, edid_name) as display:
        for round_number in range(1, rounds + 1):
            floor_times = os.path.join(work, "floor-%dx%d-%d" % (width, height, round_number))
            compositor_times = os.path.join(work, "compositor-%dx%d-%d" % (width, height, round_number))
            capture = os.path.join(work, "capture-%dx%d.png" % (width, height)) if round_number == 1 else None
            with ports_lock():
                compositor = run_compositor_turns(display, seconds, compositor_times, capture)
            comparison = run_floor(display, width, height, seconds, floor_times, compare=capture)
            floor = read_turns(floor_times)
            results.append((floor, compositor))
            log("%dx%d round %d: floor median %.2f ms p99 %.2f ms (%d turns), compositor median %.2f ms p99 %.2f ms"
                " (%d turns), ratio %.2f" % (width, height, round_number, statistics.median(floor),
                                             quantile(floor, 0.99), len(floor), statistics.median(compositor),
                                             quantile(compositor, 0.99), len(compositor),
                                             statistics.median(compositor) / statistics.median(floor)))
            for line in comparison:
                log("%dx%d image against the compositor's: %s" % (width, height, line[len("compare: "):]))
    return results


def parse_fields(text):
    fields = {}
    for item in text.split():
        name, _, value = item.partition("=")
        fields[name] = float(value)
    return fields


def round_trips(rounds, seconds):
    """HEARTBEAT round trips to the compositor and to a plain echo server, alternately, from 1 and 8 clients."""
    port = free_port()
    echo = subprocess.Popen([os.path.join(BIN, "bench_endpoint"), "echo", str(port)], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    results = {1: [], 8: []}
    try:
        echo.stdout.readline()
        with xvfb(1920, 1080) as display, ports_lock():
            compositor = Compositor(display, 90)
            try:
                for _ in range(rounds):
                    for clients in (1, 8):
                        pair = []
                        for endpoint in ("tcp://127.0.0.1:%d" % port, "tcp://127.0.0.1:%d" % REQUEST_PORT):
                            out = subprocess.run([os.path.join(BIN, "bench_endpoint"), "rtt", endpoint,
                                                  str(clients), str(seconds)], capture_output=True, text=True,
                                                 timeout=seconds + 60)
                            if out.returncode != 0:
                                raise RuntimeError("round trips failed: " + out.stderr.strip() + out.stdout.strip())
                            pair.append(parse_fields(out.stdout))
                        results[clients].append(tuple(pair))
                        log("round trips, %d client(s): echo median %.0f us p99 %.0f us %.0f/s, compositor median"
                            " %.0f us p99 %.0f us %.0f/s" % (clients, pair[0]["median_us"], pair[0]["p99_us"],
                                                              pair[0]["rps"], pair[1]["median_us"],
                                                              pair[1]["p99_us"], pair[1]["rps"]))
            finally:
                compositor.stop()
    finally:
        stop(echo)
    return results


def shown_periods(path):
    """Milliseconds between consecutive frames the compositor showed."""
    with open(path) as lines:
        shown = sorted(int(line.split()[0]) for line in lines)
    return [(later - earlier) / 1e6 for earlier, later in zip(shown, shown[1:])]


HEADSET_HZ = 90
# How many times the 99th percentile of the turn measured earlier in the run the latency goal's period must be:
# on lavapipe the turn drifts by tens of percent between the parts of a run.
TURN_MARGIN = 1.25
# The latency client gives a frame up after 100 ms, so the period stays under it.
MAX_DIVISOR = 6


def latency_refresh(turn_p99_ms):
    """The highest rate HEADSET_HZ / n whose period is at least TURN_MARGIN times the turn's 99th percentile: the
    rate at which the loop shows a frame every n-th refresh with its turn fitting, as on a headset whose turn
    spans n refreshes."""
    for divisor in range(1, MAX_DIVISOR + 1):
        if 1000.0 * divisor / HEADSET_HZ >= TURN_MARGIN * turn_p99_ms:
            break
    return HEADSET_HZ / divisor


def frame_latency(seconds, work, refresh_hz):
    """Frame-intake latency with the loop paced at refresh_hz, with the median period between the frames the loop
    showed."""
    times = os.path.join(work, "latency-turns-%g" % refresh_hz)
    with xvfb(1920, 1080) as display, ports_lock():
        compositor = Compositor(display, refresh_hz, turn_log=times)
        try:
            out = subprocess.run([os.path.join(BIN, "bench_endpoint"), "latency", str(seconds)],
                                 capture_output=True, text=True, timeout=seconds + 60)
        finally:
            compositor.stop()
    if out.returncode != 0:
        raise RuntimeError("frame latency failed: " + out.stderr.strip())
    fields = parse_fields(out.stdout)
    fields["period_ms"] = statistics.median(shown_periods(times))
    log("frame latency at %g Hz: median %.2f ms p99 %.2f ms, median shown period %.2f ms"
        % (refresh_hz, fields["median_ms"], fields["p99_ms"], fields["period_ms"]))
    return fields


def peak_memory(counts, settle):
    """The compositor's peak resident bytes with each number of registered clients, one process per count."""
    peaks = {}
    with xvfb(1920, 1080) as display:
        for count in counts:
            with ports_lock():
                compositor = Compositor(display, 90)
                holder = None
                try:
                    if count:
                        holder = subprocess.Popen([os.path.join(BIN, "bench_endpoint"), "hold", str(count)],
                                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
                        if not holder.stdout.readline().startswith("registered"):
                            raise RuntimeError("the clients did not register")
                    time.sleep(settle)
                    peaks[count] = compositor.peak_resident_bytes()
                finally:
                    if holder:
                        stop(holder)
                    compositor.stop()
            log("peak resident memory with %d client(s): %.1f MiB" % (count, peaks[count] / 2**20))
    return peaks


def goal(name, measured, unit, target, met):
    return "GOAL %s measured=%.2f%s goal=%.2f%s %s" % (name, measured, unit, target, unit, "MET" if met else "MISSED")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=10.0, help="length of each turn-time run")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="kest-bench-figures-")
    try:
        small = turn_rounds(1280, 720, args.rounds, args.seconds, work)
        # The latency part's window is 1280x720 too: its turn is the one just measured, the closest in time.
        small_turn_p99 = quantile([t for _, c in small for t in c], 0.99)
        paced_hz = latency_refresh(small_turn_p99)
        latency_90 = frame_latency(args.seconds, work, HEADSET_HZ)
        latency = latency_90 if paced_hz == HEADSET_HZ else frame_latency(args.seconds, work, paced_hz)
        large = turn_rounds(2160, 1200, args.rounds, args.seconds, work, edid_name="KEST VR")
        layered = overlay_turns(args.rounds, args.seconds, work)
        trips = round_trips(args.rounds, args.seconds / 2)
        peaks = peak_memory((0, 1, 8), settle=3.0)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    rows = []

    def turn_rows(size, results):
        floor_medians = [statistics.median(f) for f, _ in results]
        compositor_medians = [statistics.median(c) for _, c in results]
        ratios = [c / f for f, c in zip(floor_medians, compositor_medians)]
        floor_all = [t for f, _ in results for t in f]
        compositor_all = [t for _, c in results for t in c]
        rows.append(("turn %s, floor" % size, "%.2f ms" % statistics.median(floor_medians),
                     "%.2f ms" % quantile(floor_all, 0.99), "%d turns" % len(floor_all)))
        rows.append(("turn %s, compositor" % size, "%.2f ms" % statistics.median(compositor_medians),
                     "%.2f ms" % quantile(compositor_all, 0.99), "%d turns" % len(compositor_all)))
        rows.append(("turn %s, compositor / floor" % size, "%.2f" % statistics.median(ratios), "",
                     "rounds " + ", ".join("%.2f" % r for r in ratios)))
        return statistics.median(ratios), statistics.median(compositor_medians)

    small_ratio, _ = turn_rows("1280x720", small)
    large_ratio, _ = turn_rows("2160x1200", large)
    alone = [statistics.median(a) for a, _ in layered]
    with_overlays = [statistics.median(o) for _, o in layered]
    rows.append(("turn 1280x720, compositor, BASE + 7 overlays", "%.2f ms" % statistics.median(with_overlays),
                 "%.2f ms" % quantile([t for _, o in layered for t in o], 0.99),
                 "BASE alone %.2f ms in the same rounds; ratio %.2f" % (
                     statistics.median(alone),
                     statistics.median(o / a for a, o in zip(alone, with_overlays)))))

    def latency_rows(label, fields, note=""):
        rows.append(("frame latency, %s" % label, "%.2f ms" % fields["median_ms"], "%.2f ms" % fields["p99_ms"],
                     "%d frames, max %.2f ms, %d not taken" % (fields["count"], fields["max_ms"], fields["missed"])))
        periods = fields["p99_ms"] / fields["period_ms"]
        rows.append(("frame latency p99 / shown period, %s" % label, "%.2f" % periods, "",
                     "median period %.2f ms%s" % (fields["period_ms"], note)))
        return periods

    if paced_hz != HEADSET_HZ:
        latency_rows("%g Hz, no goal" % HEADSET_HZ, latency_90)
    latency_periods = latency_rows("%g Hz" % paced_hz, latency,
                                   "; the period at least %.2f x the p99 turn at 1280x720, %.2f ms"
                                   % (TURN_MARGIN, small_turn_p99))
    rtt_ratios = {}
    for clients in (1, 8):
        pairs = trips[clients]
        ratios = [c["median_us"] / e["median_us"] for e, c in pairs]
        rtt_ratios[clients] = statistics.median(ratios)
        for label, index in (("echo", 0), ("compositor", 1)):
            rows.append(("round trip, %d client(s), %s" % (clients, label),
                         "%.0f us" % statistics.median(p[index]["median_us"] for p in pairs),
                         "%.0f us" % statistics.median(p[index]["p99_us"] for p in pairs),
                         "%.0f requests/s" % statistics.median(p[index]["rps"] for p in pairs)))
        rows.append(("round trip, %d client(s), compositor / echo" % clients, "%.2f" % rtt_ratios[clients], "",
                     "rounds " + ", ".join("%.2f" % r for r in ratios)))
    eye_bytes = 640 * 720 * 4
    needed = 6 * eye_bytes  # four shared and two composited textures of the 640x720 eye
    per_client = (peaks[8] - peaks[0]) / 8
    memory_ratio = per_client / needed
    for count in (0, 1, 8):
        rows.append(("peak resident memory, %d client(s)" % count, "%.1f MiB" % (peaks[count] / 2**20), "", ""))
    rows.append(("memory per client / texture pixels", "%.2f" % memory_ratio, "",
                 "%.1f MiB per client, %.1f MiB of textures" % (per_client / 2**20, needed / 2**20)))

    widths = [max(len(r[i]) for r in rows + [("figure", "median", "p99", "notes")]) for i in range(4)]
    for row in [("figure", "median", "p99", "notes"), tuple("-" * w for w in widths)] + rows:
        print("  ".join(cell.ljust(width) for cell, width in zip(row, widths)).rstrip())
    print(goal("turn-at-floor-2160", large_ratio, "", 1.05, large_ratio <= 1.05))
    print(goal("turn-at-floor-720", small_ratio, "", 1.05, small_ratio <= 1.05))
    print(goal("latency-p99-periods", latency_periods, "", 1.05, latency_periods <= 1.05))
    print(goal("rtt-ratio-1", rtt_ratios[1], "", 1.2, rtt_ratios[1] <= 1.2))
    print(goal("rtt-ratio-8", rtt_ratios[8], "", 1.2, rtt_ratios[8] <= 1.2))
    print(goal("memory-ratio", memory_ratio, "", 1.2, memory_ratio <= 1.2))
    return 0


if __name__ == "__main__":
    sys.exit(main())
