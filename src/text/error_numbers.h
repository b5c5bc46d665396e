// Every error number the program knows, named once. The numbers are those a DOS-era user saw;
// only the output-file error exit shows one, but tests and stderr lines name them too.
#pragma once

namespace quorvel::error {

inline constexpr int kArgumentOutOfRange = 5;  // negative count, start below 1, unequal sets
inline constexpr int kNumberOutOfRange = 6;    // no 16-bit form
inline constexpr int kOutOfMemory = 7;
inline constexpr int kInternalError = 51;  // invalid handle, format, access code, data, request
inline constexpr int kReaderNotOpen = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kNotOpenForReading = 54;
inline constexpr int kDiskFull = 61;
inline constexpr int kEndOfText = 62;  // nothing left to read
inline constexpr int kBadFileName = 64;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kPermissionDenied = 70;  // write protection, sharing or lock violation
inline constexpr int kDiskMediaError = 72;    // CRC, seek, sector, read or write fault
inline constexpr int kRenameAcrossDisks = 74;
inline constexpr int kPathFileAccess = 75;  // access denied and every condition not listed
inline constexpr int kPathNotFound = 76;

}  // namespace quorvel::error
