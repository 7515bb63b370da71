// Runs of the built program in the surroundings scripts and careless users
// give it: an input written to while it is being repaired, a run under
// nohup whose copy goes through a named temporary, and the longest name a
// file system takes. Closed standard streams are faults_e2e_test's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "flac/flac_format.h"
#include "tests/disc_fixture.h"
#include "tests/flac_fixture.h"
#include "tests/run_binary.h"
#include "tests/test_image.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kMirrorsFrames = 20'000'000;

// What a run gave: its exit status (-1 when a signal ended it) and its two
// streams.
struct Ended {
  int exitStatus = -1;
  std::string out, err;
};

// Waits for `pid`, reading the rest of its standard output from `readEnd`.
Ended finish(pid_t pid, int readEnd, std::string out, const fs::path& errPath) {
  char buffer[4096];
  for (ssize_t n; (n = ::read(readEnd, buffer, sizeof buffer)) > 0;)
    out.append(buffer, static_cast<std::size_t>(n));
  ::close(readEnd);
  int status = 0;
  Ended ended;
  if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    ended.exitStatus = WEXITSTATUS(status);
  ended.out = std::move(out);
  ended.err = readFile(errPath);
  fs::remove(errPath);
  return ended;
}

fs::path errPathFor(const TempDir& dir) {
  return dir.path().parent_path() / (dir.path().filename().string() + ".err");
}

// Runs `bitmend args` in `dir` and, once it has begun to scan "Keep Watch Of
// Mirrors", calls `change`. The pipe it prints into is left unread till
// then: the scan's progress output is far more than the pipe holds, so the
// run cannot come to its copy before `change` is done.
template <typename Change>
Ended runChangingInput(const TempDir& dir, const std::vector<std::string>& args, Change change) {
  int readEnd = -1;
  const fs::path errPath = errPathFor(dir);
  const pid_t pid = startIntoPipe(dir.path(), args, readEnd, errPath, 4096);
  if (pid < 0) return {};
  std::string seen = readUntil(readEnd, "File treated as: Keep Watch Of Mirrors\n", 1);
  change();
  return finish(pid, readEnd, std::move(seen), errPath);
}

// Overwrites `bytes.size()` bytes of `path` at `offset`, in place.
void writeInPlace(const fs::path& path, std::uint64_t offset, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
            static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

void expectInputChangedAndNoCopy(const Ended& r, const TempDir& dir, const std::string& copy,
                                 const std::vector<std::string>& entries) {
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.out.find("ERROR writing new file!\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err,
            "bitmend: cannot write " + copy + ": the input changed while it was being repaired\n");
  EXPECT_EQ(sortedEntries(dir.path()), entries);
}

// A command in front of the program that runs it with /proc hidden, so that
// its copy cannot be linked in from an unnamed temporary and goes through
// a named one; empty when this machine cannot hide it (no user namespaces),
// or when the program is a sanitizer build, whose runtime reads /proc.
std::vector<std::string> withoutProc() {
  if (kSanitizedBuild) return {};
  static const bool works =
      std::system(
          "unshare -Um --map-root-user sh -c "
          "'mount -t tmpfs none /proc && ! test -e /proc/self/fd' >/dev/null 2>&1") == 0;
  if (!works) return {};
  return {"unshare", "-Um", "--map-root-user",
          "sh",      "-c",  "mount -t tmpfs none /proc && exec \"$0\" \"$@\""};
}

}  // namespace

// A frame no repair touches is rewritten after the load: one byte of its
// audio changed and its CRC-16 made right, a well-formed frame that decodes.
// The copy would take it as it is, and its signature would not be that of
// its audio.
TEST(ChangingInput, AFlacFrameRewrittenInPlaceAfterTheLoadGetsNoCopy) {
  TempDir dir("changing-flac");
  std::string wave = silentWave(kMirrorsFrames);
  writeDrops(wave, 0, {{1'000'000, 0}, {2'000'000, 1}});
  const std::string flac = encodeFlac(FlacOptions{}, kMirrorsFrames, waveSamples(wave));
  writeFile(dir / "rip.flac", flac);
  const std::vector<FlacFrameSpan> frames = flacFrames(flac);
  ASSERT_GT(frames.size(), 100u);
  const FlacFrameSpan& frame = frames[frames.size() / 2];  // far from either drop
  std::string rewritten = flac.substr(frame.offset, frame.length);
  rewritten[rewritten.size() - 3] = static_cast<char>(rewritten[rewritten.size() - 3] ^ 0x01);
  const std::uint16_t crc =
      flacCrc16(reinterpret_cast<const std::uint8_t*>(rewritten.data()), rewritten.size() - 2);
  rewritten[rewritten.size() - 2] = static_cast<char>(crc >> 8);
  rewritten[rewritten.size() - 1] = static_cast<char>(crc & 0xff);

  const Ended r = runChangingInput(
      dir, {"rip.flac"}, [&] { writeInPlace(dir / "rip.flac", frame.offset, rewritten); });
  expectInputChangedAndNoCopy(r, dir, "rip_fixed.flac", {"log.txt", "rip.flac"});
}

