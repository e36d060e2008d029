#pragma once

// The command line of zelmo (docs/ARCHITECTURE.md, "The command and its call scripts"):
//   zelmo run SCRIPT|- [--step F] [--step-part F] [--stl F] [--png F.png] [--report F|-]
//                      [--keep-going] [--quiet] [--cad running|startable|none] [--size WxH]
//                      [--html F [--html-frames N]] [--section x|y|z|AXIS=C|off]
//                      [--design F.step [--design-at X,Y,Z] [--gouge-tol MM] [--excess-tol MM]]
//   zelmo describe [MEMBER]
//   zelmo gcode PROGRAM [--tools TABLE] [--stock box x0,y0,z0,x1,y1,z1 | cylinder x0,x1,r | step F | auto]
//                       [--stock-top Z] [--machine mill|lathe | --lathe] [--script OUT] [--tolerance T]
//                       [--ramp-step H] [--rotary-step DEG] [--keep-construction] [--rapid-rate R]
//                       and the output options of run (docs/ARCHITECTURE.md, "The G-code host")
//   zelmo --help | --version

#include <array>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

enum class Command { Run, Gcode, Describe, Help, Version };

// Which CAD application exists before the script runs.
enum class CadSituation {
  Running,    // one is running with one open drawing (the default)
  Startable,  // none is running, but StartAcad can start one
  None,       // none is running and none can be started
};

// --section: the plane that cuts the part in the picture and the viewer, the half facing the camera
// taken away.
struct SectionOption {
  enum class Mode {
    Default,  // the half-section through the spindle axis (z = 0) for a turned part, none otherwise
    Off,
    Plane,    // normal to `axis`, at `at`, or through the centre of the part's box without it
  };
  Mode mode = Mode::Default;
  int axis = 2;  // 0 x, 1 y, 2 z
  std::optional<double> at;
};

// --machine: the machine the program runs on; Auto tells it from the program and its tool table.
enum class MachineOption { Auto, Mill, Lathe };

struct Options {
  Command command = Command::Help;
  // Help: the command whose help was asked for (`zelmo run --help`); Help itself for all of it.
  Command helpFor = Command::Help;
  std::filesystem::path script;                 // run: a file, or "-" for standard input
  std::string member;                           // describe: one member, or "" for all
  std::optional<std::filesystem::path> step;    // every visible solid, in its colour
  std::optional<std::filesystem::path> stepPart;  // the solids of "PART" alone
  std::optional<std::filesystem::path> stl;     // the solids of group "PART"
  std::optional<std::filesystem::path> png;     // a picture of every visible solid
  std::optional<std::filesystem::path> html;    // the viewer page that replays the run
  int htmlFrames = 100;                         // about this many snapshots in it
  bool htmlFramesGiven = false;                 // kept to even where recording takes long
  std::optional<std::string> report;            // a file, or "-" for standard output
  bool keepGoing = false;
  bool quiet = false;
  CadSituation cad = CadSituation::Running;
  int width = 1024, height = 768;               // of the PNG picture
  SectionOption section;                        // of the picture and the viewer page
  // The design the part is compared with after the run, where it is moved to, and how thin a
  // gouge or an excess may be to count as within tolerance (mm).
  std::optional<std::filesystem::path> design;
  std::optional<std::array<double, 3>> designAt;
  double gougeTolerance = 0.01;
  double excessTolerance = 0.5;

  // gcode: the program is `script`.
  std::optional<std::filesystem::path> tools;   // tool table; none: 6 mm tools
  std::string stockKind = "auto";               // auto, box, cylinder, step, part (--stock part+M FILE)
  std::vector<double> stockNumbers;             // box: 6, cylinder: 3
  std::filesystem::path stockFile;              // step, part
  double stockMargin = 0;                       // part: mm the design's box is grown by
  std::optional<double> stockTop;               // --stock-top: the auto box's top, mm
  MachineOption machine = MachineOption::Auto;  // --machine, --lathe
  std::optional<std::filesystem::path> scriptOut;
  double tolerance = 0.01;                      // mm
  double rampStep = 0.05;                       // mm
  double rotaryStep = 1;                        // degrees
  double rapidRate = 10000;                     // mm/min, for the cycle time
  bool keepConstruction = false;
};

// A command line that cannot be used as it stands; what() says why.
class UsageError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

inline constexpr int kMaxHtmlFrames = 100000;

// Reads the arguments after the program name. Raises UsageError for an unknown command or option (a
// command that names a script is told `zelmo run SCRIPT`), a missing or repeated value, a --size
// that is not WxH with both in 1..16384, a --png name that does not end in .png, an --html-frames
// that is not a whole number in 1..kMaxHtmlFrames or comes without --html, a --section that is not
// x, y, z, one of them = a finite number (y=0, z=-2.5) or off, a --design-at, --gouge-tol or
// --excess-tol without --design, a negative tolerance, a --stock part+M whose M is not a number of
// 0 or more, options given to a
// command that takes none, and a missing or second SCRIPT.
Options parseOptions(const std::vector<std::string>& args);

// The text of `zelmo --help`.
std::string usageText();
// The help of one command (Run or Gcode): its usage line, its options, the script's form for run,
// and the exit codes; usageText() for any other.
std::string commandHelp(Command command);

}  // namespace cli
