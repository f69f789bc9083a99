#pragma once
// Helpers shared by the file functions, the File class and the storage card.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Files.h"

namespace platform::detail {

void SetLastFileError(uint32_t nError);
// Maps a device path; on refusal sets kFileErrorPathNotFound and returns false.
bool MapOrFail(std::wstring_view sDevicePath, std::string& sHostPath);
// The error for a host path that does not exist: kFileErrorNotFound when its folder exists,
// else kFileErrorPathNotFound.
uint32_t MissingError(const std::string& sHostPath);
// The card's figures when sHostPath lies on the mounted card; false otherwise.
bool StorageCardSpaceFor(const std::string& sHostPath, DiskSpaceT& oSpace);
// True when sHostPath lies on the mounted card; nMount then names the present mount.
bool StorageCardMountFor(const std::string& sHostPath, uint64_t& nMount);
// True while the card stays mounted with the mount nMount.
bool StorageCardMountIs(uint64_t nMount);
// True when the failure door takes this write to sHostPath (one of the writes it was told to fail).
bool WriteFails(const std::string& sHostPath);

}  // namespace platform::detail