// A disc image's track that is not scanned reaches the copy from the file,
// never read by the load: rewritten after the load, the copy would hold
// audio that was never looked at. Neither the image's copy nor the sheet's
// is written.
TEST(ChangingInput, AWaveImagesTrackRewrittenAfterTheLoadGetsNoCopy) {
  TempDir dir("changing-disc");
  constexpr std::uint32_t second = kFramesPerSecond, mirrors = 35'620 * kFramesPerCdFrame;
  DiscLayout disc;
  disc.tracks = {{1, 0, {}}, {2, 2 * second, {}}};
  disc.frames = 2 * second + mirrors;
  std::string image = silentWave(disc.frames);
  fillQuietMurmur(image, 0, 2 * second);
  writeDrops(image, 2 * second, {{1'000'000, 0}});
  writeFile(dir / "disc.wav", image);
  writeFile(dir / "disc.cue", discCueSheet(disc, "\"disc.wav\""));

  const Ended r = runChangingInput(dir, {"disc.cue"}, [&] {
    writeInPlace(dir / "disc.wav", 44 + 4 * 1000, std::string(4 * 1000, '\x11'));
  });
  expectInputChangedAndNoCopy(r, dir, "disc_fixed.wav", {"disc.cue", "disc.wav", "log.txt"});
}

// Started under nohup, the run keeps ignoring SIGHUP through the write of
// its copy by a named temporary, however many come, and leaves no
// temporary behind.
TEST(Surroundings, SighupIgnoredAtStartStaysIgnoredThroughANamedTemporary) {
  const std::vector<std::string> launcher = withoutProc();
  if (launcher.empty()) GTEST_SKIP() << "cannot hide /proc from a run here";
  TempDir dir("nohup");
  writeMirrorsRip(dir / "rip.wav", {{1'000'000, 0}});

  int readEnd = -1;
  const fs::path errPath = errPathFor(dir);
  const auto previous = std::signal(SIGHUP, SIG_IGN);  // inherited, as nohup leaves it
  const pid_t pid = startIntoPipe(dir.path(), {"rip.wav"}, readEnd, errPath, 0, launcher);
  std::signal(SIGHUP, previous);
  ASSERT_GT(pid, 0);
  ::fcntl(readEnd, F_SETFL, O_NONBLOCK);
  std::string out;
  int status = 0;
  int sent = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    char buffer[4096];
    for (ssize_t n; (n = ::read(readEnd, buffer, sizeof buffer)) > 0;)
      out.append(buffer, static_cast<std::size_t>(n));
    // A signal each millisecond, before the copy and all through it.
    ::kill(pid, SIGHUP);
    ++sent;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::close(readEnd);
  const std::string err = readFile(errPath);
  fs::remove(errPath);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << " after " << sent;
  EXPECT_EQ(WEXITSTATUS(status), 0) << err;
  EXPECT_NE(out.find("Writing fixed file..."), std::string::npos);
  EXPECT_EQ(sortedEntries(dir.path()),
            (std::vector<std::string>{"log.txt", "rip.wav", "rip_fixed.wav"}));
}

// The copy of a rip whose stem is 244 bytes long has a name of 254, one
// short of what the file system takes: it is written, through an unnamed
// temporary or a named one.
TEST(Surroundings, ARipOfA244ByteStemGetsItsCopy) {
  const std::string stem(244, 's');
  for (const bool hideProc : {false, true}) {
    SCOPED_TRACE(hideProc ? "through a named temporary" : "as the machine does it");
    const std::vector<std::string> launcher = hideProc ? withoutProc() : std::vector<std::string>{};
    if (hideProc && launcher.empty()) continue;
    TempDir dir("long-stem");
    writeMirrorsRip(dir / (stem + ".wav"), {{1'000'000, 0}});
    int readEnd = -1;
    const fs::path errPath = errPathFor(dir);
    const pid_t pid = startIntoPipe(dir.path(), {stem + ".wav"}, readEnd, errPath, 0, launcher);
    ASSERT_GT(pid, 0);
    const Ended r = finish(pid, readEnd, {}, errPath);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(sortedEntries(dir.path()),
              (std::vector<std::string>{"log.txt", stem + ".wav", stem + "_fixed.wav"}));
  }
}
