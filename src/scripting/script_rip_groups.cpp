/*
 * Gives scripts countable, loopable views of the RipList and of one Rip's RipCuts. A loop runs in
 * two steps: an advance function checks the group, takes the RipList lock, finds the item at the
 * position and stores its key, track and progress in the group; a make function then turns those
 * stored values into a Rip wrapper. Between steps, the shift functions move the positions of live
 * Iterators as items come and go, reaching the groups through weak references kept by the Riplist
 * or Rip. A group therefore has to be registered with its owner to stay in step.
 */
#include "scripting/script_rip_groups.h"

#include <vector>

#include "document/rip_list.h"
#include "scripting/rip_wrappers.h"
#include "scripting/script_host.h"
#include "scripting/script_iterator.h"
#include "scripting/script_module.h"
#include "scripting/script_objects.h"
#include "scripting/script_rip.h"
#include "scripting/script_riplist.h"
#include "scripting/script_runtime.h"

namespace {

PyTypeObject ripGroupType;
PyTypeObject ripcutGroupType;

RipGroupScriptObject* GroupOf(PyObject* self) { return reinterpret_cast<RipGroupScriptObject*>(self); }
RipcutGroupScriptObject* CutGroupOf(PyObject* self) { return reinterpret_cast<RipcutGroupScriptObject*>(self); }

// The selection is kept as a flag on each entry, so reading it needs the RipList lock like other
// entry data.
bool IsSelected(const RipListEntry& entry) { return (entry.flags & kRipEntryTransientMark) != 0; }

PyObject* AllocGroup(PyTypeObject* type, const char* failure) {
    // tp_alloc hands out zeroed memory, and the init functions rely on it: null pointers there
    // mean that the object has not been initialised yet.
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) {
        // Drops the allocator's own error so that the one raised next is the error the script
        // sees.
        PyErr_Clear();
        return RaiseInternalError(PyExc_MemoryError, failure);
    }
    return self;
}

// Calls visit with each live group of a list of weak references; the
// groups are held for the whole walk, as a visit may release objects.
template <typename Visit>
void ForEachLiveGroup(const std::vector<PyObject*>& weakRefs, Visit visit) {
    std::vector<PyObject*> groups;
    for (PyObject* ref : weakRefs) {
        // The reference is borrowed, and None stands for a group that has died. Collecting strong
        // references before the first visit also means that a visit may change the owner's list
        // without disturbing this walk.
        PyObject* group = PyWeakref_GetObject(ref);
        if (group != Py_None) groups.push_back(Py_NewRef(group));
    }
    for (PyObject* group : groups) visit(group);
    for (PyObject* group : groups) Py_DECREF(group);
}

// --- RipGroup ------------------------------------------------------------

PyObject* NewRipGroup(PyTypeObject* type, PyObject*, PyObject*) {
    return AllocGroup(type, "Failed to allocate a RipGroup object");
}

int InitRipGroup(PyObject* self, PyObject* args, PyObject* kwds) {
    RipGroupScriptObject* group = GroupOf(self);
    // A second call would overwrite the owned reference and the Iterator list, so any field left
    // set by a first one refuses it.
    if (group->riplist != nullptr || group->selectedOnly != 0 || group->iterators != nullptr) {
        PyErr_SetString(PyExc_TypeError, "Calling __init__() manually on a RipGroup is not supported");
        return -1;
    }
    static const char* keywords[] = {"", "", nullptr};
    PyObject* riplist = nullptr;
    PyObject* selectedOnly = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "O!|O", const_cast<char**>(keywords), RiplistScriptType(), &riplist,
                                     &selectedOnly)) {
        return -1;
    }
    if (!CheckRiplistObject(riplist, nullptr)) {
        // The check has raised its own RuntimeError; it is cleared because a bad constructor
        // argument is reported as a ValueError instead.
        PyErr_Clear();
        RaiseCommandFailure(PyExc_ValueError, "Riplist not set");
        return -1;
    }
    group->riplist = Py_NewRef(riplist);
    group->selectedOnly = selectedOnly != nullptr ? 1 : 0;
    group->iterators = new ScriptIteratorList;
    // Registration goes to the Riplist the host currently holds, as that is the list whose groups
    // are shifted. Without a host or a Riplist the group still works, but its Iterators get no
    // shifts. On failure the fields already set are released by the dealloc function.
    const SonabelleScriptFields* host = HostFields(ScriptHostObject());
    if (host != nullptr && host->riplist != nullptr && !RegisterRipGroup(host->riplist, self)) return -1;
    return 0;
}

