// Time for every bounded poll of the module: the TSC frequency, measured once per boot
// against the ACPI PM timer and kept in a GUID HOB that later modules read too, a
// microsecond stall, and the conversion of TSC ticks to nanoseconds.
#pragma once

#include "pi/hob.h"
#include "pi/uefi_base.h"

inline constexpr EFI_GUID gTscFrequencyHobGuid = {
    0xDBA6A7E3, 0xBB57, 0x4BE7, {0x8A, 0xF8, 0xD5, 0x78, 0xDB, 0x7E, 0x56, 0x87}};

#pragma pack(push, 1)
struct TSC_FREQUENCY_HOB {
  EFI_HOB_GUID_TYPE Header;
  UINT64 TscFrequency;  // ticks per second
};
#pragma pack(pop)
static_assert(sizeof(TSC_FREQUENCY_HOB) == 0x20);
static_assert(offsetof(TSC_FREQUENCY_HOB, TscFrequency) == 0x18);

// The ACPI PM timer: 3.579545 MHz, 24 bits. Its port is fixed (ACPI base 0x1800 + 8); the
// base register is not consulted.
constexpr UINT16 mAcpiPmTimerPort = 0x1808;
constexpr UINT32 mPmTimerWindowTicks = 3579;  // about 1 ms; the TSC count is scaled by 1000
constexpr UINT32 mPmTimerAbsent = 0xFFFFFFFF;

// The first TSC frequency HOB long enough to hold the frequency, or null.
const TSC_FREQUENCY_HOB *FindTscFrequencyHob();

// Ticks per second: from the HOB when there is one, else measured (and the HOB created).
// 0 when there is no HOB and the PM timer does not answer; no HOB is created then.
UINT64 GetTscFrequency();
// One measurement over 3579 PM timer ticks; 0 when the timer reads all ones, at the start
// or inside the window.
UINT64 MeasureTscFrequency();
// Busy-waits until the TSC has passed its start value by more than Ticks.
VOID TscDelayTicks(UINT64 Ticks);
// Waits at least Microseconds (no wait while the frequency is unknown); returns its argument.
UINT32 MicroSecondStall(UINT32 Microseconds);
// Ticks expressed in nanoseconds (0 while the frequency is unknown); a raw TSC reading
// gives the time since reset.
UINT64 GetTimeInNanoseconds(UINT64 Ticks);
