// The row formatter for x86-64: 16 pixels a step with SSSE3, 32 with AVX2,
// 64 with AVX-512 (VBMI's byte permutes, VBMI2's byte compress).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cell_text_groups.h"
#include "kernel_entries.h"
#include "x86_targets.h"

namespace {

// Sixteen pixels at a time. The 48 pixel bytes are split into one vector of
// 16 values per channel; each value becomes the four bytes
// [hundreds][tens][units][','] (all digits, leading zeros included), and each
// group of four cells (16 bytes) is packed to the left, the leading zeros
// dropped, by a shuffle chosen from which of the four values are >= 10 and
// which are >= 100. The group's whole 16 bytes are stored, and the output
// moves on by the packed length: what lies beyond it is overwritten by the
// next group or never committed. A group starts at most 4 bytes per earlier
// cell of the run from the run's start, so its store ends within 4 bytes per
// cell up to its own last cell: within the room the run was given.

// Byte k of channel c's vector is byte 3k + c of the 48, found in input
// vector (3k + c) / 16; each input vector's shuffle takes what it holds and
// zeros (index 0x80) the rest.
struct SplitShuffles {
    alignas(16) unsigned char index[3][3][16];  // [channel][input vector][byte]
};
constexpr SplitShuffles make_split_shuffles() {
    SplitShuffles shuffles{};
    for (int channel = 0; channel < 3; ++channel) {
        for (int part = 0; part < 3; ++part) {
            for (int k = 0; k < 16; ++k) {
                const int byte = 3 * k + channel;
                shuffles.index[channel][part][k] =
                    static_cast<unsigned char>(byte / 16 == part ? byte % 16 : 0x80);
            }
        }
    }
    return shuffles;
}
constexpr SplitShuffles kSplitShuffles = make_split_shuffles();


QUILT_SSSE3_TARGET QUILT_ALWAYS_INLINE char* store_group(__m128i cells, unsigned key, char* out) {
    const __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(kPackTable.shuffle[key]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(cells, order));
    return out + kPackTable.length[key];
}

// One channel's 16 values as text: the cells, each ended by a comma.
QUILT_SSSE3_TARGET QUILT_ALWAYS_INLINE char* format_sixteen(__m128i values, char* out) {
    // Bit 7 of each byte says which values have two digits or more (x + 118
    // reaches 128 from x = 10 on, saturating at 255), then which three.
    const __m128i two_digits = _mm_adds_epu8(values, _mm_set1_epi8(118));
    const __m128i three_digits = _mm_adds_epu8(values, _mm_set1_epi8(28));
    // Cells 0..3 and 4..7 (then 8..11 and 12..15): their >= 10 bits, then their >= 100 bits.
    const unsigned keys_low = static_cast<unsigned>(_mm_movemask_epi8(_mm_unpacklo_epi32(two_digits, three_digits)));
    const unsigned keys_high = static_cast<unsigned>(_mm_movemask_epi8(_mm_unpackhi_epi32(two_digits, three_digits)));

    // In 16-bit lanes x: tens = x / 10 and hundreds = x / 100 by
    // multiplying high (exact for x < 256), then the lane pair
    // (hundreds + 256 * (tens % 10), units + 256 * ',') as characters:
    // 256 * tens - 2559 * hundreds = 256 * (tens - 10 * hundreds) + hundreds.
    const __m128i zero = _mm_setzero_si128();
    const __m128i tenth = _mm_set1_epi16(6554);
    const __m128i hundredth = _mm_set1_epi16(656);
    const __m128i ten = _mm_set1_epi16(10);
    const __m128i shift_hundreds = _mm_set1_epi16(2559);
    const __m128i digit_pair = _mm_set1_epi16(0x3030);
    const __m128i digit_comma = _mm_set1_epi16(0x2C30);
    __m128i cells[4];
    for (int half = 0; half < 2; ++half) {
        const __m128i x = half == 0 ? _mm_unpacklo_epi8(values, zero) : _mm_unpackhi_epi8(values, zero);
        const __m128i tens = _mm_mulhi_epu16(x, tenth);
        const __m128i hundreds = _mm_mulhi_epu16(x, hundredth);
        const __m128i front = _mm_add_epi16(
            _mm_sub_epi16(_mm_slli_epi16(tens, 8), _mm_mullo_epi16(hundreds, shift_hundreds)), digit_pair);
        const __m128i back = _mm_add_epi16(_mm_sub_epi16(x, _mm_mullo_epi16(tens, ten)), digit_comma);
        cells[2 * half] = _mm_unpacklo_epi16(front, back);
        cells[2 * half + 1] = _mm_unpackhi_epi16(front, back);
    }
    out = store_group(cells[0], keys_low & 0xFFu, out);
    out = store_group(cells[1], keys_low >> 8, out);
    out = store_group(cells[2], keys_high & 0xFFu, out);
    return store_group(cells[3], keys_high >> 8, out);
}

// The 48 bytes of 16 pixels, one vector of 16 values per channel.
QUILT_SSSE3_TARGET QUILT_ALWAYS_INLINE void split_sixteen(const unsigned char* pixel, __m128i (&channel)[3]) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel + 32));
    const auto split = [](int channel_index, int part) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(kSplitShuffles.index[channel_index][part]));
    };
    for (int i = 0; i < 3; ++i) {
        channel[i] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, split(i, 0)), _mm_shuffle_epi8(b, split(i, 1))),
                                  _mm_shuffle_epi8(c, split(i, 2)));
    }
}

