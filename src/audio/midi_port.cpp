/*
 * Passes a MIDI message to the attached port and turns a missing activation or a thrown exception
 * into a recorded error with an answer of 0, so callers must look at the error text to tell
 * failure from a port's own 0.
 */
#include "audio/midi_port.h"

#include <fstream>

#include "platform/folders.h"
#include "platform/text16.h"

// Pure virtual, yet the body is required: the destructor of a derived class calls it.
Player::~Player() = default;
Port::~Port() = default;

MidiPort::MidiPort() { WriteMidiDriverLog("MidiPort::MidiPort(void)"); }

int32_t MidiPort::SendMessage(uint8_t, uint8_t, uint8_t) { return 0; }

int32_t PortCntrl::CheckActive() {
    if (!activated_) lastError_ = kMidiPortNotActivated;
    return 0;
}

int32_t PortCntrl::SendMidiMsg(uint8_t status, uint8_t data1, uint8_t data2) {
    if (!activated_) {
        lastError_ = kMidiPortNotActivated;
        return 0;
    }
    try {
        return port_->SendMessage(status, data1, data2);
    } catch (const MidiError& error) {
        errorCode_ = error.Code();
        lastError_ = error.Message();
    } catch (...) {
        errorCode_ = 1;
        lastError_ = kMidiSendException;
    }
    return 0;
}

void WriteMidiDriverLog(const char* line) {
    Text16 path[kPathCapacity];
    SharedFilePath(path, u"MidiDriverInfo.txt");
    std::ofstream log(Text16ToUtf8(path), std::ios::app);
    log << line << '\n';
}
