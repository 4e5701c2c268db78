/*
 * Runs the dialog that asks for a new script's name and the template to start from.
 * RunCreateRipScriptDialog puts the proposed name into static state and opens the modal window;
 * the builder creates a controller that fills the table and writes each selection back into that
 * state. OK stores the row and name there as well, and the result is read from the state once the
 * controller is gone. The remembered row lives on between runs, and a row without a template
 * stands for using an existing script.
 */
#include "scripteditor/create_ripscript_dialog.h"

#include <algorithm>
#include <memory>

#include "scripteditor/ripscript_creation.h"
#include "scripteditor/ripscript_store.h"
#include "shell/dialog_launchers.h"
#include "shell/modal_window.h"

namespace {

constexpr size_t kNameBufferUnits = 256;
constexpr std::u16string_view kUseExistingRow = u"Use existing RipScript";
constexpr std::u16string_view kUseExistingText =
    u"When the RipScript Editor opens, right-click on a RipScript folder and choose 'Make Copy...' from the menu.";

// What the dialog keeps between runs.
struct DialogState {
    int32_t rememberedRow = -1;
    // Points into the loaded template records without owning them, so it is valid as long as those
    // records are. Loading the dialog sets it anew through setTemplate.
    const SBRipScript* chosenTemplate = nullptr;
    bool useExisting = false;
    // Carries the name both ways: the proposed one into the window, and the confirmed one out
    // after the window's variable is no longer used.
    Text16 buffer[kNameBufferUnits] = {};
    bool running = false;
};

DialogState& State() {
    static DialogState state;
    return state;
}

// Drops one underscore at most: "_Basic" becomes "Basic" and "__Basic" becomes "_Basic".
std::u16string WithoutLeadingUnderscore(std::u16string_view name) {
    return std::u16string(!name.empty() && name[0] == u'_' ? name.substr(1) : name);
}

std::u16string FolderName(const SBRipScript& record) { return std::u16string(Text16View(record.folderName)); }

// SelectedRow parses these ids back into indexes, so both must keep the same prefix.
std::string RowId(size_t row) { return "row" + std::to_string(row); }

class CreateRipScriptDialogWindowController {
public:
    explicit CreateRipScriptDialogWindowController(ModalWindow& window) : window_(window) {}

    // The order matters: the templates are loaded before the rows that point to them, and the rows
    // are inserted before one is selected. The proposed name set at the start survives if the row
    // for existing scripts is selected; for a template row setTemplate replaces it with a name
    // made from the folder.
    void windowDidLoad() {
        MakeWidgets();
        TkCall({"set", nameVariable_, U16ToUtf8(Text16View(State().buffer))});
        const bool userHasNoScripts = LoadRipScriptTemplates();
        rowsArray_ = CreateRipScriptDialogRows(RipScriptTemplateList());
        const int32_t remembered = ChooseCreateRipScriptDialogRow(rowsArray_, RipScriptTemplateList(), userHasNoScripts);
        for (size_t row = 0; row < rowsArray_.size(); ++row) {
            TkCall({tableView_, "insert", "", "end", "-id", RowId(row), "-text", U16ToUtf8(rowsArray_[row].name)});
        }
        const std::string selected = RowId(static_cast<size_t>(remembered));
        TkCall({tableView_, "selection", "set", selected});
        TkCall({tableView_, "focus", selected});
        TkCall({tableView_, "see", selected});
        // Called directly so that description, name and stored choice fit the first row without
        // waiting for a selection event.
        setTemplate();
    }

private:
    void MakeWidgets() {
        const std::string path = window_.Path();
        nameVariable_ = window_.Variable("name");
        ripScriptName_ = window_.Widget("ripScriptName");
        tableView_ = window_.Widget("tableView");
        description_ = window_.Widget("description");
        const std::string nameLabel = window_.Widget("nameLabel");
        TkCall({"ttk::label", nameLabel, "-text", "RipScript name:"});
        TkCall({"ttk::entry", ripScriptName_, "-textvariable", nameVariable_, "-width", "40"});
        TkCall({"ttk::treeview", tableView_, "-show", "tree", "-selectmode", "browse", "-height", "8"});
        TkCall({"ttk::label", description_, "-wraplength", "360", "-justify", "left"});
        const std::string buttons =
            window_.AddOkCancelButtons([this] { clickOK(); }, [this] { clickCancel(); }, false);
        TkCall({"grid", nameLabel, "-row", "0", "-column", "0", "-sticky", "w", "-padx", "8", "-pady", "4"});
        TkCall({"grid", ripScriptName_, "-row", "0", "-column", "1", "-sticky", "ew", "-padx", "8", "-pady", "4"});
        TkCall({"grid", tableView_, "-row", "1", "-column", "0", "-columnspan", "2", "-sticky", "nsew", "-padx", "8"});
        TkCall({"grid", description_, "-row", "2", "-column", "0", "-columnspan", "2", "-sticky", "nw", "-padx", "8",
                "-pady", "4"});
        TkCall({"grid", buttons, "-row", "3", "-column", "0", "-columnspan", "2", "-sticky", "e", "-padx", "8",
                "-pady", "8"});
        TkCall({"grid", "columnconfigure", path, "1", "-weight", "1"});
        TkCall({"grid", "rowconfigure", path, "1", "-weight", "1"});
        // Both commands capture this, so the controller has to exist for as long as the window can
        // send events.
        TkCall({"bind", tableView_, "<<TreeviewSelect>>", window_.Command("select", [this] { tableViewSelectionDidChange(); })});
        TkCall({"bind", tableView_, "<Double-1>", window_.Command("double", [this] { doubleClick(); })});
    }

