/*
 * Holds the default name texts; clearing zeroes only each first unit.
 */
#include "platform/rip_name_texts.h"

Text16 NewRipNameTexts[kNewRipNameTextCount][kText16Large] = {};

void ClearGlobalTextBuffers()
{
  for (Text16* text : NewRipNameTexts) text[0] = 0;
}
