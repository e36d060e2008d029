/*
 * Turns the words of the command line into an Options value, or raises UsageError with a message
 * to print, and holds the help text. parseOptions() lets the first word choose the command;
 * describe, help and version are settled early, while run and gcode share one loop over their
 * options. Checks that involve several options come after that loop, because options may stand in
 * any order. commandHelp() cuts the help of one command out of usageText() by searching for
 * headings, so the wording of that text and the search strings belong together.
 */
#include "cli/options.h"

#include <charconv>
#include <cmath>
#include <system_error>
#include <utility>

#include "automation/type_info.h"

namespace cli {

namespace {

// Parses one side of WIDTHxHEIGHT; `whole` is the full word, kept for the message. The end pointer
// must reach the end of the text, so "768px" is refused, and a number too large for an int fails
// through ec.
int sizeValue(std::string_view text, const std::string& whole) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > 16384)
    throw UsageError("--size takes WIDTHxHEIGHT, each 1 to 16384, not '" + whole + "'");
  return value;
}

// "a,b,c": exactly `count` finite numbers.
std::vector<double> numberList(const std::string& text, size_t count, const std::string& what) {
  std::vector<double> numbers;
  size_t start = 0;
  // The test is <= so that an empty last word is still looked at: "1,2," has a third, empty word
  // and is refused as not a number, and so is an empty text.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    std::string_view word = std::string_view(text).substr(start, end - start);
    while (!word.empty() && word.front() == ' ') word.remove_prefix(1);
    while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
    // std::from_chars does not accept a leading plus sign, so it is taken off first.
    if (!word.empty() && word.front() == '+') word.remove_prefix(1);
    double value = 0;
    auto [stop, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The isfinite test is needed because std::from_chars reads "inf" and "nan" as valid numbers.
    if (word.empty() || ec != std::errc() || stop != word.data() + word.size() || !std::isfinite(value))
      throw UsageError(what + ": '" + std::string(word) + "' is not a number");
    numbers.push_back(value);
    start = end + 1;
  }
  // The count is checked last, so a word that is no number is reported before a wrong count is.
  if (numbers.size() != count)
    throw UsageError(what + " takes " + std::to_string(count) + " numbers separated by commas, not '" + text + "'");
  return numbers;
}

// For lengths, angles and rates where 0 makes no sense. Options that allow 0, such as --gouge-tol,
// call numberList() directly and test for a negative value themselves.
double positiveValue(const std::string& text, const std::string& option) {
  const std::vector<double> value = numberList(text, 1, option);
  if (value[0] <= 0) throw UsageError(option + " must be more than 0, not '" + text + "'");
  return value[0];
}

// The length is compared first, since text.size() - end.size() is unsigned and would wrap around
// for a shorter text.
bool endsWithIgnoringCase(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && automation::equalsIgnoreCase(text.substr(text.size() - end.size()), end);
}

// A first word that is no command but names a script: a newcomer typing `zelmo slot.zelmo`.
bool looksLikeScript(const std::string& word) {
  // With an error code passed in, is_regular_file reports a failure as false instead of throwing,
  // so the user still gets the plain message about an unknown command.
  std::error_code ec;
  return endsWithIgnoringCase(word, ".zelmo") || std::filesystem::is_regular_file(word, ec);
}

// "x", "y", "z" (the plane through the part's box centre normal to that axis), "AXIS=C" (at the
// coordinate C) or "off".
SectionOption sectionValue(const std::string& text) {
  SectionOption section;
  if (text == "off") {
    section.mode = SectionOption::Mode::Off;
    return section;
  }
  const std::string axes = "xyz";
  // The position in "xyz" is the axis number: x is 0, y is 1, z is 2. Capital letters are not
  // found and are refused.
  const size_t axis = text.empty() ? std::string::npos : axes.find(text[0]);
  if (axis == std::string::npos || (text.size() > 1 && text[1] != '='))
    throw UsageError("--section takes x, y, z, AXIS=COORDINATE (as y=0) or off, not '" + text + "'");
  section.mode = SectionOption::Mode::Plane;
  section.axis = static_cast<int>(axis);
  // "y=0" gives axis 1 and at 0, while "y" alone leaves `at` unset. "y=" reaches numberList() with
  // an empty text and is refused there.
  if (text.size() > 1) section.at = numberList(text.substr(2), 1, "--section " + text.substr(0, 1) + "=")[0];
  return section;
}

}  // namespace

