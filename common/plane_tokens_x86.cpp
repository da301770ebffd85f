// The scan for a token's end, for x86-64: 16 bytes a step with SSE2, 32
// with AVX2. Row tokens run to thousands of bytes; a step whose bytes are
// all above 0x20 holds no token end, and only the bytes at most 0x20 of a
// step are looked at one by one. AVX-512 takes 64 bytes a step and finds
// the token ends among them exactly, by comparisons whose masks are kept
// in the opmask registers; its last step loads only the bytes before `end`.
#include <bit>
#include <cstddef>
#include <cstdint>

#include "kernel_entries.h"
#include "plane_token_ends.h"
#include "x86_targets.h"

namespace {

// The first token end among the bytes from `at` whose bits are set in
// `low`, or null.
QUILT_ALWAYS_INLINE const unsigned char* first_token_end_of(const unsigned char* at, std::uint32_t low) {
    for (; low != 0; low &= low - 1) {
        const unsigned char* byte = at + std::countr_zero(low);
        if (ends_token(*byte)) return byte;
    }
    return nullptr;
}

// Steps of 16 while 16 bytes are left; where the scan stopped: a token end,
// or fewer than 16 bytes before `end`.
QUILT_ALWAYS_INLINE const unsigned char* sixteen_at_a_time(const unsigned char* at, const unsigned char* end) {
    const __m128i space = _mm_set1_epi8(0x20);
    while (end - at >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const auto low = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, space), bytes)));
        if (const unsigned char* token_end = first_token_end_of(at, low)) return token_end;
        at += 16;
    }
    return at;
}

}  // namespace

namespace x86_kernels {

const unsigned char* find_token_end_sse2(const unsigned char* at, const unsigned char* end) {
    return find_token_end_bytewise(sixteen_at_a_time(at, end), end);
}

QUILT_AVX2_TARGET QUILT_FLATTEN const unsigned char* find_token_end_avx2(const unsigned char* at,
                                                                          const unsigned char* end) {
    const __m256i space = _mm256_set1_epi8(0x20);
    while (end - at >= 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        const auto low =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(bytes, space), bytes)));
        if (const unsigned char* token_end = first_token_end_of(at, low)) return token_end;
        at += 32;
    }
    return find_token_end_bytewise(sixteen_at_a_time(at, end), end);
}

QUILT_AVX512_TARGET QUILT_FLATTEN const unsigned char* find_token_end_avx512(const unsigned char* at,
                                                                            const unsigned char* end) {
    for (;;) {
        const std::ptrdiff_t left = end - at;
        if (left <= 0) return end;
        // A masked load reads nothing past `end`, and its bytes there are
        // 0, which ends no token.
        const __mmask64 readable = left >= 64 ? ~__mmask64{0} : _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(left));
        const __m512i bytes = _mm512_maskz_loadu_epi8(readable, at);
        // A separator (' ', or 0x09 to 0x0D) or the text's end (kTextEnd).
        const __mmask64 ends = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(' ')) |
                               _mm512_cmple_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8(0x09)), _mm512_set1_epi8(4)) |
                               _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(static_cast<char>(kTextEnd)));
        if (ends != 0) return at + std::countr_zero(ends);
        if (left <= 64) return end;
        at += 64;
    }
}

}  // namespace x86_kernels
