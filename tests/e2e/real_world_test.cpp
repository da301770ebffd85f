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

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"

using namespace e2e;

namespace {

const char* const kConvert = "/usr/bin/convert";
const char* const kPython = "/usr/bin/python3";
const char* const kPpmToBmp = "/usr/bin/ppmtobmp";
const char* const kBmpToPnm = "/usr/bin/bmptopnm";

const char* const kRscript = "/usr/bin/Rscript";
const char* const kSoffice = "/usr/bin/soffice";

const char* const kOctave = "/usr/bin/octave-cli";
const char* const kGawk = "/usr/bin/gawk";
const char* const kDatamash = "/usr/bin/datamash";

enum class Tool { ImageMagick, Netpbm, Pillow, Numpy, Pandas, R, LibreOffice, LibreOfficeUno, Octave, Gawk, Datamash };

bool shell_ok(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

bool tool_present(Tool tool) {
    switch (tool) {
    case Tool::ImageMagick:
        return ::access(kConvert, X_OK) == 0 && shell_ok(std::string(kConvert) + " -version | grep -q ImageMagick");
    case Tool::Netpbm: return ::access(kPpmToBmp, X_OK) == 0 && ::access(kBmpToPnm, X_OK) == 0;
    case Tool::Pillow: return ::access(kPython, X_OK) == 0 && shell_ok(std::string(kPython) + " -c 'import PIL'");
    case Tool::Numpy: return ::access(kPython, X_OK) == 0 && shell_ok(std::string(kPython) + " -c 'import numpy'");
    case Tool::Pandas: return ::access(kPython, X_OK) == 0 && shell_ok(std::string(kPython) + " -c 'import pandas'");
    case Tool::R: return ::access(kRscript, X_OK) == 0;
    case Tool::LibreOffice: return ::access(kSoffice, X_OK) == 0;
    case Tool::LibreOfficeUno:
        return ::access(kSoffice, X_OK) == 0 && shell_ok(std::string(kPython) + " -c 'import uno'");
    case Tool::Octave: return ::access(kOctave, X_OK) == 0;
    case Tool::Gawk: return ::access(kGawk, X_OK) == 0;
    case Tool::Datamash: return ::access(kDatamash, X_OK) == 0;
    }
    return false;
}
const char* tool_name(Tool tool) {
    switch (tool) {
    case Tool::ImageMagick: return "ImageMagick (/usr/bin/convert)";
    case Tool::Netpbm: return "netpbm (ppmtobmp, bmptopnm)";
    case Tool::Pillow: return "Pillow (/usr/bin/python3)";
    case Tool::Numpy: return "numpy (/usr/bin/python3, python3-numpy)";
    case Tool::Pandas: return "pandas (/usr/bin/python3, python3-pandas)";
    case Tool::R: return "R (/usr/bin/Rscript, r-base-core)";
    case Tool::LibreOffice: return "LibreOffice (/usr/bin/soffice, libreoffice-calc-nogui)";
    case Tool::LibreOfficeUno: return "LibreOffice's Python bridge (python3-uno)";
    case Tool::Octave: return "Octave (/usr/bin/octave-cli, octave)";
    case Tool::Gawk: return "gawk (/usr/bin/gawk)";
    case Tool::Datamash: return "datamash (/usr/bin/datamash)";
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

// ------------------------------------------------------------ edit recipes
//
// README.md's section "Editing the planes" holds a recipe for each tool,
// each code block after a line "<!-- recipe: NAME -->". The tests run those
// blocks as they stand: a bitmap that Pillow wrote is split by quiltpart,
// the recipe edits a plane with the real tool, quiltjoin joins the planes
// without a notice, and the joined bitmap is held pixel by pixel against
// Pillow's own edit of the source.

// The code block after the recipe's marker line, or "" when there is none.
std::string readme_recipe(const std::string& name, const std::string& readme_path = QUILT_README) {
    const std::string readme = read_file(readme_path);
    const std::string marker = "<!-- recipe: " + name + " -->\n```";
    const std::size_t at = readme.find(marker);
    if (at == std::string::npos) return "";
    const std::size_t start = readme.find('\n', at + marker.size());
    const std::size_t end = readme.find("\n```", start);
    if (start == std::string::npos || end == std::string::npos) return "";
    return readme.substr(start + 1, end - start);
}

// Holds the joined bitmap (argv[2]) against the source (argv[1]) with one
// band changed by Pillow's point(), argv[3] the band, argv[4] the change of
// a value v.
const char* const kPillowCheck = R"(import sys
from PIL import Image
source = Image.open(sys.argv[1]).convert("RGB")
bands = list(source.split())
band = "RGB".index(sys.argv[3])
change = eval("lambda v: " + sys.argv[4])
bands[band] = bands[band].point(change)
wanted = Image.merge("RGB", bands)
joined = Image.open(sys.argv[2])
if joined.size != wanted.size or joined.mode != "RGB":
    sys.exit("joined image is %s %s, wanted %s RGB" % (joined.size, joined.mode, wanted.size))
got = joined.tobytes()
want = wanted.tobytes()
if got != want:
    bad = [i for i in range(len(want)) if got[i] != want[i]]
    sys.exit("%d of %d bytes differ, first at byte %d: %d, wanted %d" % (len(bad), len(want), bad[0], got[bad[0]], want[bad[0]]))
)";

struct Recipe {
    const char* label;     // the marker's name
    Tool tool;
    std::string runner;    // the command that runs the block, file name appended
    const char* band;      // the band the recipe changes, for Pillow
    const char* change;    // how, as a Python expression of the value v
};

void PrintTo(const Recipe& recipe, std::ostream* out) { *out << recipe.label; }

// LibreOffice starts each run with a profile of its own (a first start
// writes one, and two runs must not share it).
const std::string kPrivateSoffice =
    std::string("soffice() { ") + kSoffice + " -env:UserInstallation=file://\"$PWD\"/lo-profile \"$@\"; }\n";

// Runs a command in the test's folder, with Debian's tools first on PATH
// (python3 and convert are those of /usr/bin) and the folder as HOME.
void shell_in(const TempDir& dir, const std::string& command) {
    shell("cd " + quoted(dir.path()) + " && PATH=/usr/bin:/bin HOME=" + quoted(dir.path()) + " " + command, dir);
}

// photo.bmp, as Pillow writes test_image(width, height), split by quiltpart
// into blue.csv, green.csv and red.csv.
void split_pillow_photo(const TempDir& dir, unsigned width, unsigned height) {
    write_file(dir.file("source.ppm"), ppm_bytes(test_image(width, height)));
    shell_in(dir, std::string(kPython) + " -c 'from PIL import Image; Image.open(\"source.ppm\").save(\"photo.bmp\")'");
    const PartNames part_names{"photo.bmp", "blue.csv", "green.csv", "red.csv"};
    const RunResult split = run(Program::Part, part_names.args(), dir.path());
    ASSERT_EQ(split.status, 0) << readable(split.output);
}

// Holds `joined` against photo.bmp with `band` changed as `change` says (kPillowCheck).
void check_against_pillow(const TempDir& dir, const std::string& joined, const char* band, const char* change) {
    write_file(dir.file("check.py"), kPillowCheck);
    shell_in(dir, std::string(kPython) + " check.py photo.bmp " + joined + " " + band + " '" + change + "'");
}

class EditRecipe : public ::testing::TestWithParam<Recipe> {};

TEST_P(EditRecipe, RunsAsWrittenAndJoinsWithoutANotice) {
    const Recipe& recipe = GetParam();
    REQUIRE_TOOLS(Tool::Pillow, recipe.tool);
    const std::string block = readme_recipe(recipe.label);
    ASSERT_NE(block, "") << "README.md has no recipe " << recipe.label;

    // 37 x 23 (3 pad bytes a row), gradients, noise and a bright square:
    // every recipe's edit meets values it must clip or round.
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(split_pillow_photo(dir, 37, 23));

    const std::string plane = std::string(recipe.band) == "R" ? "red.csv" : recipe.band[0] == 'G' ? "green.csv" : "blue.csv";
    const std::string plane_before = read_file(dir.file(plane));
    const bool shell_block = recipe.tool == Tool::LibreOffice;
    write_file(dir.file("recipe"), (shell_block ? kPrivateSoffice : "") + block);
    shell_in(dir, recipe.runner + " recipe");
    // The recipe wrote the plane (a spreadsheet in its own form: "37,23,"
    // and LF line ends).
    ASSERT_NE(read_file(dir.file(plane)), plane_before) << plane << " was not written";

    const JoinNames join_names{"blue.csv", "green.csv", "red.csv", "edited.bmp"};
    const RunResult joined = run(Program::Join, join_names.args(), dir.path());
    EXPECT_EQ(joined.status, 0);
    EXPECT_TRUE(same_console(joined.output, join_completed_run(join_names, 37, 23))) << "no notice";
    check_against_pillow(dir, "edited.bmp", recipe.band, recipe.change);
}

INSTANTIATE_TEST_SUITE_P(
    Readme, EditRecipe,
    ::testing::Values(Recipe{"numpy", Tool::Numpy, kPython, "R", "255 - v"},
                      Recipe{"pandas", Tool::Pandas, kPython, "G", "min(255, v + 100)"},
                      Recipe{"R", Tool::R, kRscript, "B", "round(v / 2)"},
                      Recipe{"octave", Tool::Octave, std::string(kOctave) + " -q", "R", "255 - v"},
                      Recipe{"spreadsheet", Tool::LibreOffice, "/bin/sh", "R", "v"}),
    [](const ::testing::TestParamInfo<Recipe>& param_info) { return std::string(param_info.param.label); });

// The Japanese README shows the same blocks: they cannot part either.
TEST(EditRecipes, ReadmeJaShowsTheSameBlocks) {
    const std::string ja = QUILT_README_JA;
    for (const char* name : {"numpy", "pandas", "R", "octave", "spreadsheet", "formulas", "to-24-bit"}) {
        const std::string block = readme_recipe(name);
        EXPECT_NE(block, "") << name;
        EXPECT_EQ(readme_recipe(name, ja), block) << name;
    }
}

// README.md's Calc formula, typed into cell A2 of a new sheet beside the red
// plane's and filled across and down, as the README says, computed by
// LibreOffice itself through its Python bridge: every cell must be the red
// value brightened by a fifth, rounded half away from zero and clipped to 0
// to 255, none an error such as Err:522 (a formula that names no sheet
// refers to its own sheet's cell, and so to itself).
const char* const kCalcFormulaCheck = R"py(import os, subprocess, sys, time
import uno
from com.sun.star.beans import PropertyValue
from com.sun.star.table import CellAddress, CellRangeAddress

formula, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
here = os.getcwd()
pipe = "quilt-formula-%d" % os.getpid()
office = subprocess.Popen(["/usr/bin/soffice", "-env:UserInstallation=file://%s/lo-profile" % here, "--headless",
                           "--invisible", "--norestore", "--accept=pipe,name=%s;urp;" % pipe])
try:
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    for attempt in range(1200):
        try:
            context = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
            break
        except Exception:
            time.sleep(0.1)
    else:
        sys.exit("LibreOffice did not answer")
    desktop = context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)
    def prop(name, value):
        p = PropertyValue()
        p.Name, p.Value = name, value
        return p
    doc = desktop.loadComponentFromURL("file://%s/red.csv" % here, "_blank", 0,
                                       (prop("Hidden", True), prop("FilterName", "Text - txt - csv (StarCalc)"),
                                        prop("FilterOptions", "44,34,76")))
    sheets = doc.Sheets
    red = sheets.getByIndex(0)
    if red.Name != "red":
        sys.exit("the plane's sheet is %r, not red" % red.Name)
    sheets.insertNewByName("edit", 1)
    edit = sheets.getByName("edit")
    edit.getCellByPosition(0, 1).setFormula(formula)
    source = CellRangeAddress(1, 0, 1, 0, 1)
    for row in range(1, height + 1):
        for column in range(width):
            if (row, column) != (1, 0):
                edit.copyRange(CellAddress(1, column, row), source)
    doc.calculateAll()
    for row in range(1, height + 1):
        for column in range(width):
            cell = edit.getCellByPosition(column, row)
            if cell.getError() != 0:
                sys.exit("row %d, column %d: error %d" % (row + 1, column + 1, cell.getError()))
            value = red.getCellByPosition(column, row).getValue()
            wanted = min(255, max(0, int(value * 1.2 + 0.5)))
            if cell.getValue() != wanted:
                sys.exit("row %d, column %d: %r from %r, wanted %d" % (row + 1, column + 1, cell.getValue(), value, wanted))
    doc.close(True)
finally:
    try:
        desktop.terminate()
    except Exception:
        pass
    office.wait(timeout=60)
)py";

TEST(EditRecipes, TheCalcFormulaComputesInLibreOffice) {
    REQUIRE_TOOLS(Tool::Pillow, Tool::LibreOfficeUno);
    const std::string block = readme_recipe("formulas");
    const std::string label = "LibreOffice Calc:";
    const std::size_t at = block.find(label);
    ASSERT_NE(at, std::string::npos) << "README.md shows no Calc formula";
    std::string formula = block.substr(at + label.size(), block.find('\n', at) - at - label.size());
    formula.erase(0, formula.find_first_not_of(' '));
    ASSERT_EQ(formula.front(), '=');
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(split_pillow_photo(dir, 9, 4));
    write_file(dir.file("check.py"), kCalcFormulaCheck);
    shell_in(dir, std::string(kPython) + " check.py '" + formula + "' 9 4");
}

// A PNG made 24-bit both ways the README shows (ImageMagick, Pillow): both
// split into the planes of the image.
TEST(EditRecipes, TwentyFourBitCopiesOfAPng) {
    REQUIRE_TOOLS(Tool::ImageMagick, Tool::Pillow);
    const std::string block = readme_recipe("to-24-bit");
    ASSERT_NE(block, "");
    TempDir dir;
    const Ppm image = test_image(23, 19);
    write_file(dir.file("source.ppm"), ppm_bytes(image));
    shell_in(dir, std::string(kPython) +
                      " -c 'from PIL import Image; Image.open(\"source.ppm\").convert(\"RGBA\").save(\"photo.png\")'");
    write_file(dir.file("recipe"), block);
    shell_in(dir, "/bin/sh recipe");
    std::string wanted[3];
    expected_planes(image, wanted);
    for (const char* bitmap : {"photo.bmp", "photo-pil.bmp"}) {
        SCOPED_TRACE(bitmap);
        const RunResult result = run(Program::Part, {bitmap, "b.csv", "g.csv", "r.csv"}, dir.path());
        EXPECT_EQ(result.status, 0) << readable(result.output);
        EXPECT_EQ(read_file(dir.file("b.csv")), wanted[0]) << "blue";
        EXPECT_EQ(read_file(dir.file("g.csv")), wanted[1]) << "green";
        EXPECT_EQ(read_file(dir.file("r.csv")), wanted[2]) << "red";
    }
}

// ------------------------------------------------------------ naive edits
//
// What a new user does first with each tool: write no size line, forget to
// skip it, keep numpy's default format, put a blank after each comma, quote
// the cells, use ';', forget to clip, shift one plane, mix two images, or
// save a plane wider than a spreadsheet keeps. Each run still ends with
// status 0 and the bytes the loose reading always gave, and now tells what
// it repaired: each case names the notices that must appear, and where the
// edit is a change of one band, the joined bitmap is held against Pillow.

// The data lines of a plane file as numbers (its size line skipped).
std::vector<std::vector<long>> data_lines(const std::string& file) {
    std::vector<std::vector<long>> lines;
    std::size_t at = file.find('\n');
    while (at != std::string::npos && at + 1 < file.size()) {
        const std::size_t end = file.find('\n', at + 1);
        const std::string line = file.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        std::vector<long> cells;
        for (std::size_t from = 0; from <= line.size();) {
            const std::size_t comma = std::min(line.find(',', from), line.size());
            cells.push_back(std::strtol(line.substr(from, comma - from).c_str(), nullptr, 10));
            from = comma + 1;
        }
        lines.push_back(cells);
        at = end;
    }
    return lines;
}

// Line `number` of a file (1 for its first), without its line end.
std::string line_of_file(const TempDir& dir, const std::string& name, std::size_t number) {
    std::string rest = read_file(dir.file(name));
    for (std::size_t line = 1; line < number; ++line) rest.erase(0, rest.find('\n') + 1);
    rest = rest.substr(0, rest.find('\n'));
    if (!rest.empty() && rest.back() == '\r') rest.pop_back();
    return rest;
}
// Cell `cell` (from 1) of a line.
std::string cell_of_line(std::string line, std::size_t cell) {
    for (std::size_t i = 1; i < cell; ++i) line.erase(0, line.find(',') + 1);
    return line.substr(0, line.find(','));
}
// An ASCII text as a notice quotes it: its first 20 bytes, and "..." after a
// longer one; a CR among them shows as \x0D.
std::string quote_of(const std::string& text) {
    std::string shown;
    for (const char byte : text.substr(0, 20)) shown += byte == '\r' ? std::string("\\x0D") : std::string(1, byte);
    return text.size() > 20 ? shown + "..." : shown;
}
// Line `number` of a file without its line end (LF or CR LF), a CR inside it kept.
std::string raw_line_of_file(const TempDir& dir, const std::string& name, std::size_t number) {
    std::string rest = read_file(dir.file(name));
    for (std::size_t line = 1; line < number; ++line) rest.erase(0, rest.find('\n') + 1);
    rest = rest.substr(0, rest.find('\n'));
    if (!rest.empty() && rest.back() == '\r') rest.pop_back();
    return rest;
}

constexpr unsigned kFromRedData = ~0u;

struct NaiveEdit {
    const char* label;
    Tool tool;
    std::string runner;
    unsigned width, height;  // of the image split before the edit
    std::string script;      // run in the folder of the planes
    // The notices the join must print, worked out from the planes as split
    // (`planes`: blue, green, red data lines) and as edited (the folder).
    std::vector<std::string> (*notices)(const std::vector<std::vector<long>> planes[3], const TempDir& dir);
    // The joined bitmap's size: 0 for the image's; kFromRedData for the
    // first two cells of the red plane's first data line.
    unsigned joined_width, joined_height;
    const char* band = nullptr;            // a change of one band, for Pillow; null when not one
    const char* change = nullptr;
};

void PrintTo(const NaiveEdit& edit, std::ostream* out) { *out << edit.label; }

const char* const kNumpyNoSizeLine = R"(import numpy as np
for name in ("blue.csv", "green.csv", "red.csv"):
    plane = np.loadtxt(name, delimiter=",", skiprows=1, dtype=int, ndmin=2)
    np.savetxt(name, plane, fmt="%d", delimiter=",")
)";

