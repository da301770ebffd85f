// The Japanese texts that the manual pages, the READMEs and the Windows
// guide show as the programs' output are texts the programs print: each is
// held to the messages tables (quiltpart/messages.h, quiltjoin/messages.h,
// common/shared_messages.h), read as the source has them, with their printf
// fields taken as wildcards. A text reworded in a table fails here until
// every page that quotes it says it anew.
//
// What a page shows as output:
// - a manual page: every .JT call (the page's macro for a console text;
//   its arguments are the lines of one quote). No other line of a page may
//   hold Japanese.
// - README.md: each Japanese quote, in 「」 or "", outside code, save one
//   that glosses the quote before it (「したから上に」 is 「下から上に」); and
//   the lines of its ```text blocks (a run on the screen), each up to its
//   first 「？」, which is a prompt: what follows it was typed.
// - README.ja.md and 使い方.txt: each 「」 quote that the sentence says the
//   program shows or asks (「…」と表示, 「…」と尋ね), and the ```text blocks.
//   Its other quotes, those of README.md, are held to them (readme_in_step_test.cpp).
//
// A quote is a piece of what the program prints: a contiguous part of one
// text, or running on from one text into the next (a notice and its advice
// are two texts on one line), line ends aside.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "files.h"
#include "page_text.h"

namespace {

using pages::Quote;
using support::read_file;

const std::string kSource = QUILT_SOURCE_DIR;

// ------------------------------------------------------------ the tables

std::size_t utf8_length(char lead) {
    const auto byte = static_cast<unsigned char>(lead);
    if (byte >= 0xF0) return 4;
    if (byte >= 0xE0) return 3;
    if (byte >= 0xC0) return 2;
    return 1;
}

// The text's characters, each as its UTF-8 bytes.
std::vector<std::string> characters_of(std::string_view text) {
    std::vector<std::string> characters;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = std::min(utf8_length(text[at]), text.size() - at);
        characters.emplace_back(text.substr(at, length));
        at += length;
    }
    return characters;
}

bool identifier_byte(char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
           byte == '_';
}

// The string literal's value from just after its opening quote; `at` ends
// after its closing quote and any suffix (_cp932).
std::string literal_at(const std::string& source, std::size_t& at) {
    std::string value;
    while (at < source.size() && source[at] != '"') {
        char byte = source[at++];
        if (byte == '\\' && at < source.size()) {
            byte = source[at++];
            switch (byte) {
            case 'n': value += '\n'; break;
            case 'r': value += '\r'; break;
            case 't': value += '\t'; break;
            case 'x': {
                std::size_t digits = 0;
                value += static_cast<char>(std::stoi(source.substr(at, 2), &digits, 16));
                at += digits;
                break;
            }
            default: value += byte; break;  // \\ \" \'
            }
            continue;
        }
        value += byte;
    }
    ++at;
    while (at < source.size() && identifier_byte(source[at])) ++at;
    return value;
}

// Every string of a header, adjacent literals joined as the compiler joins
// them; comments and character literals passed over.
std::vector<std::string> header_strings(const std::string& path) {
    const std::string source = read_file(path);
    EXPECT_NE(source, support::kMissing) << path;
    std::vector<std::string> strings;
    bool joining = false;  // only blanks and comments since the last literal
    for (std::size_t at = 0; at < source.size();) {
        const char byte = source[at];
        if (source.compare(at, 2, "//") == 0) {
            at = std::min(source.find('\n', at), source.size());
        } else if (source.compare(at, 2, "/*") == 0) {
            at = std::min(source.find("*/", at), source.size() - 2) + 2;
        } else if (byte == '\'') {
            at = std::min(source.find('\'', at + (source[at + 1] == '\\' ? 3 : 2)), source.size() - 1) + 1;
            joining = false;
        } else if (byte == '"') {
            ++at;
            std::string value = literal_at(source, at);
            if (joining) {
                strings.back() += value;
            } else {
                strings.push_back(value);
            }
            joining = true;
            continue;
        } else {
            if (byte != ' ' && byte != '\n') joining = false;
            ++at;
        }
    }
    return strings;
}

std::vector<std::string> program_texts() {
    std::vector<std::string> texts;
    for (const char* header : {"quiltpart/messages.h", "quiltjoin/messages.h", "common/shared_messages.h"}) {
        for (std::string& text : header_strings(kSource + "/" + header)) texts.push_back(std::move(text));
    }
    return texts;
}

// ------------------------------------------------------------ the matcher

// One element of a text: a character, or a printf field.
enum class Field { None, Digits, Number, Text };
struct Element {
    Field field = Field::None;
    std::string character;  // for Field::None
};

