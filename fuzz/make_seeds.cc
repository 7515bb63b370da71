// Writes the fuzz targets' seed inputs into DIR/load, DIR/scan, DIR/flac,
// DIR/wavpack and DIR/cue:
//
//   make_fuzz_seeds fuzz/corpus
//
// Load seeds are an 8-byte claimed file size followed by a file's first
// bytes (see load_fuzzer.cc); scan seeds are a track byte, a declared data
// size and a short sample area (see scan_fuzzer.cc), holding one window of
// each damage shape the detectors look for; FLAC seeds are whole small FLAC
// files (see flac_fuzzer.cc); WavPack seeds are small .wv files of every
// mode made with libwavpack, a hybrid one with its correction file after
// it (see wavpack_fuzzer.cc); cue seeds are cue sheets as rippers write
// them and broken ones (see cue_fuzzer.cc). Every seed is small and the
// output is the same on every run.
#include <FLAC/metadata.h>
#include <nettle/md5.h>
#include <wavpack/wavpack.h>

#include <algorithm>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "image/audio_image.h"
#include "tests/flac_fixture.h"
#include "wavpack/wavpack_format.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

void putId(Bytes& b, std::size_t at, const char* id) {
  std::memcpy(b.data() + at, id, 4);
}

Bytes canonicalHeader(std::uint32_t dataSize) {
  Bytes h(kCanonicalHeaderBytes);
  writeCanonicalHeader(h.data(), dataSize);
  return h;
}

