#pragma once

// How a solid (solid.h) keeps its geometry: whole, or in tiles. Conventions as in types.h.

namespace embedded_cad::kernel {

// How a solid keeps its geometry. Off, it is one Open CASCADE shape and every Boolean works on all of
// it. On, it is tiles: valid Open CASCADE solids that fill it without overlap, on a grid in the solid's
// own frame, under one placement; a subtraction cuts only the tiles the tool's box meets, merges and
// checks only those, and a tile it leaves with more faces than the rule allows is split. A tile that
// is a prism along the frame's Z (the stock block, and the layers a milling cut leaves) is kept as a
// slab, its plane region and two levels, and a tool that is such a prism too cuts it in the plane
// (slabs.h). What leaves the solid is the same either way: shape() fuses the tiles into one seamless
// shape.
struct Tiling {
  bool enabled = false;
  // A cut that leaves a tile with more faces than this splits it in two across its longest side
  // (0: no bound) ...
  int maxFaces = 0;
  // ... or, with a cell size, into the cells of a grid of that size (0: no grid).
  double cellSize = 0.0;
  // A tile whose longest side is below this is never split.
  double minSide = 0.0;
  // A tool that meets several tiles cuts them on several threads.
  bool parallel = false;

  // One shape, cut whole: the reference tiles are measured against.
  static Tiling off() { return {}; }
  // The rule the embedded CAD application uses: split above 20 faces, never below 2 mm, several tiles
  // cut at once. Chosen by measurement (solid.cpp says what was measured).
  static Tiling standard();
};

}  // namespace embedded_cad::kernel