// A text's elements; its line ends are left out, as no page shows them.
std::vector<Element> elements_of(const std::string& text) {
    std::vector<Element> elements;
    const std::vector<std::string> characters = characters_of(text);
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const std::string& c = characters[i];
        if (c == "\n" || c == "\r") continue;
        if (c != "%" || i + 1 == characters.size()) {
            elements.push_back({Field::None, c});
            continue;
        }
        // %[n$][flags][width][.precision][length]conversion
        std::size_t j = i + 1;
        while (j < characters.size() && characters[j].find_first_of("0123456789$-+ #.*hlzjt") == 0 &&
               characters[j].size() == 1) {
            ++j;
        }
        const std::string conversion = j < characters.size() ? characters[j] : "";
        if (conversion == "%") {
            elements.push_back({Field::None, "%"});
        } else if (conversion == "s" || conversion == "c") {
            elements.push_back({Field::Text, ""});
        } else if (conversion == "f" || conversion == "g" || conversion == "e") {
            elements.push_back({Field::Number, ""});
        } else {
            elements.push_back({Field::Digits, ""});
        }
        i = j;
    }
    return elements;
}

// A character of a sentence: hiragana, or Japanese punctuation (、。「」,
// full-width brackets and colon).
bool sentence_character(const std::string& c) {
    if (c.size() != 3) return false;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(c[i]); };
    const unsigned code_point = (byte(0) & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu);
    return (code_point >= 0x3000 && code_point <= 0x309F) || code_point == 0xFF08 || code_point == 0xFF09 ||
           code_point == 0xFF1A;
}

// What a field may stand for in a quote: a number's digits (or the page's
// own "%d"), or a name, a quoted cell or a list (or "%s"), but no words of
// a sentence, so that a field cannot take the place of a text's wording.
bool field_takes(Field field, const std::string& c) {
    switch (field) {
    case Field::None: return false;
    case Field::Digits: return c.size() == 1 && std::string_view("0123456789 -%d").find(c[0]) != std::string_view::npos;
    case Field::Number: return c.size() == 1 && std::string_view("0123456789.").find(c[0]) != std::string_view::npos;
    case Field::Text: return !sentence_character(c);
    }
    return false;
}

// The programs' texts as one automaton: a state is a place in a text, or
// inside one of its fields; a quote is printed when some path through the
// texts spells it.
class PrintedTexts {
public:
    explicit PrintedTexts(const std::vector<std::string>& texts) {
        for (const std::string& text : texts) {
            std::vector<Element> elements = elements_of(text);
            if (!elements.empty()) texts_.push_back(std::move(elements));
        }
        for (std::size_t t = 0; t < texts_.size(); ++t) {
            first_.push_back(count_);
            count_ += texts_[t].size() + 1;  // and one for the text's end
        }
    }

    bool prints(const std::string& quote) const {
        // A state is first_[t] + i, twice over: at element i, or inside it (a field).
        std::vector<char> here(2 * count_, 1);  // a quote may begin anywhere
        for (const std::string& c : characters_of(quote)) {
            std::vector<char> next(2 * count_, 0);
            bool any = false;
            for (std::size_t t = 0; t < texts_.size(); ++t) {
                const std::vector<Element>& elements = texts_[t];
                for (std::size_t i = 0; i < elements.size(); ++i) {
                    const std::size_t state = first_[t] + i;
                    const Element& element = elements[i];
                    if (!here[state] && !here[count_ + state]) continue;
                    if (element.field == Field::None) {
                        if (here[state] && element.character == c) {
                            next[state + 1] = 1;
                            any = true;
                        }
                    } else if (field_takes(element.field, c)) {
                        next[count_ + state] = 1;
                        any = true;
                    }
                }
            }
            if (!any) return false;
            close(next);
            here.swap(next);
        }
        return true;
    }

private:
    // A field may end after any character it took; a text's end goes on
    // at the start of any text.
    void close(std::vector<char>& states) const {
        bool at_an_end = false;
        for (std::size_t t = 0; t < texts_.size(); ++t) {
            for (std::size_t i = 0; i < texts_[t].size(); ++i) {
                if (states[count_ + first_[t] + i]) states[first_[t] + i + 1] = 1;
            }
            if (states[first_[t] + texts_[t].size()]) at_an_end = true;
        }
        if (!at_an_end) return;
        for (std::size_t t = 0; t < texts_.size(); ++t) states[first_[t]] = 1;
    }

    std::vector<std::vector<Element>> texts_;
    std::vector<std::size_t> first_;
    std::size_t count_ = 0;
};

const PrintedTexts& printed_texts() {
    static const PrintedTexts texts(program_texts());
    return texts;
}

// ------------------------------------------------------------ the tests

struct MatchCase {
    const char* quote;
    bool printed;
};

