#pragma once

// Whether a program runs on a mill or on a lathe. The interpreter reads both dialects alike, and
// the plane a program selects says nothing of the machine: a mill program cuts arcs in XZ (G18)
// as readily as a lathe program turns in it. What does tell them apart is what only a lathe
// has: its diameter and radius modes (G7, G8) and its tools (inserts, orientations).

#include <istream>
#include <optional>
#include <string>

#include "gcode/tool_table.h"

namespace gcode {

enum class MachineKind { Mill, Lathe };

// "mill" or "lathe".
const char* machineName(MachineKind kind);

// Whether the program holds a G7 or G8 word (G07, g 8 and G8.0 too), its comments, its
// expressions in brackets and the names in angle brackets aside. Read from where the stream
// stands to its end.
bool selectsLatheMode(std::istream& program);

// A lathe tool: one whose table line describes an insert, gives an orientation (Q) or angles of
// its cutting edges (I, J) other than 0.
bool isLatheTool(const Tool& tool);

struct MachineChoice {
  MachineKind kind = MachineKind::Mill;
  std::string reason;  // for the report: "--machine lathe", "the program selects G7 or G8", ...
};

// `asked` when the command line names the machine; else a lathe when the program selects G7 or G8
// or a tool of the table is a lathe tool, and a mill otherwise.
MachineChoice chooseMachine(std::optional<MachineKind> asked, bool programSelectsLatheMode,
                            const ToolTable& tools);

}  // namespace gcode
