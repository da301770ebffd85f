/*
 * Works out from the first set locale variable whether its name picks UTF-8, some other named
 * character set, or nothing. The case-insensitive, hyphen-blind match of the charset part is what
 * lets "UTF-8", "utf8" and "Utf-8" read alike.
 */
#include "locale_charset.h"

#include <string_view>

namespace {

bool set(const char* value) { return value != nullptr && value[0] != '\0'; }

char lower(char byte) { return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte; }

// "UTF-8", "utf8", "Utf-8": the spellings locale names use.
bool names_utf8(std::string_view charset) {
    std::string_view wanted = "utf8";
    std::size_t matched = 0;
    for (const char byte : charset) {
        if (byte == '-') continue;
        // Hyphens are skipped anywhere, so "u-t-f-8" also matches. Any letter past the fourth, as
        // in "utf8x", fails at once.
        if (matched == wanted.size() || lower(byte) != wanted[matched]) return false;
        ++matched;
    }
    return matched == wanted.size();
}

}  // namespace

LocaleCharset charset_of_locale(const char* lc_all, const char* lc_ctype, const char* lang) {
    const char* name = set(lc_all) ? lc_all : set(lc_ctype) ? lc_ctype : set(lang) ? lang : nullptr;
    if (name == nullptr) return LocaleCharset::Utf8;
    // language[_territory][.charset][@modifier]
    const std::string_view locale(name);
    const std::string_view before_modifier = locale.substr(0, locale.find('@'));
    const std::size_t dot = before_modifier.find('.');
    if (dot != std::string_view::npos) {
        // The modifier is cut off first, so "de_DE.UTF-8@euro" still reads as UTF-8. An empty
        // charset, as in "ja_JP.", matches nothing and gives Other.
        return names_utf8(before_modifier.substr(dot + 1)) ? LocaleCharset::Utf8 : LocaleCharset::Other;
    }
    if (before_modifier == "C" || before_modifier == "POSIX") return LocaleCharset::Utf8;
    return LocaleCharset::AskTheSystem;
}
