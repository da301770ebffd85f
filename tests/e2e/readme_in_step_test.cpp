// README.ja.md says what README.md says, section by section. A sentence
// is free to take its own shape in each language, but what a reader acts on
// is not: each section has as many paragraphs, list items and table rows,
// the same code spans (names, options, paths, numbers; a placeholder may be
// written in Japanese), the numbers of its prose (the Japanese may give one
// more, as 30 分 for half an hour) and the Japanese texts of the programs
// that README.md quotes; and the code blocks are the same, their comments
// aside (those are in each README's language).
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "page_text.h"

namespace {

using support::read_file;

// The code spans whose words the Japanese README writes in Japanese, as
// README.md writes them and as README.ja.md does. A placeholder in angle
// brackets (<version>, <バージョン>) compares as "<>" in both.
struct Placeholder {
    const char* english;
    const char* japanese;
};
constexpr Placeholder kPlaceholders[] = {
    {"width,height", "横幅,縦幅"},
    {"--programs BUILD_DIR", "--programs ビルドフォルダー"},
    {"--against BUILD_DIR", "--against ビルドフォルダー"},
    {"--cpus LIST", "--cpus 一覧"},
};

// The code spans of README.md that README.ja.md writes as words.
const std::string kSpansAsWords[] = {"width"};

std::string without_placeholders(const std::string& span) {
    std::string plain;
    for (std::size_t at = 0; at < span.size(); ++at) {
        plain += span[at];
        if (span[at] != '<') continue;
        const std::size_t end = span.find('>', at);
        if (end == std::string::npos) continue;
        plain += '>';
        at = end;
    }
    return plain;
}

struct Section {
    std::string heading;                  // "## Use": its level, and its words for messages
    int paragraphs = 0;                   // of prose: list items, tables, markers aside
    int list_items = 0;
    int table_rows = 0;
    std::vector<std::string> code_spans;  // sorted
    std::vector<std::string> numbers;     // of two digits or more, in the prose; sorted, each once
    std::vector<pages::Quote> prose;      // the lines, code spans blanked
};

struct ReadmeShape {
    std::vector<Section> sections;        // the text before the first heading is the first
    std::vector<std::string> code_blocks;  // each block's fence line and lines, comments taken out
};

// A code block's line with its comment taken out: from "#" or "%" at the
// line's start or after two blanks.
std::string without_comment(std::string line) {
    for (const char* mark : {"  #", "  %"}) line = line.substr(0, line.find(mark));
    if (!line.empty() && (line[0] == '#' || line[0] == '%')) line.clear();
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

void take_span(std::string span, bool japanese, std::vector<std::string>& spans) {
    for (const Placeholder& placeholder : kPlaceholders) {
        if (japanese && span == placeholder.japanese) span = placeholder.english;
    }
    if (!japanese && std::find(std::begin(kSpansAsWords), std::end(kSpansAsWords), span) != std::end(kSpansAsWords)) {
        return;
    }
    spans.push_back(without_placeholders(span));
}

void take_numbers(const std::string& prose, std::vector<std::string>& numbers) {
    for (std::size_t at = 0; at < prose.size();) {
        if (prose[at] < '0' || prose[at] > '9') {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < prose.size() && ((prose[end] >= '0' && prose[end] <= '9') ||
                                      (prose[end] == '.' && end + 1 < prose.size() && prose[end + 1] >= '0' &&
                                       prose[end + 1] <= '9'))) {
            ++end;
        }
        if (end - at >= 2) numbers.push_back(prose.substr(at, end - at));
        at = end;
    }
}

ReadmeShape shape_of(const std::string& path, bool japanese) {
    ReadmeShape shape;
    shape.sections.emplace_back();
    std::istringstream text(read_file(path));
    std::string line;
    std::string* block = nullptr;
    std::string span;                  // a code span, as far as it has come
    std::string* open_span = nullptr;  // &span while one is open
    bool after_break = true;           // a blank line, a heading or a code block just before
    for (std::size_t number = 1; std::getline(text, line); ++number) {
        if (line.compare(0, 3, "```") == 0) {
            after_break = true;
            if (block == nullptr) {
                shape.code_blocks.push_back(line + "\n");
                block = &shape.code_blocks.back();
            } else {
                block = nullptr;
            }
            continue;
        }
        if (block != nullptr) {
            *block += without_comment(line) + "\n";
            continue;
        }
        if (!line.empty() && line[0] == '#') {
            shape.sections.emplace_back();
            shape.sections.back().heading = line;
            after_break = true;
            continue;
        }
        Section& section = shape.sections.back();
        const std::size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos) {
            after_break = true;
            continue;
        }
        const bool list_item = line.compare(first, 2, "- ") == 0;
        if (list_item) ++section.list_items;
        if (line.compare(0, 1, "|") == 0) ++section.table_rows;
        if (after_break && first == 0 && !list_item && line[0] != '|' && line.compare(0, 4, "<!--") != 0) {
            ++section.paragraphs;
        }
        after_break = false;
        // A code span may run on over a line end, which it reads as a blank.
        std::string prose;
        for (std::size_t at = 0; at < line.size(); ++at) {
            if (open_span == nullptr && line[at] != '`') {
                prose += line[at];
                continue;
            }
            if (open_span == nullptr) {
                open_span = &span;
                span.clear();
                ++at;
            }
            const std::size_t end = line.find('`', at);
            span += line.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (end == std::string::npos) {
                span += ' ';
                break;
            }
            take_span(span, japanese, section.code_spans);
            open_span = nullptr;
            prose += ' ';
            at = end;
        }
        // Link targets are the other README's own anchors.
        for (std::size_t at = prose.find("](#"); at != std::string::npos; at = prose.find("](#", at)) {
            prose.erase(at + 1, prose.find(')', at) - at);
        }
        take_numbers(prose, section.numbers);
        section.prose.push_back({number, prose});
    }
    for (Section& section : shape.sections) {
        std::sort(section.code_spans.begin(), section.code_spans.end());
        std::sort(section.numbers.begin(), section.numbers.end());
        section.numbers.erase(std::unique(section.numbers.begin(), section.numbers.end()), section.numbers.end());
    }
    return shape;
}

// The Japanese quotes of a section: 「」 quotes with Japanese in them, and
// for README.md also "" ones.
std::vector<std::string> japanese_quotes(const Section& section, bool english) {
    std::vector<std::string> quotes;
    for (const pages::ProseQuote& quote : pages::bracket_quotes(section.prose)) {
        if (pages::has_japanese(quote.quote.text)) quotes.push_back(quote.quote.text);
    }
    if (!english) return quotes;
    for (const pages::Quote& line : section.prose) {
        for (std::size_t at = line.text.find('"'); at != std::string::npos; at = line.text.find('"', at + 1)) {
            const std::size_t end = line.text.find('"', at + 1);
            if (end == std::string::npos) break;
            const std::string inside = line.text.substr(at + 1, end - at - 1);
            if (pages::has_japanese(inside)) quotes.push_back(inside);
            at = end;
        }
    }
    return quotes;
}

// The entries of `wanted` that `got` lacks, each once per time it lacks it.
std::vector<std::string> missing(std::vector<std::string> wanted, std::vector<std::string> got) {
    std::sort(wanted.begin(), wanted.end());
    std::sort(got.begin(), got.end());
    std::vector<std::string> lacking;
    std::set_difference(wanted.begin(), wanted.end(), got.begin(), got.end(), std::back_inserter(lacking));
    return lacking;
}

std::string listed(const std::vector<std::string>& entries) {
    std::string list;
    for (const std::string& entry : entries) list += "\n    `" + entry + "`";
    return list;
}

TEST(Readme, JapaneseKeepsInStepSectionBySection) {
    const ReadmeShape english = shape_of(QUILT_README, false);
    const ReadmeShape japanese = shape_of(QUILT_README_JA, true);
    EXPECT_GT(english.sections.size(), 10u);
    ASSERT_EQ(japanese.sections.size(), english.sections.size());
    for (std::size_t i = 0; i < english.sections.size(); ++i) {
        const Section& en = english.sections[i];
        const Section& ja = japanese.sections[i];
        SCOPED_TRACE("README.md's section " + (en.heading.empty() ? "before the first heading" : en.heading));
        EXPECT_EQ(ja.heading.substr(0, ja.heading.find(' ')), en.heading.substr(0, en.heading.find(' ')));
        EXPECT_EQ(ja.paragraphs, en.paragraphs) << "paragraphs";
        EXPECT_EQ(ja.list_items, en.list_items) << "list items";
        EXPECT_EQ(ja.table_rows, en.table_rows) << "table rows";
        EXPECT_EQ(missing(en.code_spans, ja.code_spans), std::vector<std::string>{})
            << "code spans that README.ja.md lacks:" << listed(missing(en.code_spans, ja.code_spans));
        EXPECT_EQ(missing(ja.code_spans, en.code_spans), std::vector<std::string>{})
            << "code spans that README.md lacks:" << listed(missing(ja.code_spans, en.code_spans));
        EXPECT_EQ(missing(en.numbers, ja.numbers), std::vector<std::string>{}) << "numbers that README.ja.md lacks";
        EXPECT_EQ(missing(japanese_quotes(en, true), japanese_quotes(ja, false)), std::vector<std::string>{})
            << "the programs' texts that README.md quotes here";
    }
    ASSERT_EQ(japanese.code_blocks.size(), english.code_blocks.size());
    for (std::size_t i = 0; i < english.code_blocks.size(); ++i) {
        EXPECT_EQ(japanese.code_blocks[i], english.code_blocks[i]) << "code block " << i + 1;
    }
}

}  // namespace
