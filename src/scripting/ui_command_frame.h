#pragma once
// The frame of every interface handler. Between events the interface owns
// the document access (owner kAccessOwnerInterface, UiHoldsAccessFlag set),
// so that script code run by the Tk callbacks of script windows works on a
// held document; each handler gives the access up at its start
// (BeginUiCommand, which runs the work deferred to the end of an access)
// and takes it back at its end (EndUiCommand, a bounded try). Handlers
// nest (Tk dispatches events while start-up or a modal dialog runs inside
// a handler): an inner handler's end leaves the access alone, since the
// outer handler still runs and must not find the interface holding it.
//
// The DocumentLock itself is not kept while Tk waits for the next event:
// it is let go just before the wait and taken again (a bounded try) when
// the wait ends, so that the playback fill and background tasks get the
// document while the program idles. When a try fails, the interface holds
// no document until it is handed one again; nothing is released that was
// not taken.
//
// Main thread only.

// Ends the interface's access, if it has one; clears UiHoldsAccessFlag.
void BeginUiCommand();

// Takes the access for the interface (100 ms try) unless it has it,
// another access is open or an outer handler still runs; sets
// UiHoldsAccessFlag when it got it.
void EndUiCommand();

// Whether the interface holds the document between events.
bool InterfaceHoldsDocument();
