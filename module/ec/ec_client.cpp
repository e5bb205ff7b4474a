// EC command client: the register wrappers, the bounded completion wait, the mode commands
// with their retries, and the byte update of the notification.
#include "ec/ec_client.h"

#include "pei/pei_services.h"
#include "silicon/tsc_timer.h"

namespace {

const EC_ACCESS_PPI *LocateEcAccess() {
  VOID *Ppi = nullptr;
  if (EFI_ERROR(PeiLocatePpi(&gEcAccessPpiGuid, 0, &Ppi))) return nullptr;
  return static_cast<const EC_ACCESS_PPI *>(Ppi);
}

// Commands 3 and 4: the data byte goes in, the command runs, the data register comes back.
EFI_STATUS EcDataCommand(UINT8 Command, UINT8 *Data) {
  EFI_STATUS Status = EcEnterAccessMode();
  if (EFI_ERROR(Status)) return Status;
  Status = EcWriteRegister(mEcDataRegister, *Data);
  if (EFI_ERROR(Status)) return Status;
  Status = EcWriteRegister(mEcCommandRegister, Command);
  if (EFI_ERROR(Status)) return Status;
  Status = EcWaitCommandDone();
  if (EFI_ERROR(Status)) return Status;
  return EcReadRegister(mEcDataRegister, Data);
}

}  // namespace

EFI_STATUS EcReadRegister(UINT8 Offset, UINT8 *Value) {
  const EC_ACCESS_PPI *Ec = LocateEcAccess();
  if (Ec == nullptr || Ec->ReadRegister == nullptr) return EFI_UNSUPPORTED;
  if (Offset > 15 || Value == nullptr) return EFI_INVALID_PARAMETER;
  return Ec->ReadRegister(Offset, Value);
}

EFI_STATUS EcWriteRegister(UINT8 Offset, UINT8 Value) {
  const EC_ACCESS_PPI *Ec = LocateEcAccess();
  if (Ec == nullptr || Ec->WriteRegister == nullptr) return EFI_UNSUPPORTED;
  if (Offset > 15) return EFI_INVALID_PARAMETER;
  return Ec->WriteRegister(Offset, Value);
}

EFI_STATUS EcWaitCommandDone() {
  UINT8 Command = 0;
  // A read that fails shows nothing of the register: the wait ends with the read's error.
  EFI_STATUS Status = EcReadRegister(mEcCommandRegister, &Command);
  for (UINT32 Poll = 0; !EFI_ERROR(Status) && Command != 0 && Poll < mEcMaxPolls; ++Poll) {
    MicroSecondStall(mEcPollIntervalUs);
    Status = EcReadRegister(mEcCommandRegister, &Command);
  }
  if (EFI_ERROR(Status)) return Status;
  return Command != 0 ? EFI_TIMEOUT : EFI_SUCCESS;
}

EFI_STATUS EcSendModeCommand(UINT8 Command) {
  EFI_STATUS Status = EFI_SUCCESS;
  for (UINT32 Attempt = 0; Attempt < mEcModeCommandAttempts; ++Attempt) {
    Status = EcWriteRegister(mEcCommandRegister, Command);
    if (!EFI_ERROR(Status)) Status = EcWaitCommandDone();
    if (!EFI_ERROR(Status)) break;
  }
  return Status;
}

EFI_STATUS EcEnterAccessMode() {
  const EC_ACCESS_PPI *Ec = LocateEcAccess();
  if (Ec != nullptr && Ec->IsAccessModeOn != nullptr && Ec->IsAccessModeOn()) return EFI_SUCCESS;
  const EFI_STATUS Status = EcSendModeCommand(mEcCommandAccessModeOn);
  if (!EFI_ERROR(Status) && Ec != nullptr && Ec->AccessModeEntered != nullptr) Ec->AccessModeEntered();
  return Status;
}

EFI_STATUS EcLeaveAccessMode() {
  const EC_ACCESS_PPI *Ec = LocateEcAccess();
  if (Ec != nullptr && Ec->IsAccessModeOn != nullptr && !Ec->IsAccessModeOn()) return EFI_SUCCESS;
  const EFI_STATUS Status = EcSendModeCommand(mEcCommandAccessModeOff);
  if (!EFI_ERROR(Status) && Ec != nullptr && Ec->AccessModeLeft != nullptr) Ec->AccessModeLeft();
  return Status;
}

EFI_STATUS EFIAPI EcAccessPpiNotify(EFI_PEI_SERVICES **, EFI_PEI_NOTIFY_DESCRIPTOR *, VOID *) {
  // The byte going in is not defined by command 3, which only reads; 0 is sent.
  UINT8 Data = 0;
  EFI_STATUS Status = EcDataCommand(mEcCommandRead, &Data);
  if (EFI_ERROR(Status)) return Status;
  Data &= mEcByteKeptBits;
  Status = EcDataCommand(mEcCommandWrite, &Data);
  (void)EcLeaveAccessMode();  // the write's status is what the caller learns
  return Status;
}
