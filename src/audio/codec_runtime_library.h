// The optional codec libraries that are loaded at run time by name with
// dlopen (the MP3 decoder and encoder): one open library, its functions looked
// up by name, and the names the program loads them by.
#pragma once

#include <dlfcn.h>

#include <string>

// The file names dlopen is given. Tests point them at names that do not
// exist to see the program do without the library.
struct RuntimeLibraryNames {
    std::string mpg123 = "libmpg123.so.0";
    std::string lame = "libmp3lame.so.0";
};
RuntimeLibraryNames& runtimeLibraryNames();

// One library opened with RTLD_NOW, closed with the object.
class RuntimeLibrary {
public:
    RuntimeLibrary() = default;
    ~RuntimeLibrary();
    RuntimeLibrary(const RuntimeLibrary&) = delete;
    RuntimeLibrary& operator=(const RuntimeLibrary&) = delete;

    // False when the library cannot be loaded.
    bool Open(const std::string& name);
    bool IsOpen() const { return handle_ != nullptr; }

    // Looks the function up by name into pointer; false (and a null pointer)
    // when the library lacks it.
    template <typename Function>
    bool Find(Function*& pointer, const char* symbol) const {
        pointer = handle_ ? reinterpret_cast<Function*>(dlsym(handle_, symbol)) : nullptr;
        return pointer != nullptr;
    }

private:
    void* handle_ = nullptr;
};
