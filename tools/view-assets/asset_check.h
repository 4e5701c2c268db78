// The check of the committed view assets against the manifest.
#pragma once

#include <string>
#include <vector>

namespace view_assets {

// Checks the images, cursors and icon font under the resources folder and
// answers one line per fault, each beginning with the file's path inside
// that folder ("images/Menu.png: missing"); empty when all is in order.
// Faults: a missing file; an image that is not an 8-bit RGBA,
// non-interlaced PNG, that has another size than the manifest's or that
// does not decode; a cursor whose hot spot lies outside its image or on a
// clear pixel; an icon font that FreeType cannot load, whose family is not
// ours, that lacks one of the code points or maps it to an empty glyph, or
// that holds code points beyond them.
std::vector<std::string> CheckViewAssets(const std::string& resourcesFolder);

}  // namespace view_assets
