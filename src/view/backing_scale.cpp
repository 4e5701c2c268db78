/*
 * Defines the two scale factors that the header's conversions multiply by.
 */
#include "view/backing_scale.h"

float BackingScaleX = 1.0f;
float BackingScaleY = 1.0f;
