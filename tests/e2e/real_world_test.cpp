// Bitmaps as other programs write them: ImageMagick, netpbm and Pillow each
// write the same image, quiltpart splits it, and the plane files are checked
// value by value against what an independent decoder reads from the bitmap.
//
// The writers are called by absolute path: /usr/bin/convert (not whatever
// "convert" comes first on PATH) and /usr/bin/python3 (the system Python,
// which has Pillow). A missing tool skips its cases, unless
// QUILT_REQUIRE_REFERENCE_TOOLS is set, as in CI: then it fails them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "e2e_support.h"

using namespace e2e;

namespace {

const char* const kConvert = "/usr/bin/convert";
const char* const kPython = "/usr/bin/python3";
const char* const kPpmToBmp = "/usr/bin/ppmtobmp";
const char* const kBmpToPnm = "/usr/bin/bmptopnm";

enum class Tool { ImageMagick, Netpbm, Pillow };

bool shell_ok(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

bool tool_present(Tool tool) {
    switch (tool) {
    case Tool::ImageMagick:
        return ::access(kConvert, X_OK) == 0 && shell_ok(std::string(kConvert) + " -version | grep -q ImageMagick");
    case Tool::Netpbm: return ::access(kPpmToBmp, X_OK) == 0 && ::access(kBmpToPnm, X_OK) == 0;
    case Tool::Pillow: return ::access(kPython, X_OK) == 0 && shell_ok(std::string(kPython) + " -c 'import PIL'");
    }
    return false;
}
const char* tool_name(Tool tool) {
    switch (tool) {
    case Tool::ImageMagick: return "ImageMagick (/usr/bin/convert)";
    case Tool::Netpbm: return "netpbm (ppmtobmp, bmptopnm)";
    case Tool::Pillow: return "Pillow (/usr/bin/python3)";
    }
    return "?";
}

bool tools_required() {
    const char* value = std::getenv("QUILT_REQUIRE_REFERENCE_TOOLS");
    return value != nullptr && *value != '\0' && std::string(value) != "0";
}

// Skips the test (or fails it where the tools are required) when a tool is
// missing.
#define REQUIRE_TOOLS(...)                                                                             \
    for (const Tool needed_tool : {__VA_ARGS__}) {                                                     \
        if (!tool_present(needed_tool)) {                                                              \
            if (tools_required()) {                                                                    \
                FAIL() << tool_name(needed_tool) << " is missing (QUILT_REQUIRE_REFERENCE_TOOLS is set)"; \
            }                                                                                          \
            GTEST_SKIP() << tool_name(needed_tool) << " is missing";                                   \
        }                                                                                              \
    }

// Runs a tool; its chatter on standard error is shown only when it fails.
void shell(const std::string& command, const TempDir& dir) {
    const std::string log = dir.file("tool-errors.txt");
    const int status = std::system((command + " 2> " + "'" + log + "'").c_str());
    ASSERT_EQ(status, 0) << command << "\n" << read_file(log);
}

std::string quoted(const std::string& path) { return "'" + path + "'"; }

// A binary PPM, top row first, as every decoder here gives it.
struct Ppm {
    unsigned width = 0, height = 0;
    std::string pixels;  // R G B per pixel
};

std::string ppm_bytes(const Ppm& image) {
    return "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n" + image.pixels;
}

// Reads the P6 files that bmptopnm and the decoder below write (no comments).
bool parse_ppm(const std::string& bytes, Ppm& image) {
    std::size_t at = 0;
    std::vector<unsigned> numbers;
    if (bytes.compare(0, 2, "P6") != 0) return false;
    at = 2;
    while (numbers.size() < 3) {
        while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
        unsigned number = 0;
        bool any = false;
        while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at]))) {
            number = number * 10 + static_cast<unsigned>(bytes[at++] - '0');
            any = true;
        }
        if (!any) return false;
        numbers.push_back(number);
    }
    ++at;  // the one blank after maxval
    image.width = numbers[0];
    image.height = numbers[1];
    image.pixels = bytes.substr(at);
    return numbers[2] == 255 && image.pixels.size() == 3u * image.width * image.height;
}

