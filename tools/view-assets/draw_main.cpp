// Makes the view's images, cursors and icon font into a resources folder:
//
//   view_assets --resources DIR [--font-script SCRIPT [--python PYTHON]]
//       draws every image and cursor of the manifest into DIR/images and
//       DIR/cursors and, with a font script, has it build the icon font
//       into DIR/fonts;
//   view_assets --resources DIR --contact-sheet OUT
//       writes sheets of the files in DIR into the folder OUT, to look at.
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "art.h"
#include "contact_sheet.h"
#include "manifest.h"
#include "png_io.h"

extern char** environ;

namespace view_assets {
namespace {

bool DrawFile(const AssetSpec& asset, const std::string& path, std::string* error) {
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, asset.width, asset.height),
        cairo_surface_destroy);
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()),
                                                          cairo_destroy);
    if (!DrawAsset(cr.get(), asset)) {
        *error = std::string(asset.name) + ": the DejaVu Sans font is not installed";
        return false;
    }
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
        *error = std::string(asset.name) + ": " + cairo_status_to_string(cairo_status(cr.get()));
        return false;
    }
    cairo_surface_flush(surface.get());
    return WriteRgbaPng(path, cairo_image_surface_get_data(surface.get()), asset.width, asset.height,
                        cairo_image_surface_get_stride(surface.get()), error);
}

bool DrawAll(const std::string& resources, std::string* error) {
    for (const AssetSpec& asset : ViewAssets()) {
        const std::string folder = resources + "/" + FolderName(asset.folder);
        std::filesystem::create_directories(folder);
        if (!DrawFile(asset, folder + "/" + asset.name, error))
            return false;
    }
    return true;
}

// Runs the font script with an argument vector (no shell): python script
// --family FAMILY OUTPUT.
bool BuildIconFont(const std::string& python, const std::string& script,
                   const std::string& resources, std::string* error) {
    const std::string folder = resources + "/" + kIconFontFolder;
    std::filesystem::create_directories(folder);
    const std::string output = folder + "/" + kIconFontFile;
    const char* argv[] = {python.c_str(), script.c_str(), "--family", kIconFontFamily,
                          output.c_str(), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, python.c_str(), nullptr, nullptr, const_cast<char**>(argv),
                    environ) != 0) {
        *error = python + " cannot be started";
        return false;
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *error = "the font script failed";
        return false;
    }
    return true;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: view_assets --resources DIR [--font-script SCRIPT [--python PYTHON]]\n"
                 "       view_assets --resources DIR --contact-sheet OUTPUT-FOLDER\n");
    return 2;
}

int Run(int argc, char** argv) {
    std::string resources, fontScript, contactSheet, python = "/usr/bin/python3";
    for (int i = 1; i < argc; ++i) {
        const char* option = argv[i];
        if (i + 1 >= argc)
            return Usage();
        const std::string value = argv[++i];
        if (std::strcmp(option, "--resources") == 0)
            resources = value;
        else if (std::strcmp(option, "--font-script") == 0)
            fontScript = value;
        else if (std::strcmp(option, "--python") == 0)
            python = value;
        else if (std::strcmp(option, "--contact-sheet") == 0)
            contactSheet = value;
        else
            return Usage();
    }
    if (resources.empty())
        return Usage();

    std::string error;
    bool done;
    if (!contactSheet.empty()) {
        std::filesystem::create_directories(contactSheet);
        done = WriteContactSheets(resources, contactSheet, &error);
    } else {
        done = DrawAll(resources, &error) &&
               (fontScript.empty() || BuildIconFont(python, fontScript, resources, &error));
    }
    if (!done) {
        std::fprintf(stderr, "view_assets: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace
}  // namespace view_assets

int main(int argc, char** argv) {
    const int status = view_assets::Run(argc, argv);
    // Cairo's font caches and fontconfig's configuration live until they
    // are let go.
    cairo_debug_reset_static_data();
    FcFini();
    return status;
}