bool write(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// A load seed: the claimed size, then the bytes.
Bytes loadSeed(std::uint64_t claimedSize, const Bytes& head) {
  Bytes seed(8, 0);
  writeLe32(&seed[0], static_cast<std::uint32_t>(claimedSize));
  writeLe32(&seed[4], static_cast<std::uint32_t>(claimedSize >> 32));
  seed.insert(seed.end(), head.begin(), head.end());
  return seed;
}

struct Seed {
  std::string name;
  Bytes bytes;
};

std::vector<Seed> loadSeeds() {
  std::vector<Seed> seeds;
  const Bytes canonical = canonicalHeader(23'000'000 * 4);
  seeds.push_back({"canonical_lanterns", loadSeed(92'000'044, canonical)});
  seeds.push_back({"canonical_mirrors", loadSeed(80'000'044, canonicalHeader(20'000'000 * 4))});
  {
    // An 18-byte format chunk: two bytes more, "data" at 38.
    Bytes h = canonical;
    writeLe32(&h[16], 18);
    h.insert(h.begin() + 36, {0, 0});
    seeds.push_back({"fmt18", loadSeed(92'000'046, h)});
  }
  {
    // 20 + 0xFFFFFFF0 is 4 in 32 bits, where the RIFF size spells "data".
    Bytes h = canonical;
    writeLe32(&h[16], 0xFFFFFFF0);
    putId(h, 4, "data");
    seeds.push_back({"fmt_wraps_to_riff_size", loadSeed(92'000'044, h)});
  }
  {
    Bytes h = canonical;
    writeLe32(&h[16], 0xFFFFFFFF);
    seeds.push_back({"fmt_ffffffff", loadSeed(92'000'044, h)});
  }
  {
    // The chunk header's size field lies past the end of the file.
    Bytes h = canonical;
    writeLe32(&h[16], 20);
    seeds.push_back({"chunk_header_cut", loadSeed(44, h)});
  }
  {
    Bytes h = canonical;
    writeLe16(&h[32], 0);
    seeds.push_back({"block_align_0", loadSeed(92'000'044, h)});
  }
  seeds.push_back({"truncated_30", loadSeed(30, Bytes(canonical.begin(), canonical.begin() + 30))});
  seeds.push_back({"whole_44_byte_file", loadSeed(44, canonical)});
  seeds.push_back({"over_4gib", loadSeed((1ull << 32) + 92'000'044, canonical)});
  {
    // A whole small file with ffmpeg's LIST before its samples and an id3
    // chunk after them, for the chunk walk.
    const auto chunk = [](const char* id, const std::string& body) {
      Bytes c(8);
      std::memcpy(c.data(), id, 4);
      writeLe32(&c[4], static_cast<std::uint32_t>(body.size()));
      c.insert(c.end(), body.begin(), body.end());
      if (body.size() % 2 != 0) c.push_back(0);
      return c;
    };
    Bytes h(canonical.begin(), canonical.begin() + 36);
    const Bytes list = chunk("LIST", std::string("INFOISFT\x0e\0\0\0Lavf58.76.100\0", 26));
    h.insert(h.end(), list.begin(), list.end());
    const Bytes data = chunk("data", std::string(16, '\x11'));
    h.insert(h.end(), data.begin(), data.end());
    const Bytes id3 = chunk("id3 ", std::string("ID3\x03\0\0\0\0\0\x01\0", 11));
    h.insert(h.end(), id3.begin(), id3.end());
    writeLe32(&h[4], static_cast<std::uint32_t>(h.size() - 8));
    seeds.push_back({"list_before_id3_after", loadSeed(h.size(), h)});

    // The same samples in RF64 form behind an extensible format chunk, as
    // ffmpeg writes them with -rf64 always and a channel layout: a ds64
    // first, the RIFF's and the data chunk's 32-bit sizes 0xFFFFFFFF.
    Bytes rf64 = {'R', 'F', '6', '4', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E'};
    const Bytes ds64 = chunk("ds64", std::string(28, '\0'));
    rf64.insert(rf64.end(), ds64.begin(), ds64.end());
    std::string format(canonical.begin() + 20, canonical.begin() + 36);
    format.replace(0, 2, "\xFE\xFF");
    format += std::string("\x16\x00\x10\x00\x03\x00\x00\x00", 8);
    format += std::string("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16);
    const Bytes fmt = chunk("fmt ", format);
    rf64.insert(rf64.end(), fmt.begin(), fmt.end());
    rf64.insert(rf64.end(), data.begin(), data.end());
    writeLe32(&rf64[rf64.size() - 20], 0xFFFFFFFF);
    writeLe32(&rf64[20], static_cast<std::uint32_t>(rf64.size() - 8));  // the RIFF's
    writeLe32(&rf64[28], 16);                                           // the data's
    seeds.push_back({"rf64_extensible", loadSeed(rf64.size(), rf64)});
  }
  return seeds;
}

// A scan seed: the track byte (0 Lanterns, 1 Mirrors), the declared data
// size, then `frames` frames of the given left and right samples, with the
// missing ones silent.
Bytes scanSeed(std::uint8_t track, std::uint32_t declaredSize, std::size_t frames,
               const std::vector<std::int32_t>& left, const std::vector<std::int32_t>& right = {}) {
  Bytes seed(5 + frames * 4, 0);
  seed[0] = track;
  writeLe32(&seed[1], declaredSize);
  for (std::size_t i = 0; i < left.size() && i < frames; ++i) {
    writeLe16(&seed[5 + 4 * i], static_cast<std::uint16_t>(left[i]));
  }
  for (std::size_t i = 0; i < right.size() && i < frames; ++i) {
    writeLe16(&seed[5 + 4 * i + 2], static_cast<std::uint16_t>(right[i]));
  }
  return seed;
}

// A smooth stretch with `count` samples from `at` on lowered by 16384.
std::vector<std::int32_t> lowered(std::vector<std::int32_t> clean, std::size_t at,
                                  std::initializer_list<std::size_t> offsets) {
  for (std::size_t k : offsets) clean[at + k] -= 16384;
  return clean;
}

std::vector<Seed> scanSeeds() {
  constexpr std::uint32_t kFrames = 16;
  constexpr std::uint32_t kSize = kFrames * 4;
  const std::vector<std::int32_t> silence(kFrames, 0);
  std::vector<Seed> seeds;
  for (const std::uint8_t track : {std::uint8_t{0}, std::uint8_t{1}}) {
    const std::string prefix = track == 0 ? "lanterns_" : "mirrors_";
    auto add = [&](const std::string& name, Bytes bytes) {
      seeds.push_back({prefix + name, std::move(bytes)});
    };
    add("single", scanSeed(track, kSize, kFrames, lowered(silence, 6, {0})));
    add("pair", scanSeed(track, kSize, kFrames, {}, lowered(silence, 6, {0, 1})));
    add("three", scanSeed(track, kSize, kFrames, lowered(silence, 8, {0, 1, 2})));
    add("four", scanSeed(track, kSize, kFrames, {}, lowered(silence, 6, {0, 1, 2, 3})));
    add("pairs_apart", scanSeed(track, kSize, kFrames, lowered(silence, 6, {0, 1, 3, 4})));
    // The declared size claims far more than is held; a drop sits in the
    // last frames.
    add("declared_past_end",
        scanSeed(track, 0xFFFFFFFF, kFrames, lowered(silence, kFrames - 3, {0})));
    // A byte past the last whole frame.
    Bytes odd = scanSeed(track, kSize, kFrames, lowered(silence, 6, {0}));
    odd.push_back(0x7f);
    add("odd_length", odd);
  }
  // Shapes only pass 4 of Keep Watch Of Mirrors repairs: a run of five and
  // two pairs around one good sample, on the local slopes they need.
  const std::vector<std::int32_t> slopeFive = {-1400, -1400, -1400, -1400, -1400, -1400,
                                               -1400, -1625, -1950, -2000, -2000, -2000,
                                               -2000, -2000, -2000, -2000};
  seeds.push_back(
      {"mirrors_five", scanSeed(1, kSize, kFrames, lowered(slopeFive, 6, {0, 1, 2, 3, 4}))});
  const std::vector<std::int32_t> slopePairs = {-2400, -2400, -2400, -2400, -2400, -2400,
                                                -2600, -2725, -2900, -3100, -3200, -3300,
                                                -3400, -3400, -3400, -3400};
  seeds.push_back(
      {"mirrors_two_pairs", scanSeed(1, kSize, kFrames, lowered(slopePairs, 6, {0, 1, 3, 4}))});
  // Two pairs with a busy tail, as pass 4 of Lanterns Over The Weir wants.
  std::vector<std::int32_t> lanternsPairs(kFrames, 0);
  for (std::size_t k : {6u, 7u, 9u, 10u}) lanternsPairs[k] = -18000;
  lanternsPairs[12] = 1000;
  seeds.push_back({"lanterns_two_pairs", scanSeed(0, kSize, kFrames, lanternsPairs)});
  // Loud noise, where every frame is active and many windows pass the edge
  // tests (a fixed linear congruential sequence).
  std::vector<std::int32_t> noiseLeft(64), noiseRight(64);
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < 64; ++i) {
    state = state * 1664525u + 1013904223u;
    noiseLeft[i] = static_cast<std::int16_t>(state >> 16);
    state = state * 1664525u + 1013904223u;
    noiseRight[i] = static_cast<std::int16_t>(state >> 16);
  }
  seeds.push_back({"noise_lanterns", scanSeed(0, 64 * 4, 64, noiseLeft, noiseRight)});
  seeds.push_back({"noise_mirrors", scanSeed(1, 64 * 4, 64, noiseLeft, noiseRight)});
  seeds.push_back({"declared_zero", scanSeed(0, 0, kFrames, lowered(silence, 6, {0}))});
  seeds.push_back({"empty_sample_area", scanSeed(1, kSize, 0, {})});
  return seeds;
}

Bytes bytesOf(const std::string& file) {
  return Bytes(file.begin(), file.end());
}

// STREAMINFO's 36-bit sample count, in place in a file that starts "fLaC".
void setTotalSamples(Bytes& file, std::uint64_t total) {
  const std::size_t at = 4 + 4 + 13;
  file[at] = static_cast<std::uint8_t>((file[at] & 0xf0) | ((total >> 32) & 0x0f));
  for (unsigned i = 0; i < 4; ++i)
    file[at + 1 + i] = static_cast<std::uint8_t>(total >> (24 - 8 * i));
}

std::vector<Seed> flacSeeds() {
  const auto murmur = [](std::uint64_t first, std::uint32_t count, std::int32_t* out) {
    for (std::uint32_t i = 0; i < 2 * count; ++i)
      out[i] = static_cast<std::int32_t>((first * 7 + i * 13) % 2000) - 1000;
  };
  std::vector<Seed> seeds;
  FlacOptions plain;
  const Bytes small = bytesOf(encodeFlac(plain, 600, murmur));
  seeds.push_back({"cd_600_frames", small});
  {
    FLAC__StreamMetadata* tags = vorbisComment({"TITLE=seed", "ARTIST=seed"});
    FLAC__StreamMetadata* cover = picture("picture");
    FLAC__StreamMetadata* cue = cdCueSheet(600);
    FLAC__StreamMetadata* table = seekTable(600);
    FLAC__StreamMetadata* pad = padding(16);
    FlacOptions options;
    options.metadata = {tags, table, cover, cue, pad};
    seeds.push_back({"every_block", bytesOf(encodeFlac(options, 600, murmur))});
    for (FLAC__StreamMetadata* block : options.metadata) FLAC__metadata_object_delete(block);
  }
  {
    // A disc image's sheet as the text of a CUESHEET tag: two tracks, the
    // second from the stream's second CD frame, 588 samples in.
    FLAC__StreamMetadata* tags =
        vorbisComment({"TITLE=seed",
                       "CUESHEET=FILE \"seed.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n    INDEX 01 "
                       "00:00:00\r\n  TRACK 02 AUDIO\r\n    INDEX 01 00:00:01\r\n"});
    FlacOptions options;
    options.metadata = {tags};
    seeds.push_back({"cuesheet_tag", bytesOf(encodeFlac(options, 600, murmur))});
    FLAC__metadata_object_delete(tags);
  }
  {
    FlacOptions options;
    options.unknownLength = true;
    seeds.push_back({"unknown_length", bytesOf(encodeFlac(options, 600, murmur))});
  }
  {
    FlacOptions options;
    options.bitsPerSample = 24;
    seeds.push_back({"bits_24", bytesOf(encodeFlac(options, 600, murmur))});
  }
  {
    // STREAMINFO claims a "Keep Watch Of Mirrors" rip; the frames end long
    // before.
    Bytes claims = small;
    setTotalSamples(claims, 20'000'000);
    seeds.push_back({"claims_mirrors", claims});
    setTotalSamples(claims, 26'750'000);
    seeds.push_back({"claims_low_tide", claims});
    // Longer than any track: refused before an image of its size is made.
    setTotalSamples(claims, 545'000'000);
    seeds.push_back({"claims_past_every_track", claims});
  }
  {
    // Fifty frames, for the decode shared among the pool (the fuzz target
    // splits streams into pieces of a few hundred bytes), and the same
    // frames out of order, renumbered, or with bytes after them.
    FlacOptions options;
    options.blockSize = 192;
    const std::string many = encodeFlac(options, 50 * 192, murmur);
    const std::vector<FlacFrameSpan> spans = flacFrames(many);
    const std::size_t framesAt = flacFirstFrame(many), half = spans[25].offset;
    const std::string head = many.substr(0, framesAt);
    const std::string front = many.substr(framesAt, half - framesAt), back = many.substr(half);
    // STREAMINFO's count set and its signature cleared, so that the frames'
    // order is what the load must judge.
    const auto unsignedWith = [](std::string file, std::uint64_t total) {
      ::setTotalSamples(file, total);
      std::fill_n(file.begin() + 4 + 4 + 18, 16, '\0');
      return bytesOf(file);
    };
    seeds.push_back({"fifty_frames", bytesOf(many)});
    seeds.push_back(
        {"repeated_region", unsignedWith(head + front + back + front + back, 100 * 192)});
    seeds.push_back({"swapped_halves", unsignedWith(head + back + front, 50 * 192)});
    seeds.push_back(
        {"cut_at_frame_10", unsignedWith(head + many.substr(spans[10].offset), 40 * 192)});
    seeds.push_back({"variable_from_20480", bytesOf(relabelledVariable(many, 20480))});
    seeds.push_back({"id3v1_after", bytesOf(many + "TAG" + std::string(125, 'x'))});
  }
  {
    // An ID3v2 tag of 6 bytes in front.
    Bytes tagged = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 6, 'T', 'I', 'T', '2', 0, 0};
    tagged.insert(tagged.end(), small.begin(), small.end());
    seeds.push_back({"id3_in_front", tagged});
  }
  return seeds;
}

std::vector<Seed> cueSeeds() {
  const auto seed = [](const std::string& name, const std::string& text) {
    return Seed{name, Bytes(text.begin(), text.end())};
  };
  std::vector<Seed> seeds;
  // A disc image: a byte order mark, CRLF, the lines that place no audio, a
  // hidden first track and a pregap.
  seeds.push_back(seed("image_crlf_bom",
                       "\xEF\xBB\xBFREM GENRE Ambient\r\n"
                       "PERFORMER \"Vandrel\"\r\n"
                       "TITLE \"Vandrel 2\"\r\n"
                       "FILE \"Vandrel 2.wav\" WAVE\r\n"
                       "  TRACK 01 AUDIO\r\n"
                       "    FLAGS DCP\r\n"
                       "    ISRC ABCDE1234567\r\n"
                       "    INDEX 00 00:00:00\r\n"
                       "    INDEX 01 00:32:10\r\n"
                       "  TRACK 02 AUDIO\r\n"
                       "    INDEX 00 04:58:70\r\n"
                       "    INDEX 01 05:00:00\r\n"
                       "  TRACK 03 AUDIO\r\n"
                       "    PREGAP 00:02:00\r\n"
                       "    INDEX 01 09:00:74\r\n"));
  // Per-track files with each gap at the end of the file before.
  seeds.push_back(seed("per_track_gaps_appended",
                       "FILE 01.wav WAVE\n"
                       "TRACK 01 AUDIO\n"
                       "INDEX 01 00:00:00\n"
                       "TRACK 02 AUDIO\n"
                       "INDEX 00 04:10:20\n"
                       "FILE \"02 Keep Watch.flac\" FLAC\n"
                       "INDEX 01 00:00:00\n"
                       "FILE 03.flac FLAC\n"
                       "TRACK 03 AUDIO\n"
                       "INDEX 01 00:00:00"));
  seeds.push_back(seed("frame_75", "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:75\n"));
  seeds.push_back(seed("times_out_of_order",
                       "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 02:00:00\n"
                       "TRACK 02 AUDIO\nINDEX 01 01:00:00\n"));
  seeds.push_back(seed("no_index_01", "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 00 00:00:00\n"));
  seeds.push_back(seed("track_0", "FILE a.wav WAVE\nTRACK 00 AUDIO\nINDEX 01 00:00:00\n"));
  seeds.push_back(
      seed("nul_byte", std::string("FILE a.wav WAVE\nTRACK 01\0AUDIO\nINDEX 01 00:00:00\n", 49)));
  seeds.push_back(seed("latin1_title", "TITLE \"Caf\xE9\"\nFILE a.wav WAVE\n"));
  // A sheet from a Western Windows: its code page in a title and a path, a
  // title's own quotes, CRLF.
  seeds.push_back(seed("windows_1252",
                       "PERFORMER \"Vandrel \x96 Trio\"\r\n"
                       "FILE \"Caf\xE9 2.wav\" WAVE\r\n"
                       "  TRACK 01 AUDIO\r\n"
                       "    TITLE \"Keep \"Watch\" Of Mirrors\"\r\n"
                       "    INDEX 01 00:00:00\r\n"
                       "  TRACK 02 AUDIO\r\n"
                       "    INDEX 01 04:00:00\r\n"));
  // The end of a sheet a DOS editor saved.
  seeds.push_back(
      seed("ctrl_z_end", "FILE a.wav WAVE\r\nTRACK 01 AUDIO\r\nINDEX 01 00:00:00\r\n\x1A"));
  // UTF-16 behind its byte order mark, in each order: a character past the
  // BMP in the title, an accent in the path.
  const std::u16string utf16 =
      u"TITLE \"Vandrel \U0001F30A 2\"\r\nFILE \"\u00C9dition.wav\" WAVE\r\n"
      u"  TRACK 01 AUDIO\r\n    INDEX 00 00:00:00\r\n    INDEX 01 00:02:00\r\n"
      u"  TRACK 02 AUDIO\r\n    INDEX 01 03:00:00\r\n";
  for (const bool littleEndian : {true, false}) {
    std::string bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (const char16_t unit : utf16) {
      const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
      bytes += littleEndian ? low : high;
      bytes += littleEndian ? high : low;
    }
    seeds.push_back(seed(littleEndian ? "utf16le" : "utf16be", bytes));
  }
  return seeds;
}

}  // namespace

