// The WavPack load: the block headers walked and checked, the correction
// file's blocks paired with them, the CD format from the first block, the
// track chosen by the canonical WAVE's size, then every block checked and
// decoded (wavpack_decode.h) with the index of the input kept for the copy.
#include "wavpack/wavpack_load.h"

#include <fcntl.h>
#include <nettle/md5.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "flac/flac_cuesheet.h"
#include "flac/flac_load.h"
#include "image/audio_image.h"
#include "image/cd_format.h"
#include "image/load.h"
#include "image/tracks.h"
#include "wavpack/block_coder.h"
#include "wavpack/wavpack_decode.h"
#include "wavpack/wavpack_format.h"
#include "wavpack/wavpack_tags.h"

namespace {

// 44,100 Hz in the format's table of rates.
constexpr std::uint32_t kCdRateIndex = 9;
// What every audio block of a stream must share with its first: the sample
// format, the rate, one block a frame, hybrid or not.
constexpr std::uint32_t kFormatFlags = kWvBytesStored | kWvMono | kWvFloat | kWvDsd | kWvShiftMask |
                                       kWvRateMask | kWvInitialBlock | kWvFinalBlock | kWvHybrid;

// What went wrong, for the load's failure.
struct Fault {
  const char* damage = nullptr;
  std::string unreadable;
  std::string longerThanCd;
  std::string cdFormat;
};

bool damaged(Fault& fault, const char* why) {
  fault.damage = why;
  return false;
}

bool readFailed(Fault& fault) {
  fault.unreadable = readFailureReason(errno);
  return false;
}

// A block as the walk found it.
struct Walked {
  std::uint64_t offset = 0;
  WvBlockHeader header;
};

// One file's blocks: the headers from byte 0 on while "wvpk" stands there,
// each inside the file; the bytes after them are its trailer.
struct FileWalk {
  int fd = -1;
  std::uint64_t end = 0;
  std::vector<Walked> blocks;
  std::uint64_t trailerAt = 0;
};

bool walkFile(const FlacIo& io, int fd, FileWalk& walk, Fault& fault) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return readFailed(fault);
  walk.fd = fd;
  walk.end = static_cast<std::uint64_t>(info.st_size);
  std::uint64_t at = 0;
  while (at < walk.end) {
    std::uint8_t bytes[kWavpackHeaderBytes];
    const auto length =
        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof bytes, walk.end - at));
    if (!readFully(io.file, fd, bytes, length, at)) return readFailed(fault);
    if (length < 4 || std::memcmp(bytes, "wvpk", 4) != 0) break;
    Walked block{at, {}};
    if (const char* why = parseWavpackHeader(bytes, length, block.header))
      return damaged(fault, why);
    if (block.header.bytes > walk.end - at) return damaged(fault, "it ends inside a block");
    walk.blocks.push_back(block);
    at += block.header.bytes;
  }
  walk.trailerAt = at;
  return true;
}

// A block in the bytes after the last is one the walk could not reach: a
// broken block in front of it.
bool checkTrailer(const FlacIo& io, const FileWalk& walk, WavpackBytes& trailer, Fault& fault) {
  trailer.offset = walk.trailerAt;
  trailer.length = static_cast<std::uint32_t>(walk.end - walk.trailerAt);
  if (walk.end - walk.trailerAt > UINT32_MAX)
    return damaged(fault, "its bytes after the last block pass 4 GiB");
  std::uint64_t h = kWavpackChecksumStart;
  std::vector<std::uint8_t> piece;
  constexpr std::uint64_t kPiece = std::uint64_t{1} << 20;
  for (std::uint64_t at = walk.trailerAt; at < walk.end;) {
    const std::uint64_t count = std::min(kPiece, walk.end - at);
    // A header may straddle two pieces: each is read with the 31 bytes
    // after it, which the next piece starts with again.
    const std::uint64_t reach = std::min(count + kWavpackHeaderBytes - 1, walk.end - at);
    piece.resize(static_cast<std::size_t>(reach));
    if (!readFully(io.file, walk.fd, piece.data(), reach, at)) return readFailed(fault);
    h = wavpackChecksumStep(h, piece.data(), static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < count; ++i)
      if (piece[i] == 'w' && looksLikeWavpackHeader(piece.data() + i, piece.size() - i))
        return damaged(fault, "a block is broken: the blocks after it cannot be reached");
    at += count;
  }
  trailer.checksum = h;
  return true;
}

