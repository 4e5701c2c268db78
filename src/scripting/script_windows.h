#pragma once
// The Tk windows of RipScripts, placed beside the main view. Main thread
// only.

// Shows and places every script window not shown yet (the windows a
// script made appear when it gives the document back).
void ShowAllScriptWindows(bool flag);
