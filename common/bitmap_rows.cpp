#include "bitmap_rows.h"

#include <cstring>

#include "pixel_weave.h"

static_assert(kFileBlockSize >= 3u * 65535u + 3u, "a block holds at least one whole stored row");

void write_stored_row(OutputFile& output, const std::array<const unsigned char*, 3>& channels,
                      const RowGeometry& geometry) {
    const std::size_t row_bytes = stored_row_bytes(geometry);
    const std::size_t pixel_bytes = 3 * std::size_t{geometry.yoko0};
    auto* stored_row = reinterpret_cast<unsigned char*>(output.reserve(row_bytes));
    weave_pixels(channels[0], channels[1], channels[2], geometry.yoko0, stored_row);
    std::memset(stored_row + pixel_bytes, 0, row_bytes - pixel_bytes);
    output.commit(row_bytes);
}
