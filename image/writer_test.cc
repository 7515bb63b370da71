// The copy's name rule, and writeFileReplacing on both kinds of temporary:
// what it leaves behind, its permissions, its failures and their reasons.
#include "image/writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/run_binary.h"

namespace fs = std::filesystem;

// Rows cover both ends of the stem. For "a." the last dot is at 1, past the stem's start at 0, so
// the stem is "a". For ".hidden" the stem starts at 1 and the only dot, at 0, lies before it, so
// nothing is cut. "..." and "music/.." have nothing after their dots, which leaves an empty stem
// and the bare ending.
TEST(FixedCopyName, CutsTheLastComponentAtItsLastDotAfterLeadingDots) {
  const struct {
    const char* input;
    const char* output;
    // Rows that name no ending get the wave one, the same default fixedCopyName has.
    std::string_view ending = kWaveCopyEnding;
  } cases[] = {
      {"song.wav", "song_fixed.wav"},
      {"my.song.wav", "my.song_fixed.wav"},
      // Dots inside real track names: each track keeps a copy of its own.
      {"Vandrel Vol. 2 - 01 - Lanterns.flac", "Vandrel Vol. 2 - 01 - Lanterns_fixed.flac",
       kFlacCopyEnding},
      {"Vandrel Vol. 2 - 02 - Keep Watch.flac", "Vandrel Vol. 2 - 02 - Keep Watch_fixed.flac",
       kFlacCopyEnding},
      {"01. Lanterns.flac", "01. Lanterns_fixed.flac", kFlacCopyEnding},
      {"a.", "a_fixed.wav"},
      {".hidden", "hidden_fixed.wav"},
      {"song", "song_fixed.wav"},
      {"take_fixed.wav", "take_fixed_fixed.wav"},
      {"..\\music\\song.wav", "\\music\\song_fixed.wav"},  // '\' is no separator
      {"./song.wav", "./song_fixed.wav"},
      {"../music/song.wav", "../music/song_fixed.wav"},
      {"dir.v2/song.wav", "dir.v2/song_fixed.wav"},
      {"/abs/.hidden.wav", "/abs/hidden_fixed.wav"},
      {"...", "_fixed.wav"},
      {"music/..", "music/_fixed.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(fixedCopyName(c.input, c.ending), c.output);
  }
}

// writeFileReplacing both ways: through an unnamed temporary, and through
// the named one that file systems without O_TMPFILE get.
class WriteFileReplacing : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { io_.triesUnnamedTemporary = GetParam(); }

  // Every name in the test directory, hidden ones included, so a leftover ".copy.wav.XXXXXX" shows
  // up. Sorted because directory iteration has no defined order.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path()))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Whether the test directory's file system takes unnamed files at all.
  bool unnamedFilesHere() const {
    // Asks for the same kind of file as the writer does; it has no name, so closing it is all the
    // cleanup needed.
    const int fd = ::open(dir_.path().c_str(), O_TMPFILE | O_RDWR, 0600);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
  }

  // copy.wav in directories deep enough that its named temporary's path is
  // the longest a file can be opened by, 4095 characters.
  std::string deepestPath() const {
    const std::string temporaryName = "/" + std::string(kTemporaryPrefix) + "XXXXXX";
    const std::size_t directoryLength = 4095 - temporaryName.size();
    std::string directory = deepDir_.path().string();
    while (directory.size() < directoryLength) {
      const std::size_t left = directoryLength - directory.size();
      directory.push_back('/');
      directory.append(left > 202 ? 200 : left - 1, 'd');
    }
    fs::create_directories(directory);
    return directory + "/copy.wav";
  }

  TempDir dir_{"writer"};
  const std::string path_ = (dir_ / "copy.wav").string();
  TempDir deepDir_{"writer_deep"};
  // Whether the writer tries an unnamed temporary, as the case has it.
  FileIo io_;
};

INSTANTIATE_TEST_SUITE_P(Temporaries, WriteFileReplacing, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "Unnamed" : "Named";
                         });

namespace {

bool writeText(const std::string& path, const std::string& text, const FileIo& io) {
  return writeFileReplacing(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                            nullptr, io);
}

// Runs `body` with descriptor 0 closed or not, as in a run whose standard
// input was closed: the temporary then opens as descriptor 0.
template <typename Body>
void withInput(bool closed, const Body& body) {
  if (!closed) {
    body();
    return;
  }
  // Gives -1 when descriptor 0 is already closed; there is then nothing to put back afterwards.
  const int saved = ::dup(0);
  ::close(0);
  body();
  if (saved >= 0) {
    ::dup2(saved, 0);
    ::close(saved);
  }
}

}  // namespace