// `args` starts at the command, without the program's name. The function works strictly from left
// to right apart from the search for --help, and the first problem it meets is the one reported.
Options parseOptions(const std::vector<std::string>& args) {
  Options options;
  if (args.empty()) throw UsageError("a command is missing");

  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") options.command = Command::Help;
  else if (command == "--version") options.command = Command::Version;
  else if (command == "describe") options.command = Command::Describe;
  else if (command == "run") options.command = Command::Run;
  else if (command == "gcode") options.command = Command::Gcode;
  else if (looksLikeScript(command))
    throw UsageError("unknown command '" + command + "'; to run the script: zelmo run " + command);
  else throw UsageError("unknown command '" + command + "'");

  if (options.command == Command::Describe && args.size() > 1) {
    // A member that starts with a dash is taken for a mistaken option. Without any member,
    // describe passes on to the next check and returns with options.member empty, which stands for
    // the whole component.
    if (args.size() > 2 || args[1].starts_with("-"))
      throw UsageError("'describe' takes one MEMBER at most, found '" + args.back() + "'");
    options.member = args[1];
    return options;
  }
  const bool gcode = options.command == Command::Gcode;
  if (options.command != Command::Run && !gcode) {
    if (args.size() > 1) throw UsageError("'" + command + "' takes no arguments, found '" + args[1] + "'");
    return options;
  }

  // `zelmo run --help`, anywhere among the arguments: the command's help, nothing run.
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      // helpFor has to be copied first, as the next line overwrites the command it is taken from.
      options.helpFor = options.command;
      options.command = Command::Help;
      return options;
    }
  }

  bool haveScript = false;
  // These flags serve options whose fields have a default, where the value alone cannot show that
  // the option was given. Options kept in a std::optional, such as options.step or
  // options.designAt, use has_value() for the same purpose.
  bool haveCad = false, haveSize = false, haveFrames = false, haveSection = false;
  bool haveStock = false, haveTolerance = false, haveRampStep = false, haveRotaryStep = false;
  bool haveMachine = false, haveRapidRate = false;
  bool haveGougeTolerance = false, haveExcessTolerance = false;
  for (size_t i = 1; i < args.size(); ++i) {
    // A reference to the option's own word: it stays on that word when value() moves i forward, so
    // messages go on naming the option.
    const std::string& arg = args[i];
    // The value of an option that takes one; the option may be given once.
    auto value = [&](bool already) -> std::string {
      // The next word is taken as it stands, even when it starts with a dash; that is what lets
      // "--report -" and "--design-at -5,0,0" work. Moving i here also keeps the loop from reading
      // the value as an option of its own.
      if (already) throw UsageError(arg + " is given twice");
      if (i + 1 >= args.size()) throw UsageError(arg + " needs a value");
      return args[++i];
    };
    // The slot is its own mark of having been given, so a second file for the same option is
    // refused before the first is overwritten.
    auto path = [&](std::optional<std::filesystem::path>& slot) {
      std::string text = value(slot.has_value());
      if (text.empty()) throw UsageError(arg + " needs a file name");
      slot = text;
    };
    if (arg == "--step") path(options.step);
    else if (arg == "--step-part") path(options.stepPart);
    else if (arg == "--stl") path(options.stl);
    else if (arg == "--png") {
      path(options.png);
      // A picture under another name is easily taken for something else, or overwrites it.
      if (!endsWithIgnoringCase(options.png->string(), ".png"))
        throw UsageError("--png takes a file name ending in .png, not '" + options.png->string() + "'");
    }
    else if (arg == "--html") path(options.html);
    else if (arg == "--html-frames") {
      // The flag goes in as it stood before this option and is set afterwards; set earlier, it
      // would make the first use look like a repeat. The other options with a flag keep the same
      // order.
      const std::string text = value(haveFrames);
      haveFrames = true;
      int frames = 0;
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), frames);
      if (ec != std::errc() || end != text.data() + text.size() || frames < 1 || frames > kMaxHtmlFrames)
        throw UsageError("--html-frames takes a whole number from 1 to " + std::to_string(kMaxHtmlFrames) +
                         ", not '" + text + "'");
      options.htmlFrames = frames;
      // Kept beside the count so that an explicit 100 can be told from the default of 100; the
      // help promises to keep to a number that was given.
      options.htmlFramesGiven = true;
    }
    else if (arg == "--report") {
      // The word - is stored like a file name; the help gives it the meaning of standard output.
      std::string text = value(options.report.has_value());
      if (text.empty()) throw UsageError("--report needs a file name or -");
      options.report = text;
    } else if (arg == "--keep-going") options.keepGoing = true;
    else if (gcode && arg == "--tools") path(options.tools);
    else if (gcode && arg == "--script") path(options.scriptOut);
    else if (gcode && (arg == "--lathe" || arg == "--machine")) {
      // --lathe and --machine share one flag, so "--lathe --machine mill" is refused too. That is
      // why value() below is called with false: the repeat has been dealt with here.
      if (haveMachine) throw UsageError(std::string(arg) + ": the machine is chosen twice");
      haveMachine = true;
      const std::string text = arg == "--lathe" ? "lathe" : value(false);
      if (text == "mill") options.machine = MachineOption::Mill;
      else if (text == "lathe") options.machine = MachineOption::Lathe;
      else throw UsageError("--machine takes mill or lathe, not '" + text + "'");
    }
    else if (gcode && arg == "--keep-construction") options.keepConstruction = true;
    else if (gcode && arg == "--tolerance") {
      options.tolerance = positiveValue(value(haveTolerance), arg);
      haveTolerance = true;
    } else if (gcode && arg == "--ramp-step") {
      options.rampStep = positiveValue(value(haveRampStep), arg);
      haveRampStep = true;
    } else if (gcode && arg == "--rotary-step") {
      options.rotaryStep = positiveValue(value(haveRotaryStep), arg);
      haveRotaryStep = true;
    } else if (gcode && arg == "--rapid-rate") {
      options.rapidRate = positiveValue(value(haveRapidRate), arg);
      haveRapidRate = true;
    } else if (gcode && arg == "--stock") {
      // Most kinds take a second word from the command line, so i can move twice: "--stock box
      // 0,0,0,40,30,10" uses the kind and then one word with six numbers. A cylinder has three,
      // and auto has no second word.
      options.stockKind = value(haveStock);
      haveStock = true;
      if (options.stockKind == "box" || options.stockKind == "cylinder") {
        if (i + 1 >= args.size()) throw UsageError("--stock " + options.stockKind + " needs its numbers");
        options.stockNumbers = numberList(args[++i], options.stockKind == "box" ? 6 : 3, "--stock " + options.stockKind);
      } else if (options.stockKind == "step") {
        if (i + 1 >= args.size() || args[i + 1].empty()) throw UsageError("--stock step needs a STEP file");
        options.stockFile = args[++i];
      } else if (options.stockKind.starts_with("part+")) {
        // The design's box grown by M on every side.
        const std::string margin = options.stockKind.substr(5);
        // "part+2.5" leaves "2.5" after the five characters of the prefix. A margin of 0 is
        // allowed and keeps the design's box as it is.
        options.stockMargin = numberList(margin, 1, "--stock part+")[0];
        if (options.stockMargin < 0) throw UsageError("--stock part+M takes M of 0 or more, not '" + margin + "'");
        // The margin has been read out of the word by now, so the kind can be shortened. A plain
        // "part" typed by the user ends in the error below, so this kind comes with a margin and,
        // from the next lines, a file.
        options.stockKind = "part";
        if (i + 1 >= args.size() || args[i + 1].empty()) throw UsageError("--stock part+M needs the design's STEP file");
        options.stockFile = args[++i];
      } else if (options.stockKind != "auto") {
        throw UsageError("--stock takes box, cylinder, step, part+M or auto, not '" + options.stockKind + "'");
      }
    } else if (gcode && arg == "--stock-top") {
      options.stockTop = numberList(value(options.stockTop.has_value()), 1, arg)[0];
    }
    else if (arg == "--quiet" || arg == "-q") options.quiet = true;
    else if (!gcode && arg == "--cad") {
      const std::string text = value(haveCad);
      haveCad = true;
      if (text == "running") options.cad = CadSituation::Running;
      else if (text == "startable") options.cad = CadSituation::Startable;
      else if (text == "none") options.cad = CadSituation::None;
      else throw UsageError("--cad takes running, startable or none, not '" + text + "'");
    } else if (arg == "--size") {
      const std::string text = value(haveSize);
      haveSize = true;
      // Splits at the first x: "1024x768" gives 1024 and 768. In "10x20x30" the second half is
      // "20x30", which sizeValue() refuses.
      const size_t x = text.find('x');
      if (x == std::string::npos) throw UsageError("--size takes WIDTHxHEIGHT, not '" + text + "'");
      options.width = sizeValue(std::string_view(text).substr(0, x), text);
      options.height = sizeValue(std::string_view(text).substr(x + 1), text);
    } else if (arg == "--design") {
      path(options.design);
    } else if (arg == "--design-at") {
      const std::vector<double> at = numberList(value(options.designAt.has_value()), 3, arg);
      options.designAt = std::array<double, 3>{at[0], at[1], at[2]};
    } else if (arg == "--gouge-tol" || arg == "--excess-tol") {
      const bool gouge = arg == "--gouge-tol";
      // A reference, so that setting `given` marks whichever of the two options this is; each of
      // them may be given once.
      bool& given = gouge ? haveGougeTolerance : haveExcessTolerance;
      const double tolerance = numberList(value(given), 1, arg)[0];
      given = true;
      // By now value() has moved i, so args[i] is the text of the number while `arg` is still the
      // option.
      if (tolerance < 0) throw UsageError(arg + " must be 0 or more, not '" + args[i] + "'");
      (gouge ? options.gougeTolerance : options.excessTolerance) = tolerance;
    } else if (arg == "--section") {
      options.section = sectionValue(value(haveSection));
      haveSection = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      // Options of the other command end here as well, since their tests above include `gcode`:
      // --tools under run and --cad under gcode are both unknown. A single - is too short for this
      // branch and is taken as the script, which means standard input.
      throw UsageError("unknown option '" + arg + "'");
    } else {
      if (haveScript)
        throw UsageError(std::string(gcode ? "one program" : "one script") + " at a time, found '" + arg + "' too");
      options.script = arg;
      haveScript = true;
    }
  }
  if (!haveScript) throw UsageError(gcode ? "'gcode' needs a PROGRAM" : "'run' needs a SCRIPT");
  // Checked after the loop because --html may come later on the line than --html-frames.
  if (haveFrames && !options.html) throw UsageError("--html-frames needs --html");
  // Without a design they would silently do nothing; --stock part+M names its design itself.
  if (!options.design && options.stockKind == "part") options.design = options.stockFile;
  // Runs after the design has been filled in from the stock, so "--stock part+2 d.step --gouge-tol
  // 0.05" is accepted without --design. A design named by --design is kept and not replaced by the
  // stock's file.
  for (const auto& [given, option] : {std::pair{options.designAt.has_value(), "--design-at"},
                                      std::pair{haveGougeTolerance, "--gouge-tol"},
                                      std::pair{haveExcessTolerance, "--excess-tol"}})
    if (given && !options.design) throw UsageError(std::string(option) + " needs --design");
  // Waits until here because --stock may follow --stock-top. With no --stock at all the kind is
  // the default, auto, and the top is accepted.
  if (options.stockTop && options.stockKind != "auto")
    throw UsageError("--stock-top sets the top of --stock auto, not of --stock " + options.stockKind);
  return options;
}

