#include "plane_repairs.h"

void PlaneRepairs::note(Repair kind, std::uint32_t line, std::uint32_t cell) {
    RepairSite& site = sites_[index(kind)];
    if (site.count == 0) {
        site.line = line;
        site.cell = cell;
    }
    if (site.count != UINT32_MAX) ++site.count;  // a count past 2^32 - 1 stays there
}
