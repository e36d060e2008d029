#pragma once

// The factors by which the component's operations turn degrees into radians. Neither is π/180
// (0.0174532925...): ToolRevolveArc multiplies its sweep by 0.01745, a little short of it (a sweep of
// 90 turns 89.983°), and ToolMillArc, LatheArc and RotateAxis multiply their angles by 0.017453293,
// a hair over it. That is the component's documented behaviour, which existing callers compensate
// for (a host that wants a true angle passes angle / factor), so the factors stay as they are and
// hosts read them from here. Constants only: any host can include this header.

namespace zelmo {

// ToolRevolveArc: radians = sweep × kRevolveArcDegreeFactor.
inline constexpr double kRevolveArcDegreeFactor = 0.01745;
// ToolMillArc, LatheArc and RotateAxis: radians = degrees × kDegreeFactor.
inline constexpr double kDegreeFactor = 0.017453293;

}  // namespace zelmo
