#pragma once
// Puts the side panes' functions into the hook tables of the folders below
// them. Called once at start-up (and by the panes' tests); every unit of
// the panes adds its entries here.

void InstallPanesHooks();
