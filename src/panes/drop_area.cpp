#include "panes/drop_area.h"

bool DropAreaEnabled = false;
int32_t DropDestBar = -1;
int32_t DropInsertGap = -1;