// The size line gone from all three: red's first data line gives the size.
std::vector<std::string> no_size_lines(const std::vector<std::vector<long>> planes[3], const TempDir& dir) {
    const auto w = static_cast<std::uint32_t>(planes[2][0][0]), h = static_cast<std::uint32_t>(planes[2][0][1]);
    return {join_size_has_more("red.csv", 1, quote_of(line_of_file(dir, "red.csv", 1)), w, h),
            join_size_line_differs("blue.csv", "red.csv", 1, quote_of(line_of_file(dir, "blue.csv", 1)), w, h),
            join_size_line_differs("green.csv", "red.csv", 1, quote_of(line_of_file(dir, "green.csv", 1)), w, h)};
}

const std::vector<NaiveEdit>& naive_edits() {
    static const std::vector<NaiveEdit> all = {
        {"NumpySavetxtWritesNoSizeLine", Tool::Numpy, kPython, 37, 23, kNumpyNoSizeLine, no_size_lines, kFromRedData, kFromRedData},
        {"PandasToCsvWritesNoSizeLine", Tool::Pandas, kPython, 37, 23,
         R"(import pandas as pd
for name in ("blue.csv", "green.csv", "red.csv"):
    pd.read_csv(name, header=None, skiprows=1).to_csv(name, header=False, index=False)
)",
         no_size_lines, kFromRedData, kFromRedData},
        {"RWriteTableWritesNoSizeLine", Tool::R, kRscript, 37, 23,
         R"(for (name in c("blue.csv", "green.csv", "red.csv")) {
  plane <- read.csv(name, header = FALSE, skip = 1)
  write.table(plane, name, sep = ",", row.names = FALSE, col.names = FALSE)
}
)",
         no_size_lines, kFromRedData, kFromRedData},
        // Without skip = 1 the size line "256,254" becomes "-1,1,NA,...":
        // 65535 x 1 (from a 640 x 480 image it is 65151 x 65311, 12.7 GB).
        {"RForgetsSkipAndInvertsRed", Tool::R, kRscript, 256, 254,
         R"(red <- read.csv("red.csv", header = FALSE)
write.table(255 - red, "red.csv", sep = ",", row.names = FALSE, col.names = FALSE)
)",
         // The NA cells after the two numbers hold no digit: no more numbers.
         // The bitmap is 54 + 1 * (3 * 65535 + 3) bytes.
         [](const std::vector<std::vector<long>>*, const TempDir& dir) {
             return std::vector<std::string>{
                 join_size_wrapped("red.csv", 1, quote_of(line_of_file(dir, "red.csv", 1)), 65535, 1, "196662", ""),
                 join_size_line_differs("blue.csv", "red.csv", 1, "256,254", 65535, 1),
                 join_size_line_differs("green.csv", "red.csv", 1, "256,254", 65535, 1)};
         },
         65535, 1},
        {"NumpyDefaultFormatKeepsTheLeadingDigit", Tool::Numpy, kPython, 37, 23,
         R"(import numpy as np
red = np.loadtxt("red.csv", delimiter=",", skiprows=1, ndmin=2)
height, width = red.shape
np.savetxt("red.csv", red, delimiter=",", header=f"{width},{height}", comments="")
)",
         [](const std::vector<std::vector<long>>*, const TempDir& dir) {
             const std::string first = cell_of_line(line_of_file(dir, "red.csv", 2), 1);
             return std::vector<std::string>{join_digits_cut("red.csv", 37 * 23, 2, 1, quote_of(first))};
         },
         0, 0, "R", "int(str(v)[0])"},
        {"NumpyBlankAfterEachComma", Tool::Numpy, kPython, 37, 23,
         R"(import numpy as np
red = np.loadtxt("red.csv", delimiter=",", skiprows=1, dtype=int, ndmin=2)
height, width = red.shape
np.savetxt("red.csv", red, fmt="%d", delimiter=", ", header=f"{width},{height}", comments="")
)",
         // The first 23 tokens are all on line 2, each one cell: one short
         // line. Every data line holds blanks; there are as many as the height.
         [](const std::vector<std::vector<long>>*, const TempDir& dir) {
             return std::vector<std::string>{
                 join_blank_in_line("red.csv", 23, 2, 2, ' ', quote_of(line_of_file(dir, "red.csv", 2))),
                 join_short_rows("red.csv", 1, 2, 2, 37)};
         },
         0, 0},
        {"PandasQuotesEveryCell", Tool::Pandas, kPython, 37, 23,
         R"(import csv
import pandas as pd
red = pd.read_csv("red.csv", header=None, skiprows=1)
with open("red.csv", "w") as f:
    f.write(f"{red.shape[1]},{red.shape[0]}\n")
    red.to_csv(f, header=False, index=False, quoting=csv.QUOTE_ALL)
)",
         [](const std::vector<std::vector<long>>*, const TempDir& dir) {
             const std::string first = cell_of_line(line_of_file(dir, "red.csv", 2), 1);
             return std::vector<std::string>{join_no_number("red.csv", 37 * 23, 2, 1, first)};
         },
         0, 0, "R", "0"},
        {"PandasSemicolons", Tool::Pandas, kPython, 37, 23,
         R"(import pandas as pd
red = pd.read_csv("red.csv", header=None, skiprows=1)
with open("red.csv", "w") as f:
    f.write(f"{red.shape[1]},{red.shape[0]}\n")
    red.to_csv(f, header=False, index=False, sep=";")
)",
         [](const std::vector<std::vector<long>>*, const TempDir& dir) {
             return std::vector<std::string>{
                 join_short_rows("red.csv", 23, 2, 2, 37),
                 join_digits_cut("red.csv", 23, 2, 1, quote_of(line_of_file(dir, "red.csv", 2)))};
         },
         0, 0},
        {"NumpyBrightensWithoutClipping", Tool::Numpy, kPython, 37, 23,
         R"(import numpy as np
red = np.loadtxt("red.csv", delimiter=",", skiprows=1, dtype=int, ndmin=2)
height, width = red.shape
np.savetxt("red.csv", red + 100, fmt="%d", delimiter=",", header=f"{width},{height}", comments="")
)",
         [](const std::vector<std::vector<long>> planes[3], const TempDir&) {
             std::uint32_t count = 0, line = 0, cell = 0;
             std::string value;
             for (std::size_t l = 0; l < planes[2].size(); ++l) {
                 for (std::size_t c = 0; c < planes[2][l].size(); ++c) {
                     if (planes[2][l][c] + 100 <= 255) continue;
                     if (count++ == 0) {
                         line = static_cast<std::uint32_t>(l + 2);  // the size line is line 1
                         cell = static_cast<std::uint32_t>(c + 1);
                         value = std::to_string(planes[2][l][c] + 100);
                     }
                 }
             }
             return std::vector<std::string>{join_out_of_range("red.csv", count, line, cell, value)};
         },
         0, 0, "R", "(v + 100) % 256"},
        {"NumpyBluePlaneWithoutItsSizeLine", Tool::Numpy, kPython, 37, 23,
         R"(import numpy as np
blue = np.loadtxt("blue.csv", delimiter=",", skiprows=1, dtype=int, ndmin=2)
np.savetxt("blue.csv", blue, fmt="%d", delimiter=",")
)",
         // Its first data line taken as its size line, its last on line 23.
         [](const std::vector<std::vector<long>>*, const TempDir& dir) {
             return std::vector<std::string>{
                 join_size_line_differs("blue.csv", "red.csv", 1, quote_of(line_of_file(dir, "blue.csv", 1)), 37, 23),
                 join_fewer_rows("blue.csv", 1, 23, 23)};
         },
         0, 0},
        {"PlanesOfTwoImages", Tool::Pillow, kPython, 37, 23,
         R"(from PIL import Image
Image.new("RGB", (20, 10), (9, 9, 9)).save("other.bmp")
)",
         [](const std::vector<std::vector<long>>*, const TempDir& dir) {
             const RunResult other = run(Program::Part, {"other.bmp", "blue.csv", "o-g.csv", "o-r.csv"}, dir.path());
             EXPECT_EQ(other.status, 0);
             return std::vector<std::string>{join_size_line_differs("blue.csv", "red.csv", 1, "20,10", 37, 23),
                                             join_fewer_rows("blue.csv", 13, 11, 23),
                                             join_short_rows("blue.csv", 10, 2, 21, 37)};
         },
         0, 0},
        // paste joins lines whose CR LF ends leave a CR in the middle of each
        // line: every line of the file is split there, the size line first.
        {"PasteWidensWithCrLfLines", Tool::Pillow, "/bin/sh", 37, 23,
         "paste -d, red.csv red.csv > wide.csv && mv wide.csv red.csv\n",
         [](const std::vector<std::vector<long>>*, const TempDir& dir) {
             return std::vector<std::string>{
                 join_blank_in_line("red.csv", 24, 1, 2, '\r', quote_of(raw_line_of_file(dir, "red.csv", 1).substr(3)))};
         },
         0, 0},
        // datamash takes each line's last cell with its CR: the last line of
        // the turned plane holds them all, and only LF ends its lines.
        {"DatamashTransposesCrLfLines", Tool::Datamash, "/bin/sh", 37, 23,
         "for p in blue green red; do { printf '23,37\\r\\n'; tail -n +2 $p.csv | datamash -t, transpose; } > t.csv"
         " && mv t.csv $p.csv; done\n",
         [](const std::vector<std::vector<long>>*, const TempDir& dir) {
             return std::vector<std::string>{
                 join_blank_in_line("red.csv", 1, 38, 1, '\r', quote_of(raw_line_of_file(dir, "red.csv", 38)))};
         },
         23, 37},
        // printf "%3d" pads a number with blanks: each cell below 100 after
        // the first splits its line there (blanks at a line's start do not).
        {"GawkPadsCellsToThreeColumns", Tool::Gawk, "/bin/sh", 37, 23,
         "gawk -F, 'NR == 1 { print; next } { for (i = 1; i <= NF; i++) printf \"%s%3d\", (i > 1 ? \",\" : \"\"), $i;"
         " printf \"\\r\\n\" }' red.csv > t.csv && mv t.csv red.csv\n",
         [](const std::vector<std::vector<long>> planes[3], const TempDir&) {
             std::uint32_t split_lines = 0;
             for (const std::vector<long>& line : planes[2]) {
                 split_lines += std::any_of(line.begin() + 1, line.end(), [](long v) { return v < 100; });
             }
             const std::vector<long>& first = planes[2][0];
             std::size_t blank = 1;  // the first padded cell after the first
             while (first[blank] >= 100) ++blank;
             std::string text = std::to_string(first[blank - 1]);
             for (std::size_t cell = blank; cell < first.size(); ++cell) {
                 char padded[8];
                 std::snprintf(padded, sizeof padded, ",%3ld", first[cell]);
                 text += padded;
             }
             return std::vector<std::string>{
                 join_blank_in_line("red.csv", split_lines, 2, static_cast<std::uint32_t>(blank + 1), ' ', quote_of(text))};
         },
         0, 0},
        // A plane saved as UTF-16 (Python's "utf-16" writes a mark first):
        // named as such, in place of notices about its zero bytes.
        {"PythonSavesGreenAsUtf16", Tool::Pillow, kPython, 37, 23,
         R"(text = open("green.csv", newline="").read()
open("green.csv", "w", encoding="utf-16", newline="").write(text)
)",
         [](const std::vector<std::vector<long>>*, const TempDir&) {
             return std::vector<std::string>{join_utf16_plane("green.csv")};
         },
         0, 0},
        // 17000 columns: a spreadsheet keeps 16384.
        {"SpreadsheetKeeps16384Columns", Tool::LibreOffice, "/bin/sh", 17000, 2, "",
         [](const std::vector<std::vector<long>>*, const TempDir&) {
             return std::vector<std::string>{join_short_rows("red.csv", 2, 2, 16385, 17000)};
         },
         0, 0},
    };
    return all;
}