// The image the tools are given: gradients, a bright square and noise, so
// that rows, columns and channels all differ and there are more than 256
// colours (no tool may fall back to a palette).
Ppm test_image(unsigned width, unsigned height) {
    Ppm image;
    image.width = width;
    image.height = height;
    std::uint32_t noise = 12345;
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            const bool square = x >= width / 4 && x < width / 2 && y >= height / 4 && y < height / 2;
            const unsigned r = square ? 255 : (x * 255 / width + (noise >> 16) % 16) % 256;
            const unsigned g = (y * 255 / height + (noise >> 8) % 32) % 256;
            const unsigned b = square ? 0 : (x * 7 + y * 13 + (noise >> 24)) % 256;
            image.pixels += static_cast<char>(r);
            image.pixels += static_cast<char>(g);
            image.pixels += static_cast<char>(b);
        }
    }
    return image;
}

// The plane files that must come out of a bitmap holding `image`: data line
// 1 is the bottom row.
void expected_planes(const Ppm& image, std::string planes[3]) {
    const std::string size_line = std::to_string(image.width) + "," + std::to_string(image.height) + "\r\n";
    for (int plane = 0; plane < 3; ++plane) planes[plane] = size_line;
    for (unsigned line = 0; line < image.height; ++line) {
        const unsigned y = image.height - 1 - line;
        for (unsigned x = 0; x < image.width; ++x) {
            const char* separator = x + 1 == image.width ? "\r\n" : ",";
            const std::size_t at = 3u * (y * image.width + x);
            // Blue, green, red planes from the decoder's R G B.
            for (int plane = 0; plane < 3; ++plane) {
                planes[plane] +=
                    std::to_string(static_cast<unsigned char>(image.pixels[at + 2 - static_cast<unsigned>(plane)])) +
                    separator;
            }
        }
    }
}

// Layouts no tool here writes, made by the test from what a tool wrote.
enum class Rewrite {
    None,
    OffsetZero,      // the pixel-data offset field set to 0 (as some writers of V5 headers leave it)
    Os2ShortHeader,  // the 40-byte header cut to the 16-byte OS/2 2.x one, pixels right after it
};

// Writers: a shell command with {in} (a PPM) and {out} (the bitmap to write).
struct Writer {
    const char* label;
    Tool tool;
    std::string command;
    std::uint32_t info_header_size;  // what the tool is known to write
    bool top_down;                   // rewritten top row first by the test
    Rewrite rewrite = Rewrite::None;
};

std::string pillow_script(const std::string& body) { return std::string(kPython) + " -c \"" + body + "\" {in} {out}"; }

