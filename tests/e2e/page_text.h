// page_text.h - the pages that describe the programs (the manual pages, the
// READMEs, the Windows guide), read as their tests need them: the Japanese
// texts each shows as the programs' output, and the prose and code of a
// Markdown file line by line.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pages {

// A piece of a page and the line it starts on.
struct Quote {
    std::size_t line;
    std::string text;
};

bool has_japanese(std::string_view text);  // any byte that is not ASCII

// A manual page's lines, continued ones (a "\" at the end) joined.
std::vector<Quote> roff_lines(const std::string& path);
// Its console texts: each .JT call, its arguments (the lines of one quote)
// joined and made plain of roff escapes.
std::vector<Quote> man_page_quotes(const std::string& path);

// A Markdown file: the lines of its ```text blocks (a run on the screen)
// that hold Japanese, each up to its first 「？」, which is a prompt (what
// follows was typed); and its prose lines with the code taken out (blocks
// dropped, each code span a blank).
struct MarkdownParts {
    std::vector<Quote> screen_lines;
    std::vector<Quote> prose;
};
MarkdownParts markdown_parts(const std::string& path);

// The 「」 quotes of prose lines, nested brackets kept inside, each with
// the text between it and the quote before it, and the few bytes after it.
struct ProseQuote {
    Quote quote;
    std::string before;
    std::string after;
};
std::vector<ProseQuote> bracket_quotes(const std::vector<Quote>& prose);

// The texts README.md shows as the programs' output: its screen lines and
// each Japanese quote, in 「」 or "", save one that glosses the quote before
// it (「したから上に」 is 「下から上に」).
std::vector<Quote> english_readme_quotes(const std::string& path);
// The same of a Japanese page: its screen lines and each 「」 quote that the
// sentence says the program shows or asks (「…」と表示, 「…」と尋ね).
std::vector<Quote> japanese_page_quotes(const std::string& path);

}  // namespace pages
