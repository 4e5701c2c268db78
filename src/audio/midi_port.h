// The MIDI player and port family. The program has no live MIDI input or
// output: these classes do nothing but keep the shape that a MIDI back end
// would fill in, and nothing in the program creates them. A port controller
// forwards a message to its port and records what went wrong.
#pragma once

#include <cstdint>
#include <string>

class Player {
public:
    virtual ~Player() = 0;
};

class MidiPlayer : public Player {
public:
    explicit MidiPlayer(void* data) : data_(data) {}
    ~MidiPlayer() override = default;
    // True while the busy value is 0 (it is 0 from creation on).
    virtual bool IsIdle() const { return busy_ == 0; }
    void* Data() const { return data_; }

private:
    void* data_;
    int32_t busy_ = 0;
};

class Port {
public:
    virtual ~Port() = 0;
    // Sends one MIDI message; the answer is the port's.
    virtual int32_t SendMessage(uint8_t status, uint8_t data1, uint8_t data2) = 0;
};

class MidiPort : public Port {
public:
    // Writes "MidiPort::MidiPort(void)" to the driver debug log.
    MidiPort();
    ~MidiPort() override = default;
    const char* Name() const { return name_; }
    // Does nothing and answers 0.
    int32_t SendMessage(uint8_t status, uint8_t data1, uint8_t data2) override;
    // Does nothing.
    virtual void Reset() {}
    // The driver handle, only while the port is open (it never is).
    void* Handle() const { return open_ ? handle_ : nullptr; }

private:
    const char* name_ = "KVMD Midi";
    void* handle_ = nullptr;
    bool open_ = false;
};

class MidiError {
public:
    MidiError(int32_t code, std::string message) : message_(std::move(message)), code_(code) {}
    int32_t Code() const { return code_; }
    const std::string& Message() const { return message_; }

private:
    std::string message_;
    int32_t code_;
};

inline constexpr const char* kMidiNoErrorRecorded = "No error recorded.";
inline constexpr const char* kMidiPortNotActivated = "Port has not been activated!";
inline constexpr const char* kMidiSendException = "PortCntrl::SendMidiMsg Exception thrown!";

class PortCntrl {
public:
    // Drives the port from now on; a null port leaves the controller
    // inactive.
    void Activate(Port* port) {
        port_ = port;
        activated_ = port != nullptr;
    }

    // When not activated, records "Port has not been activated!". Answers 0.
    int32_t CheckActive();

    // Sends the message through the port and answers the port's answer. When
    // not activated, or when the port throws, records why and answers 0: a
    // MidiError gives its code and message, anything else the code 1 and
    // "PortCntrl::SendMidiMsg Exception thrown!".
    int32_t SendMidiMsg(uint8_t status, uint8_t data1, uint8_t data2);

    int32_t ErrorCode() const { return errorCode_; }
    const std::string& LastError() const { return lastError_; }
    bool IsActivated() const { return activated_; }

private:
    int32_t errorCode_ = 0;
    std::string lastError_ = kMidiNoErrorRecorded;
    bool activated_ = false;
    Port* port_ = nullptr;
};

// Appends one line to the driver debug log, "MidiDriverInfo.txt" in the
// shared folder; nothing when it cannot be opened.
void WriteMidiDriverLog(const char* line);