const std::vector<Writer>& writers() {
    static const std::vector<Writer> all = {
        {"ImageMagickBmp3", Tool::ImageMagick, std::string(kConvert) + " {in} -type TrueColor BMP3:{out}", 40, false},
        {"ImageMagickDefaultV5", Tool::ImageMagick, std::string(kConvert) + " {in} -type TrueColor BMP:{out}", 124, false},
        {"ImageMagickBmp2", Tool::ImageMagick, std::string(kConvert) + " {in} -type TrueColor BMP2:{out}", 12, false},
        {"Ppmtobmp", Tool::Netpbm, std::string(kPpmToBmp) + " -bpp=24 {in} > {out}", 40, false},
        {"PpmtobmpOs2", Tool::Netpbm, std::string(kPpmToBmp) + " -os2 -bpp=24 {in} > {out}", 12, false},
        {"Pillow", Tool::Pillow,
         pillow_script("import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2], 'BMP')"), 40,
         false},
        // No tool here writes rows top-down: Pillow's bitmap, turned over by
        // the test (negative height, rows reversed), then read back by the
        // independent decoder like every other.
        {"PillowTurnedTopDown", Tool::Pillow,
         pillow_script("import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2], 'BMP')"), 40,
         true},
        {"ImageMagickV5OffsetZero", Tool::ImageMagick, std::string(kConvert) + " {in} -type TrueColor BMP:{out}", 124,
         false, Rewrite::OffsetZero},
        {"PillowAsOs2ShortHeader", Tool::Pillow,
         pillow_script("import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2], 'BMP')"), 40,
         false, Rewrite::Os2ShortHeader},
    };
    return all;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Rows of a plain 40-byte-header bitmap (pixels at 54) reversed, height negated.
std::string turned_top_down(const std::string& bitmap) {
    const std::uint32_t width = u32_at(bitmap, 18);
    const std::uint32_t height = u32_at(bitmap, 22);
    const std::uint32_t offset = u32_at(bitmap, 10);
    const std::uint32_t stride = stored_row_length(width);
    std::string turned = bitmap.substr(0, offset);
    turned.replace(22, 4, u32le(0u - height));
    for (std::uint32_t row = height; row-- > 0;) turned += bitmap.substr(offset + row * stride, stride);
    return turned;
}

// A bitmap whose pixels follow its info header, rewritten as `rewrite` says;
// the pixel bytes stay as they are.
std::string rewritten(const std::string& bitmap, Rewrite rewrite) {
    switch (rewrite) {
    case Rewrite::None: return bitmap;
    case Rewrite::OffsetZero: {
        std::string changed = bitmap;
        changed.replace(10, 4, u32le(0));
        return changed;
    }
    case Rewrite::Os2ShortHeader: {
        const std::string pixels = bitmap.substr(14 + 40);
        InfoHeader header;
        header.file_size = static_cast<std::uint32_t>(30 + pixels.size());
        header.offset = 30;
        header.info_size = 16;
        header.width = u32_at(bitmap, 18);
        header.height = u32_at(bitmap, 22);
        header.bits = u16_at(bitmap, 28);
        return info_bitmap(header, pixels);
    }
    }
    return bitmap;
}

// Test names and failure messages show the writer by its label.
void PrintTo(const Writer& writer, std::ostream* out) { *out << writer.label; }

class RealWorld : public ::testing::TestWithParam<Writer> {};

TEST_P(RealWorld, PlaneFilesHoldWhatTheDecoderReads) {
    const Writer& writer = GetParam();
    // The decoder is always another program than the writer: Pillow reads
    // what netpbm wrote, and the offset of 0 (which bmptopnm does not
    // follow), netpbm's bmptopnm reads everything else.
    const Tool decoder =
        writer.tool == Tool::Netpbm || writer.rewrite == Rewrite::OffsetZero ? Tool::Pillow : Tool::Netpbm;
    REQUIRE_TOOLS(writer.tool, decoder);

    // 23 wide: 3 pad bytes a row; 6 wide: 2; 4 wide: none.
    for (const auto& [width, height] : std::vector<std::pair<unsigned, unsigned>>{{23, 19}, {6, 5}, {4, 3}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        TempDir dir;
        const Ppm source = test_image(width, height);
        write_file(dir.file("source.ppm"), ppm_bytes(source));
        shell(replace_all(replace_all(writer.command, "{in}", quoted(dir.file("source.ppm"))), "{out}",
                          quoted(dir.file("tool.bmp"))),
              dir);
        std::string bitmap = read_file(dir.file("tool.bmp"));
        ASSERT_GE(bitmap.size(), 26u);
        ASSERT_EQ(u32_at(bitmap, 14), writer.info_header_size) << "the tool no longer writes the layout tested here";
        ASSERT_EQ(u16_at(bitmap, writer.info_header_size == 12 ? 24 : 28), 24u) << "not a 24-bit bitmap";
        if (writer.top_down) bitmap = turned_top_down(bitmap);
        if (writer.rewrite != Rewrite::None) {
            ASSERT_EQ(u32_at(bitmap, 10), 14 + writer.info_header_size) << "pixels not right after the info header";
        }
        // No decoder here reads the 16-byte OS/2 header: the decoder reads the
        // file before it is cut to that header, the same pixel bytes.
        const bool decoded_before_rewrite = writer.rewrite == Rewrite::Os2ShortHeader;
        write_file(dir.file("image.bmp"), decoded_before_rewrite ? bitmap : rewritten(bitmap, writer.rewrite));

        // What the independent decoder reads from the very file quiltpart gets.
        const std::string decode =
            decoder == Tool::Netpbm
                ? std::string(kBmpToPnm) + " " + quoted(dir.file("image.bmp")) + " > " + quoted(dir.file("decoded.ppm"))
                : std::string(kPython) +
                      " -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]).convert('RGB'); "
                      "open(sys.argv[2], 'wb').write(b'P6\\n%d %d\\n255\\n' % im.size + im.tobytes())\" " +
                      quoted(dir.file("image.bmp")) + " " + quoted(dir.file("decoded.ppm"));
        shell(decode, dir);
        Ppm decoded;
        ASSERT_TRUE(parse_ppm(read_file(dir.file("decoded.ppm")), decoded)) << "the decoder's output is no P6 file";
        ASSERT_EQ(decoded.width, width);
        ASSERT_EQ(decoded.height, height);
        ASSERT_TRUE(decoded.pixels == source.pixels) << "the writer or the decoder changed the image";

        if (decoded_before_rewrite) write_file(dir.file("image.bmp"), rewritten(bitmap, writer.rewrite));
        const PartNames names{"image.bmp", "b.csv", "g.csv", "r.csv"};
        const RunResult result = run(Program::Part, names.args(), dir.path());
        EXPECT_EQ(result.status, 0) << readable(result.output);
        EXPECT_EQ(result.errors, "");
        EXPECT_TRUE(same_console(result.output, part_completed_run(names, width, height)));
        std::string wanted[3];
        expected_planes(decoded, wanted);
        EXPECT_EQ(read_file(dir.file("b.csv")), wanted[0]) << "blue";
        EXPECT_EQ(read_file(dir.file("g.csv")), wanted[1]) << "green";
        EXPECT_EQ(read_file(dir.file("r.csv")), wanted[2]) << "red";
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, RealWorld, ::testing::ValuesIn(writers()),
                         [](const ::testing::TestParamInfo<Writer>& param_info) { return std::string(param_info.param.label); });

// Bitmaps that are not 24-bit, as the tools write them: refused by their
// bit count, no plane file created.
struct Refused {
    const char* label;
    Tool tool;
    std::string command;
    int status;
};

void PrintTo(const Refused& refused, std::ostream* out) { *out << refused.label; }

class RealWorldRefused : public ::testing::TestWithParam<Refused> {};

TEST_P(RealWorldRefused, IsRefusedByItsBitCount) {
    const Refused& c = GetParam();
    REQUIRE_TOOLS(c.tool);
    TempDir dir;
    // Few colours, so that the palette forms can be written at all.
    Ppm source;
    source.width = 5;
    source.height = 3;
    for (unsigned i = 0; i < 15; ++i) source.pixels += i % 2 == 0 ? std::string("\xFF\xFF\xFF", 3) : std::string(3, '\0');
    write_file(dir.file("source.ppm"), ppm_bytes(source));
    shell(replace_all(replace_all(c.command, "{in}", quoted(dir.file("source.ppm"))), "{out}",
                      quoted(dir.file("image.bmp"))),
          dir);
    const RunResult result = run(Program::Part, {"image.bmp", "b.csv", "g.csv", "r.csv"}, dir.path());
    EXPECT_EQ(result.status, c.status) << readable(result.output);
    for (const char* name : {"b.csv", "g.csv", "r.csv"}) {
        EXPECT_FALSE(file_exists(dir.file(name))) << name << " must not be created";
    }
}

const std::string kPillowSave = "import sys; from PIL import Image; Image.open(sys.argv[1])";

INSTANTIATE_TEST_SUITE_P(
    Writers, RealWorldRefused,
    ::testing::Values(
        Refused{"Ppmtobmp8Bit", Tool::Netpbm, std::string(kPpmToBmp) + " -bpp=8 {in} > {out}", 7},
        Refused{"Ppmtobmp1Bit", Tool::Netpbm, std::string(kPpmToBmp) + " -bpp=1 {in} > {out}", 8},
        Refused{"ImageMagickWithAlpha", Tool::ImageMagick,
                std::string(kConvert) + " {in} -alpha set -channel A -evaluate set 50% +channel BMP:{out}", 8},
        Refused{"PillowGrey", Tool::Pillow, pillow_script(kPillowSave + ".convert('L').save(sys.argv[2], 'BMP')"), 7},
        Refused{"PillowRgba", Tool::Pillow, pillow_script(kPillowSave + ".convert('RGBA').save(sys.argv[2], 'BMP')"),
                8}),
    [](const ::testing::TestParamInfo<Refused>& param_info) { return std::string(param_info.param.label); });

}  // namespace
