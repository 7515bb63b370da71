/*
 * Makes test input in two places. In memory, one image and one track last for the whole process:
 * makeTestImage or loadWaveRip fills them and setSamples and the fill helpers write into the
 * image, so it has to be made first. On disk, chunkedWave or rf64Wave composes the bytes around
 * the samples, and writeChunkedWave puts them at either end of a run of zeros. RepairRecorder
 * turns a repair log's text back into comparable calls.
 */
#include "tests/test_image.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "image/load.h"
#include "repair/repair.h"
#include "repair/sample.h"

std::vector<std::uint8_t> canonicalHeader(std::uint32_t declaredFrames) {
  std::vector<std::uint8_t> h(kCanonicalHeaderBytes);
  writeCanonicalHeader(h.data(), declaredFrames * kBlockAlign);
  return h;
}

AudioImage& testImage() {
  static AudioImage image;
  return image;
}

TrackId& testTrack() {
  static TrackId track = TrackNone;
  return track;
}

void releaseTestImage() {
  testImage() = AudioImage{};
  testTrack() = TrackNone;
}

void makeTestImage(std::uint32_t frames, TrackId track) {
  releaseTestImage();
  AudioImage& image = testImage();
  const std::vector<std::uint8_t> header = canonicalHeader(frames);
  const std::uint64_t size = kSampleBase + static_cast<std::uint64_t>(frames) * kBlockAlign;
  image.bytes = allocateImageBytes(size);
  // Clearing has to come before the header is copied in, or it would wipe the header.
  std::memset(image.bytes.get(), 0, size);
  std::memcpy(image.bytes.get(), header.data(), header.size());
  image.size = size;
  image.dataChunkOffset = 36;
  image.declaredDataSize = frames * kBlockAlign;
  testTrack() = track;
}

TrackSamples testSamples() {
  return ripSamplesOf(testImage(), testTrack());
}

void setSamples(int channel, std::uint32_t firstFrame, const std::vector<std::int32_t>& values) {
  const TrackSamples samples = testSamples();
  std::uint32_t frame = firstFrame;
  for (std::int32_t v : values) writeSample(samples, frame++, channel, v);
}

void setSamples(int channel, std::uint32_t firstFrame, std::initializer_list<std::int32_t> values) {
  // Building the vector reaches the other overload; passing the list on would call this function
  // again without end.
  setSamples(channel, firstFrame, std::vector<std::int32_t>(values));
}

std::vector<std::uint8_t> imageBytes() {
  const AudioImage& image = testImage();
  return {image.bytes.get(), image.bytes.get() + image.size};
}

std::vector<std::uint8_t> withRunRaised(std::vector<std::uint8_t> bytes, int channel,
                                        std::uint32_t start, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto at = static_cast<std::size_t>(kSampleBase + samplePosition(start + i, channel));
    const auto old =
        static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8)));
    // The sum is kept modulo 65536: 20000 raised by 16384 is 36384, stored as 0x20 0x8E and read
    // back as -29152, while a dropped -16384 becomes 0.
    const auto bits = static_cast<std::uint16_t>(old + kDropOffset);
    bytes[at] = static_cast<std::uint8_t>(bits & 0xFF);
    bytes[at + 1] = static_cast<std::uint8_t>(bits >> 8);
  }
  return bytes;
}

void fillOtherChannel(int channel, std::uint32_t frames) {
  std::vector<std::int32_t> other;
  // Values climb by 977 within -10000 to 9999: frame 20 gets 9540, and frame 21 wraps round to
  // -9483.
  for (std::uint32_t i = 0; i < frames; ++i)
    other.push_back(static_cast<std::int32_t>(i * 977 % 20000) - 10000);
  setSamples(1 - channel, 0, other);
}

void fillMurmur(std::uint32_t frames) {
  for (std::uint32_t frame = 0; frame < frames; ++frame) {
    for (int ch : {0, 1}) {
      // The cast precedes the subtraction, which is therefore signed: frame 0 gives -100 in
      // channel 0 and -89 in channel 1.
      setSamples(ch, frame, {static_cast<std::int32_t>(frame * 37 % 200) - 100 + 11 * ch});
    }
  }
}

RepairRecorder::RepairRecorder() {
  // The state keeps the address of this object's own log_, so a memberwise copy would go on
  // logging into the original; the deleted copy operations rule that out.
  state.repairLog = &log_;
}

std::vector<RepairCall> RepairRecorder::calls() const {
  std::vector<RepairCall> out;
  std::istringstream lines(log_.str());
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    RepairCall call{};
    // stoul stops at the first character after the digits, so a line has to begin with its count.
    // It throws where there are none, hence the skip of empty lines.
    call.count = static_cast<std::uint32_t>(std::stoul(line));
    call.channel = line.find("right channel") != std::string::npos ? 1 : 0;
    // 8 is the length of ", frame ", so the number is read from just after its last occurrence.
    call.startFrame =
        static_cast<std::uint32_t>(std::stoul(line.substr(line.rfind(", frame ") + 8)));
    out.push_back(call);
  }
  return out;
}

