#pragma once
// The RipScript store: the folders of the RipScripts folder (or of the
// resources' "RipScript Templates") scanned into records, one per folder
// that holds a run file, in the order they were first found.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/text16.h"
#include "scripting/ripscript_list.h"

// The command of the RipScript of id n is 1100 + n; no command may pass
// this one.
inline constexpr int32_t kFirstRipScriptCommandId = 1100;
inline constexpr int32_t kLastRipScriptCommandId = 9998;

// The templates of the Create RipScript dialog while it is open, and the
// counter their ids come from: the main counter is never spent on them.
RipScriptRecords& RipScriptTemplateList();
uint32_t& RipScriptTemplateIdCounter();

// Whether the entry of the folder is a RipScript: a folder whose name is
// shorter than 127 units and that holds "run.py".
bool CollectRipScriptFolder(const Text16* folder, const Text16* name, bool isFolder);

// Takes a record out of the list and frees it. A record of the main list is
// first removed from the editor's outline and stopped.
void FreeRipScript(int32_t scriptId, RipScriptRecords& list);

// Makes the list hold one record per name, in the names' order for new
// ones: records of other names freed, records found again kept in place
// (the outline told), new records appended with the next id. No record is
// made whose command would pass kLastRipScriptCommandId; with report the
// user is told once.
void SyncRipScriptList(const std::vector<std::u16string>& names, bool report, RipScriptRecords& list);

// Scans the folder (null: the RipScripts folder) into the list (null: the
// main one), reads every record's metadata, reporting problems when asked,
// and rebuilds the RipScripts menu when asked.
void RebuildRipScriptList(bool refreshMenu, bool report, const Text16* folder = nullptr,
                          RipScriptRecords* list = nullptr);
