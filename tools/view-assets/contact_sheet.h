// Sheets to look at before committing the assets: every image and cursor
// on a grid, and the icon font's glyphs rendered by FreeType.
#pragma once

#include <string>

namespace view_assets {

// Writes "view-assets.png" and "icon-glyphs.png" into outputFolder from the
// files under resourcesFolder; false with a reason in error.
bool WriteContactSheets(const std::string& resourcesFolder, const std::string& outputFolder,
                        std::string* error);

}  // namespace view_assets
