// Thunderbolt controller preparation. The controller is reached on bus 0x78, lent to its
// root port for one access sequence at a time; the port's own bus numbers are put back after
// every sequence.
#include "thunderbolt/thunderbolt.h"

#include "pei/pei_services.h"
#include "pei/utilities.h"
#include "pi/read_only_variable2_ppi.h"
#include "silicon/pch_info.h"
#include "silicon/pci_express.h"
#include "silicon/pmc.h"
#include "silicon/tsc_timer.h"
#include "thunderbolt/thunderbolt_board.h"
#include "thunderbolt/thunderbolt_regs.h"

namespace {

// Decides from two setup variables whether Thunderbolt is wanted, publishes the information HOB
// except on S3 resume, then talks to the controller through a command and a status mailbox.
// PrepareThunderboltAtEndOfPei drives everything: the Sx-exit flag in CMOS, the boot mode and the
// setup bytes select either the boot commands or the resume handshake. The controller helpers work
// only between LendTemporaryBus and RestoreBus. In each mailbox poll, a status of all ones means
// that nothing answers and ends the wait.
constexpr CHAR16 mThunderboltVariableName[] = u"Thunderbolt";
constexpr CHAR16 mUsbPortsFactoryConfigFlagsName[] = u"UsbPortsFactoryConfigFlags";

// Location on bus 0, filled by RootPortOf; not to be used when that returns FALSE.
struct ROOT_PORT {
  UINT32 Device;
  UINT32 Function;
};

// The variable's bytes in a zero-filled buffer of Size bytes; a shorter variable leaves the
// rest zero.
EFI_STATUS ReadVariable(const CHAR16 *Name, const EFI_GUID *Guid, UINT8 *Buffer, UINTN Size) {
  MemZero(Buffer, Size);
  VOID *Ppi = nullptr;
  EFI_STATUS Status = PeiLocatePpi(&gEfiPeiReadOnlyVariable2PpiGuid, 0, &Ppi);
  if (EFI_ERROR(Status)) return Status;
  const auto *Variables = static_cast<const EFI_PEI_READ_ONLY_VARIABLE2_PPI *>(Ppi);
  UINTN DataSize = Size;
  Status = Variables->GetVariable(Variables, Name, Guid, nullptr, &DataSize, Buffer);
  // A variable longer than Size fails as too small a buffer, so it counts as unreadable, not as
  // truncated.
  if (EFI_ERROR(Status)) MemZero(Buffer, Size);
  return Status;
}

BOOLEAN RootPortOf(UINT32 RootPortNumber, ROOT_PORT *Port) {
  // Port numbers are 1-based here and 0-based in the lookup; 0 would wrap to 0xFFFFFFFF.
  if (RootPortNumber == 0) return FALSE;
  return !EFI_ERROR(GetPchRootPortDevFun(RootPortNumber - 1, &Port->Device, &Port->Function));
}

UINT32 LendTemporaryBus(const ROOT_PORT &Port) {
  const UINT32 Saved = PciRead32(0, Port.Device, Port.Function, mPciBusNumbers);
  PciWrite32(0, Port.Device, Port.Function, mPciBusNumbers, mTbtTemporaryBusNumbers);
  return Saved;
}

VOID RestoreBus(const ROOT_PORT &Port, UINT32 Saved) { PciWrite32(0, Port.Device, Port.Function, mPciBusNumbers, Saved); }

UINT32 ControllerRead32(UINT32 Register) { return PciRead32(mTbtTemporaryBus, 0, 0, Register); }
VOID ControllerWrite32(UINT32 Register, UINT32 Value) { PciWrite32(mTbtTemporaryBus, 0, 0, Register, Value); }

UINT8 ReadCmos(UINT8 Index) {
  // The index write selects the byte the data port then accesses, so the pair must stay together.
  hw::IoWrite8(mCmosIndexPort, Index);
  return hw::IoRead8(mCmosDataPort);
}

VOID WriteCmos(UINT8 Index, UINT8 Value) {
  hw::IoWrite8(mCmosIndexPort, Index);
  hw::IoWrite8(mCmosDataPort, Value);
}

// Clears the command mailbox and waits, up to Polls reads 100 ms apart, for the done bit to
// drop. Returns the last status read.
UINT32 ClearMailbox(UINT32 Polls) {
  ControllerWrite32(mTbtCommandMailbox, 0);
  UINT32 Status = 0xFFFFFFFF;
  for (UINT32 Poll = 0; Poll < Polls; ++Poll) {
    Status = ControllerRead32(mTbtStatusMailbox);
    // All ones also has the done bit set, so without its own test an absent controller would cost
    // every poll.
    if (Status == 0xFFFFFFFF || (Status & mTbtStatusDone) == 0) return Status;
    MicroSecondStall(mTbtPollIntervalUs);
  }
  return Status;
}

VOID CreateInfoHob() {
  auto *Hob = reinterpret_cast<TBT_INFO_HOB *>(PeiCreateGuidHob(mTbtInfoHobLength));
  if (Hob == nullptr) return;  // out of HOB memory: the search after creation reports it
  // The name must be filled in, as the caller finds the HOB by GUID to learn whether creation
  // worked.
  MemCopy(&Hob->Header.Name, &gTbtInfoHobGuid, sizeof(EFI_GUID));
  Hob->Revision = 2;
  Hob->Zero = 0;
  FillTbtInfoHobFromBoard(Hob);
}

}  // namespace

