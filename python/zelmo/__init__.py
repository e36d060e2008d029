"""Zelmo from Python: the Zelmo3 component and the embedded CAD called late-bound by name, and the
runs of the zelmo command (a G-code program, a call script) with their report, part and outputs.

    >>> import zelmo
    >>> z = zelmo.Dispatch("Zelmo.Zelmo3")
    >>> z.StartAcad()
    >>> r = zelmo.simulate("examples/pocket.ngc", tools="examples/pocket.tbl",
    ...                    stock=("box", (0, 0, -20, 100, 60, 0)))
    >>> round(r.removed_volume, 1)
    2929.7

`python3 -m zelmo batch MANIFEST --out DIR` runs many programs on a Dask cluster (zelmo.batch).
"""

from __future__ import annotations

import atexit
import json
import os
import tempfile
from dataclasses import dataclass, field
from typing import Any, Callable, Optional, Sequence, Union

from ._zelmo import (  # noqa: F401  (the module's face)
    AutomationError,
    Member,
    NoSuchMemberError,
    Nothing,
    Null,
    Object,
    UsageError,
    cad,
    command_help,
    describe,
    set_threads,
)
from ._zelmo import Dispatch as _dispatch
from ._zelmo import _run, _wait_for_background_work

# A face merge the kernel left running past its budget is given a few seconds before the
# interpreter goes, as the command gives it.
atexit.register(_wait_for_background_work, 5.0)

__all__ = [
    "AutomationError", "NoSuchMemberError", "UsageError", "SimulationError", "Null", "Nothing", "Object",
    "Member", "Dispatch", "cad", "describe", "command_help", "set_threads", "simulate", "run", "Result",
]

Stock = Union[str, Sequence[Any]]
OnCall = Callable[[int, int, str, float], Any]


def Dispatch(prog_id: str) -> Object:  # noqa: N802  (the automation hosts' name)
    """A new instance of the class registered under prog_id ("Zelmo.Zelmo3", "AutoCAD.Application"),
    made through the registry and its class factory, its members called late-bound by name:
    z.MakeToolMill([10.0, 30.0, -5.0], 6.0, 20.0, 0.0). A failing call raises AutomationError with
    the message the zelmo command gives; zelmo.describe(member) prints a member's help."""
    return _dispatch(prog_id)


class SimulationError(Exception):
    """A run that could not start or stopped before its outputs: the program, tool table, stock or
    script was refused (exit 2), the component could not be loaded. exit is the command's exit code,
    messages what it said."""

    def __init__(self, exit: int, messages: list[str]):
        super().__init__("\n".join(messages) or f"zelmo exited {exit}")
        self.exit = exit
        self.messages = messages


@dataclass
class Result:
    """What a run gives: the command's exit code (0 done, 1 a call failed, 3 an output could not be
    written, 4 the part gouges its design), the report as a dict (its format is the command's
    --report), what the command said, and the part of group PART as a mesh and as STEP bytes."""

    exit: int
    report: dict
    messages: list[str] = field(default_factory=list)
    vertices: Any = None   # numpy (n, 3) float64, drawing units (mm)
    triangles: Any = None  # numpy (m, 3) int32, counterclockwise seen from outside
    step: Optional[bytes] = None
    part_error: Optional[str] = None  # why the part could not be read, when it could not

    @property
    def summary(self) -> dict:
        return self.report.get("summary", {})

    @property
    def removed_volume(self) -> float:
        """The volume the run cut from the stock, mm3 (the report's summary.removed_volume)."""
        return float(self.summary.get("removed_volume", 0.0))

    @property
    def part_volume(self) -> float:
        return float(self.summary.get("part_volume", 0.0))

    @property
    def warnings(self) -> list[dict]:
        """The report's warnings: [{"line": 12, "kind": "rapid_into_stock", "message": ...}]."""
        return list(self.report.get("warnings", []))

    @property
    def design(self) -> Optional[dict]:
        """The comparison with the design (the report's design section) when one was given."""
        return self.report.get("design")

    @property
    def mesh(self):
        """(vertices, triangles), or None when the part was not read."""
        return None if self.vertices is None else (self.vertices, self.triangles)


def _numbers(values: Sequence[float]) -> str:
    return ",".join(repr(float(v)) for v in values)


