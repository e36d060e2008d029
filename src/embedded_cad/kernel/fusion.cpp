#include "embedded_cad/kernel/fusion.h"

#include <BRepAlgoAPI_BooleanOperation.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <TopTools_ListOfShape.hxx>
#include <optional>

#include "embedded_cad/kernel/budgets.h"
#include "embedded_cad/kernel/measures.h"
#include "embedded_cad/kernel/support.h"

namespace embedded_cad::kernel::detail {

TopoDS_Shape fuseSeamless(const std::vector<TopoDS_Shape>& solids, bool* merged) {
  if (merged) *merged = true;
  if (solids.empty()) return emptyCompound();
  if (solids.size() == 1) return solids.front();
  // The tiles meet face to face, which the glue option of the Boolean is made for; plain, and then
  // fuzzy by the drawing's tolerance, are the fall-backs when a glued fusion does not merge into a
  // valid shape. A fusion that is valid only unmerged (with the tiles' seams) is the last resort.
  std::optional<TopoDS_Shape> withSeams;
  // Tiles that meet face to face fuse into their summed volume; a fusion the checker passes can
  // still be wrong (a sheet of no volume for a part of 41 tiles).
  double tilesVolume = 0.0;
  for (const TopoDS_Shape& solid : solids) tilesVolume += volume(solid);
  const auto taken = [&](const TopoDS_Shape& shape) {
    return BRepCheck_Analyzer(shape).IsValid() && std::abs(volume(shape) - tilesVolume) <= 1e-6 * tilesVolume;
  };
  for (const auto& [glue, fuzzy] : {std::pair{BOPAlgo_GlueShift, 0.0}, std::pair{BOPAlgo_GlueOff, 0.0},
                                    std::pair{BOPAlgo_GlueOff, kTolerance}}) {
    TopTools_ListOfShape arguments, tools;
    arguments.Append(solids.front());
    for (std::size_t i = 1; i < solids.size(); ++i) tools.Append(solids[i]);
    BRepAlgoAPI_BooleanOperation fuse;
    fuse.SetArguments(arguments);
    fuse.SetTools(tools);
    fuse.SetOperation(BOPAlgo_FUSE);
    fuse.SetToFillHistory(false);
    fuse.SetNonDestructive(true);
    fuse.SetGlue(glue);
    if (fuzzy > 0) fuse.SetFuzzyValue(fuzzy);
    if (overBudget(kBooleanBudget, [&](const Message_ProgressRange& range) { fuse.Build(range); })) continue;
    if (!fuse.IsDone() || fuse.HasErrors()) continue;
    // The fused shape still has the tiles' boundaries drawn on its outer faces; merging same-domain
    // faces wipes them out. The merger sometimes fails or gives an invalid shape, hence the checks.
    // Where the glued fusion widens a tolerance beyond bounds (support.h) the tiles are the part:
    // that fusion did not read back from STEP, and the plain one after it gave a sheet of no volume.
    const std::optional<TopoDS_Shape> fused = withTolerancesBounded(fuse.Shape(), solids);
    if (!fused) break;
    try {
      const TopoDS_Shape merged = unified(*fused);
      if (taken(merged)) return merged;
    } catch (const Standard_Failure&) {
    }
    if (!withSeams && taken(*fused)) withSeams = *fused;
  }
  if (merged) *merged = false;
  if (withSeams) return *withSeams;
  // No fusion came out valid (seen after 34 slots in one block): the tiles themselves, each a valid
  // solid, are the exact part, with its seams, rather than no export at all.
  TopoDS_Compound pieces = emptyCompound();
  BRep_Builder builder;
  for (const TopoDS_Shape& solid : solids) builder.Add(pieces, solid);
  return pieces;
}

}  // namespace embedded_cad::kernel::detail