// A Riplist keeps its selected group alive and that group keeps the Riplist alive. The collector
// can break this cycle only if both types report their side of it.
int TraverseRipGroup(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(GroupOf(self)->riplist);
    return 0;
}

// Afterwards the group may still be reachable for a moment; CheckRipGroup then finds no Riplist
// and raises instead of using a null pointer.
int ClearRipGroup(PyObject* self) {
    Py_CLEAR(GroupOf(self)->riplist);
    return 0;
}

void DeallocRipGroup(PyObject* self) {
    // Untracking comes first so that the collector cannot traverse a group whose fields are
    // already being released.
    PyObject_GC_UnTrack(self);
    RipGroupScriptObject* group = GroupOf(self);
    if (group->weakList != nullptr) PyObject_ClearWeakRefs(self);
    Py_CLEAR(group->riplist);
    delete group->iterators;
    group->iterators = nullptr;
    Py_TYPE(self)->tp_free(self);
}

// The caller holds the RipList lock, so that the count fits the entries it reads next to it.
int32_t SelectedCount(const RipList& list) {
    int32_t count = 0;
    for (const RipListEntry& entry : list.entries) count += IsSelected(entry) ? 1 : 0;
    return count;
}

Py_ssize_t RipGroupLength(PyObject* self) {
    // The check runs before the lock is taken. Python reads -1 with an error set as a failed
    // len().
    if (!CheckRipGroup(self)) return -1;
    RipListLockHold hold;
    return GroupOf(self)->selectedOnly != 0 ? SelectedCount(ripList()) : ripList().Count();
}

// The position an end test works on once it holds the RipList lock: one
// whose item was removed while the test waited stands before the first.
int32_t& SettledPosition(int32_t* position) {
    if (*position == kItemNotSet) *position = 0;
    return *position;
}

// Answers true at the end of the loop and false when an item was stored. The position is passed by
// pointer because skipping unselected entries has to move the Iterator itself: with entries 2 and
// 5 selected, position 0 becomes 2, and a later call with 3 stops at 5.
bool AdvanceRipGroup(PyObject* source, int32_t* position) {
    if (*position < 0) return true;
    // A loop whose Riplist went ends with the check's error, so the script
    // learns it did not see every Rip.
    if (!CheckRipGroup(source)) return true;
    RipGroupScriptObject* group = GroupOf(source);
    RipListLockHold hold;
    const RipList& list = ripList();
    int32_t& at = SettledPosition(position);
    if (group->selectedOnly != 0) {
        while (at < list.Count() && !IsSelected(list.entries[static_cast<size_t>(at)])) ++at;
    }
    if (at >= list.Count()) return true;
    const RipListEntry& entry = list.entries[static_cast<size_t>(at)];
    group->nextKey = entry.key;
    group->nextTrack = entry.track;
    if (group->selectedOnly == 0) {
        // The share of entries before this one: in a list of four, the second entry gives 1 / 4 =
        // 0.25 and the last gives 0.75.
        group->nextProgress = static_cast<double>(at) / list.Count();
    } else {
        // Counts the selected entries up to and including this one: with four selected, the first
        // gives 0.25 and the last 1.0. The divisor cannot be 0, as the entry at this position is
        // itself selected.
        int32_t upTo = 0;
        for (int32_t i = 0; i <= at; ++i) upTo += IsSelected(list.entries[static_cast<size_t>(i)]) ? 1 : 0;
        group->nextProgress = static_cast<double>(upTo) / SelectedCount(list);
    }
    return false;
}

