// The built program on malformed and borderline files, each in its own
// directory: a clear one-line message, nothing on stderr, nothing left
// behind for a rejected file, and no byte outside the image touched for an
// accepted one (in the sanitizer build every sample access is checked).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/run_binary.h"
#include "tests/test_image.h"

namespace fs = std::filesystem;

namespace {

const std::string kBanner = "bitmend - wave repair for Vandrel 2, written by Odo Vantreek\n";
const char* kNotWave = "Not a WAVE file!";
const char* kBadFormat = "Invalid audio format!";
const char* kNotCd = "No valid CD audio data!";
const char* kNoData = "No wave data found";
const char* kNotAlbum = "File does not seem to be from CD Vandrel 2!";

constexpr std::uint64_t kLanternsSize = 92'000'044;  // 23,000,000 frames
constexpr std::uint64_t kMirrorsSize = 80'000'044;   // 20,000,000 frames
constexpr std::uint32_t kMirrorsFrames = 20'000'000;

std::string header(std::uint32_t declaredFrames = 23'000'000) {
  const std::vector<std::uint8_t> h = canonicalHeader(declaredFrames);
  return {h.begin(), h.end()};
}

void put16(std::string& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}

void put32(std::string& b, std::size_t at, std::uint32_t v) {
  put16(b, at, static_cast<std::uint16_t>(v));
  put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

// `head`, then zeros (a hole, taking no room) up to `size` bytes.
void writeSparse(const fs::path& path, const std::string& head, std::uint64_t size) {
  writeFile(path, head);
  fs::resize_file(path, size);
}

void patch(const fs::path& path, std::uint64_t at, const std::string& bytes) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(at));
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string sample(std::int16_t value) {
  std::string b(2, '\0');
  put16(b, 0, static_cast<std::uint16_t>(value));
  return b;
}

std::uint64_t samplePositionOf(std::uint32_t frame, int channel) {
  return 44 + 4 * static_cast<std::uint64_t>(frame) + 2 * static_cast<std::uint64_t>(channel);
}

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

RunResult bitmend(const TempDir& dir, const std::string& name) {
  return runProgram(BITMEND_BINARY, {name}, dir.path());
}

// A bar line is finished when its last drawing reached cell 64: every cell
// drawn, none left ".". Counts the finished lines of five passes without
// repairs.
std::size_t finishedQuietBars(const std::string& out) {
  const std::string full = std::string(65, 'o') + " 0/0\r";
  std::size_t lines = 0;
  for (std::size_t at = out.find(full); at != std::string::npos; at = out.find(full, at + 1)) {
    ++lines;
  }
  return lines;
}

std::string totals(std::uint32_t left, std::uint32_t right) {
  return "\n" + std::to_string(left) + " suspicious samples in left channel\n" +
         std::to_string(right) + " suspicious samples in right channel\n" +
         std::to_string(left + right) + " samples fixed\n";
}

}  // namespace

