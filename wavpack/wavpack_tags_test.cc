// The Cuesheet item of an APEv2 tag in the bytes after a WavPack file's
// last block, on tags laid out by hand: where the tag may stand, how far
// its items and its count reach, and the sizes a key and a sheet may have.
#include "wavpack/wavpack_tags.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/run_binary.h"

namespace {

std::string le32(std::uint32_t v) {
  std::string s(4, '\0');
  for (std::size_t i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

std::string item(const std::string& key, const std::string& value) {
  return le32(static_cast<std::uint32_t>(value.size())) + le32(0) + key + '\0' + value;
}

constexpr std::uint32_t kHasHeader = 1u << 31, kIsHeader = 1u << 29;

// The tag of `items`, with its header or without, its footer's count of
// items `count` (-1: the true count).
std::string apeTag(const std::vector<std::string>& items, bool header = true, int count = -1) {
  std::string body;
  for (const std::string& i : items) body += i;
  const auto size = static_cast<std::uint32_t>(body.size() + 32);
  const auto n =
      count < 0 ? static_cast<std::uint32_t>(items.size()) : static_cast<std::uint32_t>(count);
  const auto part = [&](std::uint32_t flags) {
    return "APETAGEX" + le32(2000) + le32(size) + le32(n) + le32(flags) + std::string(8, '\0');
  };
  return (header ? part(kHasHeader | kIsHeader) : std::string()) + body +
         part(header ? kHasHeader : 0);
}

std::string id3v1(const std::string& inside = {}) {
  return "TAG" + std::string(125 - inside.size(), ' ') + inside;
}

const std::string kSheet = "FILE \"disc.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";

// The sheet grown with blank lines to `bytes`.
std::string sheetOf(std::size_t bytes) {
  return kSheet + std::string(bytes - kSheet.size(), '\n');
}

// Stands in for the blocks in front of the tag.
const std::string kBlocks(40, 'b');

}  // namespace

TEST(WavpackCueSheet, FoundOnlyWhereTheTagAndItsItemsSayItIs) {
  const struct {
    const char* what;
    std::string trailer;
    EmbeddedCueSheet kind;
    std::string why = "";
  } cases[] = {
      {"the last item, the tag with its header",
       apeTag({item("Album", "Vandrel 2"), item("Cuesheet", kSheet)}), EmbeddedCueSheet::Found},
      {"the key in other case", apeTag({item("CUESHEET", kSheet)}), EmbeddedCueSheet::Found},
      {"in front of an ID3v1 tag", apeTag({item("Cuesheet", kSheet)}) + id3v1(),
       EmbeddedCueSheet::Found},
      {"a tag without its header filling the bytes after the blocks",
       apeTag({item("Cuesheet", kSheet)}, false), EmbeddedCueSheet::Found},
      {"after an item of the longest key",
       apeTag({item(std::string(255, 'k'), "x"), item("Cuesheet", kSheet)}),
       EmbeddedCueSheet::Found},
      {"after an item of a key longer than a key may be",
       apeTag({item(std::string(256, 'k'), "x"), item("Cuesheet", kSheet)}),
       EmbeddedCueSheet::None},
      {"past the items the tag counts",
       apeTag({item("Album", "Vandrel 2"), item("Cuesheet", kSheet)}, true, 1),
       EmbeddedCueSheet::None},
      {"of 1 MiB", apeTag({item("Cuesheet", sheetOf(1u << 20))}), EmbeddedCueSheet::Found},
      {"of 1 MiB and a byte", apeTag({item("Cuesheet", sheetOf((1u << 20) + 1))}),
       EmbeddedCueSheet::Invalid, "its Cuesheet tag goes on past 1 MiB, which no cue sheet does"},
      // The bytes after the blocks are an ID3v1 tag alone, whatever its
      // last bytes look like.
      {"inside an ID3v1 tag", id3v1(apeTag({item("Cuesheet", kSheet)}, false)),
       EmbeddedCueSheet::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("wavpack-tags");
    writeFile(dir / "disc.wv", kBlocks + c.trailer);
    const int fd = ::open((dir / "disc.wv").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    CueFile file;
    std::string why;
    EXPECT_EQ(wavpackCueSheet(FileIo{}, fd, kBlocks.size(), kBlocks.size() + c.trailer.size(),
                              "disc.wv", &file, &why),
              c.kind);
    ::close(fd);
    EXPECT_EQ(why, c.why);
    if (c.kind == EmbeddedCueSheet::Found) {
      EXPECT_EQ(file.path, "disc.wv");
      EXPECT_EQ(file.tracks.size(), 1u);
    }
  }
}
