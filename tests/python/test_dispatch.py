"""Late-bound calls from Python: values in and out, properties, the embedded CAD's objects, and
failing calls raising the automation error with the message the command prints for the same call."""

import math
import os

import numpy
import pytest

import zelmo
from conftest import zelmo_command

WRONG_COUNT, TYPE_MISMATCH, NO_MEMBER = 0x800A01C2, 0x800A000D, 0x800A01B6


@pytest.fixture(scope="module")
def component():
    z = zelmo.Dispatch("Zelmo.Zelmo3")
    assert z.StartAcad() == 1
    return z


# Each failing call as Python makes it and as a call script writes it.
FAILURES = [
    ("wrong argument count", lambda z: z.MakeToolMill([1.0, 2.0, 3.0], 6.0, 20.0),
     "MakeToolMill [1.0, 2.0, 3.0], 6.0, 20.0", WRONG_COUNT),
    ("type mismatch", lambda z: z.MakeToolMill([1.0, 2.0, 3.0], "abc", 20.0, 0.0),
     'MakeToolMill [1.0, 2.0, 3.0], "abc", 20.0, 0.0', TYPE_MISMATCH),
    ("unknown member", lambda z: z.MakeToolMil([1.0, 2.0, 3.0], 6.0, 20.0, 0.0),
     "MakeToolMil [1.0, 2.0, 3.0], 6.0, 20.0, 0.0", NO_MEMBER),
    ("unknown property put", lambda z: setattr(z, "Nmae", "x"), 'Nmae = "x"', NO_MEMBER),
]


@pytest.mark.parametrize("what,call,statement,hresult", FAILURES, ids=[f[0] for f in FAILURES])
def test_a_failing_call_raises_what_the_command_says(component, folder, what, call, statement, hresult):
    script = os.path.join(folder, "call.zelmo")
    with open(script, "w") as f:
        f.write(f"StartAcad\n{statement}\n")
    said = zelmo_command("run", script, "--quiet").stderr
    prefix = f"{script}:2: "
    assert said.startswith(prefix), said
    with pytest.raises(zelmo.AutomationError) as raised:
        call(component)
    assert str(raised.value) == said[len(prefix):].rstrip("\n")
    assert raised.value.hresult == hresult
    assert isinstance(raised.value, AttributeError) == (hresult == NO_MEMBER)


def test_results_come_back_as_values_and_objects(component):
    tool = component.MakeToolMill(numpy.array([10.0, 30.0, -5.0]), 6, 20, 0.0)
    # A 6 mm end mill 20 long: a cylinder of radius 3 (its faceting within 0.01 mm3).
    assert tool.Volume == pytest.approx(math.pi * 9 * 20, abs=0.01)
    assert tool.ObjectName == "3dSolid"
    assert tool == tool and {tool: 1}[tool] == 1
    assert component.distance(0, 0, 3, 4) == pytest.approx(5)
    component.Name = "job 7"
    assert component.Name == "job 7"
    assert "MakeToolMill" in dir(component)
    assert "Function MakeToolMill(" in component.MakeToolMill.__doc__


def test_python_values_become_variants(component):
    # A point in any Python form comes back from the CAD as the list of Doubles it became; numbers
    # in any form are Doubles, a string that reads as a number converts.
    space = zelmo.cad().ActiveDocument.ModelSpace
    for start in ([1, 2, 3], (1.0, 2.0, 3.0), numpy.array([1, 2, 3], dtype=numpy.int32), numpy.array([1.0, 2.0, 3.0])):
        line = space.AddLine(start, [4.0, 6.0, 3.0])
        assert line.StartPoint == [1.0, 2.0, 3.0]
    assert component.distance(numpy.float32(0), True, " 3 ", 2**40) == pytest.approx(math.hypot(3, 2**40 + 1))
    with pytest.raises(TypeError):
        component.distance(object(), 0, 0, 0)
    with pytest.raises(zelmo.AutomationError) as null:
        component.distance(zelmo.Null, 0, 0, 0)
    assert null.value.description == "Invalid use of Null"


def test_the_cad_object_model(component):
    app = zelmo.cad()
    document = app.ActiveDocument
    box = document.ModelSpace.AddBox([0.0, 0.0, 0.0], 10.0, 20.0, 30.0)
    assert box.Volume == pytest.approx(6000)
    group = document.Groups.Add("PY")
    group.AppendItems([box])
    assert [item.Handle for item in group] == [box.Handle]
    with pytest.raises(zelmo.AutomationError) as erased:
        box.Delete()
        box.Volume
    assert erased.value.description == "Object was erased"
    with pytest.raises(zelmo.AutomationError) as missing:
        zelmo.Dispatch("No.Such")
    assert missing.value.hresult == 0x800A01AD


def test_the_type_stubs_carry_what_zelmo_describe_prints():
    import ast
    import re

    stubs = os.path.join(os.path.dirname(zelmo.__file__), "__init__.pyi")
    with open(stubs) as f:
        tree = ast.parse(f.read())
    zelmo3 = next(node for node in tree.body if isinstance(node, ast.ClassDef) and node.name == "Zelmo3")
    documented = {}
    for node, following in zip(zelmo3.body, zelmo3.body[1:] + [None]):
        if isinstance(node, ast.FunctionDef):
            documented[node.name] = ast.get_docstring(node, clean=False)
        elif isinstance(node, ast.AnnAssign) and isinstance(following, ast.Expr):
            documented[node.target.id] = following.value.value
    listing = zelmo_command("describe").stdout
    members = {re.search(r" (\w+)\(", line).group(1) for line in listing.splitlines()[1:]}
    assert set(documented) == members
    def lines(text):
        return [line.strip() for line in text.splitlines() if line.strip()]

    component = zelmo.Dispatch("Zelmo.Zelmo3")
    for name in ("MakeToolMill", "Name", "LatheLine"):
        described = zelmo_command("describe", name).stdout
        assert lines(documented[name]) == lines(described)
        if name != "Name":  # a property is got, not handed out
            assert getattr(component, name).__doc__ == described
