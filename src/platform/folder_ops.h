// Deleting and copying whole folder trees. These act only inside the
// program's own folders (the application-support base and the documents
// base, see folders.h), on folders reached without passing through a
// symbolic link out of them, and never follow a symbolic link inside a tree:
// a link is removed or copied as a link. Anything else is refused and left
// untouched, so a wrong or crafted path cannot make them remove the user's
// other files. Names may hold any character (blanks, quotes, newlines, '*');
// no shell and no pattern expansion is involved.
#pragma once

#include "platform/text16.h"

// Removes the folder and everything in it; false when refused or when
// something could not be removed.
bool DeleteFolderTree(const Text16* path);

// Removes everything in the folder, names beginning with '.' included, and
// keeps the folder; false when refused or when something could not be
// removed.
bool DeleteFolderContents(const Text16* path);

// Copies the folder tree to target, or into target under the source's name
// when target is an existing folder; false when refused or when the copy
// failed.
bool CopyFolderTree(const Text16* source, const Text16* target);
