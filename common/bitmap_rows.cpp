#include "bitmap_rows.h"

#include <algorithm>
#include <cstring>

#include "pixel_weave.h"

static_assert(kFileBlockSize >= 3u * 65535u + 3u, "a block holds at least one whole stored row");

void write_stored_row(OutputFile& output, const std::array<const unsigned char*, 3>& channels,
                      const RowGeometry& geometry) {
    const std::size_t row_bytes = stored_row_bytes(geometry);
    const std::size_t width = geometry.yoko0;
    const std::size_t pixel_bytes = 3 * width;
    if (output.room() >= row_bytes) {
        auto* stored_row = reinterpret_cast<unsigned char*>(output.reserve(row_bytes));
        weave_pixels(channels[0], channels[1], channels[2], geometry.yoko0, stored_row);
        std::memset(stored_row + pixel_bytes, 0, row_bytes - pixel_bytes);
        output.commit(row_bytes);
        return;
    }
    // A row that does not fit is woven in two parts around the end of the
    // buffer, the pixel cut there copied through write(): the buffer is only
    // ever written out full, so every write call after the first (the header
    // and the first rows) starts on a block boundary of the file, which the
    // page cache takes whole pages at a time, and none is short.
    const std::size_t before = std::min(output.room() / 3, width);
    weave_pixels(channels[0], channels[1], channels[2], static_cast<std::uint32_t>(before),
                 reinterpret_cast<unsigned char*>(output.reserve(3 * before)));
    output.commit(3 * before);
    if (before < width) {
        const unsigned char cut[3] = {channels[0][before], channels[1][before], channels[2][before]};
        output.write(cut, sizeof cut);
        const std::size_t after = width - before - 1;
        weave_pixels(channels[0] + before + 1, channels[1] + before + 1, channels[2] + before + 1,
                     static_cast<std::uint32_t>(after), reinterpret_cast<unsigned char*>(output.reserve(3 * after)));
        output.commit(3 * after);
    }
    static constexpr unsigned char kPad[4] = {};  // a row of no pixels has four
    output.write(kPad, row_bytes - pixel_bytes);
}
