// Checks the view's committed images, cursors and icon font:
//   check_view_assets RESOURCES-FOLDER
// prints one line per fault and answers 1 when there is any.
#include <cstdio>

#include "asset_check.h"
#include "manifest.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: check_view_assets RESOURCES-FOLDER\n");
        return 2;
    }
    const auto faults = view_assets::CheckViewAssets(argv[1]);
    for (const std::string& fault : faults)
        std::fprintf(stderr, "check_view_assets: %s\n", fault.c_str());
    if (!faults.empty())
        return 1;
    std::printf("check_view_assets: %d images, %d cursors, the program's icon and the icon font are in order\n",
                view_assets::kInterfaceImageCount, view_assets::kCursorImageCount);
    return 0;
}
