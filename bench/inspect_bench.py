"""The stand-in's dashboard inspection and bare pipeline runs at batch scale.

    taskset -c 0,1 python3 bench/inspect_bench.py [--work DIR] [--sizes 500,5000,50000]
    taskset -c 0,1 python3 bench/inspect_bench.py --pipeline [--sizes 500,2000]

Without --pipeline: for each size, a generated batch (made once under DIR and
kept; the first preparation of 50,000 cases takes some minutes) processed by
the pipeline, then `python3 -m atoms.inspect --output O` against a bare
Python loop that opens and parses the same files (bench/bare_read.py),
interleaved, three rounds each; prints medians of the wall and of the
processor time, inspect/bare, and each size's time over the previous one. Goals: 50,000 ≤ 12× 5,000; 5,000 ≤ 2× bare.

With --pipeline: `python3 -u -m pipeline --batch B` run bare on a fresh output
folder at each size, three rounds; prints the time per case, which must not
grow with the batch. Not a test.
"""
import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
RESOURCES = os.path.join(os.path.dirname(HERE), "resources")
PYTHON = os.path.join(RESOURCES, "python-env", "macos", "bin", "python3")
if not os.path.exists(PYTHON):
    PYTHON = "python3"


def env_of(data):
    return {**os.environ, "PYTHONPATH": RESOURCES, "KESTRELO_DATA_DIR": data}


def timed(argv, env):
    """The wall time of a run; its processor time (user + system) goes to CPU."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.monotonic()
    subprocess.run(argv, cwd=RESOURCES, env=env, check=True, stdout=subprocess.DEVNULL)
    wall = time.monotonic() - t0
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    CPU.append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
    return wall


# Processor time of each run timed(), in order: on a shared machine it varies
# less than the wall time.
CPU = []


def prepare(work, n, processed):
    """(data dir, output dir, cases dir) of the batch of n cases, made when missing."""
    base = os.path.join(work, f"b{n}")
    data, name = os.path.join(base, "data"), f"b{n}"
    output = os.path.join(data, "output", name)
    if not os.path.exists(os.path.join(base, "made")):
        shutil.rmtree(base, ignore_errors=True)
        os.makedirs(base)
        subprocess.run([sys.executable, os.path.join(HERE, "make_batch.py"), "--cases", str(n),
                        "--dir", os.path.join(base, "package"), "--name", name],
                       env=env_of(data), check=True)
        open(os.path.join(base, "made"), "w").close()
    if processed and not os.path.exists(os.path.join(base, "processed")):
        print(f"processing {n} cases once ...", flush=True)
        timed([PYTHON, "-u", "-m", "pipeline", "--batch", name], env_of(data))
        open(os.path.join(base, "processed"), "w").close()
    return data, output, os.path.join(base, "package", "cases"), name


def inspect_bench(work, sizes):
    rows = []
    for n in sizes:
        data, output, cases, _name = prepare(work, n, processed=True)
        env = env_of(data)
        inspect = [PYTHON, "-u", "-m", "atoms.inspect", "--output", output]
        ledger = os.path.join(os.path.dirname(cases), "台账.csv")
        store = os.path.join(data, ".standin", "batches.json")
        bare = [PYTHON, os.path.join(HERE, "bare_read.py"), output, cases, ledger, store]
        timed(inspect, env)  # byte-code caches and the page cache, as on any later call
        ti, tb, ci, cb = [], [], [], []
        for _ in range(3):
            ti.append(timed(inspect, env))
            ci.append(CPU[-1])
            tb.append(timed(bare, env))
            cb.append(CPU[-1])
        rows.append((n, statistics.median(ti), statistics.median(tb), statistics.median(ci), statistics.median(cb)))
    previous = None
    for n, ti, tb, ci, cb in rows:
        growth = (f"; {ti / previous[1]:.1f}x the wall time, {ci / previous[2]:.1f}x the processor time of {previous[0]}"
                  if previous else "")
        print(f"{n:>6} cases: inspect {ti:6.2f} s wall ({ci:6.2f} s processor), bare loop {tb:6.2f} s ({cb:6.2f} s), "
              f"inspect/bare {ti / tb:.2f}x wall, {ci / cb:.2f}x processor{growth}")
        previous = (n, ti, ci)


def pipeline_bench(work, sizes):
    for n in sizes:
        data, output, _cases, name = prepare(work, n, processed=False)
        runs = []
        for _ in range(3):
            shutil.rmtree(output, ignore_errors=True)
            runs.append(timed([PYTHON, "-u", "-m", "pipeline", "--batch", name], env_of(data)))
        t = statistics.median(runs)
        print(f"{n:>6} cases: pipeline bare {t:7.2f} s, {1000 * t / n:.2f} ms a case")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--work", default=os.path.join("/tmp", "wrenby-scale-bench"))
    p.add_argument("--sizes")
    p.add_argument("--pipeline", action="store_true")
    a = p.parse_args()
    sizes = [int(s) for s in (a.sizes or ("500,2000" if a.pipeline else "500,5000,50000")).split(",")]
    print(f"cores: {os.cpu_count()}, allowed: {sorted(os.sched_getaffinity(0))}")
    (pipeline_bench if a.pipeline else inspect_bench)(a.work, sizes)


if __name__ == "__main__":
    main()
