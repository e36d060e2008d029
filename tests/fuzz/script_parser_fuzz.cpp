// The call-script reader and parser on any bytes: a statement parses or the reading stops with a
// SyntaxError or ScriptReadError, nothing else escapes; a script that parses reads the same
// statements the second time (ScriptFile checks that itself) and every statement keeps its text.

#include <cstddef>
#include <cstdint>
#include <string>

#include "cli/script_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string text(reinterpret_cast<const char*>(bytes), size);
  try {
    cli::ScriptFile script("fuzz.zelmo", "", cli::textBytes(text));
    int calls = 0;
    while (const auto statement = script.next()) {
      if (cli::callsComponent(*statement)) ++calls;
      if (statement->source.empty() || statement->at.line < 1) __builtin_trap();
    }
    if (calls != script.callCount()) __builtin_trap();
  } catch (const cli::SyntaxError& error) {
    if (error.at().line < 1) __builtin_trap();
  } catch (const cli::ScriptReadError&) {
  }
  return 0;
}
