// The pixel weave for x86-64: 16 pixels a step with SSSE3's byte shuffle,
// 64 with AVX-512's byte permutes (VBMI).
#include <cstddef>
#include <cstdint>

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

// The same for 64 pixels, whose 192 bytes are 3 parts of 64. Byte k of part
// p is taken from blue and green together (a permute of two registers:
// index x for blue[x], 64 + x for green[x]), then from red where `from_red`
// says so (index x for red[x]).
struct WidePermutes {
    unsigned char blue_green[3][64];
    unsigned char red[3][64];
    std::uint64_t from_red[3];
};
constexpr WidePermutes make_wide_permutes() {
    WidePermutes permutes{};
    for (int part = 0; part < 3; ++part) {
        for (int k = 0; k < 64; ++k) {
            const int byte = 64 * part + k;
            const auto pixel = static_cast<unsigned char>(byte / 3);
            permutes.blue_green[part][k] = byte % 3 == 1 ? static_cast<unsigned char>(64 + pixel) : pixel;
            permutes.red[part][k] = pixel;
            if (byte % 3 == 2) permutes.from_red[part] |= std::uint64_t{1} << k;
        }
    }
    return permutes;
}
constexpr WidePermutes kWidePermutes = make_wide_permutes();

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

// The last step takes the pixels left (fewer than 64) by masked loads and
// stores, which touch no byte past the row's.
QUILT_AVX512_TARGET QUILT_FLATTEN void weave_pixels_avx512(const unsigned char* blue, const unsigned char* green,
                                                           const unsigned char* red, std::uint32_t width,
                                                           unsigned char* pixels) {
    __m512i blue_green[3];
    __m512i from_red[3];
    for (int part = 0; part < 3; ++part) {
        blue_green[part] = _mm512_loadu_si512(kWidePermutes.blue_green[part]);
        from_red[part] = _mm512_loadu_si512(kWidePermutes.red[part]);
    }
    for (std::uint32_t x = 0, count = 0; x < width; x += count) {
        count = width - x < 64 ? width - x : 64;
        const __mmask64 readable = _bzhi_u64(~std::uint64_t{0}, count);
        const __m512i b = _mm512_maskz_loadu_epi8(readable, blue + x);
        const __m512i g = _mm512_maskz_loadu_epi8(readable, green + x);
        const __m512i r = _mm512_maskz_loadu_epi8(readable, red + x);
        unsigned char* const out = pixels + 3 * std::size_t{x};
        for (int part = 0; part < 3; ++part) {
            const __m512i woven = _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(b, blue_green[part], g),
                                                               kWidePermutes.from_red[part], from_red[part], r);
            // The part's bytes that are the row's: 3 * count of the 192 in all.
            const int bytes = static_cast<int>(3 * count) - 64 * part;
            if (bytes >= 64) {
                _mm512_storeu_si512(out + 64 * part, woven);
            } else if (bytes > 0) {
                _mm512_mask_storeu_epi8(out + 64 * part, _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(bytes)), woven);
            }
        }
    }
}

}  // namespace x86_kernels