// Uses what the last advance stored, not the position, which may have been shifted since the lock
// was let go. The stored item belongs to the group and is shared by its Iterators, so this must
// directly follow the advance that answered false.
PyObject* MakeRipGroupItem(PyObject* source, int32_t) {
    const RipGroupScriptObject* group = GroupOf(source);
    return GetOrCreateRipWrapper(group->nextKey, group->nextTrack, group->nextProgress);
}

PyObject* IterateRipGroup(PyObject* self) {
    if (!CheckRipGroup(self)) return nullptr;
    // The Iterator is given the group's list so that ShiftRipGroupIterators can find it and
    // correct its position.
    return NewScriptIterator(self, kItemNotSet, AdvanceRipGroup, MakeRipGroupItem, GroupOf(self)->iterators);
}

PySequenceMethods ripGroupSequence = {};

// --- RipcutGroup ---------------------------------------------------------

PyObject* NewRipcutGroup(PyTypeObject* type, PyObject*, PyObject*) {
    return AllocGroup(type, "Failed to allocate a RipcutGroup object");
}

int InitRipcutGroup(PyObject* self, PyObject* args, PyObject* kwds) {
    RipcutGroupScriptObject* group = CutGroupOf(self);
    // The Iterator list is tested too, because a group made without a Rip leaves rip null even
    // after a complete first call.
    if (group->rip != nullptr || group->iterators != nullptr) {
        PyErr_SetString(PyExc_TypeError, "Calling __init__() manually on a RipcutGroup is not supported");
        return -1;
    }
    static const char* keywords[] = {"", nullptr};
    PyObject* rip = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "|O!", const_cast<char**>(keywords), RipScriptType(), &rip)) return -1;
    if (rip != nullptr) {
        if (!CheckRipObject(rip, true, nullptr)) return -1;
        // The reference is taken before registering; if registering fails, the dealloc function
        // gives it back.
        group->rip = Py_NewRef(rip);
        if (!AddRipRipcutGroup(rip, self)) return -1;
    }
    group->iterators = new ScriptIteratorList;
    return 0;
}

// No untracking is needed here, as this type is not garbage collected: the Rip refers to its
// RipcutGroups only weakly, so the owned reference to the Rip closes no cycle.
void DeallocRipcutGroup(PyObject* self) {
    RipcutGroupScriptObject* group = CutGroupOf(self);
    if (group->weakList != nullptr) PyObject_ClearWeakRefs(self);
    Py_CLEAR(group->rip);
    delete group->iterators;
    group->iterators = nullptr;
    Py_TYPE(self)->tp_free(self);
}

// The RipList entry of the group's Rip and its RipCut count, read together
// under the RipList lock; entry -1 when the Rip has no entry.
struct RipCutsOfGroup {
    int32_t entry = -1;
    int32_t count = 0;
    uint32_t key = 0;       // of the RipCut asked for
    int32_t track = -1;     // of the RipCut asked for
};

// Pass -1 to get only the count. An index outside the RipCuts leaves key and track at their
// defaults, so callers compare the index with the count first.
RipCutsOfGroup RipCutsOf(PyObject* group, int32_t ripCut) {
    RipCutsOfGroup found;
    const RipScriptObject* rip = RipObjectOf(CutGroupOf(group)->rip);
    if (rip == nullptr) return found;
    RipListLockHold hold;
    int32_t cutOfTrack = -1;
    // Looks up the entry that holds the track. When the group's Rip is itself a RipCut, this is
    // the entry around it; the RipCut's own index is not used.
    FindRipListItemOfTrack(rip->track, &found.entry, &cutOfTrack);
    if (found.entry < 0) return found;
    const RipListEntry& entry = ripList().entries[static_cast<size_t>(found.entry)];
    found.count = entry.RipCutCount();
    if (ripCut >= 0 && ripCut < found.count) {
        found.key = entry.ripCuts[static_cast<size_t>(ripCut)].key;
        found.track = entry.ripCuts[static_cast<size_t>(ripCut)].track;
    }
    return found;
}

