#include "view/view_resources.h"

bool CreateViewResources() { return true; }
