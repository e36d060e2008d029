#pragma once

// The component members the G-code host calls, each named here once: the translator and the
// program run name a member by these constants, never by text of their own. The names are the
// component's (dispatch finds them without regard to case).

#include <string_view>

namespace gcode::calls {

inline constexpr std::string_view kStartAcad = "StartAcad";
inline constexpr std::string_view kSetColor = "setcolor";
inline constexpr std::string_view kToolPolyCreate = "ToolPolyCreate";
inline constexpr std::string_view kMakeToolMill = "MakeToolMill";
inline constexpr std::string_view kMakeToolLathe = "MakeToolLathe";
inline constexpr std::string_view kMoveTool = "MoveTool";
inline constexpr std::string_view kRotateAxis = "RotateAxis";
inline constexpr std::string_view kToolExtrudeLine = "ToolExtrudeLine";
inline constexpr std::string_view kToolExtrudePath = "ToolExtrudePath";
inline constexpr std::string_view kSubtractArcToolFromGroup = "SubtractArcToolFromGroup";
inline constexpr std::string_view kDrillPath = "drill_path";
inline constexpr std::string_view kToolRevolveArc = "ToolRevolveArc";
inline constexpr std::string_view kLatheLine = "LatheLine";
inline constexpr std::string_view kLatheInsert = "LatheInsert";
inline constexpr std::string_view kLatheArc = "LatheArc";

}  // namespace gcode::calls
