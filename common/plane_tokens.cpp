#include "plane_tokens.h"

#include <cstring>

#include "x86_simd.h"

namespace {

constexpr unsigned char kTextEnd = 0x1A;
constexpr unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};

constexpr bool is_separator(unsigned char byte) { return byte == ' ' || (byte >= 0x09 && byte <= 0x0D); }

// The first separator in [at, end), or end. Defined with the x86 kernels
// below.
const unsigned char* find_separator(const unsigned char* at, const unsigned char* end);

}  // namespace

bool PlaneTokenReader::next_block() {
    // The block is about to be overwritten. The current token may lie in it
    // and must outlive it: a file whose tokens end here repeats it as its
    // last row. This copy happens at most once per block.
    if (!token_is_held_) {
        held_.assign(token_);
        token_is_held_ = true;
    }
    if (text_ended_ || !file_.refill()) {
        text_ended_ = true;
        return false;
    }
    at_ = file_.begin();
    end_ = file_.end();
    file_.consume(static_cast<std::size_t>(end_ - at_));
    if (const void* stop = std::memchr(at_, kTextEnd, static_cast<std::size_t>(end_ - at_))) {
        end_ = static_cast<const unsigned char*>(stop);
        text_ended_ = true;
    }
    return true;
}

bool next_plane_token(PlaneTokenReader& reader) {
    if (reader.at_start_) {
        reader.at_start_ = false;
        // A first block shorter than the mark is a file shorter than it (or a
        // pipe that delivers bytes one at a time, which is not worth serving).
        if (reader.next_block() && reader.end_ - reader.at_ >= 3 &&
            std::memcmp(reader.at_, kByteOrderMark, sizeof kByteOrderMark) == 0) {
            reader.at_ += 3;
        }
    }
    // Skip separators, across blocks (next_block keeps the current token).
    for (;;) {
        while (reader.at_ < reader.end_ && is_separator(*reader.at_)) ++reader.at_;
        if (reader.at_ < reader.end_) break;
        if (!reader.next_block()) return false;
    }
    // A token follows: the current one is done with.
    const unsigned char* start = reader.at_;
    reader.at_ = find_separator(reader.at_, reader.end_);
    if (reader.at_ < reader.end_) {
        // The common case: the token ends inside this block.
        reader.token_ = std::string_view(reinterpret_cast<const char*>(start), static_cast<std::size_t>(reader.at_ - start));
        reader.token_is_held_ = false;
        return true;
    }
    // The token runs to the end of the block, perhaps beyond: gather it in
    // held_ (already marked held, so next_block copies nothing).
    reader.held_.assign(reinterpret_cast<const char*>(start), static_cast<std::size_t>(reader.at_ - start));
    reader.token_is_held_ = true;
    while (reader.next_block()) {
        start = reader.at_;
        reader.at_ = find_separator(reader.at_, reader.end_);
        reader.held_.append(reinterpret_cast<const char*>(start), static_cast<std::size_t>(reader.at_ - start));
        if (reader.at_ < reader.end_) break;
    }
    return true;
}

bool read_plane_token(PlaneTokenReader& reader, std::string& token) {
    if (!next_plane_token(reader)) return false;
    token.assign(reader.token());
    reader.token_ = {};
    reader.token_is_held_ = false;
    return true;
}

// ---------------------------------------------------------------------------
// x86 kernels (x86_simd.h): the separator scan, and the plain loop that
// serves where they are not built.
// ---------------------------------------------------------------------------
namespace {

// Row tokens run to thousands of bytes, so with SSE2 they are scanned 16
// bytes at a time (32 with AVX2): every separator is at most 0x20, and 16
// bytes with none of those hold no separator. Only a block with such a byte
// is looked at byte by byte.
#ifdef QUILT_X86_SSE2
const unsigned char* find_separator_sse2(const unsigned char* at, const unsigned char* end) {
    const __m128i space = _mm_set1_epi8(0x20);
    while (end - at >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, space), bytes)) != 0) {
            for (int i = 0; i < 16; ++i) {
                if (is_separator(at[i])) return at + i;
            }
        }
        at += 16;
    }
    return at;
}
#endif

#ifdef QUILT_X86_AVX2
QUILT_AVX2_TARGET const unsigned char* find_separator_avx2(const unsigned char* at, const unsigned char* end) {
    const __m256i space = _mm256_set1_epi8(0x20);
    while (end - at >= 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(bytes, space), bytes)) != 0) {
            for (int i = 0; i < 32; ++i) {
                if (is_separator(at[i])) return at + i;
            }
        }
        at += 32;
    }
    return find_separator_sse2(at, end);
}
#endif

const unsigned char* find_separator(const unsigned char* at, const unsigned char* end) {
#if defined(QUILT_X86_AVX2)
    at = processor_has_avx2() ? find_separator_avx2(at, end) : find_separator_sse2(at, end);
#elif defined(QUILT_X86_SSE2)
    at = find_separator_sse2(at, end);
#endif
    // What the wide steps leave (fewer bytes than one step), or the whole
    // range where there are none.
    while (at < end && !is_separator(*at)) ++at;
    return at;
}

}  // namespace
