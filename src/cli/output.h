#pragma once

// Output files appear whole or not at all, and an output never replaces what is not a file:
// - a new name or a regular file: written under a temporary name in the folder of the file and
//   renamed onto it once complete;
// - a symbolic link: followed to the file it names, which is then replaced that way (the link
//   stays a link);
// - a device or a FIFO (/dev/null, /dev/stdout, a pipe): made complete in a temporary file first,
//   then copied into it; it is never replaced by a file;
// - a folder, a socket: refused.
// A temporary file is removed when its output fails and when a signal stops the run
// (interrupt.h).

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/options.h"

namespace cli {

// An output that could not be written; what() says which and why.
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Makes an empty temporary file (a random name made exclusively, with the target's extension so
// writers that look at it see the right one), calls `write` with its path for the writer to
// overwrite, and puts the result in place as above. Raises OutputError when the temporary file
// cannot be made, `write` raises (any std::exception), the file is empty or gone afterwards, or
// putting it in place fails; in each case the temporary file is removed and the target is left as
// it was (a device may have taken part of the bytes).
void writeAtomically(const std::filesystem::path& target,
                     const std::function<void(const std::filesystem::path& temporary)>& write);

// Writes what `write` puts into a stream to `target` that way. Raises OutputError, also when the
// stream fails.
void writeStreamAtomically(const std::filesystem::path& target, const std::function<void(std::ostream&)>& write);

// Writes `text` to `target` that way. Raises OutputError.
void writeTextAtomically(const std::filesystem::path& target, std::string_view text);

// Writes what `write` puts into a stream to standard output, only once all of it is made (in a
// temporary file, as for a device). Raises OutputError "cannot write ... to standard output: ..."
// naming `what`, also for a full disk or a closed pipe.
void writeToStandardOutput(const std::string& what, const std::function<void(std::ostream&)>& write);

// A file a run reads, with what it is for messages ("the program").
using NamedFile = std::pair<std::string, std::filesystem::path>;

// Whether two names stand for one file ("./a" and "a", a hard link), whether it exists or not.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// Why an output `options` asks for would overwrite one of `inputs` or another output (two names of
// one file count as one: "./a", a hard link); nullopt when none would. Standard output is none.
std::optional<std::string> overlappingFiles(const Options& options, const std::vector<NamedFile>& inputs);

}  // namespace cli
