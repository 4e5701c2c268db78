// The check of the view's committed images, cursors and icon font, run on
// the real files and on a temporary copy with one file spoilt.
#include <png.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "asset_check.h"
#include "manifest.h"

namespace fs = std::filesystem;

namespace {

const fs::path kResources = SONABELLE_RESOURCES;

// Writes a width x height PNG in one of libpng's simple formats (8-bit
// RGBA, 8-bit RGB, 16-bit RGBA), every byte of every pixel `fill`: 0xff
// opaque white, 0 clear.
void WritePng(const fs::path& path, uint32_t width, uint32_t height, uint32_t format,
              uint8_t fill = 0xff) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = format;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image), fill);
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr))
        << image.message;
}

void Truncate(const fs::path& path, size_t size) {
    std::vector<char> bytes(size);
    std::ifstream(path, std::ios::binary).read(bytes.data(), std::streamsize(size));
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(size));
}

class ViewAssetsCheck : public testing::Test {
protected:
    void SetUp() override { FreshCopy(); }
    void TearDown() override { fs::remove_all(copy_); }

    // A copy of the committed files that a case may spoil.
    void FreshCopy() {
        // One folder per test process, since CTest runs them side by side.
        copy_ = fs::path(testing::TempDir()) / ("view-assets-check-" + std::to_string(getpid()));
        fs::remove_all(copy_);
        fs::create_directories(copy_);
        for (const char* folder :
             {"images", "cursors", "desktop/icons", view_assets::kIconFontFolder}) {
            fs::create_directories(copy_ / folder);
            fs::copy(kResources / folder, copy_ / folder, fs::copy_options::recursive);
        }
    }

    fs::path copy_;
};

TEST_F(ViewAssetsCheck, CommittedFilesAreInOrder) {
    const auto faults = view_assets::CheckViewAssets(kResources);
    EXPECT_TRUE(faults.empty()) << faults.front();
}

// Each spoilt file is named by the fault it causes.
TEST_F(ViewAssetsCheck, SpoiltFileIsNamed) {
    const std::string font = std::string(view_assets::kIconFontFolder) + "/" +
                             view_assets::kIconFontFile;
    struct Case {
        const char* what;
        std::string file;
        std::function<void(const fs::path&)> spoil;
        const char* fault;
    };
    const Case cases[] = {
        {"missing image", "images/Menu.png", [](const fs::path& p) { fs::remove(p); }, "missing"},
        {"16-bit image", "images/HomeOn.png",
         [](const fs::path& p) { WritePng(p, 32, 32, PNG_FORMAT_LINEAR_RGB_ALPHA); },
         "not 8-bit RGBA (bit depth 16"},
        {"image without alpha", "images/Logo.png",
         [](const fs::path& p) { WritePng(p, 512, 128, PNG_FORMAT_RGB); }, "colour type 2"},
        {"wrongly sized image", "images/PlayButton.png",
         [](const fs::path& p) { WritePng(p, 75, 80, PNG_FORMAT_RGBA); }, "75 x 80 pixels, not 80 x 75"},
        {"cut-off image", "images/SonabelleCredits.png",
         [](const fs::path& p) { Truncate(p, 200); }, "cannot be decoded"},
        {"cursor too small for its hot spot", "cursors/ptr_snbdetail.png",
         [](const fs::path& p) { WritePng(p, 8, 8, PNG_FORMAT_RGBA); },
         "hot spot (4, 24) lies outside the 8 x 8 image"},
        {"cursor pointing with a clear pixel", "cursors/ptr_snbsplit.png",
         [](const fs::path& p) { WritePng(p, 32, 32, PNG_FORMAT_RGBA, 0); },
         "hot spot (3, 25) lies on a clear pixel"},
        {"not a PNG file", "cursors/ptr_adjust_osx.png",
         [](const fs::path& p) { std::ofstream(p) << "not an image"; }, "not a PNG file"},
        {"icon font that does not load", font, [](const fs::path& p) { Truncate(p, 64); },
         "does not load"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreshCopy();
        c.spoil(copy_ / c.file);
        // Every fault names the spoilt file, and one of them says why.
        const auto faults = view_assets::CheckViewAssets(copy_);
        ASSERT_FALSE(faults.empty());
        std::string all;
        for (const std::string& fault : faults) {
            EXPECT_EQ(fault.rfind(c.file + ": ", 0), 0u) << fault;
            all += fault + "\n";
        }
        EXPECT_NE(all.find(c.fault), std::string::npos) << all;
    }
}

// A font of another family in place of ours: DejaVu Sans, which the
// project installs, lacks our code points and holds many others.
TEST_F(ViewAssetsCheck, ForeignFontIsRefused) {
    const fs::path dejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!fs::exists(dejaVu))
        GTEST_SKIP() << "DejaVu Sans is not installed";
    const fs::path font = copy_ / view_assets::kIconFontFolder / view_assets::kIconFontFile;
    fs::copy_file(dejaVu, font, fs::copy_options::overwrite_existing);
    const auto faults = view_assets::CheckViewAssets(copy_);
    std::string all;
    for (const std::string& fault : faults)
        all += fault + "\n";
    EXPECT_NE(all.find("family \"DejaVu Sans\", not \"Sonabelle Icons\""), std::string::npos)
        << all;
    EXPECT_NE(all.find("lacks U+F058"), std::string::npos) << all;
    EXPECT_NE(all.find("which is not an icon"), std::string::npos) << all;
}

}  // namespace
