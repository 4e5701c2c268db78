// Deleting and copying whole folder trees. Deletions and copy targets lie
// only inside the program's own folders (the application-support base and
// the documents base, see folders.h); a copy may also come from the
// resources folder (the RipScript templates). Each folder must be reached
// without passing through a symbolic link out of those folders, and no
// symbolic link inside a tree is ever followed: a link is removed or copied
// as a link, also one that takes the place of a folder while a deletion is
// walking the tree. Anything else is refused and left untouched, so a wrong
// or crafted path cannot make them remove the user's other files. Names may
// hold any character (blanks, quotes, newlines, '*'); no shell and no
// pattern expansion is involved.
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

// Called by the deletions with the name of each entry just before they open
// it; tests install one to change a tree under a running walk. Null (the
// start value) calls nothing.
using FolderWalkObserver = void (*)(const char* name);
void SetFolderWalkObserver(FolderWalkObserver observer);