TEST(Malformed, RejectedFilesGetOneLineAndLeaveNothingBehind) {
  struct Case {
    std::string what;
    std::function<void(const fs::path&)> make;
    std::string message;
    // Standard error: why the file cannot be opened, or which format field
    // is wrong; nothing for the other messages.
    std::string err = "";
  };
  std::vector<Case> cases = {
      {"empty file", [](const fs::path& p) { writeFile(p, ""); }, kNotWave},
      {"format chunk size 0xFFFFFFFF",
       [](const fs::path& p) {
         std::string h = header();
         put32(h, 16, 0xFFFFFFFF);
         writeSparse(p, h, kLanternsSize);
       },
       kNoData},
      // 20 + 0xFFFFFFF0 is 4 in 32 bits, and the RIFF size field there
      // spells "data".
      {"format chunk size wrapping onto the RIFF size",
       [](const fs::path& p) {
         std::string h = header();
         put32(h, 16, 0xFFFFFFF0);
         h.replace(4, 4, "data");
         writeSparse(p, h, kLanternsSize);
       },
       kNoData},
      {"data chunk id past the end",
       [](const fs::path& p) {
         std::string h = header();
         put32(h, 16, static_cast<std::uint32_t>(kLanternsSize));
         writeSparse(p, h, kLanternsSize);
       },
       kNoData},
      {"data chunk size field cut by the end",
       [](const fs::path& p) {
         // "data" in the file's last six bytes: its size field is cut.
         std::string h = header();
         put32(h, 16, static_cast<std::uint32_t>(kLanternsSize - 6 - 20));
         writeSparse(p, h, kLanternsSize);
         patch(p, kLanternsSize - 6, "data");
       },
       kNoData},
      {"block align 0",
       [](const fs::path& p) {
         std::string h = header();
         put16(h, 32, 0);
         writeSparse(p, h, kLanternsSize);
       },
       kNotCd, "bitmend: rip.wav: 0 bytes a frame; CD audio is 4 bytes a frame\n"},
      {"odd size of no track", [](const fs::path& p) { writeFile(p, header(1) + "\x7f"); },
       kNotAlbum},
      {"a directory", [](const fs::path& p) { fs::create_directory(p); },
       "Could not open file rip.wav!", "bitmend: cannot open rip.wav: Is a directory\n"},
      // Opening a pipe that nobody writes to must not hang the run.
      {"a named pipe", [](const fs::path& p) { ::mkfifo(p.c_str(), 0644); },
       "Could not open file rip.wav!", "bitmend: cannot open rip.wav: it is no regular file\n"},
      // 4 GiB + a Lanterns size: a 32-bit size would wrap into that track.
      {"sparse file over 4 GiB",
       [](const fs::path& p) { writeSparse(p, header(), (1ull << 32) + kLanternsSize); },
       kNotAlbum},
  };
  // Cut inside each header field of an otherwise whole header.
  const struct {
    std::size_t length;
    const char* field;
    const char* message;
  } cuts[] = {
      {2, "RIFF id", kNotWave},         {6, "RIFF size", kNotWave},
      {10, "WAVE id", kNotWave},        {14, "format chunk id", kBadFormat},
      {18, "format size", kBadFormat},  {21, "format tag", kBadFormat},
      {23, "channels", kNotCd},         {26, "sample rate", kNotCd},
      {30, "bytes per second", kNotCd}, {33, "block align", kNotCd},
      {35, "bits per sample", kNotCd},  {38, "data chunk id", kNoData},
      {42, "data chunk size", kNoData},
  };
  for (const auto& cut : cuts) {
    cases.push_back(
        {std::string("cut inside the ") + cut.field,
         [length = cut.length](const fs::path& p) { writeFile(p, header().substr(0, length)); },
         cut.message,
         cut.message == kNotCd ? "bitmend: rip.wav: its header ends before its format fields\n"
                               : ""});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("malformed");
    c.make(dir / "rip.wav");
    const RunResult r = bitmend(dir, "rip.wav");
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, kBanner + c.message + "\n");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"rip.wav"});  // no log, no copy
    // A rejected file is judged from its header; it is never read whole.
    // (The child's peak includes what this process held when it forked,
    // which here is little.)
    if (!kSanitizedBuild) {
      EXPECT_LT(r.maxRssKiB, 16 * 1024);
    }
  }
}

TEST(Malformed, HugeDeclaredDataSizeScansOnlyWhatIsHeld) {
  // 0xFFFFFFFF bytes declared: over 1 billion frames, in a file that holds
  // 23 million. The length line reports the declaration; the scan covers
  // the held frames, so each bar is finished.
  TempDir dir("huge_declared");
  std::string h = header();
  put32(h, 40, 0xFFFFFFFF);
  writeSparse(dir / "rip.wav", h, kLanternsSize);
  const RunResult r = bitmend(dir, "rip.wav");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.err, "");
  const std::string head = kBanner +
                           "File size 92000044 bytes, length 405:47.886719 minutes\n"
                           "File treated as: Lanterns Over The Weir\n";
  EXPECT_EQ(r.out.substr(0, head.size()), head);
  EXPECT_EQ(finishedQuietBars(r.out), 5u);
  EXPECT_NE(r.out.find(totals(0, 0) + "Writing fixed file...\n"), std::string::npos);
  EXPECT_TRUE(r.out.ends_with(" seconds elapsed\n"));
  EXPECT_TRUE(readFile(dir / "rip_fixed.wav") == readFile(dir / "rip.wav"));
}

