// A child process for the tests of runChild and of the interpreter's failures. The first argument
// names what it does; when the environment variable ZELMO_TEST_CHILD_MODE is set, that names it
// instead (so it can stand in for the interpreter, whose arguments the host chooses).
//
//   lines N          prints "line 1" ... "line N"
//   forever          prints its process id, then lines without end
//   hang             prints its process id, then sleeps without end
//   fail CODE TEXT   writes TEXT to standard error, exits with CODE
//   abort            prints its process id, then aborts (SIGABRT)
//   echo ARGS...     prints the working folder, each argument, and $HOME, one a line
//   no-newline       prints "first\nlast" without a final line feed
//   stderr-flood N   writes N bytes to standard error, "END" last, then prints "done"
//   orphan           starts a grandchild that sleeps for a minute holding the output, prints its
//                    process id, and exits
//   garbled          prints a canonical command whose numbers do not read

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  const char* forced = std::getenv("ZELMO_TEST_CHILD_MODE");
  const std::string mode = forced ? forced : (argc > 1 ? argv[1] : "");
  if (mode == "lines") {
    const long count = std::atol(argv[2]);
    for (long i = 1; i <= count; ++i) std::printf("line %ld\n", i);
    return 0;
  }
  if (mode == "forever") {
    std::printf("%d\n", static_cast<int>(::getpid()));
    for (long i = 1;; ++i) std::printf("line %ld\n", i);
  }
  if (mode == "hang") {
    std::printf("%d\n", static_cast<int>(::getpid()));
    std::fflush(stdout);
    for (;;) ::pause();
  }
  if (mode == "fail") {
    std::fprintf(stderr, "%s\n", argv[3]);
    return std::atoi(argv[2]);
  }
  if (mode == "abort") {
    std::printf("%d\n", static_cast<int>(::getpid()));
    std::fflush(stdout);
    std::abort();
  }
  if (mode == "echo") {
    std::printf("%s\n", std::filesystem::current_path().c_str());
    for (int i = 2; i < argc; ++i) std::printf("%s\n", argv[i]);
    const char* home = std::getenv("HOME");
    std::printf("%s\n", home ? home : "");
    return 0;
  }
  if (mode == "no-newline") {
    std::printf("first\nlast");
    return 0;
  }
  if (mode == "stderr-flood") {
    const long count = std::atol(argv[2]);
    std::string chunk(4096, 'x');
    for (long written = 0; written < count; written += static_cast<long>(chunk.size()))
      std::fputs(chunk.c_str(), stderr);
    std::fputs("END\n", stderr);
    std::printf("done\n");
    return 0;
  }
  if (mode == "orphan") {
    const pid_t grandchild = ::fork();
    if (grandchild == 0) {
      ::sleep(60);
      return 0;
    }
    std::printf("%d\n", static_cast<int>(grandchild));
    return 0;
  }
  if (mode == "garbled") {
    std::printf("    1 N..... USE_LENGTH_UNITS(CANON_UNITS_MM)\n");
    std::printf("    2 N1     STRAIGHT_FEED(1.0000, x, 0.0000, 0.0000, 0.0000, 0.0000)\n");
    return 0;
  }
  std::fprintf(stderr, "unknown mode \"%s\"\n", mode.c_str());
  return 99;
}
