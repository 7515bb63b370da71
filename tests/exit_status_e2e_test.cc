// The exit status of the built program, for every way a run can end: a
// script must be able to tell a run that did its job from one that did not.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/flac_fixture.h"
#include "tests/run_binary.h"
#include "tests/test_image.h"

namespace fs = std::filesystem;

namespace {

std::string header(std::uint32_t declaredFrames) {
  const std::vector<std::uint8_t> h = canonicalHeader(declaredFrames);
  return {h.begin(), h.end()};
}

// A canonical header of `declaredFrames` frames with `patch` written at
// `at`, then a hole up to `size` bytes.
void writeRip(const fs::path& path, std::uint64_t size, std::uint32_t declaredFrames,
              std::size_t at = 0, const std::string& patch = "") {
  std::string h = header(declaredFrames);
  h.replace(at, patch.size(), patch);
  writeFile(path, h);
  fs::resize_file(path, size);
}

}  // namespace

TEST(ExitStatus, IsZeroOnlyWhenTheRunDidItsJob) {
  constexpr std::uint64_t kMirrors = 80'000'044;
  const struct {
    const char* what;
    std::function<void(const fs::path& dir)> make;  // the input is dir/rip.wav
    std::vector<std::string> args;
    std::string message;  // the last line printed
    int status;
    bool closedInput = false;  // run with no standard input open
    std::string err = "";      // standard error: the reason, where the message needs one
  } cases[] = {
      {"no argument", [](const fs::path&) {}, {}, "Usage: bitmend filename.wav", 0},
      {"missing file",
       [](const fs::path&) {},
       {"rip.wav"},
       "Could not open file rip.wav!",
       1,
       false,
       "bitmend: cannot open rip.wav: No such file or directory\n"},
      {"not RIFF",
       [](const fs::path& d) { writeFile(d / "rip.wav", "hello"); },
       {"rip.wav"},
       "Not a WAVE file!",
       1},
      {"format tag 3",
       [](const fs::path& d) { writeRip(d / "rip.wav", 44, 0, 20, "\x03"); },
       {"rip.wav"},
       "Invalid audio format!",
       1},
      {"mono",
       [](const fs::path& d) { writeRip(d / "rip.wav", 44, 0, 22, "\x01"); },
       {"rip.wav"},
       "No valid CD audio data!",
       1,
       false,
       "bitmend: rip.wav: 1 channel; CD audio has 2 channels\n"},
      {"a chunk before the data",
       [](const fs::path& d) { writeRip(d / "rip.wav", 44, 0, 36, "LIST"); },
       {"rip.wav"},
       "No wave data found",
       1},
      {"size of no track",
       [](const fs::path& d) { writeRip(d / "rip.wav", 45, 0); },
       {"rip.wav"},
       "File does not seem to be from CD Vandrel 2!",
       1},
      // The input then opens as descriptor 0, which is a file like any other.
      {"standard input closed",
       [](const fs::path& d) { writeRip(d / "rip.wav", 45, 0); },
       {"rip.wav"},
       "File does not seem to be from CD Vandrel 2!",
       1,
       true},
      {"Low Tide",
       [](const fs::path& d) { writeRip(d / "rip.wav", 107'000'044, 26'750'000); },
       {"rip.wav"},
       "Low Tide does not have any incorrect samples!",
       0},
      {"Ember",
       [](const fs::path& d) { writeRip(d / "rip.wav", 130'000'044, 32'500'000); },
       {"rip.wav"},
       "Ember does not have any incorrect samples!",
       0},
      {"copy written",
       [](const fs::path& d) { writeRip(d / "rip.wav", kMirrors, 20'000'000); },
       {"rip.wav"},
       "Writing fixed file...",
       0},
      // The run's log then stands in descriptor 0, a file like any other.
      {"copy written, standard input closed",
       [](const fs::path& d) { writeRip(d / "rip.wav", kMirrors, 20'000'000); },
       {"rip.wav"},
       "Writing fixed file...",
       0,
       true},
      // A directory in the copy's place cannot be renamed over, even by root.
      {"copy not written",
       [](const fs::path& d) {
         writeRip(d / "rip.wav", kMirrors, 20'000'000);
         fs::create_directory(d / "rip_fixed.wav");
       },
       {"rip.wav"},
       "ERROR writing new file!",
       1,
       false,
       std::string("bitmend: cannot write rip_fixed.wav: ") + std::strerror(EISDIR) + "\n"},
      {"FLAC copy written",
       [](const fs::path& d) {
         const std::string wave = silentWave(20'000'000);
         writeFile(d / "rip.flac", encodeFlac(FlacOptions{}, 20'000'000, waveSamples(wave)));
       },
       {"rip.flac"},
       "Writing fixed file...",
       0},
      {"FLAC copy not written",
       [](const fs::path& d) {
         const std::string wave = silentWave(20'000'000);
         writeFile(d / "rip.flac", encodeFlac(FlacOptions{}, 20'000'000, waveSamples(wave)));
         fs::create_directory(d / "rip_fixed.flac");
       },
       {"rip.flac"},
       "ERROR writing new file!",
       1,
       false,
       std::string("bitmend: cannot write rip_fixed.flac: ") + std::strerror(EISDIR) + "\n"},
      {"damaged FLAC",
       [](const fs::path& d) { writeFile(d / "rip.flac", "fLaC" + std::string(100, '\x7f')); },
       {"rip.flac"},
       "FLAC file rip.flac is damaged: its first block is not STREAMINFO",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("exit_status");
    c.make(dir.path());
    const RunResult r = runProgram(BITMEND_BINARY, c.args, dir.path(), c.closedInput);
    EXPECT_EQ(r.exitStatus, c.status);
    EXPECT_EQ(r.err, c.err);
    // After a scan the elapsed seconds follow the message; any other run
    // ends with it.
    std::string out = r.out;
    if (out.ends_with(" seconds elapsed\n")) out.erase(out.rfind('\n', out.size() - 2) + 1);
    EXPECT_TRUE(out.ends_with("\n" + c.message + "\n")) << r.out.substr(0, 300);
  }
}
