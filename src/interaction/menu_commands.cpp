#include "interaction/menu_commands.h"

void RunViewMenuItem(ViewMenu&, int32_t, int32_t) {}

int32_t MenuItemState(int32_t) { return kMenuItemEnabled; }

void TransferMenuTitle(int32_t, Text16*) {}

void RepeatLastMenuItem() {}

MenuCommandEntries& menuCommandEntries()
{
    static MenuCommandEntries entries;
    return entries;
}