// The stream opened for a load.
struct Stream {
  FlacIo io;
  FileWalk main, correction;
  bool hasCorrection = false;
  std::vector<WavpackBlock> blocks;
  std::uint64_t samples = 0;
  WavpackBytes trailer, correctionTrailer;
  std::uint32_t flags = 0;  // of its first audio block
  WavpackStreamInfo info;
};

// The audio blocks follow each other sample by sample from 0, every one of
// the first's format, up to the count the first gives where it gives one.
bool indexBlocks(Stream& s, Fault& fault) {
  const WvBlockHeader* first = nullptr;
  for (const Walked& walked : s.main.blocks) {
    const WvBlockHeader& header = walked.header;
    WavpackBlock block;
    block.main = {walked.offset, header.bytes, 0};
    block.firstSample = s.samples;
    block.samples = header.samples;
    s.blocks.push_back(block);
    // A block of metadata alone (the MD5 signature's) has no place in the
    // samples, whatever index it carries.
    if (header.samples == 0) continue;
    if (first == nullptr) first = &header;
    if (header.index < s.samples) return damaged(fault, "a block is repeated or out of order");
    if (header.index > s.samples) return damaged(fault, "a block is missing or out of order");
    if ((header.flags & kFormatFlags) != (first->flags & kFormatFlags))
      return damaged(fault, "its blocks are not all of one format");
    s.samples += header.samples;
    if (s.samples > kMostCdSamples) {
      fault.longerThanCd =
          "it holds more samples than a CD's " + std::to_string(kMostCdSamples) + " (99:59:74)";
      return false;
    }
  }
  if (first == nullptr) return damaged(fault, "it holds no audio");
  if (first->totalKnown && first->total > s.samples)
    return damaged(fault, "blocks are missing at its end");
  if (first->totalKnown && first->total < s.samples)
    return damaged(fault, "its blocks hold more samples than its header gives");
  s.flags = first->flags;
  return true;
}

// Each audio block's correction block: the correction file's blocks, in
// order, one for each, of the same index and samples.
bool pairCorrection(Stream& s, Fault& fault) {
  std::size_t next = 0;
  const std::vector<Walked>& corrections = s.correction.blocks;
  for (WavpackBlock& block : s.blocks) {
    if (block.samples == 0) continue;
    if (next == corrections.size() || corrections[next].header.index != block.firstSample ||
        corrections[next].header.samples != block.samples)
      return damaged(fault, "its correction file's blocks do not match its own");
    block.correction = {corrections[next].offset, corrections[next].header.bytes, 0};
    ++next;
  }
  if (next != corrections.size())
    return damaged(fault, "its correction file's blocks do not match its own");
  return true;
}

// What is not CD audio about the stream, from its first audio block.
bool checkFormat(Stream& s, Fault& fault) {
  const WavpackBlock& first = *std::find_if(s.blocks.begin(), s.blocks.end(),
                                            [](const WavpackBlock& b) { return b.samples != 0; });
  std::vector<std::uint8_t> block(first.main.length), correction(first.correction.length);
  if (!readFully(s.io.file, s.main.fd, block.data(), block.size(), first.main.offset) ||
      (s.hasCorrection && !readFully(s.io.file, s.correction.fd, correction.data(),
                                     correction.size(), first.correction.offset)))
    return readFailed(fault);
  std::string why;
  if (!readWavpackStreamInfo(block.data(), block.size(),
                             s.hasCorrection ? correction.data() : nullptr, correction.size(),
                             s.info, &why))
    return damaged(fault, "its first block cannot be decoded");
  if (s.info.dsd) {
    fault.cdFormat = "DSD audio; CD audio is PCM";
  } else if (s.info.floating) {
    fault.cdFormat = "floating-point samples; CD audio has integer samples";
  } else {
    fault.cdFormat =
        cdFormatMismatch(static_cast<std::uint32_t>(s.info.channels), s.info.sampleRate,
                         static_cast<std::uint32_t>(s.info.bitsPerSample));
  }
  if (!fault.cdFormat.empty()) return false;
  // A CD's stereo stream is one block a frame, at the table's 44,100 Hz.
  if ((s.flags & (kWvInitialBlock | kWvFinalBlock)) != (kWvInitialBlock | kWvFinalBlock) ||
      (s.flags & kWvRateMask) >> kWvRateShift != kCdRateIndex ||
      (s.flags & (kWvMono | kWvBytesStored | kWvShiftMask)) != 1)
    return damaged(fault, "its blocks do not agree with its format");
  return true;
}

