#pragma once

// The check of one tool's cut against what Open CASCADE's checker takes but no cut by one tool can
// give: a piece inside out, a vertex outside what was cut, a point of the tool's inside kept, or one
// beside the tool lost. Seen on a bull-nose pocket: an arc's cut gave a piece as large as the tool
// and inside out beside one reaching the tool's top, far above the tile; a straight cut tangent to
// the last cut's end, on its floor, gave the tile back whole, with no error or warning. Private to
// the kernel.

#include <Bnd_Box.hxx>
#include <TopoDS_Shape.hxx>
#include <vector>

#include "embedded_cad/kernel/support.h"
#include "embedded_cad/kernel/tiles.h"

namespace embedded_cad::kernel::detail {

class CutCheck {
 public:
  // Probes only within `where`: plausible() reads none outside the boxes it is given.
  CutCheck(const TopoDS_Shape& tool, const Bnd_Box& where);

  // What the solids a cut starts from hold, probe by probe. A cut's results are checked against the
  // same solids several times (as they came, merged, each retry's), and the answers stay the same:
  // each is worked out when first asked for and kept, which spares a third of the check's
  // classifications on a ball nose's cut (bench/cut_check_bench.cpp). Used by one thread at a time.
  class Before {
   public:
    // `shapes` fill `box`, which bounds what a cut of them may leave.
    Before(const CutCheck& check, std::vector<TopoDS_Shape> shapes, const Bnd_Box& box);
    ~Before();
    Before(Before&&) noexcept;

    const Bnd_Box& box() const { return box_; }
    bool holdsInsideProbe(std::size_t i);
    bool holdsOutsideProbe(std::size_t i);

   private:
    enum Answer : signed char { kUnknown = -1, kNo = 0, kYes = 1 };
    bool holds(Answer& known, const gp_Pnt& probe);

    const Probes* probes_;
    std::vector<TopoDS_Shape> shapes_;
    Bnd_Box box_;
    std::vector<InsideTest> tests_;  // made when first asked for
    std::vector<Answer> inside_, outside_;
  };

  // Whether `after` can be what a cut by the tool left of `before`: of the points beside the tool's
  // faces that were inside, those in the tool are gone and those outside it are all still there.
  // What `before` held is asked first: kept, it is known for every result after the first, and
  // where it held nothing (the air a cut before took) the result need not be asked at all.
  bool plausible(Before& before, const std::vector<TopoDS_Shape>& after) const;

  // The points it tests (for measuring it against other ways).
  const Probes& probes() const { return probes_; }

  // The test of one tile's cut, for checkedBoolean: every result it is asked about shares what the
  // tile held. Keeps references to this check and to `tile`.
  ResultCheck of(const Tile& tile) const;

 private:
  Probes probes_;
};

}  // namespace embedded_cad::kernel::detail