bool loadWaveRip(const std::string& name, const FileIo& io) {
  releaseTestImage();
  RipFile file;
  std::string why;
  LoadFailure failure = cannotOpen(name, why);
  const bool loaded = openRip(name, file, &why) &&
                      loadWaveImage(file, name, io, testImage(), testTrack(), &failure);
  // What the program would print, for the tests that read it.
  if (!loaded) std::cout << failure.message << std::endl;
  return loaded;
}

void writeMirrorsRip(const std::filesystem::path& path,
                     const std::vector<std::pair<std::uint32_t, int>>& drops) {
  const std::vector<std::uint8_t> header = canonicalHeader(20'000'000);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(header.data()),
              static_cast<std::streamsize>(header.size()));
  }
  // Growing the file fills it with zeros: 20,000,000 frames of 4 bytes after the 44 of the header,
  // whose stream is closed by now and has written its bytes out.
  std::filesystem::resize_file(path, 80'000'044);
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  for (const auto& [frame, channel] : drops) {
    file.seekp(static_cast<std::streamoff>(kSampleBase + 4 * static_cast<std::uint64_t>(frame) +
                                           2 * static_cast<std::uint64_t>(channel)));
    file.write("\x00\xc0", 2);  // -16384, little-endian
  }
}

namespace {

std::string le32(std::uint32_t v) {
  std::string b(4, '\0');
  for (int i = 0; i < 4; ++i) b[static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
  return b;
}

}  // namespace

std::string waveChunk(const char* id, const std::string& body) {
  // The size field leaves out the pad byte added below. The id must supply four characters, so
  // "fmt " needs its space.
  std::string chunk = std::string(id, 4) + le32(static_cast<std::uint32_t>(body.size())) + body;
  if (body.size() % 2 != 0) chunk += '\0';
  return chunk;
}

std::string cdFormatChunk() {
  const std::vector<std::uint8_t> h = canonicalHeader(0);
  return std::string(h.begin() + 12, h.begin() + 36);
}

std::string ffmpegListChunk() {
  return waveChunk("LIST", "INFO" + waveChunk("ISFT", std::string("Lavf58.76.100\0", 14)));
}

ChunkedWave chunkedWave(const std::string& before, std::uint32_t dataSize,
                        const std::string& after) {
  ChunkedWave wave;
  wave.dataSize = dataSize;
  wave.tail = (dataSize % 2 != 0 ? std::string(1, '\0') : "") + after;
  // Counts everything after the RIFF size field: 4 for "WAVE", 8 for the data chunk's header. With
  // a 24-byte format chunk and 80,000,000 bytes of samples it is 80,000,036, 8 less than the file.
  const std::uint64_t riffSize = 4 + before.size() + 8 + dataSize + wave.tail.size();
  wave.head = "RIFF" + le32(static_cast<std::uint32_t>(riffSize)) + "WAVE" + before + "data" +
              le32(dataSize);
  return wave;
}

void writeChunkedWave(const std::string& path, const ChunkedWave& wave) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(wave.head.data(), static_cast<std::streamsize>(wave.head.size()));
  }
  std::filesystem::resize_file(path, wave.head.size() + wave.dataSize);
  // Appending puts the tail after the hole; truncating here would lose the head.
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(wave.tail.data(), static_cast<std::streamsize>(wave.tail.size()));
}

namespace {

std::string le64(std::uint64_t v) {
  return le32(static_cast<std::uint32_t>(v)) + le32(static_cast<std::uint32_t>(v >> 32));
}

}  // namespace

std::string extensibleFormatChunk(std::uint32_t channelMask) {
  std::string body = cdFormatChunk().substr(8);
  body[0] = '\xFE';
  body[1] = '\xFF';
  // The extension's 22 bytes are the 2 of valid bits, the 4 of the mask and the 16 added next.
  body += std::string("\x16\x00\x10\x00", 4) + le32(channelMask);
  body += std::string("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16);
  return waveChunk("fmt ", body);
}

ChunkedWave rf64Wave(const std::string& before, std::uint32_t dataSize, const std::string& after) {
  ChunkedWave wave = chunkedWave(before, dataSize, after);
  // The head does not hold the ds64 chunk yet, so its 36 bytes are added here: 8 of chunk header
  // and 8 + 8 + 8 + 4 of body. This must be worked out before the head is replaced below.
  const std::uint64_t riffSize = wave.size() - 8 + 36;
  const std::string ds64 =
      waveChunk("ds64", le64(riffSize) + le64(dataSize) + le64(dataSize / 4) + le32(0));
  wave.head = "RF64" + le32(0xFFFFFFFF) + "WAVE" + ds64 + before + "data" + le32(0xFFFFFFFF);
  return wave;
}
