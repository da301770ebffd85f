// The round trip: a bitmap split by quiltpart and joined again by quiltjoin
// comes back with the same pixel bytes, its pad bytes as zeros and its
// header as quiltjoin writes it.
//
// The images are random, from a seed that is printed with every failure.
// Set QUILT_ROUND_TRIP_SEED to repeat a failing run or to try other images.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "e2e_support.h"

using namespace e2e;

namespace {

constexpr std::uint64_t kDefaultSeed = 20240611;

std::uint64_t round_trip_seed() {
    const char* text = std::getenv("QUILT_ROUND_TRIP_SEED");
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 0) : kDefaultSeed;
}

// How the source bitmap stores the image. quiltjoin always writes the plain
// layout, so every other one must come back as that.
enum class Layout { Plain, TopDown, V5Header, CoreHeader };
const char* layout_name(Layout layout) {
    switch (layout) {
    case Layout::Plain: return "40-byte header, bottom-up";
    case Layout::TopDown: return "40-byte header, top-down";
    case Layout::V5Header: return "V5 header, pixels at 138";
    case Layout::CoreHeader: return "OS/2 core header";
    }
    return "?";
}

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::string> rows;  // bottom row first, 3 * width bytes each
};

// The source bitmap, its pad bytes random (they must come back as zeros).
std::string source_bitmap(const Image& image, Layout layout, std::mt19937_64& random) {
    const std::uint32_t pad = pad_length(image.width);
    const auto padded = [&](const std::string& row) {
        std::string bytes = row;
        for (std::uint32_t i = 0; i < pad; ++i) bytes += static_cast<char>(random() % 256);
        return bytes;
    };
    std::string pixels;
    if (layout == Layout::TopDown) {
        for (auto row = image.rows.rbegin(); row != image.rows.rend(); ++row) pixels += padded(*row);
    } else {
        for (const std::string& row : image.rows) pixels += padded(row);
    }
    const auto pixel_bytes = static_cast<std::uint32_t>(pixels.size());
    if (layout == Layout::CoreHeader) return core_bitmap(image.width, image.height, 24, pixels, 26, 26 + pixel_bytes);
    InfoHeader header;
    header.info_size = layout == Layout::V5Header ? 124 : 40;
    header.offset = 14 + header.info_size;
    header.file_size = header.offset + pixel_bytes;
    header.width = image.width;
    header.height = layout == Layout::TopDown ? 0u - image.height : image.height;
    header.image_size = pixel_bytes;
    std::string bytes = info_bitmap(header, pixels);
    for (std::uint32_t at = 54; at < header.offset; ++at) bytes[at] = static_cast<char>(random() % 256);  // V5 fields
    return bytes;
}

// One test per size. Every width from 0 to 70 (so every width modulo 4,
// with and without pads) with a random height; height 0 for each width
// modulo 4; and the widest rows a plane file's data line is sure to hold and
// beyond: 21845 is where the stored row reaches 65536 bytes.
struct Size {
    std::uint32_t width;
    std::optional<std::uint32_t> height;  // none: 1 to 9, drawn from the size's images
};

std::vector<Size> sizes() {
    std::vector<Size> all;
    for (std::uint32_t width = 0; width <= 70; ++width) all.push_back({width, std::nullopt});
    for (std::uint32_t width = 0; width < 4; ++width) all.push_back({width, 0});
    // 21845 x 1 is the widest single row under the helper threads' 64 KiB of
    // pixels (helper_threads.h), 21846 x 1 the narrowest over it.
    for (const std::uint32_t width : {4097u, 5000u, 21845u, 21846u}) all.push_back({width, 1});
    return all;
}

std::string size_name(const ::testing::TestParamInfo<Size>& size) {
    const std::string width = "Width" + std::to_string(size.param.width);
    return size.param.height ? width + "Height" + std::to_string(*size.param.height) : width;
}

void PrintTo(const Size& size, std::ostream* out) { *out << size_name({size, 0}); }

class RoundTrip : public ::testing::TestWithParam<Size> {};

TEST_P(RoundTrip, SplitThenJoinGivesBackThePixels) {
    const std::uint64_t seed = round_trip_seed();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (QUILT_ROUND_TRIP_SEED=" + std::to_string(seed) +
                 " repeats this run)");
    // Each size draws its images from the seed and its own place in the
    // sweep, so that it runs alone as it runs among the others.
    const Size& size = GetParam();
    std::seed_seq seeds{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32), size.width,
                        size.height ? *size.height + 1 : 0u};
    std::mt19937_64 random(seeds);

    Image image;
    image.width = size.width;
    image.height = size.height ? *size.height : static_cast<std::uint32_t>(1 + random() % 9);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        std::string row;
        for (std::uint32_t i = 0; i < 3 * image.width; ++i) row += static_cast<char>(random() % 256);
        image.rows.push_back(row);
    }
    // The core header holds 16-bit sizes: every image here fits it.
    const auto layout = static_cast<Layout>(random() % 4);
    SCOPED_TRACE(std::to_string(image.width) + " x " + std::to_string(image.height) + ", " + layout_name(layout));
    TempDir dir;
    write_file(dir.file("in.bmp"), source_bitmap(image, layout, random));

    const RunResult split = run(Program::Part, {"in.bmp", "b.csv", "g.csv", "r.csv"}, dir.path());
    ASSERT_EQ(split.status, 0) << readable(split.output);
    const RunResult join = run(Program::Join, {"b.csv", "g.csv", "r.csv", "out.bmp"}, dir.path());
    ASSERT_EQ(join.status, 0) << readable(join.output);

    // What quiltjoin writes: the 54-byte header, then the rows bottom row
    // first with zero pads.
    const std::string wanted = bitmap24(image.width, image.height, image.rows);
    const std::string got = read_file(dir.file("out.bmp"));
    ASSERT_TRUE(got == wanted) << "the joined bitmap differs: " << first_difference(got, wanted);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RoundTrip, ::testing::ValuesIn(sizes()), size_name);

}  // namespace
