// plane_writer.h - writing plane files as quiltpart does, into OutputFiles.
//
// Values are written as plain decimal numbers 0..255, cells separated by
// commas, each line ended by CR LF (the file is a text file of the console's
// home system). Formatting is a table lookup: no printf per cell.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>

#include "cell_texts.h"
#include "io_block.h"
#include "kernels.h"
#include "output_file.h"

// "yoko0,tate0" and the line end.
template <class PlaneText>
void write_plane_size_line(PlaneText& file, std::uint16_t yoko0, std::uint16_t tate0);

// The value and a comma, or for the last cell of a row the value and the
// line end.
template <class PlaneText>
inline void write_plane_cell(PlaneText& file, std::uint8_t value, bool last_of_row) {
    const CellText& cell = kCellTexts[value];
    char* out = file.reserve(5);
    std::memcpy(out, cell.text, 4);  // the digits and the comma, whatever the length
    if (last_of_row) {
        out[cell.digits] = '\r';
        out[cell.digits + 1] = '\n';
        file.commit(cell.digits + 2u);
    } else {
        file.commit(cell.digits + 1u);
    }
}

// A plane file's text held whole in memory, for a writer that makes the
// text first and writes it later (plane_formatters.h): the same steps as an
// OutputFile's reserve and commit, in a block that never runs out, as its
// owner sizes it for every byte the block is to hold.
struct PlaneTextBlock {
    IoBlock<char> bytes;
    std::size_t used = 0;
    std::size_t capacity = 0;
    char* reserve(std::size_t) { return bytes.get() + used; }
    void commit(std::size_t size) { used += size; }
    std::size_t room() const { return capacity - used; }
    void write(const void* data, std::size_t size) {
        std::memcpy(bytes.get() + used, data, size);
        used += size;
    }
};

// The most text a data line at `width` holds. A PlaneTextBlock has room
// for its lines' text and, past the last, kPlaneRunRoom more.
std::size_t plane_data_line_room(std::uint32_t width);
// A cell's text is at most 4 bytes ("255,"); the row's last comma then
// becomes the line end, one byte longer.
inline constexpr std::size_t kPlaneCellRoom = 4;
// The room asked of each buffer before a run of cells: a run then holds at
// least kFormatWidestStep cells (so that every set of kernels takes whole
// steps) unless the row ends first, and the formatter's stores past the
// text stay within it.
inline constexpr std::size_t kPlaneRunRoom = kFormatWidestStep * kPlaneCellRoom + kFormatSlack;
// The most text a size line holds ("65535,65535" and the line end).
inline constexpr std::size_t kPlaneSizeLineRoom = 13;

// The three data lines of one stored row of `width` pixels, each pixel three
// bytes (blue, green, red) going to planes[0], [1] and [2]. Each file
// receives exactly the bytes of write_plane_cell called for every cell in
// pixel order; at width 0, whose rows have no pixel, those of one cell of
// value 0 (a data line "0", so that every row has a row token). A buffer may be written out a few cells away from
// where write_plane_cell would write it out (the room is checked once per
// run of cells, not per cell): that moves only where the file's writes split
// its bytes, never the bytes. The cells are made by the run's row formatter
// (kernels.h), up to kFormatWidestStep pixels a step. The pixels are only read, so they
// may be those of a row in the source's own read block. PlaneText is
// OutputFile or PlaneTextBlock.
template <class PlaneText>
void write_plane_data_lines(std::array<PlaneText, 3>& planes, const unsigned char* pixels, std::uint32_t width);