// Opens the stream: its blocks walked, indexed and paired, its format
// checked. `correction` is null where there is no correction file.
bool openStream(const RipFile& file, const RipFile* correction, const std::string& name,
                const FlacIo& io, Stream& s, Fault& fault) {
  s.io = io;
  // A block the walk could not reach says more than the samples missing
  // behind it.
  if (!walkFile(io, file.fd, s.main, fault) || !checkTrailer(io, s.main, s.trailer, fault) ||
      !indexBlocks(s, fault))
    return false;
  const bool hybrid = (s.flags & kWvHybrid) != 0;
  s.hasCorrection = hybrid && correction != nullptr;
  if (hybrid && !s.hasCorrection) {
    fault.cdFormat = "hybrid WavPack without its correction file " + wavpackCorrectionName(name) +
                     ": a lossy stream does not hold the rip's exact samples";
    return false;
  }
  if (s.hasCorrection &&
      (!walkFile(io, correction->fd, s.correction, fault) || !pairCorrection(s, fault) ||
       !checkTrailer(io, s.correction, s.correctionTrailer, fault)))
    return false;
  return checkFormat(s, fault);
}

// Where a load puts the rip: the caller's image, track and state.
struct Rip {
  AudioImage& image;
  TrackId& track;
  WavpackState& state;

  void forget() const {
    image = AudioImage{};
    track = TrackNone;
    state = WavpackState{};
  }
};

bool fail(const Rip& rip, LoadFailure* failure, LoadFailure why) {
  rip.forget();
  *failure = std::move(why);
  return false;
}

bool failOn(const Rip& rip, const Fault& fault, const std::string& name, LoadFailure* failure) {
  if (!fault.longerThanCd.empty())
    return fail(rip, failure,
                {kNotFromAlbum, name + ": " + fault.longerThanCd, LoadFailureKind::NotFromAlbum});
  if (!fault.cdFormat.empty()) return fail(rip, failure, notCdAudio(name, fault.cdFormat));
  if (fault.damage == nullptr) return fail(rip, failure, cannotOpen(name, fault.unreadable));
  return fail(rip, failure, {"WavPack file " + name + " is damaged: " + fault.damage, {}});
}

bool openForLoad(const RipFile& file, const RipFile* correction, const std::string& name,
                 const FlacIo& io, Stream& s, const Rip& rip, LoadFailure* failure) {
  rip.forget();
  Fault fault;
  return openStream(file, correction, name, io, s, fault) || failOn(rip, fault, name, failure);
}

void describeImage(const Stream& s, const Rip& rip) {
  const std::uint64_t size = canonicalWaveSize(s.samples);
  rip.image.size = size;
  rip.image.dataChunkOffset = kCanonicalHeaderBytes - kChunkHeaderBytes;
  rip.image.declaredDataSize = static_cast<std::uint32_t>(size - kCanonicalHeaderBytes);
  rip.state.active = true;
  rip.state.io = s.io;
}

// The signature the stream's MD5 sub-block holds, where it has one.
bool storedMd5(const Stream& s, const std::vector<WavpackBlock>& blocks, bool& found,
               std::uint8_t (&digest)[16], Fault& fault) {
  found = false;
  for (const WavpackBlock& block : blocks) {
    if (!block.md5) continue;
    std::vector<std::uint8_t> bytes;
    if (!readWavpackBytes(s.io, s.main.fd, block.main, bytes)) return readFailed(fault);
    std::memcpy(digest, bytes.data() + wavpackMd5At(bytes.data(), bytes.size()), sizeof digest);
    found = true;
    return true;
  }
  return true;
}

