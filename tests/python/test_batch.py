"""A batch on a local cluster of two workers: a broken program and a worker killed under a
program are reported with their messages and tried once more, and every other program is done."""

import csv
import json
import os
import threading
import time

import pytest

import zelmo.batch as batch
import published_job
from conftest import POCKET_REMOVED, EXAMPLES


@pytest.fixture(scope="module")
def client():
    c = batch.local_client(2)
    yield c
    c.close()
    c.cluster.close()


def kill_worker_running(client, key_part, stop):
    # Waits until a worker runs the task, lets it get going, and kills that worker's process.
    pids = client.run(os.getpid)

    def running():
        return [w for w, keys in client.processing().items() if any(key_part in str(k) for k in keys)]

    while not stop.is_set():
        if running():
            time.sleep(0.2)
            for worker in running():  # still at it
                os.kill(pids[worker], 9)
                return
        time.sleep(0.05)


def test_a_broken_program_and_a_dead_worker_are_reported_and_the_rest_done(client, folder):
    rows = 12  # of the published job: half a second or more with its outputs, killed 0.2 s in
    slow, tools = published_job.write(folder, rows)
    broken = os.path.join(folder, "broken.ngc")
    with open(broken, "w") as f:
        f.write("G21\nG1 X10 F100\nG1 Q@@\nM2\n")
    manifest = os.path.join(folder, "manifest.csv")
    with open(manifest, "w") as f:
        f.write("program,tools,stock\n")
        f.write(f"{EXAMPLES}/pocket.ngc,{EXAMPLES}/pocket.tbl,\"box 0,0,-20,100,60,0\"\n")
        f.write(f"{slow},{tools},{published_job.STOCK}\n".replace(published_job.STOCK, '"' + published_job.STOCK + '"'))
        f.write(f"{broken},,\n")
        f.write(f"{EXAMPLES}/pocket.ngc,{EXAMPLES}/pocket.tbl,\n")
    jobs = batch.read_manifest(manifest)
    out = os.path.join(folder, "out")
    stop = threading.Event()
    killer = threading.Thread(target=kill_worker_running, args=(client, jobs[1].folder, stop))
    killer.start()
    started = time.perf_counter()
    try:
        outcomes = batch.run_batch(jobs, out, client)
    finally:
        stop.set()
        killer.join()
    assert time.perf_counter() - started < 60

    pocket, killed, bad, pocket_auto = outcomes
    for done in (pocket, pocket_auto):
        assert (done.exit, done.attempts, done.message) == (0, 1, "")
        assert done.removed_volume == pytest.approx(POCKET_REMOVED, abs=0.01)
    assert killed.exit == 0 and killed.attempts == 2
    assert "worker died" in killed.message
    # 12 rows of the published job: the same reckoning as its 22 (bench/jobs.h) with 11 gaps.
    assert killed.removed_volume == pytest.approx(twelve_rows_removed(), rel=1e-6)
    assert bad.exit == 2 and bad.attempts == 2
    assert bad.message.count(f"{broken}:3: ") == 2

    with open(os.path.join(out, "summary.csv")) as f:
        table = list(csv.DictReader(f))
    with open(os.path.join(out, "summary.json")) as f:
        assert json.load(f)[2]["exit"] == 2
    assert [row["exit"] for row in table] == ["0", "0", "2", "0"]
    with open(os.path.join(out, "index.html")) as f:
        index = f.read()
    for done in (pocket, killed, pocket_auto):
        assert f"href='{done.folder}/viewer.html'" in index
        assert os.path.exists(os.path.join(out, done.folder, "part.step"))
    assert f"href='{bad.folder}/viewer.html'" not in index


def twelve_rows_removed():
    import math

    lens = 18 * math.acos(2 / 3) - 4 * math.sqrt(5)
    gap = 12 - (9 * math.pi / 2 - lens / 2)
    height = 4 * 11  # rows 8 .. 52
    return 5 * (178 * height + 2 * 3 * (178 + height) + 9 * math.pi - 11 * gap)


def test_the_command_line_on_a_running_scheduler(client, folder):
    import subprocess
    import sys

    broken = os.path.join(folder, "broken.ngc")
    with open(broken, "w") as f:
        f.write("G21\nG1 Q@@\nM2\n")
    manifest = os.path.join(folder, "manifest.json")
    with open(manifest, "w") as f:
        json.dump([{"program": f"{EXAMPLES}/pocket.ngc", "tools": f"{EXAMPLES}/pocket.tbl",
                    "stock": ["box", [0, 0, -20, 100, 60, 0]]},
                   {"program": "broken.ngc"}], f)
    out = os.path.join(folder, "out")
    command = subprocess.run([sys.executable, "-m", "zelmo", "batch", manifest, "--out", out,
                              "--scheduler", client.scheduler.address], capture_output=True, text=True, timeout=120)
    assert command.returncode == 1, command.stderr  # one program failed
    said = command.stdout.splitlines()
    assert said[-1].startswith("1 of 2 programs done")
    assert any(line.startswith("done pocket.ngc: exit 0") and "removed 2929.7 mm3" in line for line in said)
    assert any(line.startswith("FAILED broken.ngc: exit 2") for line in said)
    with open(os.path.join(out, "summary.json")) as f:
        rows = json.load(f)
    assert [(os.path.basename(r["program"]), r["exit"], r["attempts"]) for r in rows] == [
        ("pocket.ngc", 0, 1), ("broken.ngc", 2, 2)]