    // The selected row; none when nothing is selected.
    std::optional<size_t> SelectedRow() const {
        // An empty selection does not start with "row" and gives none. "row12" gives 12, provided
        // the table has more than 12 rows.
        const std::optional<std::string> selection = TkCall({tableView_, "selection"});
        if (!selection || selection->rfind("row", 0) != 0) return std::nullopt;
        const size_t row = std::stoul(selection->substr(3));
        return row < rowsArray_.size() ? std::optional<size_t>(row) : std::nullopt;
    }

    void tableViewSelectionDidChange() {
        UiCommandBracket bracket;
        setTemplate();
    }

    void setTemplate() {
        const std::optional<size_t> row = SelectedRow();
        // Without a selection the last choice stays in force, in the widgets and in the state.
        if (!row) return;
        const SBRipScript* chosen = rowsArray_[*row].ripScript;
        State().chosenTemplate = chosen;
        // A null template is the mark of the row for existing scripts, whatever its place in the
        // sorted table.
        State().useExisting = chosen == nullptr;
        if (chosen == nullptr) {
            TkCall({description_, "configure", "-text", U16ToUtf8(kUseExistingText)});
            // The name does not matter for an existing script, so the entry is locked but keeps
            // its text; choosing a template unlocks it.
            TkCall({ripScriptName_, "configure", "-state", "disabled"});
            return;
        }
        TkCall({description_, "configure", "-text", U16ToUtf8(chosen->description)});
        TkCall({ripScriptName_, "configure", "-state", "normal"});
        // The underscore goes before the name is made unique, so the check applies to the name the
        // user will see.
        std::u16string name = WithoutLeadingUnderscore(FolderName(*chosen));
        MakeUniqueRipScriptName(name);
        TkCall({"set", nameVariable_, U16ToUtf8(name)});
    }

    void doubleClick() { clickOK(); }

    // The template choice is already in the state from the last selection, so just the row and the
    // name are saved here. The name is copied before the window ends because the caller reads it
    // from the buffer afterwards.
    void clickOK() {
        UiCommandBracket bracket;
        if (const std::optional<size_t> row = SelectedRow()) State().rememberedRow = static_cast<int32_t>(*row);
        const std::optional<std::string> name = TkCall({"set", nameVariable_});
        Text16CopyView(State().buffer, kNameBufferUnits, Utf8ToU16(name.value_or("")));
        window_.End(ModalWindow::kConfirmed);
    }

    // Leaves the remembered row and the buffer alone; the caller then returns no choice, whatever
    // was selected.
    void clickCancel() {
        UiCommandBracket bracket;
        window_.End(ModalWindow::kCancelled);
    }

