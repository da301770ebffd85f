#include <gtest/gtest.h>

#include "image_formats.h"
#include "console_frame.h"
const StoredBanner kRunningProgramBanner = make_stored_banner("unit tests of the format..");
TEST(RowGeometry, Placeholder) { RowGeometry g; g.yoko0 = 2; compute_row_geometry(g); EXPECT_EQ(g.yokoall, 8); }
