#pragma once
// Stand-in types for the kinds of the module's type table, so that code
// which makes, tests or locates objects of another kind through its row can
// be tested before (and apart from) that kind's own type.
//
// A StandInKind puts its type into the kind's row for its lifetime and puts
// the row back afterwards. Its objects carry the item object head (owner,
// index); those of the range kinds (BarRange, SliceRange) are IndexedRange
// subtypes. Calling the type records the arguments; the row's check answers
// the test's flag (raising "<Kind> not found" when it is false), locate
// answers the test's track and index (or an object's own place), and a LayerSliceGroup stand-in hands
// out its own iterator list and span.
//
// Needs the runtime (EnsureRuntime) and the interpreter lock for its
// Python calls.

#include <Python.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "scripting/script_indexed_range.h"
#include "scripting/script_iterator.h"
#include "scripting/script_module.h"
#include "scripting/script_objects.h"

namespace script_test {

// A Python reference the test owns, dropped when it goes out of scope.
struct Release {
    void operator()(PyObject* object) const { Py_XDECREF(object); }
};
using Owned = std::unique_ptr<PyObject, Release>;

class StandInKind {
public:
    explicit StandInKind(ScriptKind kind) : kind_(kind), savedRow_(ScriptTypeRow(kind)) {
        Active()[Slot(kind)] = this;
        ScriptKindRow& row = ScriptTypeRow(kind);
        row.type = TypeOf(kind);
        row.check = Check;
        row.locate = Locate;
        if (kind == ScriptKind::LayerSliceGroup) {
            row.iteratorList = IteratorList;
            row.span = Span;
        }
        if (kind == ScriptKind::SliceRange) row.harmonicMask = HarmonicMask;
    }
    ~StandInKind() {
        ScriptTypeRow(kind_) = savedRow_;
        Active()[Slot(kind_)] = nullptr;
    }
    StandInKind(const StandInKind&) = delete;
    StandInKind& operator=(const StandInKind&) = delete;

    PyTypeObject* Type() const { return TypeOf(kind_); }

    // A new object made by calling the type: (owner, index) for the item
    // kinds, (owner, first, last) for the range kinds.
    PyObject* Make(PyObject* owner, int32_t index) {
        return PyObject_CallFunction(reinterpret_cast<PyObject*>(Type()), "Oi", owner, index);
    }
    PyObject* MakeRange(PyObject* owner, int32_t first, int32_t last) {
        return PyObject_CallFunction(reinterpret_cast<PyObject*>(Type()), "Oii", owner, first, last);
    }

    bool checkPasses = true;
    int32_t checks = 0;
    std::function<void()> onCheck;  // runs inside every check
    int32_t track = 0;              // what locate answers
    int32_t index = 0;
    std::map<PyObject*, std::pair<int32_t, int32_t>> places;  // per object, before track and index
    std::vector<std::string> calls;  // the repr of each call's arguments
    ScriptIteratorList iterators;    // a LayerSliceGroup's
    int32_t spanFirst = 0;
    int32_t spanLast = -1;
    std::map<PyObject*, std::array<uint8_t, 48>> masks;  // a SliceRange's harmonic masks

private:
    struct ItemObject {
        ScriptObjectHead head;
    };

    static size_t Slot(ScriptKind kind) { return static_cast<size_t>(kind); }
    static std::array<StandInKind*, kScriptTypeCount>& Active() {
        static std::array<StandInKind*, kScriptTypeCount> active{};
        return active;
    }
    static bool IsRangeKind(ScriptKind kind) { return kind == ScriptKind::BarRange || kind == ScriptKind::SliceRange; }

    // The stand-in whose type the object has.
    static StandInKind* Of(PyObject* object) {
        for (StandInKind* standIn : Active()) {
            if (standIn != nullptr && PyObject_TypeCheck(object, standIn->Type())) return standIn;
        }
        return nullptr;
    }

