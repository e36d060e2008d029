// Writes the viewer page of a call script, for the browser test and for looking at the page:
//
//   viewer_page_maker SCRIPT PAGE [--facts FILE] [--append LINE]... [--frames N] [--keep-going]
//
// --append adds a statement after the script's last line (the browser test adds one that holds
// markup, and a failing call); --facts writes what the page must show, measured on the C++ side,
// as JSON. Exit 0 when the page was written, 1 otherwise.

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/json.h"
#include "host/output.h"
#include "host/viewer/page.h"
#include "recorded_run.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 2) {
    std::fputs(
        "usage: viewer_page_maker SCRIPT PAGE [--facts FILE] [--append LINE]... [--frames N] "
        "[--keep-going]\n",
        stderr);
    return 2;
  }
  try {
    std::ifstream in(args[0], std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + args[0]);
    std::stringstream text;
    text << in.rdbuf();
    std::string source = text.str();
    std::string factsFile;
    cli::viewer::RecorderSettings settings;
    bool keepGoing = false;
    for (std::size_t i = 2; i < args.size(); ++i) {
      if (args[i] == "--facts" && i + 1 < args.size())
        factsFile = args[++i];
      else if (args[i] == "--append" && i + 1 < args.size()) {
        if (!source.empty() && source.back() != '\n') source += '\n';
        source += args[++i] + "\n";
      } else if (args[i] == "--frames" && i + 1 < args.size())
        settings.frames = std::stoi(args[++i]);
      else if (args[i] == "--keep-going")
        keepGoing = true;
      else
        throw std::runtime_error("unknown argument " + args[i]);
    }

    const viewer_test::RecordedRun recorded =
        viewer_test::recordScript(source, args[0], settings, keepGoing);
    cli::writeAtomically(args[1], [&](const std::filesystem::path& file) {
      cli::viewer::writePage(file, recorded.run);
    });

    if (!factsFile.empty()) {
      const cli::viewer::ViewerRun& run = recorded.run;
      cli::Json lines = cli::Json::array();
      cli::Json failed = cli::Json::array();
      for (std::size_t i = 0; i < run.steps.size(); ++i) {
        lines.push(run.steps[i].line);
        if (!run.steps[i].ok) failed.push(static_cast<int>(i));
      }
      const cli::viewer::Step& last = run.steps.back();
      cli::Json tool = cli::Json::array();
      for (double v : last.toolAt.translation) tool.push(v);
      const cli::Json facts =
          cli::Json::object()
              .set("steps", static_cast<int>(run.steps.size()))
              .set("frames", static_cast<int>(run.frames.size()))
              .set("stock_volume", run.stockVolume)
              .set("part_volume", recorded.partVolume)
              .set("first_removed", run.steps.front().removed)
              .set("last_removed", last.removed)
              .set("last_tool_at", tool)
              .set("step_lines", lines)
              .set("failed_steps", failed)
              .set("page_bytes", static_cast<double>(std::filesystem::file_size(args[1])));
      cli::writeTextAtomically(factsFile, facts.dump() + "\n");
    }
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "viewer_page_maker: %s\n", error.what());
    return 1;
  }
}
