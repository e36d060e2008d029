"""Many programs at once on Dask's distributed scheduler: each program of a manifest is one task,
run by zelmo.simulate in a worker process; a task that fails, or whose worker dies, is reported
with its message and tried once more on another worker; the batch never stops on one program.

    python3 -m zelmo batch MANIFEST --out DIR [--scheduler tcp://HOST:PORT] [--workers N]

MANIFEST: a JSON list of objects, or a CSV file with a header, with program and optionally tools,
stock (as simulate takes it: "auto", "box x0,y0,z0,x1,y1,z1", ["box", [x0, ...]] in JSON, ...),
design; relative files are read from the manifest's folder. DIR gets each program's outputs in a folder of its own (report,
STEP, picture, viewer page), summary.csv, summary.json and index.html.
"""

from __future__ import annotations

import csv
import html
import json
import os
import re
import time
from dataclasses import asdict, dataclass
from typing import Any, Callable, Optional

COLUMNS = ["program", "tools", "stock", "design"]
SUMMARY = ["program", "exit", "seconds", "removed_volume", "gouge_volume", "excess_volume", "warnings",
           "message", "attempts", "worker", "folder"]


@dataclass
class Job:
    program: str
    tools: Optional[str] = None
    stock: str = "auto"
    design: Optional[str] = None
    folder: str = ""  # the outputs' folder below DIR


@dataclass
class Outcome:
    program: str
    exit: Optional[int]  # the command's exit code; None when the run never ended (a worker died)
    seconds: float
    removed_volume: Optional[float]
    gouge_volume: Optional[float]
    excess_volume: Optional[float]
    warnings: int
    message: str  # why it failed ("" when it did not); on a retry what the first attempt met too
    attempts: int
    worker: str
    folder: str

    @property
    def ok(self) -> bool:
        # A gouge (exit 4) is the program's result, not a failure of the run.
        return self.exit in (0, 4)


def read_manifest(path: str) -> list[Job]:
    """The jobs of a JSON or CSV manifest, files made absolute from its folder. Raises ValueError for
    an entry without a program."""
    base = os.path.dirname(os.path.abspath(path))
    with open(path, encoding="utf-8") as f:
        text = f.read()
    if path.lower().endswith(".json") or text.lstrip().startswith("["):
        entries = json.loads(text)
    else:
        entries = list(csv.DictReader(text.splitlines()))
    jobs = []
    for number, entry in enumerate(entries, 1):
        if not entry.get("program"):
            raise ValueError(f"{path}: entry {number} has no program")

        def file(key: str) -> Optional[str]:
            value = (entry.get(key) or "").strip()
            return os.path.join(base, value) if value else None

        stock = entry.get("stock") or "auto"
        if not isinstance(stock, str):  # JSON may give it as simulate takes it: ["box", [x0, ...]]
            stock = " ".join([stock[0], ",".join(str(v) for v in stock[1])]) if stock[0] != "step" else " ".join(stock)
        stock = stock.strip()
        if stock.startswith("step "):
            stock = "step " + os.path.join(base, stock[5:].strip())
        name = re.sub(r"[^A-Za-z0-9_.-]+", "_", os.path.splitext(os.path.basename(entry["program"]))[0])
        jobs.append(Job(file("program"), file("tools"), stock, file("design"), f"{number:03d}-{name}"))
    return jobs


def run_job(job: Job, out: str, threads: int = 0) -> dict:
    """One program through zelmo.simulate into OUT/job.folder, its geometry on `threads` threads (0:
    as many as there are cores); never raises: a failure is the returned row's message."""
    import socket

    import zelmo

    zelmo.set_threads(threads)
    folder = os.path.join(out, job.folder)
    os.makedirs(folder, exist_ok=True)
    row: dict[str, Any] = {"program": job.program, "exit": None, "seconds": 0.0, "removed_volume": None,
                           "gouge_volume": None, "excess_volume": None, "warnings": 0, "message": "",
                           "folder": job.folder, "worker": _worker_name() or socket.gethostname()}
    start = time.perf_counter()
    try:
        result = zelmo.simulate(job.program, tools=job.tools, stock=job.stock, design=job.design,
                                report=os.path.join(folder, "report.json"), step=os.path.join(folder, "part.step"),
                                png=os.path.join(folder, "part.png"), html=os.path.join(folder, "viewer.html"),
                                part=False)
        design = result.design or {}
        row.update(exit=result.exit, removed_volume=result.removed_volume, warnings=len(result.warnings),
                   gouge_volume=design.get("gouge_volume"), excess_volume=design.get("excess_volume"))
        if result.exit not in (0, 4):
            row["message"] = "\n".join(result.messages) or f"exit {result.exit}"
    except zelmo.SimulationError as error:
        row.update(exit=error.exit, message=str(error))
    except Exception as error:  # the row says what went wrong; the batch goes on
        row.update(exit=1, message=f"{type(error).__name__}: {error}")
    row["seconds"] = round(time.perf_counter() - start, 3)
    return row