BOOLEAN TbtControllerPresent(UINT32 RootPortNumber) {
  ROOT_PORT Port;
  if (!RootPortOf(RootPortNumber, &Port)) return FALSE;
  const UINT32 Saved = LendTemporaryBus(Port);
  const UINT32 Value = ControllerRead32(mPciRevisionClass);
  RestoreBus(Port, Saved);
  return Value != 0xFFFFFFFF;
}

BOOLEAN SendTbtMailboxCommand(UINT32 Code) {
  ControllerWrite32(mTbtCommandMailbox, Code | mTbtCommandValid);
  BOOLEAN Done = FALSE;
  for (UINT32 Poll = 0; Poll < mTbtCommandPolls; ++Poll) {
    const UINT32 Status = ControllerRead32(mTbtStatusMailbox);
    // Tested before the done bit, which all ones would satisfy: an absent controller must not
    // count as success.
    if (Status == 0xFFFFFFFF) break;
    if ((Status & mTbtStatusDone) != 0) {
      Done = TRUE;
      break;
    }
    MicroSecondStall(mTbtPollIntervalUs);
  }
  ControllerWrite32(mTbtCommandMailbox, 0);
  return Done;
}

VOID TbtResumeHandshake() {
  ControllerWrite32(mTbtCommandMailbox, 0);
  for (UINT32 Poll = 0; Poll < mTbtClearPolls; ++Poll) {
    const UINT32 Status = ControllerRead32(mTbtStatusMailbox);
    if (Status == 0xFFFFFFFF) {
      hw::IoWrite8(mPostCodePort, mPostCodeTbtAbsent);
      // Leaves only this loop: the command below then reads all ones once, returns FALSE and ends
      // the handshake.
      break;
    }
    if ((Status & mTbtStatusDone) == 0) {
      hw::IoWrite8(mPostCodePort, mPostCodeTbtReady);
      break;
    }
    MicroSecondStall(mTbtPollIntervalUs);
  }
  if (!SendTbtMailboxCommand(mTbtCommandSxExit)) return;
  // After the Sx-exit command, waits for the vendor and device dword to read as something other
  // than all ones.
  for (UINT32 Poll = 0; Poll < mTbtLinkPolls; ++Poll) {
    if (ControllerRead32(mTbtStatusMailbox) == 0xFFFFFFFF) break;
    if (ControllerRead32(mPciVendorDevice) != 0xFFFFFFFF) break;
    MicroSecondStall(mTbtPollIntervalUs);
  }
}