int appendBlock(void* id, void* data, std::int32_t count) {
  static_cast<std::string*>(id)->append(static_cast<const char*>(data),
                                        static_cast<std::size_t>(count));
  return 1;
}

struct WavpackFiles {
  std::string wv, wvc;
};

// `samples` samples of a murmur encoded by libwavpack in blocks of
// `blockSamples`, with `flags` (CONFIG_...); with `md5`, the signature
// in a block of its own after the audio, as the wavpack tool writes it.
WavpackFiles encodeWavpack(int flags, std::uint32_t samples, std::uint32_t blockSamples,
                           bool md5 = false, int xmode = 0) {
  WavpackFiles out;
  std::vector<std::int32_t> pcm(2 * std::size_t{samples});
  std::string bytes;
  for (std::size_t i = 0; i < pcm.size(); ++i) {
    pcm[i] = static_cast<std::int32_t>((i * 37 + i / 7 * 11) % 3000) - 1500;
    bytes.push_back(static_cast<char>(pcm[i] & 0xff));
    bytes.push_back(static_cast<char>((pcm[i] >> 8) & 0xff));
  }
  WavpackContext* c =
      WavpackOpenFileOutput(appendBlock, &out.wv, (flags & CONFIG_CREATE_WVC) ? &out.wvc : nullptr);
  WavpackConfig config{};
  config.bytes_per_sample = 2;
  config.bits_per_sample = 16;
  config.num_channels = 2;
  config.channel_mask = 3;
  config.sample_rate = 44100;
  config.block_samples = static_cast<std::int32_t>(blockSamples);
  config.flags = flags | (md5 ? CONFIG_MD5_CHECKSUM : 0);
  config.xmode = xmode;
  config.bitrate = 3.0f;
  WavpackSetConfiguration64(c, &config, samples, nullptr);
  WavpackPackInit(c);
  WavpackPackSamples(c, pcm.data(), samples);
  WavpackFlushSamples(c);
  if (md5) {
    md5_ctx context;
    md5_init(&context);
    md5_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
    unsigned char digest[16];
    md5_digest(&context, sizeof digest, digest);
    WavpackStoreMD5Sum(c, digest);
    WavpackFlushSamples(c);
  }
  WavpackCloseFile(c);
  return out;
}

