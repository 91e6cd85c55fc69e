#include "machine/files/host_errors.h"

#include <cerrno>

#include "machine/base/registers.h"

namespace pc98 {

namespace {

struct ErrnoRow {
  int error;
  uint16_t dosError;
};

// DOS has no finer codes for most host errors; access denied is what DOS answers for anything
// that exists but may not be used that way.
constexpr ErrnoRow ERRNO_TABLE[] = {
    {ENOENT, DOS_FILE_NOT_FOUND},
    {ENOTDIR, DOS_PATH_NOT_FOUND},
    {ENAMETOOLONG, DOS_PATH_NOT_FOUND},
    {ELOOP, DOS_PATH_NOT_FOUND},
    {EMFILE, DOS_TOO_MANY_OPEN_FILES},
    {ENFILE, DOS_TOO_MANY_OPEN_FILES},
    {EACCES, DOS_ACCESS_DENIED},
    {EPERM, DOS_ACCESS_DENIED},
    {EISDIR, DOS_ACCESS_DENIED},
    {ETXTBSY, DOS_ACCESS_DENIED},
    {EBUSY, DOS_ACCESS_DENIED},
    {ENXIO, DOS_ACCESS_DENIED},  // a FIFO without a reader, a device without its hardware
    {ENODEV, DOS_ACCESS_DENIED},
    {ENOTEMPTY, DOS_ACCESS_DENIED},
    {EAGAIN, DOS_ACCESS_DENIED},
    {EBADF, DOS_INVALID_HANDLE},
    {ENOMEM, DOS_INSUFFICIENT_MEMORY},
    {EEXIST, DOS_FILE_EXISTS},
    {EXDEV, DOS_NOT_SAME_DEVICE},
    {ENOSPC, DOS_DISK_FULL},
    {EDQUOT, DOS_DISK_FULL},
    {EFBIG, DOS_DISK_FULL},
    {EINVAL, DOS_INVALID_PARAMETER},
    {EOVERFLOW, DOS_ACCESS_DENIED},
};

}  // namespace

uint16_t dosErrorOfErrno(int error) {
  for (const ErrnoRow& row : ERRNO_TABLE) {
    if (row.error == error) return row.dosError;
  }
  return DOS_ACCESS_DENIED;
}

bool isWriteCall(HostCall kind) {
  switch (kind) {
    case HostCall::Create:
    case HostCall::Write:
    case HostCall::Close:
    case HostCall::Rename:
    case HostCall::Delete:
    case HostCall::ChangeMode:
    case HostCall::Link:
    case HostCall::Sync:
    case HostCall::RecoveryName:
      return true;
    default:
      return false;
  }
}

DeviceFault deviceFaultOf(int error, HostCall kind) {
  if (kind == HostCall::DriveRoot) return DeviceFault::DriveNotReady;
  // Bytes a close or a sync could not bring to the disk are lost, whatever the reason (a full
  // disk over NFS, a quota): DOS reports that as a write fault.
  if ((kind == HostCall::Close || kind == HostCall::Sync) && error != EROFS && error != EBADF &&
      error != ENOMEDIUM && error != ESTALE) {
    return DeviceFault::WriteFault;
  }
  switch (error) {
    case EROFS:
      return DeviceFault::WriteProtected;
    case EIO:
      return isWriteCall(kind) ? DeviceFault::WriteFault : DeviceFault::ReadFault;
    case ENOMEDIUM:
    case ESTALE:
      return DeviceFault::DriveNotReady;
    default:
      return DeviceFault::None;
  }
}

uint8_t criticalErrorCode(DeviceFault fault) {
  switch (fault) {
    case DeviceFault::WriteProtected:
      return 0x00;
    case DeviceFault::DriveNotReady:
      return 0x02;
    case DeviceFault::WriteFault:
      return 0x0A;
    case DeviceFault::ReadFault:
      return 0x0B;
    case DeviceFault::None:
      break;
  }
  return 0x0C;  // general failure
}

}  // namespace pc98
