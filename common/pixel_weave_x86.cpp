// The pixel weave for x86-64: 16 pixels a step with SSSE3's byte shuffle.
#include <cstddef>

#include "kernel_entries.h"
#include "x86_targets.h"

namespace {

// Byte k of output part p (48 bytes for 16 pixels, 3 parts of 16) is
// channel (16p + k) % 3 of pixel (16p + k) / 3. Each channel's shuffle puts
// its values where they belong in the part and zeros (index 0x80) elsewhere.
struct WeaveShuffles {
    unsigned char index[3][3][16];  // [part][channel][byte]
};
constexpr WeaveShuffles make_weave_shuffles() {
    WeaveShuffles shuffles{};
    for (int part = 0; part < 3; ++part) {
        for (int channel = 0; channel < 3; ++channel) {
            for (int k = 0; k < 16; ++k) {
                const int byte = 16 * part + k;
                shuffles.index[part][channel][k] =
                    static_cast<unsigned char>(byte % 3 == channel ? byte / 3 : 0x80);
            }
        }
    }
    return shuffles;
}
constexpr WeaveShuffles kWeaveShuffles = make_weave_shuffles();

}  // namespace

namespace x86_kernels {

QUILT_SSSE3_TARGET void weave_pixels_ssse3(const unsigned char* blue, const unsigned char* green,
                                           const unsigned char* red, std::uint32_t width, unsigned char* pixels) {
    __m128i masks[3][3];
    for (int part = 0; part < 3; ++part) {
        for (int channel = 0; channel < 3; ++channel) {
            masks[part][channel] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kWeaveShuffles.index[part][channel]));
        }
    }
    std::uint32_t x = 0;
    for (; width - x >= 16; x += 16) {
        const __m128i channels[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(blue + x)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(green + x)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(red + x))};
        for (int part = 0; part < 3; ++part) {
            const __m128i woven = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(channels[0], masks[part][0]),
                                                            _mm_shuffle_epi8(channels[1], masks[part][1])),
                                               _mm_shuffle_epi8(channels[2], masks[part][2]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + 3 * std::size_t{x} + 16 * part), woven);
        }
    }
    // The pixels after the last whole step.
    plain_kernels::weave_pixels(blue + x, green + x, red + x, width - x, pixels + 3 * std::size_t{x});
}

}  // namespace x86_kernels