EFI_STATUS PrepareThunderboltAtEndOfPei() {
  UINT32 PwrmBase = 0;
  if (!EFI_ERROR(GetPwrmBase(&PwrmBase))) {
    hw::MmioWrite32(PwrmBase + mPwrmTbtControl, hw::MmioRead32(PwrmBase + mPwrmTbtControl) | mPwrmTbtControlBits);
  }

  UINT8 Setup[mTbtVariableSize];
  // Only a variable that was read can switch Thunderbolt off here; an unreadable one lets the HOB
  // still be created.
  if (!EFI_ERROR(ReadVariable(mThunderboltVariableName, &gSetupOptionsVendorGuid, Setup, sizeof Setup)) &&
      Setup[0x00] == 0) {
    return EFI_UNSUPPORTED;
  }
  UINT8 Factory[2];
  if (!EFI_ERROR(ReadVariable(mUsbPortsFactoryConfigFlagsName, &gUsbPortsFactoryConfigGuid, Factory, sizeof Factory)) &&
      (Factory[0] == 1 || Factory[1] == 1)) {
    return EFI_UNSUPPORTED;
  }

  EFI_BOOT_MODE BootMode = BOOT_WITH_FULL_CONFIGURATION;
  (void)PeiGetBootMode(&BootMode);
  if (BootMode != BOOT_ON_S3_RESUME) {
    CreateInfoHob();
    VOID *List = nullptr;
    const EFI_STATUS Status = PeiGetHobList(&List);
    if (EFI_ERROR(Status)) return Status;
    if (List == nullptr || NextGuidHob(&gTbtInfoHobGuid, List) == nullptr) return EFI_NOT_FOUND;
  }

  // Without settings, the controller, the CMOS flag and the bridge control are all left alone.
  if (EFI_ERROR(ReadVariable(mThunderboltVariableName, &gSetupOptionsVendorGuid, Setup, sizeof Setup))) {
    return EFI_SUCCESS;
  }
  const BOOLEAN Command32Wanted = Setup[0x03] <= 3;
  // Setup bytes 0 to 3 of 1, 1, 2, 3 give TRUE; 1, 0, 2, 3 give FALSE. Byte 3 above 3 turns both
  // commands off, so command 30 is never wanted without command 32.
  const BOOLEAN Command30Wanted =
      Setup[0x00] == 1 && (Setup[0x02] == 0 || (Setup[0x01] == 1 && Setup[0x02] != 3)) && Command32Wanted;
  const UINT8 S4Behaviour = Setup[0x17];

  ROOT_PORT Port;
  const BOOLEAN HavePort = RootPortOf(mTbtRootPortNumber, &Port);
  const BOOLEAN Present = HavePort && TbtControllerPresent(mTbtRootPortNumber);

  // Read before the clearing below, since ResumeNeeded depends on the old value.
  const UINT8 SxFlag = ReadCmos(mTbtSxExitFlag);
  EFI_BOOT_MODE BootMode2 = BOOT_WITH_FULL_CONFIGURATION;
  (void)PeiGetBootMode(&BootMode2);
  // On S4 resume with a behaviour other than 1 the flag survives here, and is cleared only after a
  // handshake.
  if (!(BootMode2 == BOOT_ON_S4_RESUME && S4Behaviour != 1)) WriteCmos(mTbtSxExitFlag, 0);

  // With the flag set on S4 resume, behaviour 0 needs the handshake only if command 30 is wanted;
  // behaviour 1 always does.
  const BOOLEAN ResumeNeeded =
      SxFlag != 0 && (BootMode == BOOT_ON_S3_RESUME ||
                      (BootMode == BOOT_ON_S4_RESUME && (S4Behaviour != 0 || Command30Wanted)));

  if (BootMode != BOOT_ON_S3_RESUME && Present) {
    if (Command30Wanted && !ResumeNeeded) {
      const UINT32 Saved = LendTemporaryBus(Port);
      if (!(BootMode == BOOT_ON_S2_RESUME || (BootMode == BOOT_ON_S4_RESUME && S4Behaviour == 1))) {
        (void)SendTbtMailboxCommand(mTbtCommandBootOn);  // the result is not acted upon
      }
      RestoreBus(Port, Saved);
    }
    if (Command32Wanted) {
      const UINT32 Saved = LendTemporaryBus(Port);
      // Waits for the previous command's done bit to drop, or the next command could take it for
      // its own.
      if (Command30Wanted) (void)ClearMailbox(mTbtClearPolls);
      // On S4 resume with behaviour 1, a set flag leaves the work to the handshake; with the flag
      // at 0 this command is still sent.
      if (!(BootMode == BOOT_ON_S4_RESUME && SxFlag != 0 && S4Behaviour == 1)) {
        (void)SendTbtMailboxCommand(mTbtCommandUsbOn);
      }
      RestoreBus(Port, Saved);
    }
  }

  // Depends on the port alone, so it is done with no controller present and on S3 resume too.
  if (HavePort) {
    const UINT16 Control = PciRead16(0, Port.Device, Port.Function, mPciBridgeControl);
    PciWrite16(0, Port.Device, Port.Function, mPciBridgeControl,
               Control & ~(mPciBridgeControlVgaEnable | mPciBridgeControlVga16Decode));
  }

  EFI_BOOT_MODE BootMode3 = BOOT_WITH_FULL_CONFIGURATION;
  // Only the status matters: a failure skips the handshake.
  if (EFI_ERROR(PeiGetBootMode(&BootMode3))) return EFI_SUCCESS;
  if (ResumeNeeded && Present) {
    const UINT32 Saved = LendTemporaryBus(Port);
    TbtResumeHandshake();
    RestoreBus(Port, Saved);
    // Covers the S4 case that kept the flag above, so that a later resume does not act on a stale
    // one.
    WriteCmos(mTbtSxExitFlag, 0);
  }
  return EFI_SUCCESS;
}