    static bool Check(PyObject* object) {
        StandInKind* standIn = Of(object);
        if (standIn == nullptr) return true;
        ++standIn->checks;
        if (standIn->onCheck) standIn->onCheck();
        if (standIn->checkPasses) return true;
        PyErr_Format(PyExc_RuntimeError, "%s not found", ScriptTypeRow(standIn->kind_).name);
        return false;
    }
    static void Locate(PyObject* object, int32_t* track, int32_t* index) {
        StandInKind* standIn = Of(object);
        if (standIn == nullptr) return;
        const auto place = standIn->places.find(object);
        *track = place != standIn->places.end() ? place->second.first : standIn->track;
        *index = place != standIn->places.end() ? place->second.second : standIn->index;
    }
    static ScriptIteratorList* IteratorList(PyObject* object) {
        StandInKind* standIn = Of(object);
        return standIn != nullptr ? &standIn->iterators : nullptr;
    }
    // A SliceRange stand-in's harmonic mask, kept per object (all set at
    // first).
    static uint8_t* HarmonicMask(PyObject* object) {
        StandInKind* standIn = Of(object);
        if (standIn == nullptr) return nullptr;
        auto [entry, added] = standIn->masks.try_emplace(object);
        if (added) entry->second.fill(1);
        return entry->second.data();
    }
    static bool Span(PyObject* object, int32_t* first, int32_t* last) {
        StandInKind* standIn = Of(object);
        if (standIn == nullptr) return false;
        *first = standIn->spanFirst;
        *last = standIn->spanLast;
        return true;
    }

    static void RecordCall(PyObject* self, PyObject* args) {
        StandInKind* standIn = Of(self);
        PyObject* text = PyObject_Repr(args);
        if (standIn != nullptr && text != nullptr) standIn->calls.push_back(PyUnicode_AsUTF8(text));
        Py_XDECREF(text);
    }

    static PyObject* NewItem(PyTypeObject* type, PyObject*, PyObject*) { return AllocScriptObject(type, type->tp_name); }
    static int InitItem(PyObject* self, PyObject* args, PyObject*) {
        RecordCall(self, args);
        PyObject* owner = nullptr;
        int index = kItemNotSet;
        PyObject* extra = nullptr;  // a Rip's progress, a Slice's range: recorded only
        PyObject* more = nullptr;   // a Slice's progress: recorded only
        if (!PyArg_ParseTuple(args, "|OiOO", &owner, &index, &extra, &more)) return -1;
        Py_XSETREF(HeadOf(self)->owner, Py_XNewRef(owner));
        HeadOf(self)->index = index;
        return 0;
    }
    static void DeallocItem(PyObject* self) {
        ReleaseScriptObjectHead(self);
        Py_TYPE(self)->tp_free(self);
    }
    static int InitRange(PyObject* self, PyObject* args, PyObject* kwds) {
        RecordCall(self, args);
        IndexedRangeScriptObject* range = RangeOf(self);
        PyOS_snprintf(range->kindName, sizeof range->kindName, "%s", Py_TYPE(self)->tp_name);
        range->check = Check;
        return InitIndexedRange(self, args, kwds);
    }

    static PyTypeObject* TypeOf(ScriptKind kind) {
        static std::array<PyTypeObject, kScriptTypeCount> types{};
        static std::array<std::string, kScriptTypeCount> names{};
        PyTypeObject& type = types[Slot(kind)];
        if (type.tp_name != nullptr) return &type;
        names[Slot(kind)] = std::string("standin.") + ScriptTypeRow(kind).name;
        Py_SET_REFCNT(reinterpret_cast<PyObject*>(&type), 1);
        type.tp_name = names[Slot(kind)].c_str();
        type.tp_flags = Py_TPFLAGS_DEFAULT;
        if (IsRangeKind(kind)) {
            type.tp_base = IndexedRangeScriptType();
            type.tp_basicsize = sizeof(IndexedRangeScriptObject);
            type.tp_init = InitRange;
        } else {
            type.tp_basicsize = sizeof(ItemObject);
            type.tp_new = NewItem;
            type.tp_init = InitItem;
            type.tp_dealloc = DeallocItem;
            type.tp_weaklistoffset = offsetof(ScriptObjectHead, weakList);
        }
        PyType_Ready(&type);
        return &type;
    }

    ScriptKind kind_;
    ScriptKindRow savedRow_;
};

}  // namespace script_test
