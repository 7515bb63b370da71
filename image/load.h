// Loading a WAVE rip into the AudioImage: the header checks, the track chosen
// by file size, and the read of the whole file; and the opening of an input
// and the read seam that the FLAC load shares.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "image/audio_image.h"
#include "image/file_io.h"
#include "image/tracks.h"

// What a load prints on standard output when a file is no rip it can take.
inline constexpr const char* kNotFromAlbum = "File does not seem to be from CD Vandrel 2!";
inline constexpr const char* kNotCdAudio = "No valid CD audio data!";
// The reason a load or a copy gives when memory ran out.
inline constexpr const char* kOutOfMemory = "out of memory";
// The reason a copy gives when the bytes it takes from its input are no
// longer those the load read.
inline constexpr const char* kInputChanged = "the input changed while it was being repaired";

// Why a load failed: the one line for standard output, and where the line
// alone does not say what is wrong, the reason for standard error (without
// the program's name in front), or empty.
//
// `kind` is what callers tell failures apart by: a file of no track's size
// may be a disc image, which the others are not.
enum class LoadFailureKind { Other, CannotOpen, NotFromAlbum, NotCdAudio };
struct LoadFailure {
  std::string message;
  std::string detail;
  LoadFailureKind kind = LoadFailureKind::Other;
};

// kNotFromAlbum: the file is of no track's size.
LoadFailure notFromAlbum();

// "Could not open file NAME!", with "cannot open NAME: REASON" for standard
// error: what every load says of a file it cannot open or read, whatever its
// format.
LoadFailure cannotOpen(const std::string& name, const std::string& reason);
// The reason of a read that failed with `error` (errno, or 0 where the read
// came to the end of the file).
std::string readFailureReason(int error);

// kNotCdAudio, with "NAME: REASON" for standard error, REASON being what
// cdFormatMismatch or the WAVE checks found.
LoadFailure notCdAudio(const std::string& name, const std::string& reason);
// Which of the three fields differs from CD audio's, and what CD audio has
// ("48000 Hz; CD audio is 44100 Hz"); empty when none does.
std::string cdFormatMismatch(std::uint32_t channels, std::uint32_t sampleRate,
                             std::uint32_t bitsPerSample);

// The outcome of the header checks. `message` is null when the file passed.
struct LoadVerdict {
  const char* message = nullptr;
  // For kNotCdAudio: the field that is wrong, as notCdAudio takes it.
  std::string reason;
  TrackId track = TrackNone;
  std::uint64_t dataChunkOffset = 0;
  std::uint32_t declaredDataSize = 0;
};

// The fixed part of the header the checks read: ids and format fields.
inline constexpr std::size_t kFixedHeaderBytes = 36;
// The data chunk header: "data" and the declared data size.
inline constexpr std::size_t kChunkHeaderBytes = 8;

// Decides a file from its first bytes and its size alone, so that a rejected
// file is never read whole. `head` holds the file's first `headLength` bytes
// (min(fileSize, kFixedHeaderBytes)); `chunkHeader` holds the
// kChunkHeaderBytes at dataChunkOffsetOf(head), or is null when they lie past
// the end of the file. A field the file is too short to hold counts as not
// having its required value.
LoadVerdict judgeHeader(const std::uint8_t* head, std::size_t headLength,
                        const std::uint8_t* chunkHeader, std::uint64_t fileSize);

// Where the data chunk header starts: 20 + the format chunk size, in 64 bits
// so that a huge size cannot wrap. `head` must hold at least 20 bytes.
std::uint64_t dataChunkOffsetOf(const std::uint8_t* head);

// judgeHeader on a buffer holding the first `length` bytes of a file of
// `fileSize` bytes: the entry point for tests and fuzzing.
LoadVerdict checkImage(const std::uint8_t* bytes, std::uint64_t length, std::uint64_t fileSize);

// The stamp of the file open as `fd`; false, with errno set, when the
// system cannot say.
bool stampOf(int fd, FileStamp* stamp);

// Whether the file open as `fd` still has `stamp`: a copy that took bytes
// from it after its load holds only bytes the load saw. A file that cannot
// be asked has not kept it.
bool keepsStamp(int fd, const FileStamp& stamp);

// An input file opened for a load: its descriptor (closed with the
// RipFile), its size and its first bytes, from which the format is told.
struct RipFile {
  int fd = -1;
  std::uint64_t size = 0;
  std::uint8_t head[kFixedHeaderBytes] = {};
  std::size_t headLength = 0;  // min(size, kFixedHeaderBytes)
  // As the file was when it was opened, before anything of it was read.
  FileStamp stamp;
  RipFile() = default;
  ~RipFile();
  RipFile(const RipFile&) = delete;
  RipFile& operator=(const RipFile&) = delete;
};

// Opens the named regular file and reads its first bytes into `file`; false,
// with the system's reason (or that it is a folder or no regular file) in
// `err`, when it is no regular file or cannot be read.
bool openRip(const std::string& name, RipFile& file, std::string* err);

// Reads exactly `count` bytes at `offset` through io.readAt; false on an
// error (errno set) or an early end (errno 0).
bool readFully(const FileIo& io, int fd, std::uint8_t* out, std::uint64_t count,
               std::uint64_t offset);
// The same through the system's pread: for the files the run reads that are
// no rip's input being loaded (its first bytes, a sheet, a log, a file
// compared with the rip).
bool readFully(int fd, std::uint8_t* out, std::uint64_t count, std::uint64_t offset);

// Checks and identifies the opened file as a WAVE rip into `image` and
// `track`, every read through `io` (which a disc image keeps for its later
// reads and its copy), reading it whole when its track is scanned. A WAVE whose
// well-formed chunk list holds chunks besides its format and its samples,
// an RF64 file's ds64 among them, or whose format chunk is the extensible
// form of CD PCM (walkWaveChunks, plainFormatFields), is loaded as its
// canonical form, with the bytes around its samples in image.original. On failure keeps no buffer,
// says why in `failure` and returns false. With `discImage`, the file is a whole disc: any size is
// taken, its samples are read as its tracks' turns come (wave_source.h) and `track` stays
// TrackNone.
bool loadWaveImage(const RipFile& file, const std::string& name, const FileIo& io,
                   AudioImage& image, TrackId& track, LoadFailure* failure, bool discImage = false);

// Loads the opened file as a raw disc image into `image`: 16-bit stereo
// PCM from its first byte, no header, little-endian or with `bigEndian`
// big-endian, as a cue sheet's BINARY and MOTOROLA say. It is held as the
// canonical WAVE form of its whole frames (any bytes of a frame the end of
// the file cuts off kept for the copy) and read in part as a WAVE disc
// image is (wave_source.h), the samples of a big-endian file swapped to
// little-endian as they are read and back as they are written. An image of
// more frames than a CD holds fails as kNotFromAlbum, saying so in the
// failure's detail. On failure keeps no buffer, says why in `failure` and
// returns false.
bool loadRawImage(const RipFile& file, const std::string& name, const FileIo& io, bool bigEndian,
                  AudioImage& image, LoadFailure* failure);
