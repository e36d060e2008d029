"""The Python module's costs as ratios from one run (PYTHONPATH=BUILD/python):

1. zelmo.simulate of the published 4,000-segment job (bench/published_job.py) in this process
   against `zelmo gcode` on the same program with the same outputs (the report, the part as STL
   and as STEP: what simulate hands back as the report, the mesh and the STEP bytes), the median
   of a few runs of each, alternated;
2. a batch of 32 programs on a local Dask cluster of 8 workers (its start included) against the
   same 32 run one after another in one process, and whether the two give the same results.

    PYTHONPATH=build/python /usr/bin/python3 bench/python_bench.py build/bin/zelmo [--runs 3] [--workers 8]
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import published_job  # noqa: E402

import zelmo  # noqa: E402
import zelmo.batch as batch  # noqa: E402


def timed(work) -> float:
    start = time.perf_counter()
    work()
    return time.perf_counter() - start


def simulate_against_command(zelmo_exe: str, folder: str, runs: int) -> None:
    program, tools = published_job.write(folder)
    stock = published_job.STOCK.split()
    outputs = [os.path.join(folder, name) for name in ("r.json", "p.stl", "p.step")]
    command = [zelmo_exe, "gcode", program, "--tools", tools, "--stock", *stock, "--report", outputs[0],
               "--stl", outputs[1], "--step-part", outputs[2], "--quiet"]
    zelmo.simulate(program, tools=tools, stock=published_job.STOCK, part=False)  # loads the libraries
    command_times, simulate_times = [], []
    result = None
    for _ in range(runs):
        command_times.append(timed(lambda: subprocess.run(command, check=True)))

        def run():
            nonlocal result
            result = zelmo.simulate(program, tools=tools, stock=published_job.STOCK)
        simulate_times.append(timed(run))
    c, s = statistics.median(command_times), statistics.median(simulate_times)
    print(f"4,000 segments: zelmo gcode {c:.2f} s, zelmo.simulate {s:.2f} s (median of {runs}): "
          f"simulate / command = {s / c:.3f}")
    print(f"  removed {result.removed_volume:.3f} mm3 (by hand {published_job.removed_volume():.3f}), "
          f"mesh {len(result.vertices)} vertices, {len(result.triangles)} triangles, STEP {len(result.step)} bytes")


def programs(folder: str) -> list[batch.Job]:
    # 32 programs of 2 to 17 rows of the published job: from under a second to a few seconds each.
    jobs = []
    for i in range(32):
        rows = 2 + (i * 7) % 16
        program, tools = published_job.write(folder, rows)
        jobs.append(batch.Job(program, tools, published_job.STOCK, None, f"{i + 1:03d}-published-{rows}"))
    return jobs


def batch_against_serial(folder: str, workers: int) -> None:
    jobs = programs(folder)
    serial = []
    serial_time = timed(lambda: serial.extend(batch.run_batch(jobs, os.path.join(folder, "serial"))))
    parallel = []

    def on_cluster():
        client = batch.local_client(workers)
        try:
            parallel.extend(batch.run_batch(jobs, os.path.join(folder, "batch"), client))
        finally:
            client.close()
            client.cluster.close()
    batch_time = timed(on_cluster)
    same = [(o.program, o.exit, o.removed_volume, o.warnings) for o in serial] == \
           [(o.program, o.exit, o.removed_volume, o.warnings) for o in parallel]
    print(f"32 programs: one after another {serial_time:.1f} s, on {workers} workers {batch_time:.1f} s "
          f"(the cluster's start included): batch / serial = {batch_time / serial_time:.3f}; "
          f"results {'identical' if same else 'DIFFERENT'}")


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("zelmo")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--workers", type=int, default=8)
    options = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="zelmo-python-bench-") as folder:
        simulate_against_command(options.zelmo, folder, options.runs)
        batch_against_serial(folder, options.workers)
    return 0


if __name__ == "__main__":
    sys.exit(main())