Py_ssize_t RipcutGroupLength(PyObject* self) {
    if (!CheckRipcutGroup(self)) return -1;
    // A group without a Rip is valid and simply empty; its loops end at the first step for the
    // same reason.
    if (CutGroupOf(self)->rip == nullptr) return 0;
    const RipCutsOfGroup cuts = RipCutsOf(self, -1);
    if (cuts.entry < 0) {
        // A length with an error set would reach the script as a SystemError.
        RaiseInternalError(PyExc_RuntimeError, "Rip not found (3)");
        return -1;
    }
    return cuts.count;
}

bool AdvanceRipcutGroup(PyObject* source, int32_t* position) {
    if (*position < 0) return true;
    if (!CheckRipcutGroup(source)) return true;
    RipcutGroupScriptObject* group = CutGroupOf(source);
    if (group->rip == nullptr) return true;
    RipListLockHold hold;
    const int32_t at = SettledPosition(position);
    // RipCutsOf takes the RipList lock again while it is held here, so the lock has to allow
    // nested holds. Holding it from the settled position to the stored item keeps a shift from
    // coming between them.
    const RipCutsOfGroup cuts = RipCutsOf(source, at);
    if (cuts.entry < 0) {
        RaiseInternalError(PyExc_RuntimeError, "Rip not found");
        return true;
    }
    if (at >= cuts.count) return true;
    group->nextKey = cuts.key;
    group->nextTrack = cuts.track;
    // The share of RipCuts before this one: the third of five gives 2 / 5 = 0.4.
    group->nextProgress = static_cast<double>(at) / cuts.count;
    return false;
}

PyObject* MakeRipcutGroupItem(PyObject* source, int32_t) {
    const RipcutGroupScriptObject* group = CutGroupOf(source);
    if (group->rip == nullptr) return RaiseInternalError(PyExc_RuntimeError, "Rip not found (1)");
    return GetOrCreateRipWrapper(group->nextKey, group->nextTrack, group->nextProgress);
}

PyObject* IterateRipcutGroup(PyObject* self) {
    if (!CheckRipcutGroup(self)) return nullptr;
    return NewScriptIterator(self, kItemNotSet, AdvanceRipcutGroup, MakeRipcutGroupItem,
                             CutGroupOf(self)->iterators);
}

PySequenceMethods ripcutGroupSequence = {};

void FillGroupType(PyTypeObject& type, const char* name, Py_ssize_t size, Py_ssize_t weakListOffset) {
    // The whole record is reset, so slots and extra flags have to be set after this call. The weak
    // list offset is what lets the owners make weak references to the groups.
    type = PyTypeObject{};
    Py_SET_REFCNT(reinterpret_cast<PyObject*>(&type), 1);
    type.tp_name = name;
    type.tp_basicsize = size;
    type.tp_flags = Py_TPFLAGS_DEFAULT;
    type.tp_weaklistoffset = weakListOffset;
}

}  // namespace

PyTypeObject* RipGroupScriptType() { return &ripGroupType; }
PyTypeObject* RipcutGroupScriptType() { return &ripcutGroupType; }