// The blocks of a .wv file, each as bytes.
std::vector<std::string> wavpackBlocksOf(const std::string& file) {
  std::vector<std::string> blocks;
  for (std::size_t at = 0; at + kWavpackHeaderBytes <= file.size();) {
    WvBlockHeader header;
    if (parseWavpackHeader(reinterpret_cast<const std::uint8_t*>(file.data()) + at,
                           file.size() - at, header) != nullptr)
      break;
    blocks.push_back(file.substr(at, header.bytes));
    at += header.bytes;
  }
  return blocks;
}

// The file with every block's checksum sub-block taken out.
std::string withoutChecksums(const std::string& file) {
  std::string out;
  for (std::string block : wavpackBlocksOf(file)) {
    auto* p = reinterpret_cast<std::uint8_t*>(block.data());
    std::vector<WavpackSubBlock> subs;
    if (wavpackSubBlocks(p, block.size(), subs) && !subs.empty() &&
        subs.back().kind() == kWvIdBlockChecksum) {
      block.resize(subs.back().at);
      p = reinterpret_cast<std::uint8_t*>(block.data());
      writeLe32(p + 4, static_cast<std::uint32_t>(block.size() - 8));
      writeLe32(p + 24, readLe32(p + 24) & ~kWvHasChecksum);
    }
    out += block;
  }
  return out;
}