// One raw string literal, so a closing parenthesis directly followed by a double quote would end
// it early. commandHelp() depends on its layout: sections are parted by one blank line and have
// none inside. The defaults and limits in it are plain text, so a change to one in the code has to
// be repeated here.
std::string usageText() {
  return R"(zelmo: runs a call script against the Zelmo3 component and the embedded CAD.

usage:
  zelmo run SCRIPT [options]   run the script (- reads it from standard input); see the options below
  zelmo gcode PROGRAM [options] cut a G-code program; see the options below
  zelmo describe               list the component's members, parameters and types
  zelmo describe MEMBER        one member, with a line of help for it and for each parameter
  zelmo --help                 this text
  zelmo --version              the version

options of run:
  --step FILE          write every visible solid, in its colour, as STEP
  --step-part FILE     write the solids of group PART alone as STEP
  --stl FILE           write the solids of group PART as binary STL
  --png FILE.png       write a picture of every visible solid as PNG
  --size WxH           size of the picture (default 1024x768)
  --html FILE          write a viewer page that replays the run in a browser (one file, offline)
  --html-frames N      snapshots of the workpiece in the viewer page (default 100, fewer where
                       recording them would add more than an eighth to the run; N given is kept to)
  --section PLANE      show the part cut in the picture and the viewer page, the half facing the
                       camera taken away and the cut faces in orange: x, y or z (the plane through
                       the part's box centre normal to that axis), x=C, y=C or z=C (at that
                       coordinate, as y=0) or off; a turned part (a lathe run, or a PART turned
                       about the X axis) is cut at z=0 by default. The files and the report keep
                       the whole part
  --report FILE|-      write the JSON report to FILE, or to standard output with -
  --keep-going         run every call even after one failed (the exit is still 1)
  --quiet              no progress bar and no summary on the terminal
  --design FILE.step   compare the part with this design after the run: the report's
                       "design" section has the gouges (design - part) and the excesses
                       (part - design), each piece with its volume, box, depth and, for a
                       gouge, the lines whose cuts reach into it; exit 4 for a gouge beyond
                       --gouge-tol. With --step the pieces are written too (gouge red, excess
                       blue, within tolerance grey), and so the picture shows them
  --design-at X,Y,Z    move the design by X,Y,Z mm first
  --gouge-tol MM       a gouge no deeper than this is within tolerance (0.01 mm)
  --excess-tol MM      an excess no thicker than this is within tolerance (0.5 mm)
  --cad SITUATION      running (default): a CAD application with one drawing is running;
                       startable: none is running, StartAcad starts one;
                       none: none is running and none can be started

options of gcode (and every option of run but --cad):
  --tools TABLE        tool table (T1 P1 D6.0 ;corner=R length=L), numbers in mm;
                       without one every tool is a 6 mm end mill
  --stock box x0,y0,z0,x1,y1,z1 | cylinder x0,x1,r | step FILE | part+M FILE.step | auto
                       the stock (default auto: for milling the box around what the
                       feeds reach, 1 mm wider each side and 1 mm deeper, its top at
                       Z0 when the feeds cut below Z0, else at the highest feed's
                       start; for turning the cylinder around the feeds); part+M: the
                       box of the design FILE.step (where --design-at puts it) grown by
                       M mm each side, and FILE.step the design unless --design names one
  --stock-top Z        the top of the milling --stock auto box
  --machine mill|lathe the machine the program runs on (default: a lathe when the
                       program selects G7 or G8 or the table holds a lathe tool, else
                       a mill); --lathe is short for --machine lathe
  --script OUT         write the component calls as a call script for zelmo run
  --tolerance T        chord tolerance of helices and arcs out of plane (0.01 mm)
  --ramp-step H        largest fall of one horizontal step of a ramp (0.05 mm)
  --rotary-step DEG    largest turn of the A axis in one step of a move that turns it
                       while it moves (1 degree)
  --keep-construction  keep every construction entity the calls leave
  --rapid-rate R       the machine's rapid rate for the cycle time (10000 mm/min)

script: one statement a line, # starts a comment
  Op arg, arg, ...                 call the member Op of the component
  Name = "text"                    put a property
  let v = Op args                  keep the result in v for later arguments
  @stock box x0, y0, z0, x1, y1, z1    a box solid into group PART
  @stock cylinder x0, x1, radius       a cylinder on the X axis into group PART
  @stock step "file.step"              every solid of the file (next to the script) into PART
  @group NAME [, FROM]                 make a group, or append every member of FROM to it
values: 12, 12.0, 1e-3, "text", [a, b], Empty, Null, Nothing, True, False, a let name

exit: 0 done; 1 a call, a directive or a step of the host in the drawing failed, or the
      component could not be loaded; 2 usage or syntax error, a cut before any stock, an output
      over an input or another output, an input that cannot be read whole, or a design that
      cannot be used; 3 an output could not be written; 4 the part is gouged beyond --gouge-tol;
      130 interrupted (Ctrl-C), 143 terminated (SIGTERM): nothing more is written
)";
}

}  // namespace cli

