#!/usr/bin/env python3
"""Start-up time and memory of the shell against surf, Debian's minimal WebKitGTK browser.

    bench/startup_bench.py [--program build/orivane] [--rounds 20] [--memory-rounds 5]

Each round (20 by default, so that a start that stalls one time in three or four shows in the
slowest start as well as in the median), under a private Xvfb with DBUS_SESSION_BUS_ADDRESS=disabled: and a fresh temporary
HOME, measures:
  orivane: from just before exec of the program to the studio page's onload. The program starts
           the benchmark backend itself (bench/startup_backend.py, laid out beside a copy of the
           executable), so this includes the backend's own start and the status page.
  surf:    the same backend started beforehand; from just before exec of surf with the studio URL
           to the page's onload.
The page's onload asks its backend for /loaded, which notes CLOCK_MONOTONIC; the driver notes the
same clock before exec. In the first --memory-rounds rounds, one second after onload the driver
sums Pss from smaps_rollup over the browser's process tree (WebKit's web and network processes included), with and without the
backend, and the private dirty memory (what each process wrote itself, which no other program on
the machine shares), each also per process: the UI, web and network processes. Each round starts
each program cold (a fresh profile) and then warm (the same profile again). The readiness line to
the studio page's request is the shell's reaction to its backend; for surf it is the time to start
a browser on that line. The two programs take turns: one round starts orivane first, the next surf.
Prints medians with their ranges, the slowest start against the median, and the ratios
orivane/surf; with --figures also every sample, for bench/run.
"""

import argparse
import os
import secrets
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
BACKEND = os.path.join(HERE, "startup_backend.py")
ROUND_TIMEOUT_S = 60
ROLES = ("ui", "web", "network", "other")


def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
        pass_fds=[write_end], stderr=subprocess.DEVNULL, start_new_session=True)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip():
        sys.exit("Xvfb did not start")
    return xvfb, ":" + number.decode().strip()


def children_of(pid):
    found = []
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/children" % (pid, task)) as file:
                found += [int(child) for child in file.read().split()]
    except OSError:
        pass
    return found


def tree_of(pid):
    tree, todo = [], [pid]
    while todo:
        current = todo.pop()
        tree.append(current)
        todo += children_of(current)
    return tree


def memory_kib(pid):
    """(Pss, private dirty) of one process. Pss shares each page among every process on the
    machine that maps it, so it drops while other WebKit programs run, and so does the clean
    private part (a library page that another program maps too is no longer private); the dirty
    private part, what the process wrote itself, does not."""
    pss = private = 0
    try:
        with open("/proc/%d/smaps_rollup" % pid) as file:
            for line in file:
                if line.startswith("Pss:"):
                    pss = int(line.split()[1])
                elif line.startswith("Private_Dirty:"):
                    private += int(line.split()[1])
    except OSError:
        pass
    return pss, private


def pss_kib(pid):
    return memory_kib(pid)[0]


def is_backend(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as file:
            command = file.read()
        return b"run_server" in command or b"startup_backend" in command
    except OSError:
        return False


def wait_for_stamp(stamp_file, process):
    deadline = time.monotonic() + ROUND_TIMEOUT_S
    while time.monotonic() < deadline:
        if os.path.exists(stamp_file):
            with open(stamp_file) as file:
                return int(file.read())
        if process.poll() is not None:
            raise RuntimeError("exited with status %d before onload" % process.returncode)
        time.sleep(0.005)
    raise RuntimeError("no onload within %d s" % ROUND_TIMEOUT_S)


def end_group(process):
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            return
        try:
            process.wait(8)
            return
        except subprocess.TimeoutExpired:
            continue


def session_env(display, home):
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "DISPLAY": display,
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local/share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_RUNTIME_DIR": os.path.join(home, "run"),
        "DBUS_SESSION_BUS_ADDRESS": "disabled:",
        "LANG": "C.UTF-8",
    }
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    return env


def role_of(pid, root_pid):
    """Which part of the browser a process of the tree is: "ui" (the program itself), "web",
    "network", or "other"."""
    if pid == root_pid:
        return "ui"
    try:
        with open("/proc/%d/comm" % pid) as file:
            name = file.read().strip()
    except OSError:
        return "other"
    # comm holds at most 15 characters: WebKitWebProces, WebKitNetworkPr.
    if name.startswith("WebKitWebProc"):
        return "web"
    if name.startswith("WebKitNetwork"):
        return "network"
    return "other"


def measure_tree(root_pid):
    """PSS of the tree without and with the backend, its private dirty memory, and the PSS of each
    role (ui, web, network, other) in KiB."""
    time.sleep(1.0)  # let the web process settle after onload
    tree = tree_of(root_pid)
    total = sum(pss_kib(pid) for pid in tree)
    backend = sum(pss_kib(pid) for pid in tree if is_backend(pid))
    private = sum(memory_kib(pid)[1] for pid in tree if not is_backend(pid))
    roles = {}
    for role in ROLES:
        roles["pss_" + role] = roles["dirty_" + role] = 0
    for pid in tree:
        if not is_backend(pid):
            pss, dirty = memory_kib(pid)
            roles["pss_" + role_of(pid, root_pid)] += pss
            roles["dirty_" + role_of(pid, root_pid)] += dirty
    return total - backend, total, private, roles


