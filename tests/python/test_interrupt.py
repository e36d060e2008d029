"""Signals during a run, in a child interpreter: the run stops before its next call and writes
nothing, the signal reaches the interpreter as it would have without the run (KeyboardInterrupt
for Ctrl-C, the end of the process for SIGTERM), and a run after it works."""

import json
import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

from conftest import POCKET, POCKET_REMOVED

CHILD = textwrap.dedent("""
    import json, os, signal, sys
    import zelmo
    folder, number, pocket = sys.argv[1], int(sys.argv[2]), json.loads(sys.argv[3])
    outputs = {name: os.path.join(folder, "part." + name) for name in ("step", "html", "png", "stl")}

    def send(index, total, op, ms):
        if index == 5:
            os.kill(os.getpid(), number)

    outcome = {}
    try:
        zelmo.simulate(**pocket, on_call=send, **outputs)
        outcome["stopped"] = "not at all"
    except KeyboardInterrupt:
        outcome["stopped"] = "KeyboardInterrupt"
    outcome["left"] = sorted(os.listdir(folder))
    # Ctrl-C is the interpreter's again, and the next run goes through.
    outcome["handler"] = signal.getsignal(signal.SIGINT) is signal.default_int_handler
    outcome["removed"] = zelmo.simulate(**pocket, part=False).removed_volume
    print(json.dumps(outcome))
""")


def run_child(folder, number):
    pocket = {**POCKET, "stock": "box 0,0,-20,100,60,0"}
    return subprocess.run([sys.executable, "-c", CHILD, folder, str(int(number)), json.dumps(pocket)],
                          capture_output=True, text=True, timeout=120)


def test_ctrl_c_raises_keyboard_interrupt_and_leaves_nothing(folder):
    child = run_child(folder, signal.SIGINT)
    assert child.returncode == 0, child.stderr
    outcome = json.loads(child.stdout)
    assert outcome == {"stopped": "KeyboardInterrupt", "left": [], "handler": True,
                       "removed": pytest.approx(POCKET_REMOVED, abs=0.01)}


@pytest.mark.parametrize("number", [signal.SIGTERM, signal.SIGHUP])
def test_a_signal_that_ends_the_process_still_ends_it_with_nothing_written(folder, number):
    child = run_child(folder, number)
    assert child.returncode == -number, child.stderr
    assert os.listdir(folder) == []


LONG = textwrap.dedent("""
    import os, sys, zelmo
    folder = sys.argv[1]
    program = os.path.join(folder, "long.ngc")
    with open(program, "w") as f:
        f.write("G21 G90\\nT1 M6\\nG0 X0 Y0 Z1\\nG1 Z-1 F100\\no1 repeat [400000]\\nG1 X1\\nG1 X0\\no1 endrepeat\\nM2\\n")
    print("ready", flush=True)
    try:
        zelmo.simulate(program, stock="box -5,-5,-5,5,5,0", step=os.path.join(folder, "part.step"),
                       html=os.path.join(folder, "part.html"))
        print("not stopped")
    except KeyboardInterrupt:
        print("KeyboardInterrupt", sorted(os.listdir(folder)))
""")


def test_ctrl_c_from_outside_stops_the_interpreter_or_the_cuts(folder):
    # 800,000 moves: the interpreter reads for seconds, then the cuts take minutes. Ctrl-C a second
    # in stops whichever runs, kills the interpreter, and leaves only the program behind.
    child = subprocess.Popen([sys.executable, "-c", LONG, folder], stdout=subprocess.PIPE, text=True)
    assert child.stdout.readline() == "ready\n"
    time.sleep(1.0)
    child.send_signal(signal.SIGINT)
    said, _ = child.communicate(timeout=60)
    assert said == "KeyboardInterrupt ['long.ngc']\n"
    # No interpreter left reading it.
    assert subprocess.run(["pgrep", "-f", folder], capture_output=True).stdout == b""