void FillRipGroupScriptTypes() {
    FillGroupType(ripGroupType, "sonabelle.RipGroup", sizeof(RipGroupScriptObject),
                  offsetof(RipGroupScriptObject, weakList));
    // The flag belongs together with the traverse and clear functions below, and with the
    // untracking in the dealloc function.
    ripGroupType.tp_flags |= Py_TPFLAGS_HAVE_GC;
    ripGroupType.tp_new = NewRipGroup;
    ripGroupType.tp_init = InitRipGroup;
    ripGroupType.tp_dealloc = DeallocRipGroup;
    ripGroupType.tp_traverse = TraverseRipGroup;
    ripGroupType.tp_clear = ClearRipGroup;
    ripGroupType.tp_iter = IterateRipGroup;
    ripGroupSequence.sq_length = RipGroupLength;
    ripGroupType.tp_as_sequence = &ripGroupSequence;
    ScriptTypeRow(ScriptKind::RipGroup) = {"RipGroup", &ripGroupType, CheckRipGroup};

    FillGroupType(ripcutGroupType, "sonabelle.RipcutGroup", sizeof(RipcutGroupScriptObject),
                  offsetof(RipcutGroupScriptObject, weakList));
    ripcutGroupType.tp_new = NewRipcutGroup;
    ripcutGroupType.tp_init = InitRipcutGroup;
    ripcutGroupType.tp_dealloc = DeallocRipcutGroup;
    ripcutGroupType.tp_iter = IterateRipcutGroup;
    ripcutGroupSequence.sq_length = RipcutGroupLength;
    ripcutGroupType.tp_as_sequence = &ripcutGroupSequence;
    ScriptTypeRow(ScriptKind::RipcutGroup) = {"RipcutGroup", &ripcutGroupType, CheckRipcutGroup};
}

bool CheckRipGroup(PyObject* group) {
    if (group == nullptr || !PyObject_TypeCheck(group, &ripGroupType)) {
        RaiseInternalError(PyExc_RuntimeError, "RipGroup not found");
        return false;
    }
    PyObject* riplist = GroupOf(group)->riplist;
    if (riplist == nullptr) {
        RaiseInternalError(PyExc_RuntimeError, "RipGroup is from a missing Riplist (1)");
        return false;
    }
    return CheckRiplistObject(riplist, "RipGroup");
}

bool CheckRipcutGroup(PyObject* group) {
    if (group == nullptr || !PyObject_TypeCheck(group, &ripcutGroupType)) {
        RaiseInternalError(PyExc_RuntimeError, "RipcutGroup not found");
        return false;
    }
    PyObject* rip = CutGroupOf(group)->rip;
    // Passing true loads an unloaded Rip, so that its track can be looked up afterwards.
    return rip == nullptr || CheckRipObject(rip, true, "RipcutGroup");
}

void ShiftRipGroupIterators(PyObject* riplist, int32_t position, bool removed) {
    const RiplistScriptObject* owner = RiplistObjectOf(riplist);
    if (owner == nullptr || owner->ripGroups == nullptr) return;
    ForEachLiveGroup(*owner->ripGroups, [&](PyObject* group) {
        // The check raises when it fails. Its error is cleared, since a change of the RipList has
        // no script call to report it to, and the remaining groups still get their shift.
        if (CheckRipGroup(group) && GroupOf(group)->iterators != nullptr) {
            ShiftIteratorsByOne(*GroupOf(group)->iterators, position, removed);
        } else {
            PyErr_Clear();
        }
    });
}

void ShiftRipcutGroupIterators(PyObject* rip, int32_t position, bool removed) {
    const RipScriptObject* owner = RipObjectOf(rip);
    if (owner == nullptr || owner->ripcutGroups == nullptr) return;
    // The groups are checked without loading their Rip: a notification
    // runs inside the RipList's own changes.
    ForEachLiveGroup(*owner->ripcutGroups, [&](PyObject* group) {
        if (CheckRipObject(rip, false, "RipcutGroup") && CutGroupOf(group)->iterators != nullptr) {
            ShiftIteratorsByOne(*CutGroupOf(group)->iterators, position, removed);
        } else {
            PyErr_Clear();
        }
    });
}