// The matcher on texts of its own: fields take what the program would put
// there, or the page's %s, and nothing of the text's own wording.
TEST(DocumentedTexts, FieldsAreWildcardsAndTheWordsAreNot) {
    const PrintedTexts texts({"%sをオープンしました。\n", "\n%1$sの%5$d個のセルは値が0～255の範囲にないので、",
                              "0～255に収めてから保存してください。\n", "%6d行目の処理をしています。\r"});
    const MatchCase cases[] = {
        {"photo.bmpをオープンしました。", true},
        {"%sをオープンしました。", true},
        {"青.bmpをオープンしました。", true},
        {"をオープンしました。", true},  // a part
        {"photo.bmpをオープンできませんでした。", false},
        {"r.csvの12個のセルは値が0～255の範囲にないので、0～255に収めてから保存してください。", true},
        {"r.csvの１２個のセルは値が0～255の範囲にないので、", false},  // full-width digits are no %d
        {"r.csvの12個のセルは値が0～255の範囲にないので、0～255に収めて保存してください。", false},
        {"    40行目の処理をしています。", true},
        {"40行目の処理をしました。", false},
        // A name does not take a sentence's words: those before
        // "をオープン" are no file name.
        {"開けないので、photo.bmpをオープンしました。", false},
        {"ファイルを開けないのでphoto.bmpをオープンしました。", false},
    };
    for (const MatchCase& c : cases) EXPECT_EQ(texts.prints(c.quote), c.printed) << c.quote;
}

// Texts the manual pages once quoted, which the programs no longer print
// (full-width digits, "data line 1" for the line after the size line).
TEST(DocumentedTexts, OldWordingsAreNotPrinted) {
    for (const char* old : {"r.csvの１行目に数が３つ以上あります。", "（最初はデータ1行目の1番目のセル）。"}) {
        EXPECT_FALSE(printed_texts().prints(old)) << old;
    }
}

// The tables are read as the compiler reads them: joined literals, escapes,
// char arrays beside the _cp932 texts.
TEST(DocumentedTexts, TheTablesAreReadAsTheirLiterals) {
    const std::vector<std::string> texts = program_texts();
    for (const std::string& text : {
             std::string("変換元のbmpファイル名は？"),
             std::string("tate0=%d    "),
             std::string("使用方法：huetwist [24bit-bmpファイル名] [青csvファイル名] [緑csvファイル名] [赤csvファイル名]\n"
                         "このプログラムは24ビットbmpファイルの内容を青、緑、赤のcsvファイルに出力するものです。\n"
                         "入力ファイルは24ビットbmpファイル（フルカラー）でなければなりません。\n"
                         "出力ファイルの構造は以下の通りです。\n"
                         "　１行目：横幅、縦幅\n"
                         "　２行目以降：ビットマップ各行の輝度（0～0FFH）\n"
                         "　　　　　なお、行は、画像の最も下からになります。\n"),
         }) {
        EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
    }
}

struct Page {
    const char* label;
    const char* path;  // in the source tree
    std::vector<Quote> (*quotes)(const std::string& path);  // what it shows as output
};
void PrintTo(const Page& page, std::ostream* out) { *out << page.path; }

class DocumentedText : public ::testing::TestWithParam<Page> {};

TEST_P(DocumentedText, IsOneTheProgramsPrint) {
    const std::string path = kSource + "/" + GetParam().path;
    const std::vector<Quote> quotes = GetParam().quotes(path);
    EXPECT_FALSE(quotes.empty()) << path << " quotes no text of the programs";
    for (const Quote& quote : quotes) {
        EXPECT_TRUE(printed_texts().prints(quote.text))
            << GetParam().path << ":" << quote.line << ": no program prints 「" << quote.text << "」";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, DocumentedText,
    ::testing::Values(Page{"QuiltpartManual", "man/quiltpart.1", pages::man_page_quotes},
                      Page{"QuiltjoinManual", "man/quiltjoin.1", pages::man_page_quotes},
                      Page{"Readme", "README.md", pages::english_readme_quotes},
                      Page{"ReadmeJa", "README.ja.md", pages::japanese_page_quotes},
                      Page{"WindowsGuide", "docs/使い方.txt", pages::japanese_page_quotes}),
    [](const ::testing::TestParamInfo<Page>& param_info) { return std::string(param_info.param.label); });

// Every Japanese line of a manual page is a console text and so a JT call:
// none can escape the test above.
TEST(DocumentedTexts, EveryJapaneseLineOfAManualPageIsAConsoleText) {
    for (const char* page : {"man/quiltpart.1", "man/quiltjoin.1"}) {
        for (const Quote& line : pages::roff_lines(kSource + "/" + page)) {
            if (!pages::has_japanese(line.text) || line.text.compare(0, 3, ".\\\"") == 0) continue;
            EXPECT_EQ(line.text.compare(0, 4, ".JT "), 0) << page << ":" << line.line << ": " << line.text;
        }
    }
}

}  // namespace
