#include "image_formats.h"

void compute_row_geometry(RowGeometry& geometry) {
    // Integer form of "truncate(yoko0 * 3 / 4 - 0.001) * 4 + 4": for width 0
    // the truncation gives 0 and so a row of 4 pad bytes; otherwise it is the
    // row length rounded up to a multiple of 4. Taken modulo 65536, as the
    // field is 16 bits.
    const std::uint32_t pixel_bytes = 3u * geometry.yoko0;
    const std::uint32_t row_bytes = geometry.yoko0 == 0 ? 4u : (pixel_bytes + 3u) / 4u * 4u;
    geometry.yokoall = static_cast<std::uint16_t>(row_bytes);
    geometry.redund = static_cast<std::uint16_t>(row_bytes - pixel_bytes);
}