def _worker_name() -> Optional[str]:
    try:
        from distributed import get_worker

        return get_worker().address
    except (ImportError, ValueError):
        return None


def _outcome(row: dict, attempts: int, earlier: str = "") -> Outcome:
    message = row["message"]
    if earlier:
        second = f"second attempt: {message}" if message else "the second attempt did it"
        message = f"first attempt: {earlier}; {second}"
    return Outcome(row["program"], row["exit"], row["seconds"], row["removed_volume"], row["gouge_volume"],
                   row["excess_volume"], row["warnings"], message, attempts, row["worker"], row["folder"])


def _died(job: Job, error: BaseException) -> dict:
    return {"program": job.program, "exit": None, "seconds": 0.0, "removed_volume": None, "gouge_volume": None,
            "excess_volume": None, "warnings": 0, "folder": job.folder, "worker": "",
            "message": f"its worker died: {type(error).__name__}: {error}"}


def run_batch(jobs: list[Job], out: str, client=None, on_done: Optional[Callable[[Outcome], Any]] = None,
              threads: Optional[int] = None) -> list[Outcome]:
    """Runs every job on the Dask client's cluster (one after another in this process when client
    is None), writes the summary and the index into OUT, and returns the outcomes in job order.
    threads: of each program's geometry on the cluster; by default this machine's cores shared
    among the programs that run at once."""
    os.makedirs(out, exist_ok=True)
    if client is None:
        outcomes = []
        for job in jobs:
            outcomes.append(_outcome(run_job(job, out), 1))
            if on_done:
                on_done(outcomes[-1])
    else:
        outcomes = _distributed(jobs, out, client, on_done, threads)
    write_summary(outcomes, out)
    return outcomes


