// A WAVE rip mapped for its run: the image holds the file's bytes, repairs
// change the image and never the file, and a file cut short by another
// program during the run ends the run with a message (in the scan) or
// "ERROR writing new file!" (in the writer), never with SIGBUS.
#include "image/mapped_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "image/load.h"
#include "image/writer.h"
#include "repair/sample.h"
#include "scan/scan.h"
#include "tests/run_binary.h"
#include "tests/test_image.h"

namespace {

class MappedRip : public ::testing::Test {
 protected:
  void SetUp() override {
    // A Keep Watch Of Mirrors rip of silence with a few marked bytes,
    // written out whole: a sparse file is read rather than mapped.
    const std::vector<std::uint8_t> header = canonicalHeader(20'000'000);
    std::string bytes(header.begin(), header.end());
    bytes += "first samples";
    bytes.resize(kSize);
    writeFile(name_, bytes);
  }
  void TearDown() override { releaseImage(); }

  bool load() {
    testing::internal::CaptureStdout();
    const bool loaded = loadImage(name_);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    return loaded;
  }
  std::string fileBytes(std::size_t count) const {
    std::ifstream in(name_, std::ios::binary);
    std::string bytes(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    return bytes;
  }

  static constexpr std::uint64_t kSize = 80'000'044;
  TempDir dir_{"mapped_rip"};
  const std::string name_ = (dir_ / "rip.wav").string();
};

TEST_F(MappedRip, HoldsTheFileAndKeepsRepairsOutOfIt) {
  ASSERT_TRUE(load());
  ASSERT_EQ(audioImage.bytes.get_deleter().mappedSize, kSize);
  ASSERT_EQ(audioImage.size, kSize);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(audioImage.bytes.get()) + 44, 13),
            "first samples");
  writeSample(0, 0, 1234);
  writeSample(19'999'999, 1, -5);
  EXPECT_EQ(readSample(0, 0), 1234);
  EXPECT_EQ(readSample(19'999'999, 1), -5);
  EXPECT_EQ(fileBytes(57).substr(44), "first samples");
  releaseImage();
  // Unmapped and unguarded: loading again starts from the file as it is.
  ASSERT_TRUE(load());
  EXPECT_EQ(readSample(19'999'999, 1), 0);
}

TEST_F(MappedRip, CutShortDuringTheScanEndsTheRunWithAMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // The message goes to standard output, where the death test does
        // not look.
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        if (!loadImage(name_)) std::abort();
        std::filesystem::resize_file(name_, 1'000'000);
        runScan(declaredFrameCount());
        std::abort();  // the scan must not get this far
      },
      testing::ExitedWithCode(0), "was cut short or could not be read during the run!");
}

TEST_F(MappedRip, CutShortBeforeTheCopyIsWrittenLeavesNoCopy) {
  ASSERT_TRUE(load());
  std::filesystem::resize_file(name_, 1'000'000);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(writeFixedCopy(name_));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR writing new file!\n");
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    EXPECT_EQ(entry.path().filename(), "rip.wav");
  }
}

}  // namespace
