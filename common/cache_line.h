// cache_line.h - keeping what one thread writes off the cache lines that
// another thread reads.
//
// A line of memory that one core writes and another reads moves between
// their caches at every such write: a variable written at every row beside
// one that every thread reads costs each reader a miss per row. Data written
// often by one thread therefore starts and ends on a boundary of its own.
// Two lines: the x86 processors' adjacent-line prefetcher fetches lines in
// pairs, so a neighbour in the other line of the pair is taken along too.
#pragma once
#include <cstddef>

inline constexpr std::size_t kCacheLineSpan = 128;
