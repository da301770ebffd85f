/*
 * Builds the 24-bit bitmaps and plane files that tests compare against, from rows of raw BGR
 * bytes. The stored row length comes from the library's row geometry, and pad_length is what is
 * left of it after the pixel bytes. joined_header and bitmap24 build the 54-byte header quiltjoin
 * writes through info_bitmap, which can also shorten, lengthen or pad any header. core_bitmap
 * builds the 12-byte OS/2 form. example loads the fixture files once into a static map, and
 * example_of builds a bitmap and all three plane files from the same rows.
 */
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

// The mask matches the 16-bit cast in stored_row_length, so width 65536 is taken as width 0; for
// width 5 the row is 15 pixel bytes and the pad is one byte.
std::uint32_t pad_length(std::uint32_t yoko0) { return stored_row_length(yoko0) - 3u * (yoko0 & 0xFFFFu); }

std::string joined_header(std::uint32_t width, std::uint32_t height) {
    // The product is taken in 64 bits so it cannot wrap before the 32-bit test; height 65535 with
    // a 196608-byte row is near 12.9e9 bytes, so both size fields become 0.
    const std::uint64_t pixel_bytes = std::uint64_t{height} * stored_row_length(width);
    const bool fits = 54 + pixel_bytes <= 0xFFFFFFFFu;
    InfoHeader header;
    header.file_size = fits ? static_cast<std::uint32_t>(54 + pixel_bytes) : 0;
    header.width = width;
    header.height = height;
    header.image_size = fits ? static_cast<std::uint32_t>(pixel_bytes) : 0;
    // quiltjoin's header has 0 in both resolution fields, unlike InfoHeader's default of 2835.
    header.resolution = 0;
    return info_bitmap(header, "");
}

std::string bitmap24(std::uint32_t width, std::uint32_t height, const std::vector<std::string>& rows,
                     char pad_byte) {
    std::string bitmap = joined_header(width, height);
    // Rows are appended in the order given, bottom row first, and each gets the same pad length; a
    // row's own length is not checked.
    for (const std::string& row : rows) bitmap += row + std::string(pad_length(width), pad_byte);
    return bitmap;
}

std::string info_bitmap(const InfoHeader& h, const std::string& pixels) {
    // The 54 bytes of file header and 40-byte info header, in field order: the reserved 16-bit
    // pair is one zero u32le, planes is always 1, and the last two fields are zero.
    std::string bytes = h.signature + u32le(h.file_size) + u32le(0) + u32le(h.offset) + u32le(h.info_size) +
                        u32le(h.width) + u32le(h.height) + u16le(1) + u16le(h.bits) + u32le(h.compression) +
                        u32le(h.image_size) + u32le(h.resolution) + u32le(h.resolution) + u32le(0) + u32le(0);
    // A shorter info header keeps only its first info_size bytes; info_size 16 leaves 30 bytes,
    // which still hold width, height, planes and bit count.
    if (h.info_size < 40) bytes.resize(14 + h.info_size);
    // The rest of a V4 / V5 header: colour masks, colour space, gamma...
    while (bytes.size() < 14 + h.info_size) bytes += static_cast<char>(0x40 + bytes.size() % 32);
    while (bytes.size() < h.offset) bytes += h.gap_byte;
    return bytes + pixels;
}

std::string core_bitmap(std::uint32_t width, std::uint32_t height, std::uint32_t bits, const std::string& pixels,
                        std::uint32_t offset, std::uint32_t file_size) {
    // 14 bytes of file header plus the 12-byte core header give 26 bytes, the default offset at
    // which the pixels start.
    std::string bytes = "BM" + u32le(file_size) + u32le(0) + u32le(offset) + u32le(12) + u16le(width) +
                        u16le(height) + u16le(1) + u16le(bits);
    while (bytes.size() < offset) bytes += '\xAA';
    return bytes + pixels;
}

const Example& example(const std::string& name) {
    // The cache lives for the whole process; std::map nodes never move, so every returned
    // reference stays valid while later names are added.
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
        // A fixture counts as missing when read_file gave kMissing for any of the four files, and
        // the exception names the common base path.
        if (*bytes == kMissing) throw std::runtime_error("missing fixture " + base);
    }
    // Only the low 16 bits of the 40-byte header's width and height fields are read.
    e.width = u16_at(e.bitmap, 18);
    e.height = u16_at(e.bitmap, 22);
    return loaded.emplace(name, std::move(e)).first->second;
}

std::vector<std::string> patterned_rows(std::uint32_t width, std::uint32_t height) {
    std::vector<std::string> rows;
    for (std::uint32_t row = 0; row < height; ++row) {
        std::string bytes;
        // Neighbouring bytes in a row differ by 13 and the same byte in neighbouring rows by 97,
        // modulo 256; row 0 begins 5, 18, 31 and row 1 begins 102, 115, 128.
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
    // Within each pixel the bytes are blue, green and red, so channel 0 fills the blue plane, 1
    // the green plane and 2 the red plane.
    std::string* planes[3] = {&e.blue, &e.green, &e.red};
    for (std::size_t channel = 0; channel < 3; ++channel) {
        std::string& plane = *planes[channel];
        // A plane file is the line "width,height", then one line per row in the order given
        // (bottom row first), each ended by CR LF.
        plane = std::to_string(width) + "," + std::to_string(e.height) + "\r\n";
        for (const std::string& row : rows) {
            if (width == 0) plane += "0";  // a row without pixels is the one cell 0
            for (std::uint32_t column = 0; column < width; ++column) {
                if (column > 0) plane += ',';
                // The unsigned char cast makes bytes above 127 print as 128 to 255 rather than as
                // negative numbers.
                plane += std::to_string(static_cast<unsigned char>(row[3 * column + channel]));
            }
            plane += "\r\n";
        }
    }
    return e;
}

}  // namespace support