namespace cli {

// Builds the help of one command out of pieces of usageText(), so that an option is described in
// one place. A command without a selection of its own gets the whole text.
std::string commandHelp(Command command) {
  const std::string all = usageText();
  // The sections of the text, each from its heading to the next blank line.
  const auto section = [&](std::string_view heading) {
    // Finds the first occurrence, so a heading must not appear earlier in the text. A heading that
    // is not found gives an empty string, and the section then drops out of the help without an
    // error.
    const std::size_t from = all.find(heading);
    if (from == std::string::npos) return std::string();
    const std::size_t to = all.find("\n\n", from);
    // The 2 keeps both line breaks, so the next section follows after a blank line. The last
    // section has no blank line behind it and runs to the end of the text.
    return all.substr(from, to == std::string::npos ? std::string::npos : to - from + 2);
  };
  const auto line = [&](std::string_view start) {
    // Unlike a heading, `start` has to be present: with npos as the position, substr would throw
    // std::out_of_range. The two leading spaces in the search words are the indentation of the
    // usage lines.
    const std::size_t from = all.find(start);
    return all.substr(from, all.find('\n', from) - from + 1);
  };
  if (command == Command::Run)
    return "usage:\n" + line("  zelmo run ") + "\n" + section("options of run:") + section("script:") + section("exit:");
  // The heading is searched without a colon because in the text a remark in parentheses follows
  // it. The options of run are added since gcode takes them too, except --cad; the script section
  // is left out, as the input here is a G-code program.
  if (command == Command::Gcode)
    return "usage:\n" + line("  zelmo gcode ") + "\n" + section("options of gcode") + section("options of run:") +
           section("exit:");
  return all;
}

}  // namespace cli
