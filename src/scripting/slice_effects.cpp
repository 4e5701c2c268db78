/*
 * Runs a script's effect function on one slice: the wanted components become Python objects, the
 * function changes them, and the results are copied back. CallSliceEffect drives this path through
 * the Make helpers, the call itself and the Read helpers. PyRef owns the new references, so an
 * early return releases what was made so far. Failure travels as false or an empty PyRef with a
 * Python exception pending. Values are written in place while they are read, so a failure halfway
 * leaves the earlier ones changed.
 */
#include "scripting/slice_effects.h"

#include <Python.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "document/level_helpers.h"
#include "editing/scripting_hooks.h"
#include "editing/slice_values.h"
#include "scripting/script_runtime.h"

namespace {

constexpr double kFullScale = 32767.0;

// An owned reference, released when it goes.
class PyRef {
public:
    PyRef() = default;
    // Takes over a new reference without adding a count, so a borrowed object must not be passed
    // here.
    explicit PyRef(PyObject* object) : object_(object) {}
    PyRef(PyRef&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    PyRef(const PyRef&) = delete;
    PyRef& operator=(const PyRef&) = delete;
    // The old reference moves into the other object and is released when that one goes; for a
    // temporary that is the end of the statement.
    PyRef& operator=(PyRef&& other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~PyRef() { Py_XDECREF(object_); }

    PyObject* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    // The object, or None (borrowed) when there is none.
    PyObject* OrNone() const { return object_ != nullptr ? object_ : Py_None; }

private:
    PyObject* object_ = nullptr;
};

bool Has(uint8_t components, uint8_t bit) { return (components & bit) != 0; }

// module.name(value), or null with the exception set.
PyRef MakeValue(const char* name, double value) {
    return PyRef(PyObject_CallMethod(ScriptModuleObject(), name, "d", value));
}

// Replaces an exception that is already pending, so the text given here is what the script sees.
// It returns false so that callers can return the call directly.
bool Fail(const char* text) {
    PyErr_SetString(PyExc_RuntimeError, text);
    return false;
}

// The pieces of the slice that the components name (null where not).
struct SlicePieces {
    PyRef pitch;
    PyRef formantPitch;
    PyRef volume;
    PyRef panning;
};

// module.name(value) into piece when wanted; false when that failed.
bool MakePiece(bool wanted, PyRef& piece, const char* name, double value) {
    // A component that is not wanted counts as success and leaves the piece null, which reaches
    // the script as None.
    if (!wanted) return true;
    piece = MakeValue(name, value);
    return static_cast<bool>(piece);
}

bool MakePieces(const SliceValues& values, uint8_t components, SlicePieces& pieces) {
    // The chain stops at the first failure, so no further object is made while an exception is
    // pending.
    if (!MakePiece(Has(components, kSlicePitch), pieces.pitch, "frequency", values.fundamental) ||
        !MakePiece(Has(components, kSliceFormantPitch), pieces.formantPitch, "frequency", values.formantPitch) ||
        !MakePiece(Has(components, kSliceVolume), pieces.volume, "amplitude", values.level / kFullScale))
        return false;
    if (!Has(components, kSlicePanning)) return true;
    // Rounded to a whole number, then held to the 16-bit range before the cast: 40000.4 becomes
    // 40000 and goes in as 32767.
    const double angle = PanValueToAngle(static_cast<int16_t>(std::clamp(std::lround(values.pan), -32768L, 32767L)));
    pieces.panning = PyRef(PyObject_CallMethod(ScriptModuleObject(), "panning", "dd", angle, 1.0));
    return static_cast<bool>(pieces.panning);
}

// One SimpleHarmonic of a harmonic's values, or null.
PyRef MakeHarmonic(const SliceHarmonicValues& harmonic, bool withPitch) {
    PyRef pitch = withPitch ? MakeValue("frequency", harmonic.frequency) : PyRef();
    PyRef volume = MakeValue("amplitude", harmonic.amplitude / kFullScale);
    // An empty pitch is a failure only when a pitch was asked for; otherwise the harmonic gets
    // None.
    if ((withPitch && !pitch) || !volume) return PyRef();
    return PyRef(
        PyObject_CallMethod(ScriptModuleObject(), "SimpleHarmonic", "OO", pitch.OrNone(), volume.get()));
}

// The list of SimpleHarmonic objects, with the objects themselves kept in
// made so that the values are read back from them, not from the list.
PyRef MakeHarmonicList(const SliceValues& values, bool withPitch, std::vector<PyRef>& made) {
    PyRef list(PyList_New(values.harmonicCount));
    if (!list) return PyRef();
    for (int32_t j = 0; j < values.harmonicCount; ++j) {
        PyRef harmonic = MakeHarmonic(values.harmonics[j], withPitch);
        // The slots not yet filled are still null at this point, which releasing the list allows
        // for.
        if (!harmonic) return PyRef();
        // PyList_SET_ITEM takes over a reference, so one is added for the list while the other
        // stays with made.
        Py_INCREF(harmonic.get());
        PyList_SET_ITEM(list.get(), j, harmonic.get());
        made.push_back(std::move(harmonic));
    }
    return list;
}

// What reading one attribute back gave.
enum class ReadBack { Missing, None, Value };

// object.name; null, with the exception set, when it is missing.
PyRef Attribute(PyObject* object, const char* name) { return PyRef(PyObject_GetAttrString(object, name)); }

// The number object.name into value when it is finite (a value that is not
// is ignored); false, with the exception set, when the attribute is missing
// or not a number.
bool ReadFinite(PyObject* object, const char* name, float& value) {
    PyRef attribute = Attribute(object, name);
    if (!attribute) return false;
    const double number = PyFloat_AsDouble(attribute.get());
    // PyFloat_AsDouble returns -1.0 on error, but -1.0 is also a valid number; only a pending
    // exception tells them apart.
    if (number == -1.0 && PyErr_Occurred()) return false;
    if (std::isfinite(number)) value = static_cast<float>(number);
    return true;
}

// object.attribute.field as a number (ReadFinite), None when object.attribute
// is None.
ReadBack ReadNumber(PyObject* object, const char* attribute, const char* field, float& value) {
    PyRef outer = Attribute(object, attribute);
    if (!outer) return ReadBack::Missing;
    if (outer.get() == Py_None) return ReadBack::None;
    // A number that is not finite still gives Value, with value left as it was.
    return ReadFinite(outer.get(), field, value) ? ReadBack::Value : ReadBack::Missing;
}

// An amplitude read back onto the 16-bit scale: not below 0.
bool ReadAmplitude(PyObject* object, const char* attribute, float& amplitude) {
    // Stays NAN when the script left None or a number that is not finite; the amplitude then keeps
    // its old value.
    float fraction = NAN;
    if (ReadNumber(object, attribute, "amplitude", fraction) == ReadBack::Missing) return false;
    // Only the lower end is limited: -0.2 gives 0, while 2.0 gives 65534.
    if (!std::isnan(fraction)) amplitude = std::max(0.0f, fraction * static_cast<float>(kFullScale));
    return true;
}

// Only the length of the list matters. If the script cuts five harmonics to three, the count
// becomes 3 and the first three objects made are read, whatever the list now holds. A longer list
// adds nothing.
bool ReadHarmonics(SliceValues& values, PyObject* list, const std::vector<PyRef>& made) {
    const Py_ssize_t length = PyList_Size(list);
    if (length < values.harmonicCount) values.harmonicCount = static_cast<uint8_t>(length);
    for (int32_t j = 0; j < values.harmonicCount; ++j) {
        PyObject* harmonic = made[static_cast<size_t>(j)].get();
        if (ReadNumber(harmonic, "pitch", "frequency", values.harmonics[j].frequency) == ReadBack::Missing ||
            !ReadAmplitude(harmonic, "volume", values.harmonics[j].amplitude))
            return false;
    }
    return true;
}

// A panning set to None, or an angle that is not finite, leaves pan unchanged and is no error.
bool ReadPanning(SliceValues& values, PyObject* slice) {
    PyRef panning = Attribute(slice, "panning");
    if (!panning) return false;
    if (panning.get() == Py_None) return true;
    float angle = NAN;
    if (!ReadFinite(panning.get(), "angle", angle)) return false;
    // The distance is not used, but a panning without one is no panning.
    if (!Attribute(panning.get(), "distance")) return false;
    if (!std::isnan(angle)) values.pan = PanAngleToValue(angle);
    return true;
}

// Reads back only the components that were sent, so a pitch the function sets on a slice sent
// without one is ignored. The attributes are looked up anew, so a replaced object counts as much
// as a changed one.
bool ReadSlice(SliceValues& values, PyObject* slice, uint8_t components) {
    if (Has(components, kSlicePitch) &&
        ReadNumber(slice, "pitch", "frequency", values.fundamental) == ReadBack::Missing)
        return false;
    if (Has(components, kSliceFormantPitch) &&
        ReadNumber(slice, "formant_pitch", "frequency", values.formantPitch) == ReadBack::Missing)
        return false;
    if (Has(components, kSliceVolume) && !ReadAmplitude(slice, "volume", values.level)) return false;
    return !Has(components, kSlicePanning) || ReadPanning(values, slice);
}

}  // namespace

bool CallSliceEffect(SliceValues& values, PyObject* effect, PyObject* context, uint8_t components, double time) {
    if (ScriptModuleObject() == nullptr) return Fail("effect function could not be called (2)");
    SlicePieces pieces;
    if (!MakePieces(values, components, pieces)) return Fail("effect function could not be called (2)");
    // Keeps the harmonic objects alive until the values are read back, even if the script empties
    // the list.
    std::vector<PyRef> harmonics;
    PyRef list;
    if (Has(components, kSliceHarmonics)) {
        // The harmonics carry frequencies only when the slice's pitch is among the components too.
        list = MakeHarmonicList(values, Has(components, kSlicePitch), harmonics);
        if (!list) return Fail("effect function could not be called (1)");
    }
    if (effect == nullptr || PyCallable_Check(effect) == 0) return Fail("effect function could not be called (3)");
    PyRef slice(PyObject_CallMethod(ScriptModuleObject(), "SimpleSlice", "OOOOO", pieces.pitch.OrNone(),
                                    pieces.formantPitch.OrNone(), pieces.volume.OrNone(), pieces.panning.OrNone(),
                                    list.OrNone()));
    if (!slice) return Fail("effect function could not be called (2)");
    // The result is tested for failure and then dropped: the function has its effect by changing
    // the slice object, not by what it returns.
    PyRef result(PyObject_CallFunction(effect, "OOd", context != nullptr ? context : Py_None, slice.get(), time));
    // An exception raised by the effect itself is kept, and the general text is used only when
    // none is pending.
    if (!result) return PyErr_Occurred() != nullptr ? false : Fail("effect function could not be called (3)");
    // The list is empty when harmonics were not asked for, and there is then nothing to read.
    if (list && !ReadHarmonics(values, list.get(), harmonics)) return false;
    return ReadSlice(values, slice.get(), components);
}

void InstallSliceEffects() {
    // The editing layer's table passes effect and context as plain pointers; both must be PyObject
    // pointers or null for these casts to hold.
    editing::scriptingHooks().CallSliceEffect = [](SliceValues& values, void* effect, void* context,
                                                   uint8_t components, double time) {
        return CallSliceEffect(values, static_cast<PyObject*>(effect), static_cast<PyObject*>(context), components,
                               time);
    };
    editing::scriptingHooks().RaiseRuntimeError = [](const char* message) {
        PyErr_SetString(PyExc_RuntimeError, message);
    };
}
