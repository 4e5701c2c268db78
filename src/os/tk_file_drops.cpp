#include "os/tk_file_drops.h"

#include <tcl.h>

#include <cstdint>
#include <string_view>

#include "os/shell_hooks.h"

namespace {

DroppedFilesHandler dropHandler = nullptr;

// The code points of a UTF-8 string; nothing when it is not valid UTF-8.
std::optional<std::vector<uint32_t>> DecodeUtf8(std::string_view text)
{
    std::vector<uint32_t> points;
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<uint8_t>(text[i]);
        int extra = 0;
        uint32_t point = 0;
        uint32_t smallest = 0;
        if (lead < 0x80) {
            point = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, point = lead & 0x1F, smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, point = lead & 0x0F, smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, point = lead & 0x07, smallest = 0x10000;
        } else {
            return std::nullopt;
        }
        if (i + static_cast<size_t>(extra) >= text.size()) return std::nullopt;
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            point = (point << 6) | (next & 0x3F);
        }
        if (extra > 0 && (point < smallest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)))
            return std::nullopt;
        points.push_back(point);
        i += static_cast<size_t>(extra) + 1;
    }
    return points;
}

std::vector<std::string> ListElements(Tcl_Interp* interp, Tcl_Obj* list)
{
    std::vector<std::string> out;
    int count = 0;
    Tcl_Obj** items = nullptr;
    if (Tcl_ListObjGetElements(interp, list, &count, &items) != TCL_OK) return out;
    for (int i = 0; i < count; ++i) out.emplace_back(Tcl_GetString(items[i]));
    return out;
}

// The commands' bodies run through DispatchTkHandler, as every Tcl command
// written in C++ does: the drop handler opens files and shows boxes, which
// take the ScriptLock and call tkinter, and a body run straight from Tcl
// that does so aborts the process when a Python callback falls due in the
// same turn of the loop. The Tcl values are read before the gate and the
// result set after it, since the gate keeps the interpreter's state.

struct DropEnterCall {
    std::vector<std::string> types;
    bool files = false;
};

void RunDropEnter(void* data)
{
    auto& call = *static_cast<DropEnterCall*>(data);
    call.files = OffersFileNames(call.types);
}

// <<DropEnter>> and <<DropPosition>>: the offered types -> the action.
int DropEnterCommand(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    DropEnterCall call;
    if (objc == 2) {
        call.types = ListElements(interp, objv[1]);
        DispatchTkHandler(RunDropEnter, &call);
    }
    Tcl_SetObjResult(interp, Tcl_NewStringObj(call.files ? "copy" : "refuse_drop", -1));
    return TCL_OK;
}

void RunDropHandler(void* data)
{
    const auto& paths = *static_cast<const std::vector<std::string>*>(data);
    if (dropHandler != nullptr) dropHandler(paths);
}

// <<Drop:DND_Files>>: the dropped names -> the handler.
int DropFilesCommand(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    if (objc == 2 && dropHandler != nullptr) {
        std::vector<std::string> paths = LocalPathsOfDrop(ListElements(interp, objv[1]));
        DispatchTkHandler(RunDropHandler, &paths);
    }
    Tcl_SetObjResult(interp, Tcl_NewStringObj("copy", -1));
    return TCL_OK;
}

}  // namespace

bool OffersFileNames(const std::vector<std::string>& types)
{
    for (const std::string& type : types) {
        if (type == "DND_Files" || type.rfind("text/uri-list", 0) == 0) return true;
    }
    return false;
}

std::optional<std::string> LocalPathOfDroppedEntry(const std::string& entry)
{
    constexpr std::string_view kLocalHost = "localhost";
    if (!entry.empty() && entry.front() == '/') return entry;
    if (entry.size() > kLocalHost.size() && entry.compare(0, kLocalHost.size(), kLocalHost) == 0 &&
        entry[kLocalHost.size()] == '/')
        return entry.substr(kLocalHost.size());
    return std::nullopt;
}

std::string RepairDroppedName(const std::string& name)
{
    const auto points = DecodeUtf8(name);
    if (!points) return name;
    std::string bytes;
    for (uint32_t point : *points) {
        if (point > 0xFF) return name;
        bytes.push_back(static_cast<char>(point));
    }
    return DecodeUtf8(bytes) ? bytes : name;
}

std::vector<std::string> LocalPathsOfDrop(const std::vector<std::string>& entries)
{
    std::vector<std::string> paths;
    for (const std::string& entry : entries) {
        if (auto path = LocalPathOfDroppedEntry(entry)) paths.push_back(RepairDroppedName(*path));
    }
    return paths;
}

bool RegisterFileDrops(Tcl_Interp* interp, const char* framePath, DroppedFilesHandler handler)
{
    if (Tcl_Eval(interp, "package require tkdnd") != TCL_OK) return false;
    dropHandler = handler;
    Tcl_CreateObjCommand(interp, "::sonabelle_drop_enter", DropEnterCommand, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "::sonabelle_drop_files", DropFilesCommand, nullptr, nullptr);
    // Over a toplevel with a menu bar, tkdnd hands the drop to the toplevel
    // instead of the widget under the pointer: the toplevel takes drops too.
    const std::string path = framePath;
    const std::string script = "foreach target [lsort -unique [list " + path + " [winfo toplevel " + path +
                               "]]] {\n"
                               "  tkdnd::drop_target register $target DND_Files\n"
                               "  bind $target <<DropEnter>> {::sonabelle_drop_enter %t}\n"
                               "  bind $target <<DropPosition>> {::sonabelle_drop_enter %t}\n"
                               "  bind $target <<Drop:DND_Files>> {::sonabelle_drop_files %D}\n"
                               "}\n";
    return Tcl_Eval(interp, script.c_str()) == TCL_OK;
}
