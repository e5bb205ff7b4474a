// The policy update driver: creation, the update steps in their fixed order, installation;
// and the first step, the per-port settings of the board's PCIe/USB block.
#include "pei/pei_services.h"
#include "pi/pei_services.h"
#include "policy/board_pcie_usb.h"
#include "policy/policy_access.h"
#include "policy/silicon_policy.h"
#include "silicon/pch_info.h"

using namespace policy;

namespace {

// Creates the policy with its defaults, runs every step of a fixed table on that one container,
// and then publishes it as a PPI. The container is the only thing handed from step to step, so
// each sees what the earlier ones wrote. Installation comes last, so whoever looks up the PPI
// finds the updated policy. The first step is implemented here and overrides port defaults with
// values from the board's data wherever that data is present. The small adapter below returns
// success so that its step fits the table's function type.
EFI_STATUS RunUpdateSecurityVersions(CONFIG_BLOCK_TABLE_HEADER *Policy) {
  UpdateSecurityVersions(Policy);
  return EFI_SUCCESS;
}

// Root-port entry: bit 11 clock request valid, 15:12 its number, bit 31 the per-port value
// at +0x08 valid.
constexpr UINT32 mRootPortClkReqValid = 1u << 11;
constexpr UINT32 mRootPortClkReqShift = 12;
constexpr UINT32 mRootPortClkReqMask = 0xFu << 12;
constexpr UINT32 mRootPortValueValid = 1u << 31;

}  // namespace

const POLICY_UPDATE_STEP mPolicyUpdateSteps[mPolicyUpdateStepCount] = {
    {"UpdatePolicyFromBoardData", UpdatePolicyFromBoardData},
    {"UpdateSecurityVersions", RunUpdateSecurityVersions},
    {"UpdatePchPolicy", UpdatePchPolicy},
    {"UpdateSaPolicy", UpdateSaPolicy},
    {"UpdateCpuPolicy", UpdateCpuPolicy},
    {"UpdateMePolicy", UpdateMePolicy},
    {"UpdateMeAuxPolicy", UpdateMeAuxPolicy},
};

#if defined(PEI_HOSTED)
// Hosted builds can watch the policy grow: the observer is called with stage 0 for the bare
// defaults and with stage n after the nth step.
POLICY_STEP_OBSERVER mPolicyStepObserver = nullptr;
VOID *mPolicyStepObserverContext = nullptr;
#endif

EFI_STATUS BuildSiliconPolicy() {
  CONFIG_BLOCK_TABLE_HEADER *Policy = nullptr;
  // A failed creation is returned at once, with no step run and nothing installed.
  const EFI_STATUS Status = CreateSiliconPolicy(&Policy);
  if (EFI_ERROR(Status)) return Status;

#if defined(PEI_HOSTED)
  if (mPolicyStepObserver != nullptr) mPolicyStepObserver(mPolicyStepObserverContext, Policy, 0);
#endif
  // Later steps may overwrite what earlier ones wrote: the order is part of the result.
  for (const POLICY_UPDATE_STEP &Step : mPolicyUpdateSteps) {
    (void)Step.Run(Policy);  // each handles its own inputs
#if defined(PEI_HOSTED)
    if (mPolicyStepObserver != nullptr) {
      // The step's position in the table plus one, so the first step reports 1 and the seventh 7.
      mPolicyStepObserver(mPolicyStepObserverContext, Policy, static_cast<UINT32>(&Step - mPolicyUpdateSteps) + 1);
    }
#endif
  }

  // The PEI core keeps a pointer to the descriptor after installation, so it has to come from the
  // pool and not from this function's stack.
  auto *Descriptor = static_cast<EFI_PEI_PPI_DESCRIPTOR *>(PeiAllocateZeroPool(sizeof(EFI_PEI_PPI_DESCRIPTOR)));
  if (Descriptor == nullptr) return EFI_SUCCESS;
  // The terminate flag marks this as a list of one; without it the core would read on past the
  // descriptor.
  Descriptor->Flags = EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;
  Descriptor->Guid = &gSiliconPolicyPpiGuid;
  Descriptor->Ppi = Policy;
  return PeiInstallPpi(Descriptor);
}

