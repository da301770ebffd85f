#include "plane_repairs.h"

#include "notice_text.h"

void PlaneRepairs::note(Repair kind, std::uint32_t line, std::uint32_t cell, unsigned char separator) {
    RepairSite& site = sites_[index(kind)];
    if (site.count == 0) {
        site.line = line;
        site.cell = cell;
        site.separator = separator;
        if (quotes_text(kind)) {
            ++wanting_quote_;
        } else {
            site.quote.taken = true;
        }
    } else if (counts_lines(kind) && line == site.last_line) {
        return;
    }
    site.last_line = line;
    if (site.count != UINT32_MAX) ++site.count;  // a count past 2^32 - 1 stays there
}

void PlaneRepairs::quote(Repair kind, std::string_view text) {
    RepairSite& site = sites_[index(kind)];
    if (site.count == 0 || site.quote.taken) return;
    site.quote.length = quote_for_notice(text, site.quote.text, RepairQuote::kCapacity);
    site.quote.taken = true;
    --wanting_quote_;
}

void PlaneRepairs::quote_from(std::uint32_t line, std::string_view token) {
    // Every site that wants a quote now was noted in this token, on its line;
    // one that is not is left with no text rather than asked for each row.
    for (std::size_t i = 0; i < sites_.size() && wanting_quote_ != 0; ++i) {
        const RepairSite& site = sites_[i];
        if (site.count == 0 || site.quote.taken) continue;
        const std::string_view text = site.line != line ? std::string_view{}
                                      : site.cell == 0  ? token
                                                        : cell_of(token, site.cell);
        quote(static_cast<Repair>(i + 1), text);
    }
}
