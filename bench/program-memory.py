#!/usr/bin/env python3
"""The real program's resident memory on stores of several sizes.

    bench/program-memory.py PROGRAM STORE [STORE ...]

For each store: copies the program and the store into a folder of their own, starts the program
on Qt's offscreen platform, waits until its main window is up and its work has settled (no CPU
time used for half a second: the index orders left for later are built by then), reads its
resident memory, then ends it with SIGTERM (the exit that saves the store and asks nothing) and
samples its peak resident memory during that save. Prints one line per store:

    memory program STORE_MB steady MB peak-at-exit MB start s exit s

The store is written back at the exit; the copy is checked to hold the same bytes afterwards.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time


def status(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1]) * 1024
    return 0


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def measure(program, store):
    folder = tempfile.mkdtemp(prefix="nb-memory-", dir=os.path.dirname(os.path.abspath(store)))
    try:
        os.makedirs(os.path.join(folder, "Data"))
        exe = os.path.join(folder, "Normbook")
        shutil.copy2(program, exe)
        copy = os.path.join(folder, "Data", "Normbook.bin")
        shutil.copyfile(store, copy)
        with open(store, "rb") as f:
            original = f.read()
        env = {k: v for k, v in os.environ.items() if not k.startswith("NB_")}
        env.update(QT_QPA_PLATFORM="offscreen", NB_STARTUP_PROBE="1", HOME=folder,
                   XDG_CONFIG_HOME=os.path.join(folder, ".config"))
        t0 = time.monotonic()
        p = subprocess.Popen([exe], cwd=folder, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        for line in p.stderr:
            if "NB_STARTUP_PROBE: up" in line:
                break
        else:
            raise RuntimeError(f"{store}: the program ended before its window was up")
        up = time.monotonic() - t0
        # Settled: no CPU time used over half a second.
        last = cpu_ticks(p.pid)
        while True:
            time.sleep(0.5)
            now = cpu_ticks(p.pid)
            if now == last:
                break
            last = now
        steady = status(p.pid, "VmRSS")
        with open(f"/proc/{p.pid}/clear_refs", "w") as f:
            f.write("5")   # resets the peak to the memory now
        t1 = time.monotonic()
        p.send_signal(signal.SIGTERM)
        peak = steady
        while p.poll() is None:
            try:
                peak = max(peak, status(p.pid, "VmHWM"))
            except (FileNotFoundError, ProcessLookupError):
                break
            time.sleep(0.0005)
        p.wait()
        exit_s = time.monotonic() - t1
        with open(copy, "rb") as f:
            if f.read() != original:
                raise RuntimeError(f"{store}: the exit saved other bytes than it loaded")
        return len(original), steady, peak, up, exit_s
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    for store in sys.argv[2:]:
        size, steady, peak, up, exit_s = measure(sys.argv[1], store)
        print(f"memory program {store} store {size / 1e6:.1f} MB steady {steady / 1e6:.0f} MB "
              f"peak-at-exit {peak / 1e6:.0f} MB start {up:.2f} s exit {exit_s:.2f} s", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
