#include "plane_writer.h"

#include <algorithm>
#include <charconv>

void write_plane_size_line(PlaneWriter& writer, std::uint16_t yoko0, std::uint16_t tate0) {
    char line[16];
    char* end = std::to_chars(line, line + sizeof line, yoko0).ptr;
    *end++ = ',';
    end = std::to_chars(end, line + sizeof line, tate0).ptr;
    *end++ = '\r';
    *end++ = '\n';
    writer.file_.write(line, static_cast<std::size_t>(end - line));
}

void write_plane_data_lines(std::array<PlaneWriter, 3>& planes, const unsigned char* pixels, std::uint32_t width) {
    // A cell takes at most 5 bytes, and write_plane_cell writes the buffer
    // out before a cell when fewer than 5 are free. So while every buffer has
    // room for 5 bytes per cell of a run of cells, none of them is written
    // out within the run: the check is made once per run (a few per buffer
    // full) in place of once per cell, at the same place in the same order.
    constexpr std::size_t kCellRoom = 5;
    const std::uint32_t last = width - 1;
    std::uint32_t column = 0;
    while (column < last) {
        std::uint32_t run = last - column;
        std::array<char*, 3> out{};
        for (std::size_t i = 0; i < planes.size(); ++i) {
            OutputFile& file = planes[i].file_;
            out[i] = file.reserve(kCellRoom);
            run = static_cast<std::uint32_t>(std::min<std::size_t>(run, file.room() / kCellRoom));
        }
        const std::array<char*, 3> start = out;
        const unsigned char* pixel = pixels + 3 * std::size_t{column};
        for (std::uint32_t done = 0; done < run; ++done, pixel += 3) {
            for (std::size_t i = 0; i < 3; ++i) {
                // Four bytes whatever the length: the digits, then commas.
                const plane_writer_detail::CellText& cell = plane_writer_detail::kCellTexts[pixel[i]];
                std::memcpy(out[i], cell.text, 4);
                out[i] += cell.digits + 1;
            }
        }
        for (std::size_t i = 0; i < planes.size(); ++i) {
            planes[i].file_.commit(static_cast<std::size_t>(out[i] - start[i]));
        }
        column += run;
    }
    const unsigned char* pixel = pixels + 3 * std::size_t{last};
    for (std::size_t i = 0; i < planes.size(); ++i) write_plane_cell(planes[i], pixel[i], true);
}