OwnedFd duplicate(int fd) {
  return OwnedFd(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
}

// Checks and decodes every block, keeps the index of the input, and keeps
// the input open for the copy. Without `whole` (a disc image), nothing is
// kept: the image is laid out whole and its pages are left untouched until
// the blocks of a scanned track are decoded into them.
bool readForCopy(Stream& s, const std::string& name, bool whole, const Rip& rip,
                 LoadFailure* failure) {
  ImageBytes bytes = allocateImageBytes(canonicalWaveSize(s.samples));
  if (bytes == nullptr) return fail(rip, failure, cannotOpen(name, kOutOfMemory));
  writeCanonicalHeader(bytes.get(), rip.image.declaredDataSize);
  md5_ctx context;
  md5_init(&context);
  WavpackPass pass;
  pass.input = s.main.fd;
  pass.correction = s.hasCorrection ? s.correction.fd : -1;
  pass.io = s.io;
  pass.image = whole ? bytes.get() + kSampleBase : nullptr;
  // A rip is signed once decoded, and only where it has a signature; a
  // disc's blocks are signed as they go by.
  pass.sign = whole ? nullptr : &context;
  pass.indexing = true;
  Fault fault;
  WavpackFault passFault;
  if (!runWavpackPass(s.blocks, 0, s.blocks.size(), pass, passFault))
    return failOn(rip, {passFault.damage, passFault.unreadable, {}, {}}, name, failure);
  bool signs = false;
  std::uint8_t stored[16], computed[16];
  if (!storedMd5(s, s.blocks, signs, stored, fault)) return failOn(rip, fault, name, failure);
  if (signs) {
    if (whole) md5_update(&context, std::size_t{4} * s.samples, bytes.get() + kSampleBase);
    md5_digest(&context, sizeof computed, computed);
    if (std::memcmp(stored, computed, sizeof stored) != 0)
      return failOn(rip, {"its MD5 signature does not match its audio", {}, {}, {}}, name, failure);
  }
  rip.image.bytes = std::move(bytes);
  WavpackState& state = rip.state;
  state.blocks = std::move(s.blocks);
  state.trailer = s.trailer;
  state.correctionTrailer = s.correctionTrailer;
  state.settings = wavpackSettingsFor(s.info, s.flags, s.hasCorrection);
  if (!whole) state.held.assign(state.blocks.size(), 0);
  state.input = duplicate(s.main.fd);
  if (state.input.get() < 0) return fail(rip, failure, cannotOpen(name, std::strerror(errno)));
  if (s.hasCorrection) {
    state.correction = duplicate(s.correction.fd);
    if (state.correction.get() < 0)
      return fail(rip, failure, cannotOpen(name, std::strerror(errno)));
  }
  return true;
}

bool loadWhole(const RipFile& file, const RipFile* correction, const std::string& name,
               const FlacIo& io, std::uint64_t longest, const Rip& rip, LoadFailure* failure) {
  Stream s;
  if (!openForLoad(file, correction, name, io, s, rip, failure)) return false;
  if (canonicalWaveSize(s.samples) > longest) return fail(rip, failure, notFromAlbum());
  describeImage(s, rip);
  return readForCopy(s, name, true, rip, failure);
}

}  // namespace

bool isWavpackFile(const RipFile& file) {
  return file.headLength >= 4 && std::memcmp(file.head, "wvpk", 4) == 0;
}

bool isHybridWavpackHead(const std::uint8_t* head, std::size_t length) {
  WvBlockHeader header;
  return parseWavpackHeader(head, length, header) == nullptr && (header.flags & kWvHybrid) != 0;
}

std::string wavpackCorrectionName(const std::string& name) {
  return name + "c";
}

