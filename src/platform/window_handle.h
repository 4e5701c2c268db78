// The window handle through which the editor code names its windows.
#pragma once

#include <cstdint>

// A pointer-sized value; handles below kFirstPlatformWindowHandle are the
// program's own small constants and are never taken for platform windows.
using WindowHandle = intptr_t;

inline constexpr WindowHandle kNoWindow = 0;
inline constexpr WindowHandle kMainWindowHandle = 3;
inline constexpr WindowHandle kFirstPlatformWindowHandle = 10;
