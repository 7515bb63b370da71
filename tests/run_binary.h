// Runs a built program in a directory, as a user would from a script:
// no terminal on standard input, output captured.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

// Whether this test binary, and so the program it runs, is a sanitizer
// build: their memory use is the sanitizer's, not the program's.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
#else
inline constexpr bool kSanitizedBuild = false;
#endif

struct RunResult {
  int exitStatus = -1;  // -1 when it did not exit normally
  std::string out, err;
  long maxRssKiB = 0;
};

// Standard input is /dev/null, or with `closedInput` not open at all, as a
// run from a script that closed it: the first file the program opens then
// gets descriptor 0.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::filesystem::path& workingDirectory, bool closedInput = false);

// A fresh directory under the system's temporary directory, removed with the object.
class TempDir {
 public:
  explicit TempDir(const std::string& tag);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);
// The names of the entries of `dir`, sorted.
std::vector<std::string> sortedEntries(const std::filesystem::path& dir);

// The program's report with every "N seconds elapsed" line's N masked: the
// one thing that may differ between two runs of the same audio.
std::string maskSeconds(const std::string& out);

// The program started in `dir` with its standard output the write end of a
// pipe (of `pipeSize` bytes where above 0), whose read end is returned in
// `readEnd`; standard input is /dev/null, standard error goes to
// `errPath`. SIGPIPE and SIGINT have their default actions in it, whatever
// this process has; every other disposition is this process's. With a
// `launcher`, that command (looked up on the PATH) is run with the
// program's name and `args` after its own. Returns the child's pid, or -1.
pid_t startIntoPipe(const std::filesystem::path& dir, const std::vector<std::string>& args,
                    int& readEnd, const std::filesystem::path& errPath, int pipeSize = 0,
                    const std::vector<std::string>& launcher = {});

// Reads from `fd` until what was read holds `marker` `times` times (or the
// pipe ends); returns all that was read.
std::string readUntil(int fd, const std::string& marker, int times);
