// bitmap_rows.h - writing a bitmap's stored rows as quiltjoin does, into an OutputFile.
#pragma once
#include <array>

#include "image_formats.h"
#include "output_file.h"

// One stored row of an image of `geometry`: the pixel bytes woven from three
// rows of geometry.yoko0 channel values (blue, green, red: pixel_weave.h),
// then geometry.redund pad bytes of zero. The row is put together in the
// file's own buffer (a stored row takes at most 196608 bytes, less than a
// block), never copied; one that reaches past the buffer's end is cut there,
// so the file is written in whole blocks.
void write_stored_row(OutputFile& output, const std::array<const unsigned char*, 3>& channels,
                      const RowGeometry& geometry);
