#include "bitmaps.h"

#include <map>
#include <stdexcept>

#include "bytes.h"
#include "files.h"
#include "image_formats.h"

namespace support {

std::uint32_t stored_row_length(std::uint32_t yoko0) {
    return stored_row_bytes(row_geometry(static_cast<std::uint16_t>(yoko0), 0));
}

std::uint32_t pad_length(std::uint32_t yoko0) { return stored_row_length(yoko0) - 3u * (yoko0 & 0xFFFFu); }

std::string bitmap24(std::uint32_t width, std::uint32_t height, const std::vector<std::string>& rows,
                     char pad_byte) {
    const std::uint32_t pixel_bytes = height * stored_row_length(width);
    std::string bitmap = "BM" + u32le(54 + pixel_bytes) + u32le(0) + u32le(54);
    bitmap += u32le(40) + u32le(width) + u32le(height) + u16le(1) + u16le(24) + u32le(0) + u32le(pixel_bytes) +
              u32le(0) + u32le(0) + u32le(0) + u32le(0);
    for (const std::string& row : rows) bitmap += row + std::string(pad_length(width), pad_byte);
    return bitmap;
}

const Example& example(const std::string& name) {
    static std::map<std::string, Example> loaded;
    auto found = loaded.find(name);
    if (found != loaded.end()) return found->second;
    const std::string base = std::string(QUILT_FIXTURE_DIR) + "/" + name;
    Example e;
    e.bitmap = read_file(base + ".bmp");
    e.blue = read_file(base + "-blue.csv");
    e.green = read_file(base + "-green.csv");
    e.red = read_file(base + "-red.csv");
    for (const std::string* bytes : {&e.bitmap, &e.blue, &e.green, &e.red}) {
        if (*bytes == kMissing) throw std::runtime_error("missing fixture " + base);
    }
    const auto field = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(e.bitmap[at])) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(e.bitmap[at + 1])) << 8;
    };
    e.width = field(18);
    e.height = field(22);
    return loaded.emplace(name, std::move(e)).first->second;
}

std::vector<std::string> patterned_rows(std::uint32_t width, std::uint32_t height) {
    std::vector<std::string> rows;
    for (std::uint32_t row = 0; row < height; ++row) {
        std::string bytes;
        for (std::uint32_t i = 0; i < 3 * width; ++i) bytes += static_cast<char>((row * 97 + i * 13 + 5) % 256);
        rows.push_back(bytes);
    }
    return rows;
}

Example example_of(std::uint32_t width, const std::vector<std::string>& rows) {
    Example e;
    e.width = width;
    e.height = static_cast<std::uint32_t>(rows.size());
    e.bitmap = bitmap24(width, e.height, rows);
    std::string* planes[3] = {&e.blue, &e.green, &e.red};
    for (std::size_t channel = 0; channel < 3; ++channel) {
        std::string& plane = *planes[channel];
        plane = std::to_string(width) + "," + std::to_string(e.height) + "\r\n";
        for (const std::string& row : rows) {
            if (width == 0) plane += "0";  // a row without pixels is the one cell 0
            for (std::uint32_t column = 0; column < width; ++column) {
                if (column > 0) plane += ',';
                plane += std::to_string(static_cast<unsigned char>(row[3 * column + channel]));
            }
            plane += "\r\n";
        }
    }
    return e;
}

}  // namespace support
