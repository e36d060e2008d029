#include "embedded_cad/kernel/sweeps.h"

#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepClass_FaceClassifier.hxx>
#include <BRepOffsetAPI_MakePipe.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRepPrimAPI_MakeRevol.hxx>
#include <BRepTools.hxx>
#include <BRepTools_WireExplorer.hxx>
#include <BRep_Tool.hxx>
#include <ElCLib.hxx>
#include <Geom_Line.hxx>
#include <ShapeFix_Face.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <algorithm>
#include <gp_Ax3.hxx>
#include <gp_Lin.hxx>
#include <optional>

#include "embedded_cad/kernel/curves.h"
#include "embedded_cad/kernel/measures.h"
#include "embedded_cad/kernel/support.h"

namespace embedded_cad::kernel {
namespace detail {
namespace {

// Rebuilds a clipped profile with every edge that lies within `limit` of the axis replaced by the
// axis segment between its ends. The clipping Boolean keeps such an edge, its tolerance raised to
// cover the sliver, and a tolerant edge along the axis revolves into an invalid solid.
TopoDS_Shape snappedToAxis(const TopoDS_Shape& profile, const gp_Ax1& axis, const gp_Pln& plane,
                           double limit) {
  const gp_Lin line(axis);
  TopoDS_Compound result = emptyCompound();
  BRep_Builder builder;
  for (TopExp_Explorer faces(profile, TopAbs_FACE); faces.More(); faces.Next()) {
    const TopoDS_Face face = TopoDS::Face(faces.Current());
    const TopoDS_Wire outer = BRepTools::OuterWire(face);
    std::vector<TopoDS_Wire> wires{outer};
    for (TopExp_Explorer it(face, TopAbs_WIRE); it.More(); it.Next()) {
      if (!it.Current().IsSame(outer)) wires.push_back(TopoDS::Wire(it.Current()));
    }
    std::optional<BRepBuilderAPI_MakeFace> make;
    for (const TopoDS_Wire& wire : wires) {
      std::vector<Segment> segments;
      for (BRepTools_WireExplorer edges(wire, face); edges.More(); edges.Next()) {
        TopLoc_Location location;
        double first = 0.0, last = 0.0;
        Handle(Geom_Curve) curve = BRep_Tool::Curve(edges.Current(), location, first, last);
        if (curve.IsNull()) continue;  // degenerate
        curve = placed(curve, location.Transformation());
        Segment segment{curve, first, last, edges.Orientation() == TopAbs_REVERSED};
        bool onAxis = true;
        for (int i = 0; i <= 8 && onAxis; ++i) {
          onAxis = line.Distance(curve->Value(first + (last - first) * i / 8.0)) <= limit;
        }
        if (onAxis) {
          const gp_Pnt from = ElCLib::Value(ElCLib::Parameter(line, segment.start()), line);
          const gp_Pnt to = ElCLib::Value(ElCLib::Parameter(line, segment.end()), line);
          if (from.Distance(to) <= kTolerance) continue;
          segment = {new Geom_Line(from, gp_Dir(gp_Vec(from, to))), 0.0, from.Distance(to), false};
        }
        segments.push_back(segment);
      }
      if (segments.size() < 2) continue;
      const TopoDS_Wire rebuilt = wireOf(segments, true);
      if (!make) {
        make.emplace(plane, rebuilt, true);
      } else {
        make->Add(rebuilt);
      }
      if (!make->IsDone()) operationFailed("revolution", "cannot rebuild the clipped profile");
    }
    if (!make) continue;
    ShapeFix_Face fix(make->Face());
    fix.FixOrientation();
    builder.Add(result, fix.Face());
  }
  return facesAlong(result, plane.Axis().Direction());
}

// A prism of valid planar faces along a direction out of their plane is a valid solid by
// construction, so the faces are checked instead of the prism: the checker costs over ten times the
// making of a slot prism, and a cut makes one per move.
void requirePrismOfValidRegion(const char* what, const TopoDS_Shape& region, const TopoDS_Shape& prism) {
  if (!BRepCheck_Analyzer(region).IsValid() || prism.IsNull() || !TopExp_Explorer(prism, TopAbs_SOLID).More())
    operationFailed(what, "the result is not a valid solid");
}

}  // namespace
}  // namespace detail

using namespace detail;

TopoDS_Shape extrude(const Region& region, double height) {
  return protect("extrusion", [&] {
    if (!extrudableHeight(height) || !hasFaces(region.shape()))
      invalidInput();
    BRepPrimAPI_MakePrism prism(region.shape(), gp_Vec(region.plane().Axis().Direction()) * height);
    if (!prism.IsDone()) operationFailed("extrusion", "Open CASCADE could not extrude the region");
    requirePrismOfValidRegion("extrusion", region.shape(), prism.Shape());
    return prism.Shape();
  });
}

TopoDS_Shape sweep(const Region& region, const Curve& path) {
  return protect("sweep", [&] {
    if (!hasFaces(region.shape())) invalidInput();
    const std::vector<Segment> segments = segmentsOf(path);
    if (segments.size() == 1 && segments.front().curve->IsKind(STANDARD_TYPE(Geom_Line))) {
      // Along one straight piece the sweep is the translation of the profile: a prism is the same
      // solid, with exact planes and cylinders where a pipe would approximate its swept arcs.
      BRepPrimAPI_MakePrism prism(region.shape(), gp_Vec(segments.front().start(), segments.front().end()));
      if (!prism.IsDone()) operationFailed("sweep", "Open CASCADE could not sweep the region along the path");
      const gp_Vec along(segments.front().start(), segments.front().end());
      // A path in the region's plane makes no valid prism; only the checker can tell how bad it is.
      if (std::abs(along.Normalized().Dot(gp_Vec(region.plane().Axis().Direction()))) > kAngularTolerance)
        requirePrismOfValidRegion("sweep", region.shape(), prism.Shape());
      else
        requireValidSolid("sweep", prism.Shape());
      return prism.Shape();
    }
    const TopoDS_Wire spine = wireOf(segments, curveIsClosed(path));
    BRepOffsetAPI_MakePipe pipe(spine, region.shape());
    pipe.Build();
    if (!pipe.IsDone())
      operationFailed("sweep", "Open CASCADE could not sweep the region along the path");
    requireValidSolid("sweep", pipe.Shape());
    return pipe.Shape();
  });
}

TopoDS_Shape revolve(const Region& region, const gp_Pnt& axisPoint, const gp_Vec& axisDirection,
                     double angle) {
  return protect("revolution", [&] {
    if (!std::isfinite(angle) || std::abs(angle) < 1e-9 || !finite(axisPoint) ||
        axisDirection.Magnitude() <= 1e-12 || !hasFaces(region.shape())) {
      invalidInput();
    }
    const gp_Dir normal = region.plane().Axis().Direction();
    // A negative angle about d is the same turn as a positive one about −d.
    const gp_Dir direction = angle > 0.0 ? gp_Dir(axisDirection) : -gp_Dir(axisDirection);
    const double turn = std::abs(angle);
    TopoDS_Shape profile = region.shape();

    const bool axisInPlane = std::abs(direction.Dot(normal)) < kAngularTolerance &&
                             region.plane().Distance(axisPoint) <= kTolerance;
    if (axisInPlane) {
      // Measure the profile in a frame with X along the axis and Y across it, within the plane.
      const gp_Ax3 frame(axisPoint, normal, direction);
      gp_Trsf toFrame;
      toFrame.SetTransformation(frame);
      const BoundingBox local = boundingBox(profile.Moved(TopLoc_Location(toFrame)));
      const double below = -local.min.Y();
      const double above = local.max.Y();
      if (below > Precision::Confusion() && above > Precision::Confusion()) {
        const double size = std::max(local.max.X() - local.min.X(), above + below);
        if (std::min(below, above) > kSliverFraction * size)
          invalidInput("profile crosses the axis");
        // A rounding sliver across the axis: keep the profile's side by a common with that half
        // plane.
        const double margin = size + 1.0;
        const double vMin = above >= below ? 0.0 : -below - margin;
        const double vMax = above >= below ? above + margin : 0.0;
        const TopoDS_Face halfPlane = BRepBuilderAPI_MakeFace(gp_Pln(frame), local.min.X() - margin,
                                                              local.max.X() + margin, vMin, vMax);
        profile = unified(plainBoolean("revolution", profile, halfPlane, BOPAlgo_COMMON));
        profile = snappedToAxis(profile, gp_Ax1(axisPoint, direction), region.plane(),
                                std::min(below, above) * 2.0 + Precision::Confusion());
        if (!hasFaces(profile)) invalidInput("profile crosses the axis");
      }
    } else if (std::abs(direction.Dot(normal)) >= kAngularTolerance) {
      // The axis pierces the plane: it crosses the profile when the piercing point is inside a
      // face.
      const gp_Vec toPlane(axisPoint, region.plane().Location());
      const double along = toPlane.Dot(gp_Vec(normal)) / gp_Vec(direction).Dot(gp_Vec(normal));
      const gp_Pnt pierce = axisPoint.Translated(gp_Vec(direction) * along);
      for (TopExp_Explorer it(profile, TopAbs_FACE); it.More(); it.Next()) {
        if (BRepClass_FaceClassifier(TopoDS::Face(it.Current()), pierce, kTolerance).State() ==
            TopAbs_IN) {
          invalidInput("profile crosses the axis");
        }
      }
    }

    const gp_Ax1 axis(axisPoint, direction);
    // BRepSweep_Revol closes only at exactly 2π, so near-full turns use the full-turn constructor.
    std::optional<BRepPrimAPI_MakeRevol> revol;
    if (turn >= kTwoPi - kFullTurnSlack) {
      revol.emplace(profile, axis);
    } else {
      revol.emplace(profile, axis, turn);
    }
    if (!revol->IsDone())
      operationFailed("revolution", "Open CASCADE could not revolve the region");
    requireValidSolid("revolution", revol->Shape());
    // Arcs stay surfaces of revolution here; a Boolean that fails on them retries with exact tori
    // (checked_boolean.cpp).
    return revol->Shape();
  });
}

TopoDS_Shape cylinder(const gp_Pnt& centre, double radius, double height) {
  return protect("cylinder", [&] {
    if (!finite(centre) || !modelableSize(radius) || !modelableSize(height)) invalidInput();
    const gp_Ax2 axis(centre.Translated(gp_Vec(0.0, 0.0, -height / 2.0)), gp::DZ());
    BRepPrimAPI_MakeCylinder make(axis, radius, height);
    make.Build();
    if (!make.IsDone()) operationFailed("cylinder", "Open CASCADE could not make it");
    return make.Shape();
  });
}

TopoDS_Shape box(const gp_Pnt& centre, double length, double width, double height) {
  return protect("box", [&] {
    if (!finite(centre) || !modelableSize(length) || !modelableSize(width) || !modelableSize(height))
      invalidInput();
    const gp_Pnt corner = centre.Translated(gp_Vec(-length / 2.0, -width / 2.0, -height / 2.0));
    BRepPrimAPI_MakeBox make(corner, length, width, height);
    make.Build();
    if (!make.IsDone()) operationFailed("box", "Open CASCADE could not make it");
    return make.Shape();
  });
}

}  // namespace embedded_cad::kernel