TEST(Malformed, OddSizedRipKeepsItsLastByte) {
  TempDir dir("odd");
  writeSparse(dir / "rip.wav", header(), kLanternsSize + 1);
  patch(dir / "rip.wav", kLanternsSize, "\x55");
  const RunResult r = bitmend(dir, "rip.wav");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.err, "");
  const std::string head = kBanner + "File size 92000045 bytes, length 8:41.541931 minutes\n";
  EXPECT_EQ(r.out.substr(0, head.size()), head);
  EXPECT_EQ(finishedQuietBars(r.out), 5u);
  EXPECT_TRUE(r.out.ends_with(" seconds elapsed\n"));
  EXPECT_TRUE(readFile(dir / "rip_fixed.wav") == readFile(dir / "rip.wav"));
}

TEST(Malformed, DropsInTheLastFramesAreRepairedWhereTheirWindowFits) {
  // The header declares 1000 frames more than the file holds. Near the end,
  // a detector judges frame f only if its whole window (up to f+3 for single
  // drops, f+4 for pairs, f+6 for runs of four) is held; a drop whose window
  // would pass the last frame cannot be told from music and stays as it is.
  // On silence each of these shapes is found by its own pass alone.
  constexpr std::uint32_t kLast = kMirrorsFrames - 1;
  struct Drop {
    int channel;
    std::uint32_t frame, length;
    bool repaired;
  };
  const struct {
    const char* what;
    std::vector<Drop> drops;
  } cases[] = {
      {"single drops", {{0, kLast - 3, 1, true}, {1, kLast - 2, 1, false}}},
      {"pairs", {{0, kLast - 4, 2, true}, {1, kLast - 3, 2, false}}},
      {"runs of four", {{0, kLast - 6, 4, true}, {1, kLast - 5, 4, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("end_drops");
    const fs::path rip = dir / "rip.wav";
    writeSparse(rip, header(kMirrorsFrames + 1000), kMirrorsSize);
    std::set<std::tuple<std::uint32_t, std::uint32_t, int>> wantLogged;
    std::uint32_t wantFixed[2] = {0, 0};
    for (const Drop& d : c.drops) {
      for (std::uint32_t k = 0; k < d.length; ++k) {
        patch(rip, samplePositionOf(d.frame + k, d.channel), sample(-16384));
      }
      if (d.repaired) {
        wantLogged.insert({d.length, d.frame, d.channel});
        wantFixed[d.channel] += d.length;
      }
    }
    const RunResult r = bitmend(dir, "rip.wav");
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find(totals(wantFixed[0], wantFixed[1]) + "Writing fixed file...\n"),
              std::string::npos)
        << r.out.substr(r.out.size() - std::min<std::size_t>(r.out.size(), 300));

    std::set<std::tuple<std::uint32_t, std::uint32_t, int>> logged;
    std::istringstream log(readFile(dir / "log.txt"));
    std::string line;
    while (std::getline(log, line) && !line.empty()) {
      const auto count = static_cast<std::uint32_t>(std::stoul(line));
      const auto start = static_cast<std::uint32_t>(std::stoul(line.substr(line.rfind(' ') + 1)));
      logged.insert({count, start, line.find("right channel") != std::string::npos ? 1 : 0});
    }
    EXPECT_EQ(logged, wantLogged);

    // The copy is the input with exactly the repaired samples raised.
    std::string want = readFile(rip);
    for (const Drop& d : c.drops) {
      if (!d.repaired) continue;
      for (std::uint32_t k = 0; k < d.length; ++k) {
        want.replace(samplePositionOf(d.frame + k, d.channel), 2, sample(0));
      }
    }
    EXPECT_TRUE(readFile(dir / "rip_fixed.wav") == want);
  }
}
