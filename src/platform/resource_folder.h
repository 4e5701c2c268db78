#pragma once
// The one place that decides where the program's resources (strings tables,
// images, cursors, help text) are found.

#include <string>

// The resources folder as a UTF-8 path without a trailing '/':
//  1. $SONABELLE_RESOURCES when it is set and not empty (tests use it);
//  2. installed: <executable folder>/../share/sonabelle when that folder exists;
//  3. otherwise the source tree's resources/ folder.
// Safe from any thread.
std::string ResourcesFolderPath();
