"""Shared fixtures of the module's tests: where the built command and the examples are, and the
checks of a part's mesh."""

import os
import subprocess
import sys

import numpy
import pytest

SOURCE = os.environ["ZELMO_SOURCE_DIR"]
ZELMO = os.environ["ZELMO_EXE"]
EXAMPLES = os.path.join(SOURCE, "examples")
sys.path.insert(0, os.path.join(SOURCE, "bench"))

# examples/pocket.ngc: worked out in the program's comments.
POCKET_REMOVED = 2929.743
POCKET = dict(program=os.path.join(EXAMPLES, "pocket.ngc"), tools=os.path.join(EXAMPLES, "pocket.tbl"),
              stock=("box", (0, 0, -20, 100, 60, 0)))


def zelmo_command(*arguments: str) -> subprocess.CompletedProcess:
    return subprocess.run([ZELMO, *arguments], capture_output=True, text=True, timeout=300)


def mesh_volume(vertices: numpy.ndarray, triangles: numpy.ndarray) -> float:
    """The volume a closed mesh wound counterclockwise from outside encloses (divergence theorem)."""
    a, b, c = (vertices[triangles[:, k]] for k in range(3))
    return float(numpy.einsum("ij,ij->i", a, numpy.cross(b, c)).sum() / 6)


def open_edges(triangles: numpy.ndarray) -> int:
    """How many directed edges have no twin running the other way: 0 for a closed, consistently
    wound mesh (each edge in two triangles, once each way)."""
    directed = numpy.concatenate([triangles[:, [0, 1]], triangles[:, [1, 2]], triangles[:, [2, 0]]])
    edges = {tuple(e) for e in directed.tolist()}
    return sum((b, a) not in edges for a, b in edges) + (len(directed) - len(edges))


@pytest.fixture
def folder(tmp_path):
    return str(tmp_path)