def read_stamp(path):
    with open(path) as file:
        return int(file.read())


def orivane_launch(program, display, home, stamp, measure_memory):
    env = session_env(display, home)
    # The program finds backend/ and ui/ beside its own (real) file: give it a copy.
    install = os.path.join(home, "install")
    if not os.path.exists(install):
        os.makedirs(os.path.join(install, "backend"))
        os.makedirs(os.path.join(install, "ui"))
        shutil.copy2(program, os.path.join(install, "orivane"))
        shutil.copy2(BACKEND, os.path.join(install, "backend", "run_server"))
    env["BENCH_STAMP_FILE"] = stamp
    start = time.monotonic_ns()
    process = subprocess.Popen([os.path.join(install, "orivane")], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    try:
        loaded = wait_for_stamp(stamp, process)
        without_backend, with_backend, private, roles = (
            measure_tree(process.pid) if measure_memory else (0, 0, 0, {}))
    finally:
        end_group(process)
    ready, studio = read_stamp(stamp + ".ready"), read_stamp(stamp + ".studio")
    result = {"onload_ms": (loaded - start) / 1e6, "pss": without_backend,
              "pss_all": with_backend, "private": private,
              "exec_to_ready_ms": (ready - start) / 1e6,
              "ready_to_nav_ms": (studio - ready) / 1e6,
              "exec_to_request_ms": (studio - start) / 1e6,
              "request_to_onload_ms": (loaded - studio) / 1e6}
    result.update(roles)
    return result


def surf_launch(display, home, stamp, measure_memory):
    env = session_env(display, home)
    token = secrets.token_hex(32)
    backend_env = dict(env, TLX_TOKEN=token, BENCH_STAMP_FILE=stamp)
    backend_start = time.monotonic_ns()
    backend = subprocess.Popen([sys.executable, BACKEND], env=backend_env,
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               start_new_session=True)
    line = backend.stdout.readline().decode()
    backend_ready_ms = (time.monotonic_ns() - backend_start) / 1e6
    port = int(line.strip().split("=", 1)[1])
    url = "http://127.0.0.1:%d/studio.html?v=0&t=%s" % (port, token)
    start = time.monotonic_ns()
    surf = subprocess.Popen(["surf", url], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        loaded = wait_for_stamp(stamp, surf)
        without_backend, _, private, roles = (
            measure_tree(surf.pid) if measure_memory else (0, 0, 0, {}))
        backend_kib = pss_kib(backend.pid) if measure_memory else 0
    finally:
        end_group(surf)
        backend.stdin.close()
        end_group(backend)
    ready, studio = read_stamp(stamp + ".ready"), read_stamp(stamp + ".studio")
    result = {"onload_ms": (loaded - start) / 1e6, "pss": without_backend,
              "pss_all": without_backend + backend_kib, "private": private,
              "backend_ready_ms": backend_ready_ms,
              "exec_to_ready_ms": 0.0,
              "ready_to_nav_ms": (studio - ready) / 1e6,
              "exec_to_request_ms": (studio - start) / 1e6,
              "request_to_onload_ms": (loaded - studio) / 1e6}
    result.update(roles)
    return result


def one_round(program, display, round_number, measure_memory):
    """A cold start (fresh profile: no caches, no compiled content filter) and a warm one (the
    same profile again) of each program, the program that goes first changing every round."""
    result = {}
    order = ("orivane", "surf") if round_number % 2 == 0 else ("surf", "orivane")
    for name in order:
        with tempfile.TemporaryDirectory(prefix="orivane-bench-") as home:
            for kind in ("cold", "warm"):
                stamp = os.path.join(home, "stamp-" + kind)
                if name == "orivane":
                    result[name, kind] = orivane_launch(program, display, home, stamp,
                                                        measure_memory)
                else:
                    result[name, kind] = surf_launch(display, home, stamp, measure_memory)
                result[name, kind]["memory"] = measure_memory
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "orivane"))
    parser.add_argument("--rounds", type=int, default=20)
    parser.add_argument("--memory-rounds", type=int, default=5,
                        help="rounds (the first ones) in which the memory is measured too")
    parser.add_argument("--figures", action="store_true",
                        help="also print each figure's samples as FIGURE lines for bench/run")
    args = parser.parse_args()
    if not os.access(args.program, os.X_OK):
        sys.exit("no program at %s: build the target orivane first" % args.program)
    if not shutil.which("surf"):
        sys.exit("surf is not installed (scripts/install-deps)")

    xvfb, display = start_xvfb()  # up before any clock starts
    rounds = []
    try:
        for round_number in range(args.rounds):
            rounds.append(one_round(args.program, display, round_number,
                                    round_number < args.memory_rounds))
            r = rounds[-1]
            print("round %d: orivane cold %.0f ms warm %.0f ms, %.0f MiB; "
                  "surf cold %.0f ms warm %.0f ms, %.0f MiB" % (
                      round_number + 1, r["orivane", "cold"]["onload_ms"],
                      r["orivane", "warm"]["onload_ms"], r["orivane", "cold"]["pss"] / 1024,
                      r["surf", "cold"]["onload_ms"], r["surf", "warm"]["onload_ms"],
                      r["surf", "cold"]["pss"] / 1024), file=sys.stderr, flush=True)
    finally:
        end_group(xvfb)

    memory_keys = ("pss", "pss_all", "private") + tuple(
        prefix + role for role in ROLES for prefix in ("pss_", "dirty_"))

    def samples(name, kind, key, scale=1.0):
        return [r[name, kind][key] * scale for r in rounds
                if key not in memory_keys or r[name, kind]["memory"]]

    def spread(values, unit_format):
        """median [lowest..highest]"""
        return (unit_format % statistics.median(values) + " [" +
                (unit_format % min(values)).strip() + ".." + (unit_format % max(values)).strip() + "]")

    def compare(kind, key, label, unit, scale=1.0, unit_format="%7.0f"):
        ours, theirs = samples("orivane", kind, key, scale), samples("surf", kind, key, scale)
        ratio = statistics.median(ours) / statistics.median(theirs) if statistics.median(theirs) else float("nan")
        print("%s %-34s orivane %s %s   surf %s %s   ratio %.2f" % (
            kind, label, spread(ours, unit_format), unit, spread(theirs, unit_format), unit, ratio))

    print("medians [lowest..highest] over %d rounds, memory over the first %d (%s)" % (
        args.rounds, min(args.memory_rounds, args.rounds), args.program))
    for kind in ("cold", "warm"):
        compare(kind, "onload_ms", "exec to studio onload:", "ms")
        for name in ("orivane", "surf"):
            starts = samples(name, kind, "onload_ms")
            print("%s   %s's slowest start: %.0f ms, %.2fx its median" % (
                kind, name, max(starts), max(starts) / statistics.median(starts)))
        backend_ms = statistics.median(samples("surf", kind, "backend_ready_ms"))
        print("  (orivane's figure includes starting the backend, which alone takes %.0f ms to its"
              " readiness line)" % backend_ms)
        # Where the time goes: orivane's exec -> readiness line -> studio request -> onload;
        # surf's exec -> studio request -> onload.
        print("%s   orivane exec to readiness line:   %s ms" % (
            kind, spread(samples("orivane", kind, "exec_to_ready_ms"), "%7.0f")))
        compare(kind, "exec_to_request_ms", "  exec to studio request:", "ms")
        compare(kind, "request_to_onload_ms", "  studio request to onload:", "ms")
        if args.memory_rounds <= 0:
            continue
        for key, label in (("pss", "PSS of the tree, no backend:"),
                           ("pss_all", "PSS of the tree, with backend:"),
                           ("private", "private dirty, no backend:")):
            compare(kind, key, label, "MiB", 1 / 1024, "%6.1f")
        for role in ROLES:
            if any(r[name, kind].get("pss_" + role)
                   for r in rounds for name in ("orivane", "surf")):
                compare(kind, "pss_" + role, "  PSS of the %s process(es):" % role, "MiB",
                        1 / 1024, "%6.1f")
                compare(kind, "dirty_" + role, "  private dirty, %s:" % role, "MiB",
                        1 / 1024, "%6.1f")
        o_nav = samples("orivane", kind, "ready_to_nav_ms")
        s_nav = samples("surf", kind, "ready_to_nav_ms")
        print("%s readiness line to studio request: orivane %s ms   surf started on it %s ms" %
              (kind, spread(o_nav, "%.1f"), spread(s_nav, "%.1f")))

    if args.figures:
        def figure(name, unit, reference, ours, theirs):
            print("FIGURE\t%s\t%s\t%s\t%s\t%s" % (name, unit, reference,
                  ",".join("%.4g" % v for v in ours), ",".join("%.4g" % v for v in theirs)))
        for kind in ("cold", "warm"):
            figure("exec to studio onload, %s" % kind, "ms", "surf on the same page",
                   samples("orivane", kind, "onload_ms"), samples("surf", kind, "onload_ms"))
            figure("process-tree PSS without backend, %s" % kind, "MiB", "surf on the same page",
                   samples("orivane", kind, "pss", 1 / 1024), samples("surf", kind, "pss", 1 / 1024))
            for role in ("ui", "web", "network"):
                figure("PSS of the %s process, %s" % (role, kind), "MiB", "surf on the same page",
                       samples("orivane", kind, "pss_" + role, 1 / 1024),
                       samples("surf", kind, "pss_" + role, 1 / 1024))
            figure("readiness line to studio request, %s" % kind, "ms",
                   "surf started on the line", samples("orivane", kind, "ready_to_nav_ms"),
                   samples("surf", kind, "ready_to_nav_ms"))

if __name__ == "__main__":
    main()
