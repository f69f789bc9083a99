#pragma once
// The byte counters of the correction-data links, reported in the RTD reply. Each is a 64-bit
// count with its own lock, so that the link threads adding to it and the packager and command
// threads reading or resetting it never see half of an update.
//   base NTRIP:  bytes a base has sent to the NTRIP caster (NTRIP server side)
//   base radio:  bytes a base has read from the board's correction port
//   rover NTRIP: bytes a rover has received from the caster (NTRIP client side)
//   rover radio: bytes a rover has received from the UHF radio

#include <cstdint>

void AddBaseNtripBytes(uint32_t nBytes);
void ResetBaseNtripBytes();
[[nodiscard]] uint64_t GetBaseNtripBytes();

void AddBaseRadioBytes(uint32_t nBytes);
void ResetBaseRadioBytes();
[[nodiscard]] uint64_t GetBaseRadioBytes();

void AddRoverNtripBytes(uint32_t nBytes);
void ResetRoverNtripBytes();
[[nodiscard]] uint64_t GetRoverNtripBytes();

void AddRoverRadioBytes(uint32_t nBytes);
void ResetRoverRadioBytes();
[[nodiscard]] uint64_t GetRoverRadioBytes();
