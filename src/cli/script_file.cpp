/*
 * Reads a script twice so that a bad script is refused before its first statement runs. The
 * constructor goes through check(), which parses every line and notes the calls, the stock files
 * and any cut that comes before stock; next() then parses the same bytes again and hands out one
 * statement at a time. Both readings pull chunks from a ScriptBytes source through Lines, which
 * counts and hashes them. The first reading's totals are kept and compared when the second one
 * ends. A source that cannot be read again is copied to a temporary file during the first reading.
 */
#include "cli/script_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>
#include <vector>

#include "automation/type_info.h"
#include "cli/runner.h"
#include "cli/temporary.h"

namespace cli {

namespace {

class FdBytes : public ScriptBytes {
 public:
  // With `owned` false the descriptor stays open after this object is gone, as standard input
  // must.
  FdBytes(int fd, bool owned) : fd_(fd), owned_(owned) {}
  ~FdBytes() override {
    if (owned_) ::close(fd_);
  }
  size_t read(char* buffer, size_t size) override {
    // A signal can interrupt the call before any byte arrives; that is retried, not reported. A
    // result of 0 means the end of the input.
    while (true) {
      const ssize_t got = ::read(fd_, buffer, size);
      if (got >= 0) return static_cast<size_t>(got);
      if (errno != EINTR) throw std::system_error(errno, std::generic_category());
    }
  }
  // Pipes and terminals give false, and so does a failing fstat: the script is then copied, which
  // works for either kind.
  bool rereadable() const override {
    struct stat info{};
    return ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
  }
  void rewind() override {
    if (::lseek(fd_, 0, SEEK_SET) < 0) throw std::system_error(errno, std::generic_category());
  }

 private:
  int fd_;
  bool owned_;
};

class TextBytes : public ScriptBytes {
 public:
  explicit TextBytes(std::string text) : text_(std::move(text)) {}
  size_t read(char* buffer, size_t size) override {
    // Once the text is used up this is 0, the same end mark that a descriptor gives.
    const size_t got = std::min(size, text_.size() - at_);
    std::memcpy(buffer, text_.data() + at_, got);
    at_ += got;
    return got;
  }
  bool rereadable() const override { return true; }
  void rewind() override { at_ = 0; }

 private:
  std::string text_;
  size_t at_ = 0;
};

// FNV-1a: enough to tell whether the second reading saw the bytes the first one checked.
uint64_t hashOn(uint64_t hash, const char* data, size_t size) {
  // The running hash goes in and comes out, so the chunk sizes do not matter: "ab" hashed at once
  // equals "a" and then "b". The cast keeps bytes from 0x80 up from being sign-extended, and the
  // product wraps at 64 bits.
  for (size_t i = 0; i < size; ++i) hash = (hash ^ static_cast<unsigned char>(data[i])) * 0x100000001B3ull;
  return hash;
}
constexpr uint64_t kHashStart = 0xCBF29CE484222325ull;

std::string sizeText(uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

}  // namespace

std::unique_ptr<ScriptBytes> fileBytes(int fd, bool owned) { return std::make_unique<FdBytes>(fd, owned); }
std::unique_ptr<ScriptBytes> textBytes(std::string text) { return std::make_unique<TextBytes>(std::move(text)); }

// The lines of one reading, each without its line break. Holds one chunk and the current line, no
// more: a line past kMaxStatementBytes is cut one byte after the limit, for the parser to refuse.
// Copies every byte to `copyTo` when that is a descriptor.
class ScriptFile::Lines {
 public:
  // `name` and `bytes` are held by reference and must outlive this object.
  Lines(const std::string& name, ScriptBytes& bytes, int copyTo = -1)
      : name_(name), bytes_(bytes), copyTo_(copyTo), chunk_(64 * 1024) {}

