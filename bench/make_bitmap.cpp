// make_bitmap: writes the 24-bit bitmaps that the benchmark converts.
//
//   make_bitmap [--top-down] plasma WIDTH HEIGHT OUT.bmp [SEED]
//   make_bitmap [--top-down] noise  WIDTH HEIGHT OUT.bmp [SEED]
//
// "plasma" is a plasma fractal (diamond-square midpoint displacement on a
// grid that wraps around at its edges) coloured through a cyclic palette, so
// the image has smooth areas and edges like a photograph, and its cells have
// one, two and three digits in natural-looking proportions. A size that is
// not a power of two is cut from the plasma of the next powers of two, so
// every size up to 65535 can be made. "noise" gives every byte an independent
// random value: the digit counts of neighbouring cells are mixed at random,
// which defeats any branch predictor in the converters.
//
// --top-down stores the same image top row first (a negative height), so
// that both storage orders of one image give the same plane files.
//
// The output is deterministic for a given seed: the same command gives the
// same file on every machine, so figures from different runs are comparable.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// splitmix64: small, fast and good enough for test images.
struct Random {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Uniform in [-1, 1).
    float symmetric() { return static_cast<float>(next() >> 40) / static_cast<float>(1u << 23) - 1.0f; }
};

std::uint32_t next_power_of_two(std::uint32_t value) {
    std::uint32_t power = 1;
    while (power < value) power *= 2;
    return power;
}

// Diamond-square on a width x height torus: lattice points every `step`
// pixels get random heights, then each halving of the step fills the square
// centres and the edge midpoints with the mean of their four neighbours plus
// a random offset whose range halves with the step.
std::vector<float> plasma_heights(std::uint32_t width, std::uint32_t height, Random& random) {
    std::vector<float> h(static_cast<std::size_t>(width) * height, 0.0f);
    const std::uint32_t wmask = width - 1;
    const std::uint32_t hmask = height - 1;
    auto at = [&](std::uint32_t x, std::uint32_t y) -> float& {
        return h[static_cast<std::size_t>(y & hmask) * width + (x & wmask)];
    };
    std::uint32_t step = width < height ? width : height;
    if (step > 512) step = 512;  // a few large features across the image
    for (std::uint32_t y = 0; y < height; y += step) {
        for (std::uint32_t x = 0; x < width; x += step) at(x, y) = random.symmetric();
    }
    float scale = 0.6f;
    for (; step > 1; step /= 2, scale *= 0.55f) {
        const std::uint32_t half = step / 2;
        for (std::uint32_t y = 0; y < height; y += step) {  // diamond: square centres
            for (std::uint32_t x = 0; x < width; x += step) {
                const float mean = (at(x, y) + at(x + step, y) + at(x, y + step) + at(x + step, y + step)) / 4;
                at(x + half, y + half) = mean + scale * random.symmetric();
            }
        }
        for (std::uint32_t y = 0; y < height; y += half) {  // square: edge midpoints
            for (std::uint32_t x = (y / half % 2 == 0) ? half : 0; x < width; x += step) {
                const float mean = (at(x - half, y) + at(x + half, y) + at(x, y - half) + at(x, y + half)) / 4;
                at(x, y) = mean + scale * random.symmetric();
            }
        }
    }
    return h;
}

void put16(unsigned char* at, std::uint32_t value) {
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}
void put32(unsigned char* at, std::uint32_t value) {
    put16(at, value & 0xFFFF);
    put16(at + 2, value >> 16);
}

}  // namespace

int main(int argc, char** argv) {
    const bool top_down = argc > 1 && std::strcmp(argv[1], "--top-down") == 0;
    if (top_down) {
        --argc;
        ++argv;
    }
    if (argc < 5 || argc > 6) {
        std::fprintf(stderr, "usage: make_bitmap [--top-down] plasma|noise WIDTH HEIGHT OUT.bmp [SEED]\n");
        return 2;
    }
    const std::string kind = argv[1];
    const auto width = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const auto height = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
    Random random{argc == 6 ? std::strtoull(argv[5], nullptr, 10) : 20240601u};
    if ((kind != "plasma" && kind != "noise") || width == 0 || height == 0 || width > 65535 || height > 65535) {
        std::fprintf(stderr, "make_bitmap: bad kind or size (1 to 65535 each way)\n");
        return 2;
    }

    const std::uint32_t pad = (4 - (3 * width) % 4) % 4;
    const std::uint32_t stride = 3 * width + pad;
    const std::uint32_t data_size = stride * height;
    unsigned char header[54] = {'B', 'M'};
    put32(header + 2, 54 + data_size);
    put32(header + 10, 54);
    put32(header + 14, 40);
    put32(header + 18, width);
    put32(header + 22, top_down ? 0u - height : height);  // two's complement: a negative height
    put16(header + 26, 1);
    put16(header + 28, 24);
    put32(header + 34, data_size);

    std::FILE* out = std::fopen(argv[4], "wb");
    if (out == nullptr) {
        std::perror(argv[4]);
        return 1;
    }
    std::fwrite(header, 1, sizeof header, out);
    // The whole image is made first, bottom row first, then stored in the
    // order asked for.
    std::vector<unsigned char> pixels(static_cast<std::size_t>(stride) * height, 0);
    auto row_at = [&](std::uint32_t y) { return pixels.data() + static_cast<std::size_t>(y) * stride; };

    if (kind == "noise") {
        for (std::uint32_t y = 0; y < height; ++y) {
            unsigned char* row = row_at(y);
            for (std::uint32_t i = 0; i < 3 * width; ++i) row[i] = static_cast<unsigned char>(random.next() >> 56);
        }
    } else {
        const std::uint32_t torus_width = next_power_of_two(width);
        const std::vector<float> h = plasma_heights(torus_width, next_power_of_two(height), random);
        float low = h[0], high = h[0];
        for (float v : h) {
            low = v < low ? v : low;
            high = v > high ? v : high;
        }
        // The classic plasma palette: each channel a sine of the height with
        // its own frequency and phase, so colours cycle across the image.
        const float cycles[3] = {1.0f, 2.0f, 3.0f};
        const float phases[3] = {0.0f, 0.33f, 0.67f};
        const float two_pi = 6.2831853f;
        for (std::uint32_t y = 0; y < height; ++y) {
            unsigned char* row = row_at(y);
            for (std::uint32_t x = 0; x < width; ++x) {
                const float t = (h[static_cast<std::size_t>(y) * torus_width + x] - low) / (high - low);
                for (int c = 0; c < 3; ++c) {
                    const float v = 127.5f + 127.49f * std::sin(two_pi * (t * cycles[c] + phases[c]));
                    row[3 * x + static_cast<std::uint32_t>(c)] = static_cast<unsigned char>(v);
                }
            }
        }
    }
    for (std::uint32_t i = 0; i < height; ++i) std::fwrite(row_at(top_down ? height - 1 - i : i), 1, stride, out);
    if (std::fclose(out) != 0) {
        std::perror(argv[4]);
        return 1;
    }
    return 0;
}
