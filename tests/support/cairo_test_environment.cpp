// Cairo and fontconfig keep the fonts they have found in static caches for
// the life of the process; they are released at the end of the run so that
// the leak checker reports only what the tests leak.
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <gtest/gtest.h>

namespace {

class FontCachesEnvironment : public ::testing::Environment {
public:
    void TearDown() override
    {
        cairo_debug_reset_static_data();
        FcFini();
    }
};

const ::testing::Environment* const kFontCaches = ::testing::AddGlobalTestEnvironment(new FontCachesEnvironment);

}  // namespace
