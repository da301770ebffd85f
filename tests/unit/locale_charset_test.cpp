// The character set a terminal is taken to read, by the locale's name.
#include <gtest/gtest.h>

#include "locale_charset.h"

namespace {

TEST(LocaleCharset, TheNamedCharacterSetDecidesInstalledOrNot) {
    struct Case {
        const char* lc_all;
        const char* lc_ctype;
        const char* lang;
        LocaleCharset taken;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, LocaleCharset::Utf8},  // nothing set: a container
        {"", "", "", LocaleCharset::Utf8},                 // set but empty counts as unset
        {nullptr, nullptr, "C", LocaleCharset::Utf8},
        {nullptr, nullptr, "POSIX", LocaleCharset::Utf8},
        {nullptr, nullptr, "C.UTF-8", LocaleCharset::Utf8},
        {nullptr, nullptr, "en_US.utf8", LocaleCharset::Utf8},
        {nullptr, nullptr, "ja_JP.UTF-8@cjknarrow", LocaleCharset::Utf8},
        {nullptr, nullptr, "ja_JP.SJIS", LocaleCharset::Other},
        {nullptr, nullptr, "ja_JP.eucJP", LocaleCharset::Other},
        {nullptr, nullptr, "ja_JP.UTF-16", LocaleCharset::Other},  // not UTF-8 although it begins so
        {nullptr, nullptr, "ja_JP", LocaleCharset::AskTheSystem},
        {nullptr, nullptr, "de_DE@euro", LocaleCharset::AskTheSystem},
        // POSIX's order: LC_ALL, then LC_CTYPE, then LANG.
        {"ja_JP.SJIS", "C.UTF-8", "C.UTF-8", LocaleCharset::Other},
        {"", "ja_JP.SJIS", "C.UTF-8", LocaleCharset::Other},
        {nullptr, "C", "ja_JP.SJIS", LocaleCharset::Utf8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lc_all ? c.lc_all : "(unset)") + " / " + (c.lc_ctype ? c.lc_ctype : "(unset)") +
                     " / " + (c.lang ? c.lang : "(unset)"));
        EXPECT_EQ(charset_of_locale(c.lc_all, c.lc_ctype, c.lang), c.taken);
    }
}

}  // namespace
