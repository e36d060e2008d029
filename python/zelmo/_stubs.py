"""Writes the package's type stubs: the module's functions, and the component's members as a class
Zelmo3, each with the help `zelmo describe MEMBER` prints, from the type information the component
registers. The build runs it: python3 -m zelmo._stubs OUT.pyi"""

import keyword
import sys

from . import _zelmo

# Automation types as Python sees them on their way in and out (zelmo/_zelmo's conversions).
_IN = {"Double": "float", "Integer": "int", "Long": "int", "Boolean": "bool", "String": "str"}
_OUT = dict(_IN)

_HEAD = '''# Written by zelmo._stubs from the component's type information; not edited by hand.
import os
from typing import Any, Callable, Literal, Optional, Sequence, Union, overload

import numpy

Value = Any  # None, zelmo.Null, zelmo.Nothing, bool, int, float, str, a sequence of them, an Object

class AutomationError(Exception):
    hresult: int
    description: str
    member: str

class NoSuchMemberError(AutomationError, AttributeError): ...
class UsageError(ValueError): ...

class SimulationError(Exception):
    exit: int
    messages: list[str]

class _NullType: ...
class _NothingType: ...
Null: _NullType
Nothing: _NothingType

class Member:
    def __call__(self, *args: Value) -> Any: ...

class Object:
    """An automation object: members called late-bound by name; dir() lists them."""
    def __getattr__(self, name: str) -> Any: ...
    def __setattr__(self, name: str, value: Value) -> None: ...
    def __iter__(self) -> Any: ...

class Result:
    exit: int
    report: dict
    messages: list[str]
    vertices: Optional[numpy.ndarray]
    triangles: Optional[numpy.ndarray]
    step: Optional[bytes]
    part_error: Optional[str]
    @property
    def summary(self) -> dict: ...
    @property
    def removed_volume(self) -> float: ...
    @property
    def part_volume(self) -> float: ...
    @property
    def warnings(self) -> list[dict]: ...
    @property
    def design(self) -> Optional[dict]: ...
    @property
    def mesh(self) -> Optional[tuple[numpy.ndarray, numpy.ndarray]]: ...

Path = Union[str, os.PathLike]
OnCall = Callable[[int, int, str, float], Any]

@overload
def Dispatch(prog_id: Literal["Zelmo.Zelmo3"]) -> Zelmo3: ...
@overload
def Dispatch(prog_id: str) -> Object: ...
def cad() -> Object: ...
def describe(member: str = "") -> str: ...
def command_help(command: str = "") -> str: ...
def set_threads(threads: int) -> None: ...
def simulate(program: Path, tools: Optional[Path] = None, stock: Union[str, Sequence[Any]] = "auto",
             design: Optional[Path] = None, html: Optional[Path] = None, step: Optional[Path] = None,
             report: Optional[Path] = None, on_call: Optional[OnCall] = None, part: bool = True,
             quiet: bool = True, **options: Any) -> Result: ...
def run(script: Path, html: Optional[Path] = None, step: Optional[Path] = None,
        report: Optional[Path] = None, on_call: Optional[OnCall] = None, part: bool = True,
        quiet: bool = True, **options: Any) -> Result: ...
'''


def _name(text: str) -> str:
    return text + "_" if keyword.iskeyword(text) else text


def _doc(text: str, indent: str) -> str:
    body = text.rstrip("\n").replace("\\", "\\\\").replace('"""', '\\"\\"\\"')
    return indent + '"""' + body.replace("\n", "\n" + indent) + "\n" + indent + '"""\n'


def stubs() -> str:
    interface, members = _zelmo._members("Zelmo.Zelmo3")
    out = [_HEAD, "\nclass Zelmo3(Object):\n", _doc(f"{interface} (Zelmo.Zelmo3): the component's members.", "    ")]
    done = set()
    for member in members:
        name = member["name"]
        if name.lower() in done:
            continue
        done.add(name.lower())
        entries = [m for m in members if m["name"].lower() == name.lower()]
        doc = _zelmo.describe(name)
        get = next((m for m in entries if m["kind"] == "get" and not m["params"]), None)
        if get and not any(m["kind"] == "method" for m in entries):
            out.append(f"    {_name(name)}: {_OUT.get(get['result'], 'Any')}\n")
            out.append(_doc(doc, "    "))
            continue
        call = next(m for m in entries if m["kind"] != "put")
        params = ", ".join(f"{_name(p)}: {_IN.get(t, 'Value')}" for p, t, _ in call["params"])
        result = _OUT.get(call["result"], "Any") if call["result"] else "None"
        out.append(f"    def {_name(name)}(self{', ' if params else ''}{params}) -> {result}:\n")
        out.append(_doc(doc, "        "))
        out.append("        ...\n")
    return "".join(out)


if __name__ == "__main__":
    with open(sys.argv[1], "w", encoding="utf-8") as f:
        f.write(stubs())