def _stock_arguments(stock: Stock) -> list[str]:
    # "auto", "box -60,-60,-20,60,60,0", ("box", (x0, y0, z0, x1, y1, z1)), ("cylinder", (x0, x1, r)),
    # ("step", "file.step"): the words the command takes after --stock.
    if isinstance(stock, str):
        return stock.split(None, 1)
    kind, value = stock
    if kind == "step":
        return ["step", os.fspath(value)]
    return [kind, _numbers(value)]


def _option_arguments(options: dict) -> list[str]:
    # Every other keyword as the command's option of that name: html="a.html" --html a.html,
    # keep_going=True --keep-going, size=(800, 600) --size 800x600; None and False leave it out.
    words: list[str] = []
    for name, value in options.items():
        if value is None or value is False:
            continue
        option = "--" + name.replace("_", "-")
        if value is True:
            words.append(option)
        elif name == "size":
            words += [option, f"{value[0]}x{value[1]}"]
        else:
            words += [option, os.fspath(value) if isinstance(value, os.PathLike) else str(value)]
    return words


def _result(arguments: list[str], report: Optional[str], on_call: Optional[OnCall], part: bool) -> Result:
    with tempfile.TemporaryDirectory(prefix="zelmo-") as folder:
        report_file = report or os.path.join(folder, "report.json")
        raw = _run(arguments + ["--report", report_file], on_call, part)
        code, messages = raw["exit"], raw["messages"]
        if not os.path.exists(report_file):
            raise SimulationError(code, messages)
        with open(report_file, encoding="utf-8") as f:
            document = json.load(f)
    result = Result(code, document, messages, part_error=raw["part_error"], step=raw["step"])
    if raw["mesh"] is not None:
        result.vertices, result.triangles = raw["mesh"]
    return result


def simulate(program: Union[str, os.PathLike], tools: Union[str, os.PathLike, None] = None,
             stock: Stock = "auto", design: Union[str, os.PathLike, None] = None,
             html: Union[str, os.PathLike, None] = None, step: Union[str, os.PathLike, None] = None,
             report: Union[str, os.PathLike, None] = None, on_call: Optional[OnCall] = None,
             part: bool = True, quiet: bool = True, **options: Any) -> Result:
    """Cuts a G-code program as `zelmo gcode PROGRAM` does, with the same session in this process.

    tools: a tool table; stock: "auto", "box x0,y0,z0,x1,y1,z1", ("box", (x0, y0, z0, x1, y1, z1)),
    ("cylinder", (x0, x1, r)) or ("step", FILE); design: a STEP file to compare the part with
    (--design); html, step, report and every other keyword: the command's option of that name
    (stl=, png=, step_part=, lathe=True, keep_going=True, tolerance=0.005, ...). on_call(index,
    total, op, ms) is called after each call (total is the calls expected, for G-code an estimate);
    an exception it raises stops the run and comes out of simulate. part=False leaves out the mesh
    and the STEP bytes. Ctrl-C stops the run before its next call, writes nothing, and raises
    KeyboardInterrupt. Raises UsageError for options the command refuses, SimulationError when the
    run cannot start (exit 2: the interpreter refused the program, an unusable tool table or stock).
    """
    arguments = ["gcode", os.fspath(program)]
    if tools is not None:
        arguments += ["--tools", os.fspath(tools)]
    arguments += ["--stock"] + _stock_arguments(stock)
    arguments += _option_arguments({"design": design, "html": html, "step": step, "quiet": quiet, **options})
    return _result(arguments, os.fspath(report) if report is not None else None, on_call, part)


def run(script: Union[str, os.PathLike], html: Union[str, os.PathLike, None] = None,
        step: Union[str, os.PathLike, None] = None, report: Union[str, os.PathLike, None] = None,
        on_call: Optional[OnCall] = None, part: bool = True, quiet: bool = True, **options: Any) -> Result:
    """Runs a call script as `zelmo run SCRIPT` does, in this process; the keywords as simulate's
    (cad="startable", keep_going=True, png=..., ...). Raises SimulationError for a script that cannot
    be read or has a syntax error (exit 2, SCRIPT:LINE:COLUMN: message)."""
    arguments = ["run", os.fspath(script)]
    arguments += _option_arguments({"html": html, "step": step, "quiet": quiet, **options})
    return _result(arguments, os.fspath(report) if report is not None else None, on_call, part)


simulate.__doc__ = (simulate.__doc__ or "") + "\nThe command's options:\n\n" + command_help("gcode")
