// TSC timer and stall.
#include "silicon/tsc_timer.h"

#include "pei/pei_services.h"
#include "pei/utilities.h"
#include "hw/hw.h"

UINT64 MeasureTscFrequency() {
  const UINT32 Start = hw::IoRead32(mAcpiPmTimerPort);
  // A 24-bit counter never reads all ones: the timer does not decode at its fixed port, and
  // waiting for it to move would never end.
  if (Start == mPmTimerAbsent) return 0;
  const UINT32 Target = Start + mPmTimerWindowTicks;
  const UINT64 TscStart = hw::ReadTsc();
  for (;;) {
    const UINT32 Now = hw::IoRead32(mAcpiPmTimerPort);
    // A timer that stops answering inside the window leaves only part of it measured:
    // no frequency rather than a wrong one that later modules would inherit.
    if (Now == mPmTimerAbsent) return 0;
    // Bit 23 of the distance to the target turns on once the 24-bit timer has gone past
    // it, whether or not it wrapped on the way.
    if (((Target - Now) & (1u << 23)) != 0) break;
    hw::CpuPause();
  }
  const UINT64 TscEnd = hw::ReadTsc();
  return (TscEnd - TscStart) * 1000;
}

const TSC_FREQUENCY_HOB *FindTscFrequencyHob() {
  // Another module's HOB of this GUID too short for the frequency is not read.
  for (EFI_HOB_GUID_TYPE *Hob = FirstGuidHob(&gTscFrequencyHobGuid); Hob != nullptr;
       Hob = NextGuidHob(&gTscFrequencyHobGuid, reinterpret_cast<UINT8 *>(Hob) + Hob->Header.HobLength)) {
    if (Hob->Header.HobLength >= sizeof(TSC_FREQUENCY_HOB)) return reinterpret_cast<const TSC_FREQUENCY_HOB *>(Hob);
  }
  return nullptr;
}

UINT64 GetTscFrequency() {
  const TSC_FREQUENCY_HOB *Found = FindTscFrequencyHob();
  if (Found != nullptr) return Found->TscFrequency;

  const UINT64 Frequency = MeasureTscFrequency();
  // No timer, no measurement: later modules must not inherit a zero frequency.
  if (Frequency == 0) return 0;
  auto *Hob = reinterpret_cast<TSC_FREQUENCY_HOB *>(PeiCreateGuidHob(sizeof(TSC_FREQUENCY_HOB)));
  if (Hob != nullptr) {
    MemCopy(&Hob->Header.Name, &gTscFrequencyHobGuid, sizeof(EFI_GUID));
    Hob->TscFrequency = Frequency;
  }
  return Frequency;
}

VOID TscDelayTicks(UINT64 Ticks) { hw::SpinUntilTsc(hw::ReadTsc() + Ticks); }

UINT32 MicroSecondStall(UINT32 Microseconds) {
  const UINT64 Frequency = GetTscFrequency();
  TscDelayTicks(DivU64Rem(static_cast<UINT64>(Microseconds) * Frequency, 1000000, nullptr));
  return Microseconds;
}

UINT64 GetTimeInNanoseconds(UINT64 Ticks) {
  UINT64 Frequency = GetTscFrequency();
  if (Frequency == 0) return 0;  // no frequency known: dividing by it would fault (#DE)
  UINT64 Remainder = 0;
  const UINT64 Whole = DivU64Rem(Ticks, Frequency, &Remainder) * 1000000000u;
  // Scale the remainder and the frequency down together until the remainder is below
  // 2^34, so that Remainder x 10^9 fits in 64 bits.
  INTN Shift = HighestSetBit64(Remainder) - 33;
  if (Shift < 0) Shift = 0;
  Remainder >>= Shift;
  Frequency >>= Shift;
  return Whole + DivU64Rem(Remainder * 1000000000u, Frequency, nullptr);
}