def _distributed(jobs: list[Job], out: str, client, on_done, threads: Optional[int]) -> list[Outcome]:
    from distributed import as_completed

    # No more tasks out than the cluster runs at once: a worker that dies takes only the program it
    # was running with it, never one merely queued there.
    workers = client.scheduler_info()["workers"].values()
    slots = max(1, sum(w.get("nthreads", 1) for w in workers))
    # This machine's cores shared among the programs that run at once (a guess for a cluster of
    # other machines): parallel geometry inside each program would only contend with the others.
    if threads is None:
        threads = max(1, len(os.sched_getaffinity(0)) // slots)
    # The largest programs first, so no long one is left to run alone at the end.
    waiting = sorted(range(len(jobs)), key=lambda i: _size(jobs[i].program))
    results: dict[int, Outcome] = {}
    futures = {}
    pending = as_completed()

    def submit(index: int, first: Optional[dict]) -> None:
        job = jobs[index]
        where = {}
        if first is not None:
            # Once more, elsewhere: on another worker when there is one.
            others = [w for w in client.scheduler_info()["workers"] if w != first["worker"]]
            where = {"workers": others, "allow_other_workers": False} if others else {}
        key = f"zelmo-{index}-{job.folder}-{1 if first is None else 2}"
        future = client.submit(run_job, job, out, threads, key=key, pure=False, retries=0, **where)
        futures[future] = (index, first)
        pending.add(future)

    while waiting and len(futures) < slots:
        submit(waiting.pop(), None)
    for future in pending:
        index, first = futures.pop(future)
        job = jobs[index]
        try:
            row = future.result()
        except Exception as error:  # the worker died under it (KilledWorker), or the scheduler lost it
            row = _died(job, error)
        if first is None and row["exit"] not in (0, 4):
            submit(index, row)
            continue
        outcome = _outcome(row, 1 if first is None else 2, "" if first is None else first["message"])
        results[index] = outcome
        if on_done:
            on_done(outcome)
        while waiting and len(futures) < slots:
            submit(waiting.pop(), None)
    return [results[i] for i in range(len(jobs))]


def _size(path: str) -> int:
    try:
        return os.path.getsize(path)
    except OSError:
        return 0


def write_summary(outcomes: list[Outcome], out: str) -> None:
    """summary.csv, summary.json and index.html in OUT."""
    rows = [{key: asdict(o)[key] for key in SUMMARY} for o in outcomes]
    with open(os.path.join(out, "summary.csv"), "w", newline="", encoding="utf-8") as f:
        writer = csv.DictWriter(f, fieldnames=SUMMARY)
        writer.writeheader()
        writer.writerows(rows)
    with open(os.path.join(out, "summary.json"), "w", encoding="utf-8") as f:
        json.dump(rows, f, indent=1)
    with open(os.path.join(out, "index.html"), "w", encoding="utf-8") as f:
        f.write(_index(outcomes, out))


def _number(value: Optional[float]) -> str:
    return "" if value is None else f"{value:.1f}"


def _index(outcomes: list[Outcome], out: str) -> str:
    lines = ["<!DOCTYPE html><html><head><meta charset='utf-8'><title>zelmo batch</title>",
             "<style>body{font-family:sans-serif}td,th{padding:2px 8px;text-align:left}"
             ".fail{color:#b00}</style></head><body>",
             f"<h1>zelmo batch: {sum(o.ok for o in outcomes)} of {len(outcomes)} done</h1><table>",
             "<tr><th>program</th><th>exit</th><th>s</th><th>removed mm³</th><th>gouge mm³</th>"
             "<th>excess mm³</th><th>warnings</th><th>message</th></tr>"]
    for o in outcomes:
        name = html.escape(os.path.basename(o.program))
        page = os.path.join(o.folder, "viewer.html")
        link = f"<a href='{html.escape(page)}'>{name}</a>" if os.path.exists(os.path.join(out, page)) else name
        lines.append(f"<tr class='{'' if o.ok else 'fail'}'><td>{link}</td><td>{'' if o.exit is None else o.exit}</td>"
                     f"<td>{o.seconds:.1f}</td><td>{_number(o.removed_volume)}</td><td>{_number(o.gouge_volume)}</td>"
                     f"<td>{_number(o.excess_volume)}</td><td>{o.warnings}</td>"
                     f"<td>{html.escape(o.message).replace(chr(10), '<br>')}</td></tr>")
    lines.append("</table></body></html>\n")
    return "\n".join(lines)


def local_client(workers: int):
    """A Dask client of a local cluster of `workers` processes, one thread each (a process runs one
    program at a time). A worker that dies fails its task at once: run_batch tries it again itself,
    on another worker."""
    import multiprocessing
    import multiprocessing.forkserver

    # The workers are forked from a server process that imports Dask and this module once and runs
    # no other thread, so they start sooner than spawned ones, which each import them again. Forking
    # them from this process would be sooner still but is not safe: its other threads may hold locks
    # at the fork, and such a worker hung at its start about one time in fifteen. The server starts
    # first, so that its imports overlap this process's own import of Dask.
    multiprocessing.get_context("forkserver").set_forkserver_preload(["distributed", "zelmo", __name__])
    multiprocessing.forkserver.ensure_running()

    import dask
    from distributed import Client, LocalCluster

    dask.config.set({"distributed.scheduler.allowed-failures": 0})
    with dask.config.set({"distributed.worker.multiprocessing-method": "forkserver"}):
        cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None)
    return Client(cluster)


def main(arguments: list[str]) -> int:
    import argparse

    parser = argparse.ArgumentParser(prog="python3 -m zelmo batch", description=__doc__.split("\n\n")[0])
    parser.add_argument("manifest")
    parser.add_argument("--out", required=True, help="the folder of the outputs and the summary")
    parser.add_argument("--scheduler", help="tcp://HOST:PORT of a running Dask scheduler")
    parser.add_argument("--workers", type=int, default=len(os.sched_getaffinity(0)),
                        help="worker processes of the local cluster (default one per core)")
    options = parser.parse_args(arguments)
    try:
        jobs = read_manifest(options.manifest)
    except (OSError, ValueError) as error:
        print(f"zelmo batch: {error}", flush=True)
        return 2
    from distributed import Client

    start = time.perf_counter()
    client = Client(options.scheduler) if options.scheduler else local_client(options.workers)
    try:
        def said(o: Outcome) -> None:
            state = "done" if o.ok else "FAILED"
            print(f"{state} {os.path.basename(o.program)}: exit {o.exit}, {o.seconds:.1f} s"
                  + (f", removed {o.removed_volume:.1f} mm3" if o.removed_volume is not None else "")
                  + (f" ({o.message.splitlines()[0]})" if o.message else ""), flush=True)

        outcomes = run_batch(jobs, options.out, client, said)
    finally:
        client.close()
        if not options.scheduler and client.cluster is not None:
            client.cluster.close()
    failed = sum(not o.ok for o in outcomes)
    print(f"{len(outcomes) - failed} of {len(outcomes)} programs done in {time.perf_counter() - start:.1f} s; "
          f"summary in {os.path.join(options.out, 'index.html')}", flush=True)
    return 1 if failed else 0