  // The next line, or nothing after the last; valid until the next call.
  std::optional<std::string_view> next() {
    if (ended_) return std::nullopt;
    line_.clear();
    ++lineNumber_;
    while (true) {
      // At the end of the source whatever has been gathered is the last line, even if empty: "a\n"
      // gives "a", then "", then nothing. The parser passes over the blank one.
      if (at_ == filled_ && !refill()) {
        ended_ = true;
        return std::string_view(line_);
      }
      const char* start = chunk_.data() + at_;
      const size_t available = filled_ - at_;
      const void* newline = std::memchr(start, '\n', available);
      const size_t piece = newline ? static_cast<size_t>(static_cast<const char*>(newline) - start) : available;
      // Never below 1, because a piece that fills the room ends the reading just below. After 256
      // full chunks of one line (16,777,216 bytes) the room is 1: a newline next still completes a
      // legal line, any other byte makes it too long.
      const size_t room = kMaxStatementBytes + 1 - line_.size();
      if (piece >= room) {
        line_.append(start, room);  // one byte more than a statement may have: the parser says so
        ended_ = true;
        return std::string_view(line_);
      }
      line_.append(start, piece);
      at_ += piece;
      // Without a newline the chunk is used up, and the loop fetches the next one to continue the
      // same line.
      if (newline) {
        ++at_;
        return std::string_view(line_);
      }
    }
  }

  int lineNumber() const { return lineNumber_; }
  uint64_t bytesRead() const { return total_; }
  uint64_t hash() const { return hash_; }

 private:
  // Overwrites the chunk, so it may be called only when at_ has reached filled_. Returns false at
  // the end of the source.
  bool refill() {
    size_t got = 0;
    try {
      got = bytes_.read(chunk_.data(), chunk_.size());
    } catch (const std::system_error& error) {
      throw ScriptReadError("cannot read the script " + name_ + ": " + error.code().message() + " (at line " +
                            std::to_string(lineNumber_) + ")");
    }
    if (got == 0) return false;
    total_ += got;
    // Checked before the chunk is hashed or copied, so an endless stream cannot fill the disk with
    // its copy.
    if (total_ > kMaxScriptBytes) {
      throw ScriptReadError("the script " + name_ + " is longer than " + sizeText(kMaxScriptBytes) +
                            "; zelmo reads scripts of up to " + sizeText(kMaxScriptBytes) +
                            " (is it a stream that never ends?)");
    }
    hash_ = hashOn(hash_, chunk_.data(), got);
    if (copyTo_ >= 0) {
      try {
        writeAll(copyTo_, chunk_.data(), got);
      } catch (const std::system_error& error) {
        throw ScriptReadError("cannot keep a copy of the script " + name_ + " to read it again: " +
                              error.code().message());
      }
    }
    at_ = 0;
    filled_ = got;
    return true;
  }