// Copies only what the board block really contains: each read is preceded by a check that the
// bytes are there, so a short block leaves the remaining defaults alone. A policy block that is
// not found skips just its own part.
VOID ApplyBoardPcieUsbBlock(CONFIG_BLOCK_TABLE_HEADER *Policy, const UINT8 *Board) {
  UINT8 *RootPorts = FindBlock(Policy, &gConfigBlock0A53B507Guid);
  UINT8 *ClockBlock = FindBlock(Policy, &gConfigBlock4B2DE99EGuid);
  UINT8 *Usb = FindBlock(Policy, &gConfigBlockB2DA9CCDGuid);
  if (Board == nullptr) return;

  const UINT8 RootPortCount = GetPchMaxRootPortCount();
  // Bounded both by the ports the PCH has and by the records the board block can describe,
  // whichever is smaller.
  for (UINT32 Port = 0; RootPorts != nullptr && Port < RootPortCount && Port < mBoardRootPortRecordCount; ++Port) {
    const UINT32 Record = mBoardRootPortRecords + mBoardRootPortRecordSize * Port;
    if (!Holds(Board, Record, 1)) break;  // the block ends before this record
    const UINT8 Flags = Get8(Board, Record);
    const UINT32 Entry = 0x1C + 0x2C * Port;
    if ((Flags & mBoardClkReqValid) != 0) {
      // The old request number is masked out before the new one goes in. Number 5 gives 0x5000,
      // and with the valid bit 0x5800.
      Modify32(RootPorts, Entry, mRootPortClkReqMask,
               mRootPortClkReqValid | (static_cast<UINT32>(Flags & mBoardClkReqNumber) << mRootPortClkReqShift));
    }
    // The valid bit is set only if all four bytes of the value are present, so it never marks a
    // value that was not copied.
    if ((Flags & mBoardValueValid) != 0 && Holds(Board, Record + 1, 4)) {
      Set32(RootPorts, Entry + 0x08, Get32(Board, Record + 1));
      Modify32(RootPorts, Entry, 0, mRootPortValueValid);
    }
  }

  if (ClockBlock != nullptr && Holds(Board, mBoardClockRequest, 1)) {
    const UINT8 Flags = Get8(Board, mBoardClockRequest);
    // Here the number sits in bits 11:8 and its valid bit is bit 7: number 3 gives 0x380.
    if ((Flags & mBoardClkReqValid) != 0) Modify32(ClockBlock, 0x1C, 0xF00, (1u << 7) | (static_cast<UINT32>(Flags & 0xF) << 8));
  }

  if (Usb == nullptr) return;
  const UINT8 Usb2Count = GetPchMaxUsb2PortCount();
  for (UINT32 Port = 0; Port < Usb2Count && Port < mBoardUsb2PortCount; ++Port) {
    const UINT32 Tuning = mBoardUsb2Tuning + 4 * Port;
    // A zero first byte keeps the default for all four tuning bytes, since they are replaced only
    // as a group.
    if (Holds(Board, Tuning, 4) && Get8(Board, Tuning) != 0) MemCopy(At(Usb, 0x28 + 16 * Port), At(Board, Tuning), 4);
    const UINT32 OverCurrent = mBoardUsb2OverCurrent + Port;
    // Pin 0 is a real pin, so keeping the default needs a marker value of its own.
    if (Holds(Board, OverCurrent, 1) && Get8(Board, OverCurrent) != mBoardKeepDefaultPin) {
      Set8(Usb, 0x24 + 16 * Port, Get8(Board, OverCurrent));
    }
  }
  const UINT8 Usb3Count = GetPchMaxUsb3PortCount();
  for (UINT32 Port = 0; Port < Usb3Count && Port < mBoardUsb3PortCount; ++Port) {
    const UINT32 OverCurrent = mBoardUsb3OverCurrent + Port;
    if (Holds(Board, OverCurrent, 1) && Get8(Board, OverCurrent) != mBoardKeepDefaultPin) {
      // USB3 entries begin at 0x120, after sixteen USB2 entries of 16 bytes, and hold the pin at
      // +4.
      Set8(Usb, 0x124 + 16 * Port, Get8(Board, OverCurrent));
    }
  }
}

// A board without the block is a normal case: the null pointer passes through and the defaults
// stand.
EFI_STATUS UpdatePolicyFromBoardData(CONFIG_BLOCK_TABLE_HEADER *Policy) {
  ApplyBoardPcieUsbBlock(Policy, FindBoardPcieUsbBlock());
  return EFI_SUCCESS;
}
