/*
 * Asks the platform for the card's space; a failed query yields 0 bytes, still RESULT_SUCCESS.
 */
#include "system/StorageCardSpace.h"

#include "common/ResultCodes.h"
#include "platform/Files.h"

int GetStorageCardTotalFree(uint64_t& nTotalFree) {
    platform::DiskSpaceT oSpace;
    nTotalFree = platform::GetDiskSpace(L"\\Storage Card", oSpace) ? oSpace.nTotalFree : 0;
    return RESULT_SUCCESS;
}
