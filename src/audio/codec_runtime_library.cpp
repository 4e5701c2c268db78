/*
 * Opens codec libraries by name at run time, one handle per object; opening again closes the
 * library held before.
 */
#include "audio/codec_runtime_library.h"

RuntimeLibraryNames& runtimeLibraryNames() {
    static RuntimeLibraryNames names;
    return names;
}

RuntimeLibrary::~RuntimeLibrary() {
    if (handle_) dlclose(handle_);
}

bool RuntimeLibrary::Open(const std::string& name) {
    if (handle_) dlclose(handle_);
    handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    return handle_ != nullptr;
}