// Formats the run's cells 16 at a time; returns how many it did (the rest,
// fewer than 16, are left to format_tail).
QUILT_SSSE3_TARGET QUILT_ALWAYS_INLINE std::uint32_t format_sixteens(const unsigned char* pixel, std::uint32_t count,
                                                    ChannelOutputs& out) {
    std::uint32_t done = 0;
    for (; count - done >= 16; done += 16, pixel += 48) {
        __m128i channel[3];
        split_sixteen(pixel, channel);
        for (std::size_t i = 0; i < 3; ++i) out[i] = format_sixteen(channel[i], out[i]);
    }
    return done;
}

// The last `count` cells of a run (fewer than 16) as one step of 16: the
// pixels beyond them read as zeros, whose cells ("0,") take 2 bytes each,
// so the output moves on by the step's length less theirs. Its stores stay
// within 64 bytes of the tail's start: within the run's slack.
QUILT_SSSE3_TARGET QUILT_ALWAYS_INLINE void format_tail(const unsigned char* pixel, std::uint32_t count, ChannelOutputs& out) {
    alignas(16) unsigned char pixels[48] = {};
    std::memcpy(pixels, pixel, 3 * std::size_t{count});
    __m128i channel[3];
    split_sixteen(pixels, channel);
    for (std::size_t i = 0; i < 3; ++i) out[i] = format_sixteen(channel[i], out[i]) - 2 * (16 - count);
}

// Thirty-two pixels at a time: the SSSE3 steps above in both 128-bit lanes
// at once, lane 0 for pixels 0..15 and lane 1 for pixels 16..31, so that no
// byte crosses a lane. The groups are stored in the order of their cells:
// the four of lane 0, then the four of lane 1.

// The shuffle of SplitShuffles in both lanes.
QUILT_AVX2_TARGET QUILT_ALWAYS_INLINE __m256i split256(int channel, int part) {
    return _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i*>(kSplitShuffles.index[channel][part])));
}
// 16 bytes of pixels 0..15 in lane 0, the same 16 bytes of pixels 16..31 in lane 1.
QUILT_AVX2_TARGET QUILT_ALWAYS_INLINE __m256i load_lanes(const unsigned char* low) {
    return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(low + 48), reinterpret_cast<const __m128i*>(low));
}

