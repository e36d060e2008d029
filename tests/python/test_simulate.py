"""zelmo.simulate and zelmo.run: the command's run in this process, its report, its part as a
numpy mesh and STEP bytes, its progress, and what it refuses."""

import json
import math
import os

import numpy
import pytest

import zelmo
from conftest import EXAMPLES, POCKET, POCKET_REMOVED, mesh_volume, open_edges, zelmo_command


@pytest.fixture(scope="module")
def pocket():
    calls = []
    result = zelmo.simulate(**POCKET, on_call=lambda *call: calls.append(call))
    return result, calls


def test_pocket_removes_what_the_program_works_out_and_the_command_reports(pocket, folder):
    result, _ = pocket
    assert result.exit == 0
    assert result.removed_volume == pytest.approx(POCKET_REMOVED, abs=0.01)
    report = os.path.join(folder, "r.json")
    command = zelmo_command("gcode", POCKET["program"], "--tools", POCKET["tools"], "--stock", "box",
                            "0,0,-20,100,60,0", "--report", report, "--quiet")
    assert command.returncode == 0, command.stderr
    with open(report) as f:
        by_command = json.load(f)
    assert result.removed_volume == pytest.approx(by_command["summary"]["removed_volume"], rel=1e-9)
    assert [c["op"] for c in result.report["calls"]] == [c["op"] for c in by_command["calls"]]


def test_the_mesh_is_the_closed_part_in_numpy_arrays(pocket):
    result, _ = pocket
    vertices, triangles = result.mesh
    assert vertices.dtype == numpy.float64 and vertices.shape[1] == 3
    assert triangles.dtype == numpy.int32 and triangles.shape[1] == 3
    assert not vertices.flags.owndata and not triangles.flags.owndata  # the module's buffers, not copies
    assert open_edges(triangles) == 0
    # The block's faces are planes: the box is exact. The round walls (pocket corners 57 mm2,
    # holes 251, groove 101) are chords at most 0.118 mm (1/1000 of the 118 mm diagonal) off:
    # under 410 x 0.118 = 49 mm3.
    assert vertices.min(axis=0) == pytest.approx([0, 0, -20])
    assert vertices.max(axis=0) == pytest.approx([100, 60, 0])
    assert mesh_volume(vertices, triangles) == pytest.approx(result.part_volume, abs=50)
    assert result.part_volume == pytest.approx(120000 - POCKET_REMOVED, abs=0.01)
    assert result.step.startswith(b"ISO-10303-21;")


def test_progress_names_every_call_in_order(pocket):
    result, calls = pocket
    assert [(index, op) for index, _, op, _ in calls] == [(i, c["op"]) for i, c in enumerate(result.report["calls"])]
    assert all(ms >= 0 and total > 0 for _, total, _, ms in calls)


def test_a_callback_that_raises_stops_the_run_and_nothing_is_written(folder):
    class Enough(Exception):
        pass

    def stop(index, total, op, ms):
        if index == 10:
            raise Enough()

    outputs = {name: os.path.join(folder, f"part.{name}") for name in ("step", "html", "png")}
    with pytest.raises(Enough):
        zelmo.simulate(**POCKET, on_call=stop, **outputs)
    assert os.listdir(folder) == []


REFUSED = [
    ("an option the command refuses", dict(tolerance=-1), zelmo.UsageError, "--tolerance must be more than 0"),
    ("an option it does not know", dict(no_such_option=True), zelmo.UsageError, "unknown option '--no-such-option'"),
    ("a stock it cannot make", dict(stock="box 0,0,0,0,10,10"), zelmo.SimulationError, "the stock box has no size along X"),
]


@pytest.mark.parametrize("what,options,error,message", REFUSED, ids=[r[0] for r in REFUSED])
def test_what_the_command_refuses_is_raised_with_its_message(what, options, error, message):
    arguments = {**POCKET, **options}
    with pytest.raises(error) as raised:
        zelmo.simulate(**arguments)
    assert message in str(raised.value)


def test_a_program_the_interpreter_refuses(folder):
    program = os.path.join(folder, "bad.ngc")
    with open(program, "w") as f:
        f.write("G21\nG1 X10 F100\nG1 Q@@\nM2\n")
    with pytest.raises(zelmo.SimulationError) as raised:
        zelmo.simulate(program)
    assert raised.value.exit == 2
    assert raised.value.messages[0].startswith(f"{program}:3: ")


def test_a_call_script_runs_as_zelmo_run_runs_it():
    result = zelmo.run(os.path.join(EXAMPLES, "slot.zelmo"))
    # The slot: an 80 mm long 6 mm wide groove with round ends, 5 deep.
    assert result.removed_volume == pytest.approx((80 * 6 + math.pi * 9) * 5, abs=0.01)
    assert result.exit == 0 and open_edges(result.triangles) == 0


def test_a_failed_call_gives_a_result_with_its_report(folder):
    script = os.path.join(folder, "bad.zelmo")
    with open(script, "w") as f:
        f.write("@stock box 0, 0, -20, 100, 60, 0\nStartAcad\nMakeToolMill [10.0, 30.0], 6.0, 20.0, 0.0\n")
    result = zelmo.run(script)
    assert result.exit == 1
    assert result.messages[0] == f"{script}:3: MakeToolMill failed: Subscript out of range (0x800A0009)"
    assert result.report["summary"]["failed"] == 1
    assert result.part_volume == pytest.approx(100 * 60 * 20)


def test_a_part_against_itself_as_its_design_neither_gouges_nor_leaves_excess(pocket, folder):
    result, _ = pocket
    design = os.path.join(folder, "design.step")
    with open(design, "wb") as f:
        f.write(result.step)
    try:
        compared = zelmo.simulate(**POCKET, design=design)
    except zelmo.UsageError as error:
        if "--design" in str(error):
            pytest.skip("the command has no --design yet")
        raise
    assert compared.design["gouge_volume"] == pytest.approx(0, abs=1e-3)
    assert compared.design["excess_volume"] == pytest.approx(0, abs=1e-3)
