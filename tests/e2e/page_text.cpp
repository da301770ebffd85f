/*
 * Pulls quoted Japanese text out of roff man pages and Markdown files, tagging each quote with the
 * line it starts on. roff_lines joins backslash-continued lines, and man_page_quotes concatenates
 * the arguments of each .JT line. markdown_parts splits a Markdown file into screen lines from
 * ```text blocks and prose with code spans blanked. bracket_quotes finds 「」 quotes in that prose,
 * even across lines, and the two readme readers keep only some of them.
 */
#include "page_text.h"

#include <algorithm>
#include <sstream>

#include "files.h"

namespace pages {

namespace {

// Strips spaces only, not tabs. An all-space line ends up empty, because erase treats npos as the
// end.
std::string trimmed(std::string text) {
    text.erase(0, text.find_first_not_of(' '));
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// A roff argument list: "quoted" ones ("" for a quote inside) and bare
// words; the escapes a quote uses made plain.
std::vector<std::string> roff_arguments(std::string_view line) {
    std::vector<std::string> arguments;
    std::size_t at = 0;
    while (at < line.size()) {
        if (line[at] == ' ') {
            ++at;
            continue;
        }
        std::string argument;
        if (line[at] == '"') {
            for (++at; at < line.size(); ++at) {
                // A quote ends at a lone '"' or at a '"' that is the line's last byte. A doubled
                // "" adds one quote mark and skips the second, so "a""b" gives a"b.
                if (line[at] == '"' && (at + 1 == line.size() || line[at + 1] != '"')) break;
                if (line[at] == '"') ++at;
                argument += line[at];
            }
            // Steps past the closing quote. A quote left unclosed runs to the line's end.
            ++at;
        } else {
            while (at < line.size() && line[at] != ' ') argument += line[at++];
        }
        std::string plain;
        for (std::size_t i = 0; i < argument.size(); ++i) {
            // A trailing backslash is kept. Any escape other than \-, \e, \~, \space and \(aq
            // drops the backslash and its next byte.
            if (argument[i] != '\\' || i + 1 == argument.size()) {
                plain += argument[i];
                continue;
            }
            const char escape = argument[++i];
            if (escape == '-') plain += '-';
            if (escape == 'e') plain += '\\';
            if (escape == '~' || escape == ' ') plain += ' ';
            if (escape == '(' && argument.compare(i + 1, 2, "aq") == 0) {
                plain += '\'';
                i += 2;
            }
        }
        arguments.push_back(plain);
    }
    return arguments;
}

}  // namespace

bool has_japanese(std::string_view text) {
    // Any byte at or above 0x80 counts, so any non-ASCII UTF-8 text returns true, not only
    // Japanese.
    for (const char byte : text) {
        if (static_cast<unsigned char>(byte) >= 0x80) return true;
    }
    return false;
}

std::vector<Quote> roff_lines(const std::string& path) {
    std::vector<Quote> lines;
    std::istringstream page(support::read_file(path));
    std::string line;
    for (std::size_t number = 1; std::getline(page, line); ++number) {
        // A line ending in a backslash takes the next line in its place and keeps its own number.
        // A roff comment line (.\") does not.
        if (!lines.empty() && !lines.back().text.empty() && lines.back().text.back() == '\\' &&
            lines.back().text.compare(0, 3, ".\\\"") != 0) {
            lines.back().text.pop_back();
            lines.back().text += line;
        } else {
            lines.push_back({number, line});
        }
    }
    return lines;
}

std::vector<Quote> man_page_quotes(const std::string& path) {
    std::vector<Quote> quotes;
    for (const Quote& line : roff_lines(path)) {
        // Only .JT lines count, and their arguments are joined with no space between them.
        if (line.text.compare(0, 4, ".JT ") != 0) continue;
        std::string quote;
        for (const std::string& argument : roff_arguments(std::string_view(line.text).substr(4))) quote += argument;
        quotes.push_back({line.line, quote});
    }
    return quotes;
}

MarkdownParts markdown_parts(const std::string& path) {
    MarkdownParts parts;
    std::istringstream text(support::read_file(path));
    std::string line;
    bool in_block = false;
    bool screen_block = false;
    for (std::size_t number = 1; std::getline(text, line); ++number) {
        if (line.compare(0, 3, "```") == 0) {
            in_block = !in_block;
            // Only a block opened exactly with ```text holds screen lines. Any fence line closes
            // whatever block is open.
            screen_block = in_block && line == "```text";
            continue;
        }
        if (in_block) {
            if (!screen_block || !has_japanese(line) || trimmed(line) == "…") continue;
            // Cuts a line just after its first full-width question mark (three bytes in UTF-8),
            // dropping what was typed after the prompt.
            const std::size_t prompt = line.find("？");
            parts.screen_lines.push_back({number, prompt == std::string::npos ? line : line.substr(0, prompt + 3)});
            continue;
        }
        std::string prose;
        // Each inline code span becomes one space. An unclosed backtick ends the prose line there.
        for (std::size_t at = 0; at < line.size(); ++at) {
            if (line[at] != '`') {
                prose += line[at];
                continue;
            }
            const std::size_t end = line.find('`', at + 1);
            if (end == std::string::npos) break;
            prose += ' ';
            at = end;
        }
        parts.prose.push_back({number, prose});
    }
    return parts;
}

std::vector<ProseQuote> bracket_quotes(const std::vector<Quote>& prose) {
    std::string text;
    std::vector<std::size_t> line_at;  // the line of each byte
    for (const Quote& line : prose) {
        text += line.text + "\n";
        // Grows line_at over this line's bytes and its newline, so line_at[i] is the line of byte
        // i of text.
        line_at.resize(text.size(), line.line);
    }
    std::vector<ProseQuote> quotes;
    const std::string open = "「", close = "」";
    std::size_t previous_end = 0;
    for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at)) {
        int depth = 0;
        std::size_t end = at;
        // Depth counts nested brackets, so 「a「b」c」 is one quote with the inner pair inside it.
        // Each bracket is three bytes. A quote that never closes ends the search.
        for (; end < text.size(); ++end) {
            if (text.compare(end, 3, open) == 0) ++depth;
            if (text.compare(end, 3, close) == 0 && --depth == 0) break;
        }
        if (end >= text.size()) break;
        std::string inside = text.substr(at + 3, end - at - 3);
        std::erase(inside, '\n');
        // Up to 13 bytes after the closing bracket, newlines removed, for the checks on what
        // follows a quote.
        std::string after = text.substr(end + 3, 13);
        std::erase(after, '\n');
        quotes.push_back({{line_at[at], inside}, text.substr(previous_end, at - previous_end), after});
        previous_end = end + 3;
        at = end + 3;
    }
    return quotes;
}

