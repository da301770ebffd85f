#include "plane_writer.h"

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