class NaiveEditTold : public ::testing::TestWithParam<NaiveEdit> {};

TEST_P(NaiveEditTold, EndsAsBeforeAndTellsTheRepair) {
    const NaiveEdit& edit = GetParam();
    REQUIRE_TOOLS(Tool::Pillow, edit.tool);
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(split_pillow_photo(dir, edit.width, edit.height));
    const std::vector<std::vector<long>> planes[3] = {data_lines(read_file(dir.file("blue.csv"))),
                                                      data_lines(read_file(dir.file("green.csv"))),
                                                      data_lines(read_file(dir.file("red.csv")))};
    // The spreadsheet case is README.md's own round trip.
    const std::string script = edit.tool == Tool::LibreOffice ? kPrivateSoffice + readme_recipe("spreadsheet") : edit.script;
    write_file(dir.file("edit"), script);
    shell_in(dir, edit.runner + " edit");

    const JoinNames join_names{"blue.csv", "green.csv", "red.csv", "joined.bmp"};
    const std::vector<std::string> notices = edit.notices(planes, dir);
    const RunResult joined = run(Program::Join, join_names.args(), dir.path());
    EXPECT_EQ(joined.status, 0);
    EXPECT_EQ(joined.errors, "");
    for (const std::string& notice : notices) {
        EXPECT_NE(joined.output.find(notice), std::string::npos)
            << "missing: " << readable(notice) << "\nin: " << readable(joined.output);
    }
    const std::string bitmap = read_file(dir.file("joined.bmp"));
    ASSERT_GE(bitmap.size(), 54u);
    const auto joined_size = [&](unsigned wanted, unsigned image, std::size_t red_cell) {
        if (wanted == kFromRedData) return static_cast<std::uint32_t>(planes[2][0][red_cell]);
        return wanted == 0 ? image : wanted;
    };
    EXPECT_EQ(u32_at(bitmap, 18), joined_size(edit.joined_width, edit.width, 0)) << "width";
    EXPECT_EQ(u32_at(bitmap, 22), joined_size(edit.joined_height, edit.height, 1)) << "height";
    if (edit.band != nullptr) {
        check_against_pillow(dir, "joined.bmp", edit.band, edit.change);
    }
}