bool loadWavpackImage(const RipFile& file, const RipFile* correction, const std::string& name,
                      const FlacIo& io, AudioImage& image, TrackId& track, WavpackState& state,
                      LoadFailure* failure, EmbeddedSheet* sheet) {
  const Rip rip{image, track, state};
  Stream s;
  if (!openForLoad(file, correction, name, io, s, rip, failure)) return false;
  const TrackId identified = trackForSize(canonicalWaveSize(s.samples));
  if (identified == TrackNone) {
    // It may be a whole disc: its own sheet, in its APEv2 tag.
    if (sheet != nullptr)
      sheet->kind = wavpackCueSheet(io.file, file.fd, s.main.trailerAt, s.main.end, name,
                                    &sheet->file, &sheet->why);
    return fail(rip, failure, notFromAlbum());
  }
  describeImage(s, rip);
  track = identified;
  // As for a WAVE rip, the clean tracks' samples are never looked at.
  if (!trackFacts(identified).scanned) return true;
  return readForCopy(s, name, true, rip, failure);
}

bool loadWavpackStream(const RipFile& file, const RipFile* correction, const std::string& name,
                       const FlacIo& io, AudioImage& image, TrackId& track, WavpackState& state,
                       LoadFailure* failure) {
  return loadWhole(file, correction, name, io, largestRipSize(), {image, track, state}, failure);
}

bool loadWavpackDisc(const RipFile& file, const RipFile* correction, const std::string& name,
                     const FlacIo& io, AudioImage& image, TrackId& track, WavpackState& state,
                     LoadFailure* failure) {
  const Rip rip{image, track, state};
  Stream s;
  if (!openForLoad(file, correction, name, io, s, rip, failure)) return false;
  describeImage(s, rip);
  return readForCopy(s, name, false, rip, failure);
}

bool readWavpackImageFrames(AudioImage& image, WavpackState& state, std::uint64_t first,
                            std::uint64_t count, std::string* err) {
  std::vector<char>& held = state.held;
  if (held.empty() || count == 0) return true;
  const std::uint32_t frames = heldFrameCount(image);
  if (first > frames || count > frames - first) {
    *err = "its tracks reach past its end";
    return false;
  }
  // Whole blocks, so that a block reaching into the next track is there
  // whole for the copy to encode again; a block held already may hold a
  // repair, and is left as it is.
  const std::size_t from = blockHolding(state, first),
                    to = blockHolding(state, first + count - 1) + 1;
  WavpackPass pass;
  pass.input = state.input.get();
  pass.correction = state.hybrid() ? state.correction.get() : -1;
  pass.io = state.io;
  pass.image = image.bytes.get() + kSampleBase;
  pass.held = &held;
  pass.heldImage = pass.image;
  WavpackFault fault;
  if (!runWavpackPass(state.blocks, from, to, pass, fault)) {
    *err = fault.damage != nullptr ? fault.damage : fault.unreadable;
    return false;
  }
  std::fill(held.begin() + static_cast<std::ptrdiff_t>(from),
            held.begin() + static_cast<std::ptrdiff_t>(to), 1);
  return true;
}

bool readWavpackSamples(const RipFile& file, const RipFile* correction, const FlacIo& io,
                        const FlacFrameSink& sink, std::uint64_t& frames) {
  Stream s;
  Fault fault;
  if (!openStream(file, correction, "", io, s, fault)) return false;
  frames = s.samples;
  std::vector<std::uint8_t> block, corrected, samples;
  for (const WavpackBlock& b : s.blocks) {
    if (b.samples == 0) continue;
    block.resize(b.main.length);
    corrected.resize(b.correction.length);
    samples.resize(std::size_t{4} * b.samples);
    if (!readFully(io.file, s.main.fd, block.data(), block.size(), b.main.offset) ||
        (s.hasCorrection && !readFully(io.file, s.correction.fd, corrected.data(), corrected.size(),
                                       b.correction.offset)) ||
        checkWavpackChecksum(block.data(), block.size()) == WavpackChecksum::Bad ||
        decodeWavpackBlock(block.data(), block.size(), s.hasCorrection ? corrected.data() : nullptr,
                           corrected.size(), b.samples, samples.data()) != nullptr ||
        !sink(b.firstSample, samples.data(), b.samples))
      return false;
  }
  return true;
}