    ModalWindow& window_;
    std::string nameVariable_, ripScriptName_, tableView_, description_;
    std::vector<CreateRipScriptDialogTableRow> rowsArray_;
};

// Held statically because the builder returns while the window is still in use.
// RunCreateRipScriptDialog empties it after the modal run.
std::unique_ptr<CreateRipScriptDialogWindowController>& Controller() {
    static std::unique_ptr<CreateRipScriptDialogWindowController> controller;
    return controller;
}

}  // namespace

std::vector<CreateRipScriptDialogTableRow> CreateRipScriptDialogRows(const RipScriptRecords& templates) {
    std::vector<CreateRipScriptDialogTableRow> rows;
    for (const std::unique_ptr<SBRipScript>& record : templates) {
        // The row keeps a plain pointer to the record, so the rows must not outlive the templates.
        rows.push_back({WithoutLeadingUnderscore(FolderName(*record)), record.get()});
    }
    rows.push_back({std::u16string(kUseExistingRow), nullptr});
    // Names compare by UTF-16 unit, so capitals come before small letters and the extra row is
    // sorted in among the templates: "Basic", "Use existing RipScript", "basic". Equal names keep
    // the order of the templates.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return rows;
}

// Returns the remembered row if it fits the table, else picks a default and remembers that, even
// if the dialog is cancelled later. The rows must hold at least one entry and be built from the
// same templates, or the search by pointer would end past the last row.
int32_t ChooseCreateRipScriptDialogRow(const std::vector<CreateRipScriptDialogTableRow>& rows,
                                       const RipScriptRecords& templates, bool userHasNoScripts) {
    // A reference, so each assignment below also updates the kept state.
    int32_t& remembered = State().rememberedRow;
    // A row from an older status file may lie outside a table whose
    // templates changed since.
    if (remembered >= 0 && remembered < static_cast<int32_t>(rows.size())) return remembered;
    remembered = 0;
    // Looks for the first template whose raw folder name starts with an underscore when the user
    // has no scripts, and for the first without one otherwise. This follows the order of the
    // templates, not that of the table.
    const auto first = std::find_if(templates.begin(), templates.end(), [userHasNoScripts](const auto& record) {
        return (record->folderName[0] == u'_') == userHasNoScripts;
    });
    if (first == templates.end()) return remembered;
    // Sorting has moved the rows, so the template's index cannot serve as the row; the record's
    // address finds it.
    const auto row = std::find_if(rows.begin(), rows.end(), [&first](const auto& r) { return r.ripScript == first->get(); });
    remembered = static_cast<int32_t>(row - rows.begin());
    return remembered;
}

int32_t CreateRipScriptDialogRow() { return State().rememberedRow; }

// Stored unchecked, as the table is not known yet; ChooseCreateRipScriptDialogRow replaces a row
// that does not fit.
void SetCreateRipScriptDialogRow(int32_t row) { State().rememberedRow = row; }

bool BuildCreateRipScriptDialog(ModalWindow& window) {
    // Replaces any earlier controller, and is stored before loading so that the callbacks made
    // there refer to an object that stays in place.
    Controller() = std::make_unique<CreateRipScriptDialogWindowController>(window);
    Controller()->windowDidLoad();
    return true;
}

std::optional<NewRipScriptChoice> RunCreateRipScriptDialog(std::u16string_view proposed) {
    DialogState& state = State();
    // The buffer and the controller exist once, so a call made while the dialog is open returns
    // none instead of overwriting them.
    if (state.running) return std::nullopt;
    state.running = true;
    Text16CopyView(state.buffer, kNameBufferUnits, proposed);
    const bool confirmed = RunCreateRipScriptModal();
    state.running = false;
    // Destroyed on both outcomes; the answer below comes from the static state and does not need
    // it.
    Controller().reset();
    if (!confirmed) return std::nullopt;
    NewRipScriptChoice choice;
    choice.name = std::u16string(Text16View(state.buffer));
    choice.useExisting = state.useExisting;
    // The id is 0 when no template was chosen, and useExisting tells the caller that an existing
    // script is wanted.
    choice.templateId = state.chosenTemplate ? static_cast<int32_t>(state.chosenTemplate->id) : 0;
    return choice;
}
