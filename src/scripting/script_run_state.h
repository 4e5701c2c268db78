#pragma once
// Who holds the document access and the control of the main view. The
// document access (who may read and change the document on the main
// thread) passes between the interface and the RipScripts; the view
// control decides which RipScript sees pointer and key events first.
// Main thread only.

#include <cstdint>

inline constexpr int32_t kAccessOwnerNone = -1;
inline constexpr int32_t kAccessOwnerInterface = -2;

// kAccessOwnerNone, kAccessOwnerInterface, or the id of the RipScript that
// holds the access.
extern int32_t DocumentAccessOwner;
// The owner set by the latest access that set one (and by a stop): finds
// the script after its access has ended.
extern int32_t LastDocumentAccessOwner;
// The id of the RipScript that controls the main view, -1 none.
extern int32_t ViewControlOwner;