// One channel's 32 values as text.
QUILT_AVX2_TARGET QUILT_ALWAYS_INLINE char* format_thirty_two(__m256i values, char* out) {
    const __m256i two_digits = _mm256_adds_epu8(values, _mm256_set1_epi8(118));
    const __m256i three_digits = _mm256_adds_epu8(values, _mm256_set1_epi8(28));
    // In each lane as in format_sixteen: cells 0..3 and 4..7 of the lane, then 8..11 and 12..15.
    const auto keys_low = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_unpacklo_epi32(two_digits, three_digits)));
    const auto keys_high = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_unpackhi_epi32(two_digits, three_digits)));

    const __m256i zero = _mm256_setzero_si256();
    const __m256i tenth = _mm256_set1_epi16(6554);
    const __m256i hundredth = _mm256_set1_epi16(656);
    const __m256i ten = _mm256_set1_epi16(10);
    const __m256i shift_hundreds = _mm256_set1_epi16(2559);
    const __m256i digit_pair = _mm256_set1_epi16(0x3030);
    const __m256i digit_comma = _mm256_set1_epi16(0x2C30);
    __m256i cells[4];  // cells[g]: group g of each lane
    for (int half = 0; half < 2; ++half) {
        const __m256i x = half == 0 ? _mm256_unpacklo_epi8(values, zero) : _mm256_unpackhi_epi8(values, zero);
        const __m256i tens = _mm256_mulhi_epu16(x, tenth);
        const __m256i hundreds = _mm256_mulhi_epu16(x, hundredth);
        const __m256i front = _mm256_add_epi16(
            _mm256_sub_epi16(_mm256_slli_epi16(tens, 8), _mm256_mullo_epi16(hundreds, shift_hundreds)), digit_pair);
        const __m256i back = _mm256_add_epi16(_mm256_sub_epi16(x, _mm256_mullo_epi16(tens, ten)), digit_comma);
        cells[2 * half] = _mm256_unpacklo_epi16(front, back);
        cells[2 * half + 1] = _mm256_unpackhi_epi16(front, back);
    }
    // Lane 0's groups, then lane 1's, with their keys.
    const __m128i groups[8] = {
        _mm256_castsi256_si128(cells[0]),      _mm256_castsi256_si128(cells[1]),
        _mm256_castsi256_si128(cells[2]),      _mm256_castsi256_si128(cells[3]),
        _mm256_extracti128_si256(cells[0], 1), _mm256_extracti128_si256(cells[1], 1),
        _mm256_extracti128_si256(cells[2], 1), _mm256_extracti128_si256(cells[3], 1),
    };
    const std::uint32_t keys[2] = {keys_low, keys_high};
    for (int group = 0; group < 8; ++group) {
        // Group g of a lane: keys_low for groups 0 and 1, keys_high for 2 and 3, 8 bits each.
        const unsigned key = keys[group >> 1 & 1] >> (16 * (group >> 2) + 8 * (group & 1)) & 0xFFu;
        out = store_group(groups[group], key, out);
    }
    return out;
}

// Formats the run's cells 32 at a time; returns how many it did.
QUILT_AVX2_TARGET QUILT_ALWAYS_INLINE std::uint32_t format_thirty_twos(const unsigned char* pixel, std::uint32_t count,
                                                  ChannelOutputs& out) {
    char* blue = out[0];
    char* green = out[1];
    char* red = out[2];
    std::uint32_t done = 0;
    for (; count - done >= 32; done += 32, pixel += 96) {
        const __m256i a = load_lanes(pixel);
        const __m256i b = load_lanes(pixel + 16);
        const __m256i c = load_lanes(pixel + 32);
        __m256i channel[3];
        for (int i = 0; i < 3; ++i) {
            channel[i] = _mm256_or_si256(
                _mm256_or_si256(_mm256_shuffle_epi8(a, split256(i, 0)), _mm256_shuffle_epi8(b, split256(i, 1))),
                _mm256_shuffle_epi8(c, split256(i, 2)));
        }
        blue = format_thirty_two(channel[0], blue);
        green = format_thirty_two(channel[1], green);
        red = format_thirty_two(channel[2], red);
    }
    out = {blue, green, red};
    return done;
}

// Sixty-four pixels at a time. The 192 pixel bytes are split into one
// register of 64 values per channel by byte permutes; each group of 16 values
// is spread to one value a 32-bit lane, where each becomes the four bytes
// [hundreds][tens][units][','] by the 16-bit steps of format_sixteen (the
// lane's upper half stays 0). The leading zeros are dropped by one byte
// compress, and the group's whole 64 bytes are stored: 16 cells take 32 bytes
// or more, so the store ends within 32 bytes of the group's text, which the
// next group overwrites or the slack holds.
struct WidePermutes {
    unsigned char split[3][64];   // [channel]: pixel byte 3k + channel, of the 192
    std::uint64_t from_third[3];  // where that byte is in the third 64 (index 128 on)
    unsigned char spread[4][64];  // [group]: byte 4k takes value 16 * group + k
};
constexpr WidePermutes make_wide_permutes() {
    WidePermutes permutes{};
    for (int channel = 0; channel < 3; ++channel) {
        for (int k = 0; k < 64; ++k) {
            const int byte = 3 * k + channel;
            permutes.split[channel][k] = static_cast<unsigned char>(byte);
            if (byte >= 128) permutes.from_third[channel] |= std::uint64_t{1} << k;
        }
    }
    for (int group = 0; group < 4; ++group) {
        for (int k = 0; k < 64; ++k) permutes.spread[group][k] = static_cast<unsigned char>(16 * group + k / 4);
    }
    return permutes;
}
constexpr WidePermutes kWidePermutes = make_wide_permutes();

QUILT_AVX512_TARGET QUILT_ALWAYS_INLINE __m512i load_permute(const unsigned char* index) {
    return _mm512_loadu_si512(index);
}