  const std::string& name_;
  ScriptBytes& bytes_;
  int copyTo_;
  std::vector<char> chunk_;
  // The bytes from at_ up to filled_ are read but not yet handed out.
  size_t at_ = 0, filled_ = 0;
  std::string line_;
  int lineNumber_ = 0;
  bool ended_ = false;
  uint64_t total_ = 0;
  uint64_t hash_ = kHashStart;
};

namespace {

// The component's members that cut the solids of group "PART".
constexpr std::string_view kCuttingMembers[] = {"ToolExtrudeLine",          "drill_path",  "ToolRevolveArc",
                                                   "ToolMillArc",              "LatheInsert", "LatheLine",
                                                   "LatheArc",                 "SubtractToolFromGroup",
                                                   "SubtractArcToolFromGroup"};

// A statement after which group "PART" exists: a stock directive, or the group made by name.
bool makesStock(const Statement& s) {
  return s.kind == StatementKind::StockBox || s.kind == StatementKind::StockCylinder ||
         s.kind == StatementKind::StockStep || (s.kind == StatementKind::Group && automation::equalsIgnoreCase(s.text, "PART"));
}

}  // namespace

bool cutsPart(const Statement& s) {
  if (s.kind == StatementKind::CutLine || s.kind == StatementKind::CutArc || s.kind == StatementKind::CutTurn)
    return true;
  // A property put never counts as a cut, even if its name is in the list.
  if (s.kind != StatementKind::Call) return false;
  for (std::string_view member : kCuttingMembers)
    if (automation::equalsIgnoreCase(s.op, member)) return true;
  return false;
}

std::string noStockMessage(const Statement& cut) {
  const std::string what = cut.kind == StatementKind::Call ? cut.op : directiveName(cut.kind);
  return "no stock: add `@stock box x0, y0, z0, x1, y1, z1` (or `@stock cylinder`, `@stock step`) before the first cut; " +
         what + " cuts the solids of group PART";
}

ScriptFile::ScriptFile(std::string name, std::filesystem::path folder, std::unique_ptr<ScriptBytes> bytes)
    : name_(std::move(name)), folder_(std::move(folder)), bytes_(std::move(bytes)) {
  check();
}

// Defined here because deleting the Lines object needs its full definition.
ScriptFile::~ScriptFile() = default;

void ScriptFile::check() {
  // Lives outside the try block so that the out-of-memory message can name the line reached.
  int lineNumber = 0;
  try {
    FileDescriptor copy;
    try {
      if (!bytes_->rereadable()) copy = FileDescriptor(anonymousTemporaryFile());
    } catch (const std::system_error& error) {
      throw ScriptReadError("cannot keep a copy of the script " + name_ + " to read it again: " + error.what());
    }
    {
      // This block ends the life of `lines`, which refers to *bytes_, before bytes_ may be
      // replaced below.
      Lines lines(name_, *bytes_, copy.get());
      ScriptParser parser(name_);
      bool stock = false;
      while (const auto line = lines.next()) {
        lineNumber = lines.lineNumber();
        const auto statement = parser.parseLine(*line, lineNumber);
        if (!statement) continue;
        if (callsComponent(*statement)) ++callCount_;
        stock = stock || makesStock(*statement);
        if (statement->kind == StatementKind::StockStep) {
          const std::filesystem::path file = statement->text;
          // A relative file is looked up beside the script, not in the current folder. For
          // standard input the folder is empty and the name stays as written.
          stockFiles_.push_back(file.is_relative() ? folder_ / file : file);
        }
        if (!stock && cutsPart(*statement)) throw SyntaxError(name_, statement->at, noStockMessage(*statement));
      }
      checkedBytes_ = lines.bytesRead();
      checkedHash_ = lines.hash();
    }
    // The second reading: the copy, or the file itself from its start.
    try {
      if (copy.get() >= 0) bytes_ = fileBytes(copy.release(), /*owned=*/true);
      // The copy's offset stands at its end after the writing, so it needs this as much as a file
      // does.
      bytes_->rewind();
    } catch (const std::system_error& error) {
      throw ScriptReadError("cannot read the script " + name_ + " again: " + error.code().message());
    }
  } catch (const std::bad_alloc&) {
    throw ScriptReadError("cannot read the script " + name_ + ": out of memory at line " + std::to_string(lineNumber));
  }
  lines_ = std::make_unique<Lines>(name_, *bytes_);
  // A new parser forgets the `let` names of the first reading, so both readings judge each name
  // alike.
  parser_ = std::make_unique<ScriptParser>(name_);
}

// A change that still parses is noticed only at the end, after the earlier statements have been
// handed out.
std::optional<Statement> ScriptFile::next() {
  auto changed = [&](const std::string& how) {
    return ScriptReadError("the script " + name_ + " changed while it ran" + how);
  };
  try {
    while (const auto line = lines_->next()) {
      try {
        if (auto statement = parser_->parseLine(*line, lines_->lineNumber())) return statement;
      } catch (const SyntaxError& error) {
        // The first reading accepted every line, so a syntax error now means that the bytes
        // differ.
        throw changed(": " + std::string(error.what()));
      }
    }
  } catch (const std::bad_alloc&) {
    throw ScriptReadError("cannot read the script " + name_ + ": out of memory at line " +
                          std::to_string(lines_->lineNumber()));
  }
  // Reached only when the source is exhausted, so both totals cover the whole script.
  if (lines_->bytesRead() != checkedBytes_ || lines_->hash() != checkedHash_) throw changed("");
  return std::nullopt;
}

std::unique_ptr<ScriptFile> openScript(const std::filesystem::path& path) {
  if (path == "-") return std::make_unique<ScriptFile>("<stdin>", "", fileBytes(STDIN_FILENO, /*owned=*/false));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    throw ScriptReadError("cannot read the script " + path.string() + ": " +
                          std::error_code(errno, std::generic_category()).message());
  }
  // Takes the descriptor before the folder test, so that the throw below closes it.
  auto bytes = fileBytes(fd, /*owned=*/true);
  // A folder opens, and reading it fails; say what it is instead.
  struct stat info{};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode))
    throw ScriptReadError("cannot read the script " + path.string() + ": it is a folder");
  return std::make_unique<ScriptFile>(path.string(), path.parent_path(), std::move(bytes));
}

}  // namespace cli
