// locale_charset.h - which form of the texts a POSIX terminal takes, by the
// name of the user's locale.
//
// A terminal shows the bytes it gets in the character set of its locale.
// Where the locale's name says a character set ("ja_JP.SJIS",
// "ja_JP.eucJP", "C.UTF-8"), that decides, whether the locale is installed
// or not: a terminal set up for Shift_JIS reads it even on a system that
// lacks the locale. Where it names none and has no other meaning ("C",
// "POSIX", nothing set: containers and minimal servers), the terminal is
// taken to read UTF-8, as every current terminal does. Any other name
// ("ja_JP") means what the installed locale says.
#pragma once

enum class LocaleCharset {
    Utf8,          // the texts in UTF-8
    Other,         // a character set named that is not UTF-8: the texts in CP932
    AskTheSystem,  // no character set named: the installed locale's own tells
};

// The locale in force is the first one set, and not empty, of LC_ALL,
// LC_CTYPE and LANG (null for one that is unset), as POSIX orders them.
LocaleCharset charset_of_locale(const char* lc_all, const char* lc_ctype, const char* lang);
