// Telling a repaired copy from a rip. `bitmend *.flac` run again names the
// copies the first run wrote beside their rips; a copy repaired again
// loses samples that were right. A file is taken as an earlier copy of a
// rip when it has the rip's format (both FLAC, both WavPack or both WAVE)
// and number of
// samples, and every sample is the rip's or exactly 16,384 above it, as a
// repair leaves them (16-bit, wrapping). The rip is the one image held; the
// other file is streamed past it.
#pragma once

#include <string>

#include "app/rip_io.h"

struct RipFile;

// Whether the open file `copy` holds an earlier copy of `rip`. False when
// the rip's samples are not held (a clean track gets no copy) or the file
// cannot be read or decoded. With `discImage` the rip is a disc image, and
// the copy may be of no track's size too.
// A hybrid WavPack copy is read with `copyCorrection`, its correction
// file's copy (null where there is none).
bool holdsEarlierCopyOfLoadedRip(const LoadedRip& rip, const RipFile& copy, bool discImage = false,
                                 const RipFile* copyCorrection = nullptr);

// Loads the rip open as `ripFile` (printing nothing) into a value of its
// own, tells whether the open file `copy` holds an earlier copy of it, and
// lets it go. With `discImage`, or for a FLAC file of no track's size (a
// disc image holding its own sheet), the rip is loaded whole as a disc
// image.
// A hybrid WavPack rip and its copy are read with their correction files.
bool holdsEarlierCopy(const RipFile& ripFile, const std::string& ripName, const RipFile& copy,
                      bool discImage, DiscImageForm form = DiscImageForm::Told,
                      const RipFile* ripCorrection = nullptr,
                      const RipFile* copyCorrection = nullptr);

// For `rip`, loaded from `name`: a file beside it whose copy would be
// `name` and of which `name` holds an earlier copy with at least one sample
// raised, named as the directory lists it ("music/a.flac" for
// "music/a_fixed.flac"); empty when there is none.
std::string ripOfLoadedCopy(const LoadedRip& rip, const std::string& name);
