// terminal_screen.h - what a terminal shows for a stream of console bytes,
// and the locale a program started from the tests runs under.
#pragma once
#include <cstdlib>
#include <string>
#include <vector>

namespace e2e {

// How the terminal reads the bytes it is sent.
enum class ScreenEncoding { Cp932, Utf8 };

// The screen a stream of console bytes leaves: CR returns to the start of
// the line, LF moves to the next line, every character is put at the cursor
// (over what was there). Columns are counted as on a code page 932 console,
// in either encoding: ASCII and half-width katakana take one, every other
// character two; a wide character half overwritten leaves a blank in its
// other half. Lines come back in the encoding they were sent in.
inline std::vector<std::string> screen_of(const std::string& bytes, ScreenEncoding encoding) {
    // A column holds the character that starts there, or kCovered when the
    // character to its left spreads over it.
    static const std::string kCovered(1, '\0');
    std::vector<std::vector<std::string>> lines(1);
    std::size_t column = 0;
    auto put = [&](const std::string& character, std::size_t width) {
        std::vector<std::string>& line = lines.back();
        const std::size_t end = column + width;
        if (line.size() < end) line.resize(end, " ");
        // A wide character only partly overwritten is blanked where it shows.
        if (line[column] == kCovered) line[column - 1] = " ";
        if (end < line.size() && line[end] == kCovered) line[end] = " ";
        line[column] = character;
        for (std::size_t at = column + 1; at < end; ++at) line[at] = kCovered;
        column = end;
    };
    for (std::size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == '\r' || byte == '\n') {
            if (byte == '\n') lines.emplace_back();
            column = 0;
            ++i;
            continue;
        }
        std::size_t length = 1;
        std::size_t width = 1;
        if (encoding == ScreenEncoding::Cp932) {
            // A lead byte and its trail: two columns; a single byte, half-width
            // katakana included: one.
            if ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC)) length = width = 2;
        } else if (byte >= 0xC0) {
            length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
            char32_t code_point = byte & (byte >= 0xF0 ? 0x07u : byte >= 0xE0 ? 0x0Fu : 0x1Fu);
            for (std::size_t k = 1; k < length && i + k < bytes.size(); ++k) {
                code_point = (code_point << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3Fu);
            }
            // As in code page 932: half-width katakana take one column, every
            // other character beyond ASCII (the texts' α too) two.
            width = code_point >= 0xFF61 && code_point <= 0xFF9F ? 1 : 2;
        }
        if (i + length > bytes.size()) length = bytes.size() - i;
        put(bytes.substr(i, length), width);
        i += length;
    }
    std::vector<std::string> shown;
    for (const std::vector<std::string>& line : lines) {
        std::string text;
        for (const std::string& cell : line) {
            if (cell != kCovered) text += cell;
        }
        shown.push_back(text);
    }
    return shown;
}

// Sets the locale's variables of this process (and so of every program it
// starts) for the life of the object: LANG as given (null: unset), LC_ALL and
// LC_CTYPE unset.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* lang) {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            saved_.push_back({name, value != nullptr, value != nullptr ? value : ""});
            ::unsetenv(name);
        }
        if (lang != nullptr) ::setenv("LANG", lang, 1);
    }
    ~ScopedLocale() {
        for (const Saved& saved : saved_) {
            if (saved.was_set) {
                ::setenv(saved.name, saved.value.c_str(), 1);
            } else {
                ::unsetenv(saved.name);
            }
        }
    }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

private:
    static constexpr const char* kNames[] = {"LANG", "LC_ALL", "LC_CTYPE"};
    struct Saved {
        const char* name;
        bool was_set;
        std::string value;
    };
    std::vector<Saved> saved_;
};

}  // namespace e2e
