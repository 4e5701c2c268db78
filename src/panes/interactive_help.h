#pragma once
// The interactive help's texts: the table read at start-up from the
// resource file "InteractiveHelp.txt", and the choice of the text that
// explains whatever lies under the main view's pointer. The program only
// decides which identifier applies; the file holds the texts.
//
// The file is a byte file of records "/" identifier "/" ... "#" text "#";
// anything between a text's closing "#" and the next "/" is a comment.
// Each byte becomes one 16-bit unit (Latin-1). Main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/text16.h"

// An identifier holds at most 63 units, a text at most 1535 (terminators
// not counted).
inline constexpr int32_t kHelpIdCapacity = 64;
inline constexpr int32_t kHelpTextLimit = 1535;

inline constexpr Text16 kInteractiveHelpFile[] = u"InteractiveHelp.txt";

struct InteractiveHelpEntry {
  Text16 id[kHelpIdCapacity] = {};
  std::unique_ptr<Text16[]> text;  // zero-terminated
};

// The help table, in the file's order; empty until loaded.
extern std::vector<InteractiveHelpEntry> InteractiveHelpEntries;

// What runs between the loader's counting pass and its filling pass;
// replaceable by tests (nothing by default).
struct InteractiveHelpCalls {
  void (*BetweenPasses)();
};
InteractiveHelpCalls& interactiveHelpCalls();

// Reads the resource file into the table, freeing the old table first. A
// missing file leaves the table empty without a message. A bad byte, an
// identifier or a text too long, or a file without records shows its
// message, and loading stops with the records completed so far (none when
// the first pass found the error). The filling pass never stores more
// records than the counting pass found, whatever the file became meanwhile.
void LoadInteractiveHelp();

// The entry's text for an identifier (compared with CompareTextNoCase);
// null when the table has none.
const Text16* FindHelpText(const Text16* id);

// What explains the element under the pointer: an identifier of the table,
// or the description of the RipScript whose menu item (command) the pointer
// is on. Neither: no identifier applies.
struct HelpChoice {
  const Text16* id = nullptr;
  int32_t ripScriptCommand = -1;
};

// The first of these that applies, from the hover state the last pointer
// movement left: an in-view menu's item or closed button, the view's scroll
// bar, the mixes pane (its open pop-up menu first), the help bubble, the
// keyboard strip, the instrument pane (its pop-up menu first), the RipList
// drop area, the play button and the bottom strip, the note under the
// pointer by tool, a bar line, the background.
HelpChoice ChooseHelpUnderPointer();

// The help text for the element under the pointer; null when no
// identifier applies or the table has no entry for it. The text may live in
// a buffer that the next call overwrites.
const Text16* HelpIdUnderPointer();

// Every identifier the choice can give, for checking a help file.
std::vector<const Text16*> AllHelpIdentifiers();
