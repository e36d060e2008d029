# The operations of Zelmo3, relative to the top of the tree: libzelmo.so and the Windows build of the
# component compile the same files; each adds the entry points of its platform.
set(ZELMO_COMPONENT_SOURCES
  src/component/zelmo3.cpp
  src/tools/tool_motion.cpp
  src/tools/milling_tool.cpp
  src/tools/lathe_tool.cpp
  src/milling/straight_cut.cpp
  src/milling/path_sweep.cpp
  src/milling/drilling.cpp
  src/milling/revolved_arc.cpp
  src/milling/arc_milling.cpp
  src/workpiece/group_subtraction.cpp
  src/workpiece/interference_subtraction.cpp
  src/workpiece/rotary_axis.cpp
  src/lathe/insert_sweep.cpp
  src/lathe/lathe_line.cpp
  src/lathe/lathe_arc.cpp
)
