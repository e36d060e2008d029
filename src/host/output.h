#pragma once

// Output files appear whole or not at all: each is written under a temporary name in the folder of
// its target and renamed onto the target only once it is complete.

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string_view>

namespace cli {

// An output that could not be written; what() says which and why.
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Makes an empty temporary file next to `target` (same folder and extension, so writers that look at
// it see the right one; a random name, made exclusively), calls `write` with its path for the writer
// to overwrite, then renames it onto `target`. Raises OutputError when the temporary file cannot be
// made, `write` raises (any std::exception), the file is empty or gone afterwards, or the rename
// fails; in each case the temporary file is removed and `target` is left as it was.
void writeAtomically(const std::filesystem::path& target,
                     const std::function<void(const std::filesystem::path& temporary)>& write);

// Writes `text` to `target` that way. Raises OutputError.
void writeTextAtomically(const std::filesystem::path& target, std::string_view text);

}  // namespace cli