TEST_P(WriteFileReplacing, GivesTheFileTheUmasksPermissions) {
  // Each write after the first replaces the last one's file.
  for (const mode_t mask : {022u, 027u, 077u, 002u, 0u}) {
    SCOPED_TRACE(mask);
    const std::string text = "copy under umask " + std::to_string(mask);
    const mode_t previous = ::umask(mask);
    const bool written = writeText(path_, text, io_);
    ::umask(previous);
    ASSERT_TRUE(written);
    EXPECT_EQ(readFile(path_), text);
    struct stat status {};
    ASSERT_EQ(::stat(path_.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0666 & ~mask);
    EXPECT_EQ(entries(), std::vector<std::string>{"copy.wav"});
  }
}

TEST_P(WriteFileReplacing, TemporaryHasANameOnlyWhereUnnamedFilesAreRefused) {
  for (const bool inputClosed : {false, true}) {
    SCOPED_TRACE(inputClosed ? "standard input closed" : "standard input open");
    fs::remove_all(path_);
    std::vector<std::string> whileFilling;
    bool written = false;
    withInput(inputClosed, [&] {
      written = writeFileReplacing(
          path_,
          [&](int fd, std::string* err) {
            whileFilling = entries();
            return writeAll(fd, reinterpret_cast<const std::uint8_t*>("abc"), 3, err);
          },
          nullptr, io_);
    });
    ASSERT_TRUE(written);
    if (GetParam() && unnamedFilesHere()) {
      EXPECT_EQ(whileFilling, std::vector<std::string>{});
    } else {
      ASSERT_EQ(whileFilling.size(), 1u);
      EXPECT_TRUE(whileFilling[0].starts_with(kTemporaryPrefix)) << whileFilling[0];
    }
    EXPECT_EQ(readFile(path_), "abc");
  }
}

TEST_P(WriteFileReplacing, FailureKeepsTheOlderFileLeavesNoTemporaryAndSaysWhy) {
  const auto failingFill = [](int fd, std::string* err) {
    writeAll(fd, reinterpret_cast<const std::uint8_t*>("part"), 4, err);
    *err = "the encoder gave up";
    return false;
  };
  // A write the system refuses: its reason is the one reported.
  const auto refusedWrite = [](int fd, std::string* err) {
    writeAll(fd, reinterpret_cast<const std::uint8_t*>("part"), 4, err);
    return writeAll(-1, reinterpret_cast<const std::uint8_t*>("new"), 3, err);
  };
  const auto goodFill = [](int fd, std::string* err) {
    return writeAll(fd, reinterpret_cast<const std::uint8_t*>("new"), 3, err);
  };
  const struct {
    const char* what;
    bool older;      // an older copy.wav to keep
    bool directory;  // a directory in copy.wav's place, not to be renamed over
    std::string path;
    FillFunction fill;
    std::string reason;
  } cases[] = {
      {"fill fails over an older copy", true, false, path_, failingFill, "the encoder gave up"},
      {"fill fails with no older copy", false, false, path_, failingFill, "the encoder gave up"},
      {"write refused", true, false, path_, refusedWrite, std::strerror(EBADF)},
      {"rename onto a directory", false, true, path_, goodFill, std::strerror(EISDIR)},
      {"no such directory", true, false, (dir_ / "missing" / "copy.wav").string(), goodFill,
       std::strerror(ENOENT)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(path_);
    if (c.older) writeFile(path_, "older");
    if (c.directory) fs::create_directory(path_);
    std::string why;
    EXPECT_FALSE(writeFileReplacing(c.path, c.fill, &why, io_));
    EXPECT_EQ(why, c.reason);
    const std::vector<std::string> left = entries();
    EXPECT_EQ(left, c.older || c.directory ? std::vector<std::string>{"copy.wav"}
                                           : std::vector<std::string>{});
    if (c.older) {
      EXPECT_EQ(readFile(path_), "older");
    }
  }
}

TEST_P(WriteFileReplacing, SignalWhileFillingLeavesOnlyTheOlderFile) {
  const struct {
    int signal;
    bool inputClosed;
    std::string path;
  } cases[] = {{SIGTERM, false, path_},
               {SIGINT, false, path_},
               {SIGHUP, false, path_},
               {SIGTERM, true, path_},
               {SIGTERM, false, deepestPath()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    SCOPED_TRACE(c.inputClosed ? "standard input closed" : "standard input open");
    SCOPED_TRACE(c.path.size());
    const fs::path directory = fs::path(c.path).parent_path();
    writeFile(c.path, "older");
    const pid_t pid = ::fork();
    if (pid == 0) {
      // Default dispositions and nothing blocked, as in a fresh run.
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      std::signal(c.signal, SIG_DFL);
      if (c.inputClosed) ::close(0);
      const int signal = c.signal;
      writeFileReplacing(
          c.path,
          [signal](int fd, std::string* err) {
            writeAll(fd, reinterpret_cast<const std::uint8_t*>("part"), 4, err);
            std::raise(signal);
            return true;
          },
          nullptr, io_);
      ::_exit(0);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(directory))
      left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"copy.wav"});
    EXPECT_EQ(readFile(c.path), "older");
  }
}

// A run started ignoring a signal (under nohup, SIGHUP) keeps ignoring it
// through the write, however often it comes: the copy is made, and the
// disposition is the one the run was started with.
TEST_P(WriteFileReplacing, AnIgnoredSignalStaysIgnoredThroughTheWrite) {
  for (const int ignored : {SIGHUP, SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(ignored));
    writeFile(path_, "older");
    const pid_t pid = ::fork();
    if (pid == 0) {
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      std::signal(ignored, SIG_IGN);
      const bool written = writeFileReplacing(
          path_,
          [ignored](int fd, std::string* err) {
            for (int i = 0; i < 5; ++i) std::raise(ignored);
            return writeAll(fd, reinterpret_cast<const std::uint8_t*>("whole"), 5, err);
          },
          nullptr, io_);
      struct sigaction after {};
      sigaction(ignored, nullptr, &after);
      ::_exit(written && after.sa_handler == SIG_IGN ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(readFile(path_), "whole");
  }
}

// A copy's name may be as long as the file system takes (255 bytes here):
// the temporary beside it has a short name of its own.
TEST_P(WriteFileReplacing, ACopyOfTheLongestNameIsWritten) {
  const std::string longest = (dir_ / (std::string(245, 's') + "_fixed.wav")).string();
  ASSERT_EQ(fs::path(longest).filename().string().size(), 255u);
  std::string why;
  EXPECT_TRUE(
      writeFileReplacing(longest, reinterpret_cast<const std::uint8_t*>("abc"), 3, &why, io_))
      << why;
  EXPECT_EQ(readFile(longest), "abc");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_.path()))
    names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{fs::path(longest).filename()});
}
