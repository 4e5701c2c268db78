/*
 * Narrows 16-bit colour components to 8 bits; 65535 / 257 gives 255.
 */
#include "platform/colours.h"

int ColorRed8(RGBColor colour) { return colour.red / 257; }
int ColorGreen8(RGBColor colour) { return colour.green / 257; }
int ColorBlue8(RGBColor colour) { return colour.blue / 257; }
