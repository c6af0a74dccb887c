// The caller's serial link, as the FOSSIL driver functions the door uses.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/clock/clock.h"

inline constexpr std::uint16_t kNoPort = 0x00FF;
inline constexpr std::uint16_t kStatusCarrier = 0x0080;
inline constexpr std::uint16_t kStatusDataReady = 0x0100;
inline constexpr std::uint16_t kStatusTransmitterEmpty = 0x4000;

void SetComPort(std::uint16_t port);
std::uint16_t CurrentComPort();
bool FossilInit();  // ends the program with its message when the driver does not answer
// The message of a driver that does not answer, and the end of the program.
[[noreturn]] void FossilUnavailable();
void FossilDeinit();
std::uint16_t FossilStatus();
// While one lives (the key input's poll), status calls ask the kernel only when
// the link's look is due, not on every call.
struct FossilHeartbeat {
    platform::HeartbeatTime time;
    FossilHeartbeat();
    ~FossilHeartbeat();
    FossilHeartbeat(const FossilHeartbeat&) = delete;
    FossilHeartbeat& operator=(const FossilHeartbeat&) = delete;
};
// A hot key's action run from the poll is the door's own work again: its
// status calls ask the kernel every time, as outside the poll.
struct FossilHeartbeatPaused {
    FossilHeartbeatPaused();
    ~FossilHeartbeatPaused();
    FossilHeartbeatPaused(const FossilHeartbeatPaused&) = delete;
    FossilHeartbeatPaused& operator=(const FossilHeartbeatPaused&) = delete;
    platform::HeartbeatTime time{false};
    int saved;
};
void FossilSendByte(std::uint8_t b);
void FossilSendString(std::string_view s);
// How many bytes FossilSendString takes now without waiting for room on the
// link (0 while a hook watches every byte).
std::size_t FossilRoomNow();
// An AVATAR command with its arguments: sent as FossilSendString sends, but the
// argument bytes are never translated for a UTF-8 caller.
void FossilSendCommand(std::string_view s);
std::uint8_t FossilReceiveByte();
bool FossilByteReady();
bool FossilCarrier();
void FossilWaitSent();
void FossilPurgeOutput();
void FossilSetDtr(bool on);

// Waits up to `micros` for a byte of the caller (at once when one waits). Used
// between the checks of the short waits for the rest of a key sequence.
void FossilWaitInput(long micros);