std::vector<Quote> english_readme_quotes(const std::string& path) {
    const MarkdownParts parts = markdown_parts(path);
    std::vector<Quote> quotes = parts.screen_lines;
    for (const ProseQuote& quote : bracket_quotes(parts.prose)) {
        // Skips bracket quotes that directly follow " is " and those with no non-ASCII byte.
        if (quote.before == " is " || !has_japanese(quote.quote.text)) continue;
        quotes.push_back(quote.quote);
    }
    for (const Quote& line : parts.prose) {
        // Double quotes pair up within one line only. An unpaired one ends that line's search.
        for (std::size_t at = line.text.find('"'); at != std::string::npos; at = line.text.find('"', at + 1)) {
            const std::size_t end = line.text.find('"', at + 1);
            if (end == std::string::npos) break;
            const std::string inside = line.text.substr(at + 1, end - at - 1);
            if (has_japanese(inside)) quotes.push_back({line.line, inside});
            at = end;
        }
    }
    return quotes;
}

std::vector<Quote> japanese_page_quotes(const std::string& path) {
    const MarkdownParts parts = markdown_parts(path);
    std::vector<Quote> quotes = parts.screen_lines;
    for (const ProseQuote& quote : bracket_quotes(parts.prose)) {
        // Keeps only quotes followed by と表示 or と尋ね, each three characters or nine bytes.
        if (quote.after.compare(0, 9, "と表示") == 0 || quote.after.compare(0, 9, "と尋ね") == 0) {
            quotes.push_back(quote.quote);
        }
    }
    return quotes;
}

}  // namespace pages