// One channel's 64 values as text.
QUILT_AVX512_TARGET QUILT_ALWAYS_INLINE char* format_sixty_four(__m512i values, char* out) {
    constexpr std::uint64_t kLaneLow = 0x1111111111111111u;  // byte 0 of each 32-bit lane
    const __m512i tenth = _mm512_set1_epi16(6554);
    const __m512i hundredth = _mm512_set1_epi16(656);
    const __m512i ten = _mm512_set1_epi16(10);
    const __m512i shift_hundreds = _mm512_set1_epi16(2559);
    const __m512i digit_pair = _mm512_set1_epi32(0x3030);
    const __m512i digit_comma = _mm512_set1_epi32(0x2C30);
    const __m512i zeros = _mm512_set1_epi8('0');
    for (int group = 0; group < 4; ++group) {
        const __m512i x = _mm512_maskz_permutexvar_epi8(kLaneLow, load_permute(kWidePermutes.spread[group]), values);
        const __m512i tens = _mm512_mulhi_epu16(x, tenth);
        const __m512i hundreds = _mm512_mulhi_epu16(x, hundredth);
        const __m512i front = _mm512_add_epi16(
            _mm512_sub_epi16(_mm512_slli_epi16(tens, 8), _mm512_mullo_epi16(hundreds, shift_hundreds)), digit_pair);
        const __m512i back = _mm512_add_epi16(_mm512_sub_epi16(x, _mm512_mullo_epi16(tens, ten)), digit_comma);
        // The back half moved to the lane's upper half. (The masked form:
        // GCC 12's plain _mm512_slli_epi32 warns of an undefined operand.)
        const __m512i cells = _mm512_or_si512(front, _mm512_maskz_slli_epi32(0xFFFF, back, 16));
        // A leading zero: '0' as the hundreds, or as the tens after a '0' hundreds.
        const std::uint64_t zero = _mm512_cmpeq_epi8_mask(cells, zeros);
        const std::uint64_t leading_zeros = (zero & kLaneLow) | (zero & zero << 1 & kLaneLow << 1);
        const std::uint64_t kept = ~leading_zeros;
        _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(kept, cells));
        out += __builtin_popcountll(kept);
    }
    return out;
}

// Formats the run's cells 64 at a time; returns how many it did.
QUILT_AVX512_TARGET QUILT_ALWAYS_INLINE std::uint32_t format_sixty_fours(const unsigned char* pixel, std::uint32_t count,
                                                                         ChannelOutputs& out) {
    char* channel_out[3] = {out[0], out[1], out[2]};
    std::uint32_t done = 0;
    for (; count - done >= 64; done += 64, pixel += 192) {
        const __m512i first = _mm512_loadu_si512(pixel);
        const __m512i second = _mm512_loadu_si512(pixel + 64);
        const __m512i third = _mm512_loadu_si512(pixel + 128);
        for (int i = 0; i < 3; ++i) {
            const __m512i split = load_permute(kWidePermutes.split[i]);
            const __m512i values = _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(first, split, second),
                                                                kWidePermutes.from_third[i], split, third);
            channel_out[i] = format_sixty_four(values, channel_out[i]);
        }
    }
    out = {channel_out[0], channel_out[1], channel_out[2]};
    return done;
}

}  // namespace

namespace x86_kernels {

QUILT_SSSE3_TARGET QUILT_FLATTEN void format_cells_ssse3(const unsigned char* pixel, std::uint32_t count,
                                                         ChannelOutputs& out) {
    const std::uint32_t done = format_sixteens(pixel, count, out);
    if (done < count) format_tail(pixel + 3 * std::size_t{done}, count - done, out);
}

QUILT_AVX2_TARGET QUILT_FLATTEN void format_cells_avx2(const unsigned char* pixel, std::uint32_t count,
                                                       ChannelOutputs& out) {
    std::uint32_t done = format_thirty_twos(pixel, count, out);
    done += format_sixteens(pixel + 3 * std::size_t{done}, count - done, out);
    if (done < count) format_tail(pixel + 3 * std::size_t{done}, count - done, out);
}

// The cells after the last step of 64 as the avx2 set formats them.
QUILT_AVX512_TARGET QUILT_FLATTEN void format_cells_avx512(const unsigned char* pixel, std::uint32_t count,
                                                           ChannelOutputs& out) {
    std::uint32_t done = format_sixty_fours(pixel, count, out);
    done += format_thirty_twos(pixel + 3 * std::size_t{done}, count - done, out);
    done += format_sixteens(pixel + 3 * std::size_t{done}, count - done, out);
    if (done < count) format_tail(pixel + 3 * std::size_t{done}, count - done, out);
}

}  // namespace x86_kernels
