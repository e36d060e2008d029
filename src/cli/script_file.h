#pragma once

// A call script read as a stream, with bounded memory: a line at a time.
//
// Opening a script reads it once from end to end and checks every statement (so a syntax error
// stops the run before anything runs) without keeping any; next() then reads it a second time and
// hands out the statements. A script that cannot be read twice (standard input, a pipe, a device)
// is copied to an anonymous temporary file during the first reading and read again from there. A
// read that fails part-way, a script past kMaxScriptBytes (a stream that never ends), or a script
// that changed between the two readings is a ScriptReadError, never a shorter script that runs.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/statement_source.h"

namespace cli {

// The longest script read: 256 MiB, about ten million calls. A longer one is refused rather than
// filling the disk and the report, and refusing it ends a stream that never ends.
inline constexpr uint64_t kMaxScriptBytes = uint64_t{256} << 20;

// Where a script's bytes come from.
class ScriptBytes {
 public:
  virtual ~ScriptBytes() = default;
  // Up to `size` bytes into `buffer`; 0 at the end. Raises std::system_error when reading fails.
  virtual size_t read(char* buffer, size_t size) = 0;
  // True when rewind() can start the same bytes again (a regular file).
  virtual bool rereadable() const = 0;
  // Back to the first byte. Raises std::system_error.
  virtual void rewind() = 0;
};

// The bytes of an open file descriptor, closed with the object when `owned`.
std::unique_ptr<ScriptBytes> fileBytes(int fd, bool owned);
// Bytes held in memory: a script made by a program, or a test's.
std::unique_ptr<ScriptBytes> textBytes(std::string text);

class ScriptFile : public StatementSource {
 public:
  // Reads and checks the script `bytes` hold. `name` names it in messages; relative file names in
  // its directives are read from `folder`. Raises SyntaxError at the first statement that does not
  // parse, and at a cut before any stock (noStockMessage), and ScriptReadError when the bytes
  // cannot be read whole.
  ScriptFile(std::string name, std::filesystem::path folder, std::unique_ptr<ScriptBytes> bytes);
  ~ScriptFile() override;
  ScriptFile(const ScriptFile&) = delete;
  ScriptFile& operator=(const ScriptFile&) = delete;

  // Statements that call the component, counted by the check.
  int callCount() const { return callCount_; }
  // The files its `@stock step` directives read, as the run will open them.
  const std::vector<std::filesystem::path>& stockFiles() const { return stockFiles_; }

  const std::string& name() const override { return name_; }
  const std::filesystem::path& folder() const override { return folder_; }
  // Raises ScriptReadError when the second reading fails or differs from the first.
  std::optional<Statement> next() override;

 private:
  class Lines;
  void check();

  std::string name_;
  std::filesystem::path folder_;
  std::unique_ptr<ScriptBytes> bytes_;
  std::unique_ptr<Lines> lines_;  // the second reading
  std::unique_ptr<ScriptParser> parser_;
  int callCount_ = 0;
  std::vector<std::filesystem::path> stockFiles_;
  uint64_t checkedBytes_ = 0;
  uint64_t checkedHash_ = 0;
};

// Whether a statement cuts the solids of group "PART": the component's cutting members and the
// host's @cut directives. Without a stock before it the cut could only fail.
bool cutsPart(const Statement& statement);
// What the check says of such a cut: "no stock: add `@stock box ...` ...".
std::string noStockMessage(const Statement& cut);

// Opens the script at `path`, "-" for standard input (named "<stdin>", its file names relative to
// the current folder). Raises ScriptReadError when it cannot be opened or is a folder, and what the
// ScriptFile constructor raises.
std::unique_ptr<ScriptFile> openScript(const std::filesystem::path& path);

}  // namespace cli