// A classic Mac export ends lines in CR alone (here the planes with their
// LFs taken out by tr): the same picture as from the CR LF planes, every
// byte, and no notice, whether the plane is a file or streams in through a
// pipe (whose reads end anywhere in a line).
TEST(CarriageReturnLines, JoinAsTheirCrLfPlanesWithoutANotice) {
    REQUIRE_TOOLS(Tool::Pillow);
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(split_pillow_photo(dir, 37, 23));
    const JoinNames crlf{"blue.csv", "green.csv", "red.csv", "crlf.bmp"};
    ASSERT_EQ(run(Program::Join, crlf.args(), dir.path()).status, 0);
    for (const char* plane : {"blue", "green", "red"}) {
        shell_in(dir, std::string("tr -d '\\n' < ") + plane + ".csv > " + plane + "-cr.csv");
    }
    ASSERT_EQ(read_file(dir.file("red-cr.csv")).find('\n'), std::string::npos);
    const JoinNames files{"blue-cr.csv", "green-cr.csv", "red-cr.csv", "cr.bmp"};
    const RunResult joined = run(Program::Join, files.args(), dir.path());
    EXPECT_EQ(joined.status, 0);
    EXPECT_TRUE(same_console(joined.output, join_completed_run(files, 37, 23)));
    EXPECT_EQ(read_file(dir.file("cr.bmp")), read_file(dir.file("crlf.bmp")));
    check_against_pillow(dir, "cr.bmp", "R", "v");

    if (under_launcher()) GTEST_SKIP() << "the piped half: /dev/stdin is a POSIX name";
    const JoinNames piped{"/dev/stdin", "green-cr.csv", "red-cr.csv", "piped.bmp"};
    const RunResult streamed =
        run(Program::Join, piped.args(), dir.path(), read_file(dir.file("blue-cr.csv")), InputKind::Pipe);
    EXPECT_EQ(streamed.status, 0);
    EXPECT_TRUE(same_console(streamed.output, join_completed_run(piped, 37, 23)));
    EXPECT_EQ(read_file(dir.file("piped.bmp")), read_file(dir.file("crlf.bmp")));
}

INSTANTIATE_TEST_SUITE_P(
    FirstTries, NaiveEditTold, ::testing::ValuesIn(naive_edits()),
    [](const ::testing::TestParamInfo<NaiveEdit>& param_info) { return std::string(param_info.param.label); });

}  // namespace
