#include "plane_writer.h"

#include <algorithm>
#include <charconv>

#include "kernels.h"

template <class PlaneText>
void write_plane_size_line(PlaneText& file, std::uint16_t yoko0, std::uint16_t tate0) {
    char line[16];
    char* end = std::to_chars(line, line + sizeof line, yoko0).ptr;
    *end++ = ',';
    end = std::to_chars(end, line + sizeof line, tate0).ptr;
    *end++ = '\r';
    *end++ = '\n';
    file.write(line, static_cast<std::size_t>(end - line));
}

std::size_t plane_data_line_room(std::uint32_t width) {
    // A cell and its comma, but the last cell's line end is one byte longer;
    // at width 0 the line is "0" and its end.
    return width == 0 ? 3 : kPlaneCellRoom * std::size_t{width} + 1;
}

template <class PlaneText>
void write_plane_data_lines(std::array<PlaneText, 3>& planes, const unsigned char* pixels, std::uint32_t width) {
    if (width == 0) {
        // No pixel to read: the line still holds one cell, so that every row
        // has a row token.
        for (PlaneText& file : planes) write_plane_cell(file, 0, true);
        return;
    }
    // The row is written in runs of cells: each buffer is given room for
    // 4 bytes per cell of the run and the slack before it starts, so the
    // check for room is made once per run (a few per buffer full) in place
    // of once per cell.
    std::uint32_t column = 0;
    while (column < width) {
        std::uint32_t run = width - column;
        ChannelOutputs out{};
        for (std::size_t i = 0; i < planes.size(); ++i) {
            PlaneText& file = planes[i];
            out[i] = file.reserve(kPlaneRunRoom);
            run = static_cast<std::uint32_t>(std::min<std::size_t>(run, (file.room() - kFormatSlack) / kPlaneCellRoom));
        }
        const ChannelOutputs start = out;
        kernels().format_cells(pixels + 3 * std::size_t{column}, run, out);
        column += run;
        if (column == width) {
            for (char*& end : out) {
                end[-1] = '\r';  // in place of the last cell's comma
                *end++ = '\n';
            }
        }
        for (std::size_t i = 0; i < planes.size(); ++i) {
            planes[i].commit(static_cast<std::size_t>(out[i] - start[i]));
        }
    }
}

template void write_plane_size_line(OutputFile&, std::uint16_t, std::uint16_t);
template void write_plane_size_line(PlaneTextBlock&, std::uint16_t, std::uint16_t);
template void write_plane_data_lines(std::array<OutputFile, 3>&, const unsigned char*, std::uint32_t);
template void write_plane_data_lines(std::array<PlaneTextBlock, 3>&, const unsigned char*, std::uint32_t);