std::string apeTag() {
  std::string items;
  const auto item = [&items](const std::string& key, const std::string& value) {
    std::string head(8, '\0');
    writeLe32(reinterpret_cast<std::uint8_t*>(head.data()),
              static_cast<std::uint32_t>(value.size()));
    items += head + key + '\0' + value;
  };
  item("Title", "Keep Watch Of Mirrors");
  item("Cuesheet", "FILE \"a.wv\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
  std::string footer = "APETAGEX" + std::string(24, '\0');
  auto* f = reinterpret_cast<std::uint8_t*>(footer.data());
  writeLe32(f + 8, 2000);
  writeLe32(f + 12, static_cast<std::uint32_t>(items.size() + 32));
  writeLe32(f + 16, 2);
  return items + footer;
}

std::vector<Seed> wavpackSeeds() {
  constexpr std::string_view kCorrectionMark("\0WVCFILE", 8);
  std::vector<Seed> seeds;
  const auto seed = [&seeds](const char* name, const std::string& bytes) {
    seeds.push_back({name, bytesOf(bytes)});
  };
  seed("default", encodeWavpack(0, 3000, 1000).wv);
  seed("fast", encodeWavpack(CONFIG_FAST_FLAG, 3000, 1000).wv);
  seed("high", encodeWavpack(CONFIG_HIGH_FLAG, 3000, 1000).wv);
  seed("very_high_extra",
       encodeWavpack(CONFIG_HIGH_FLAG | CONFIG_VERY_HIGH_FLAG | CONFIG_EXTRA_MODE, 2000, 1000,
                     false, 2)
           .wv);
  seed("md5_and_tags",
       encodeWavpack(0, 3000, 1000, true).wv + apeTag() + "TAG" + std::string(125, ' '));
  seed("short_last_block", encodeWavpack(0, 2003, 1000, true).wv);
  seed("no_checksums", withoutChecksums(encodeWavpack(0, 3000, 1000).wv));
  seed("lossy", encodeWavpack(CONFIG_HYBRID_FLAG, 3000, 1000).wv);
  const WavpackFiles hybrid =
      encodeWavpack(CONFIG_HYBRID_FLAG | CONFIG_CREATE_WVC, 3000, 1000, true);
  seed("hybrid_with_correction", hybrid.wv + std::string(kCorrectionMark) + hybrid.wvc);
  const std::vector<std::string> blocks = wavpackBlocksOf(encodeWavpack(0, 3000, 1000).wv);
  seed("a_block_missing", blocks[0] + blocks[2]);
  seed("a_block_twice", blocks[0] + blocks[1] + blocks[1] + blocks[2]);
  return seeds;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_fuzz_seeds DIR\n";
    return 2;
  }
  const fs::path root = argv[1];
  const struct {
    const char* dir;
    std::vector<Seed> seeds;
  } sets[] = {{"load", loadSeeds()},
              {"scan", scanSeeds()},
              {"flac", flacSeeds()},
              {"cue", cueSeeds()},
              {"wavpack", wavpackSeeds()}};
  for (const auto& set : sets) {
    fs::create_directories(root / set.dir);
    for (const Seed& seed : set.seeds) {
      if (!write(root / set.dir / seed.name, seed.bytes)) {
        std::cerr << "cannot write " << (root / set.dir / seed.name) << "\n";
        return 1;
      }
    }
  }
  return 0;
}
