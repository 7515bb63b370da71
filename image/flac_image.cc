/*
 * Holds the FLAC state shared between load and copy; assigning a fresh FlacSource frees the
 * carried blocks through DeleteFlacMetadata.
 */
#include "image/flac_image.h"

#include <FLAC/metadata.h>

FlacSource flacSource;

void DeleteFlacMetadata::operator()(FLAC__StreamMetadata* block) const {
  FLAC__metadata_object_delete(block);
}

void releaseFlacSource() {
  flacSource = FlacSource{};
}
