#pragma once
// The storage card: the folder "Storage Card" of the device root while the card is mounted. While
// it is dismounted or out of its slot its content waits in "dev/card" of the root, so a card
// keeps its files. Inserting and removing are simulator actions; mounting, dismounting and
// formatting go through the storage manager's calls below, as the library makes them. Every mount
// and dismount posts a notice to the registered message queues.
//
// The card starts inserted and mounted when the root holds a "Storage Card" folder, else absent.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/MessageQueue.h"

namespace platform {

// Simulator actions. Inserting mounts the card; removing dismounts it first.
void InsertStorageCard();
void RemoveStorageCard();
[[nodiscard]] bool IsStorageCardInserted();
[[nodiscard]] bool IsStorageCardMounted();
// The card's size; the free bytes are the size less the bytes of its files (8 GiB until set).
void SetStorageCardCapacity(uint64_t nBytes);

// Mount notices: the storage manager's device-detail record, kStorageNoticeMaxSize bytes at most:
// the mount class id (16 bytes), a reserved u32, u32 attached flag (1 mounted, 0 dismounted), u32
// name length in bytes with its terminator, and the volume name in UTF-16LE ("Storage Card").
constexpr size_t kStorageNoticeMaxSize = 292;
constexpr uint8_t kStorageMountClass[16] = {0x41, 0x19, 0x9E, 0x16, 0xCE, 0x04, 0x90, 0x46,
                                            0x97, 0xAC, 0x77, 0x61, 0x87, 0xEB, 0x67, 0xCC};

struct StorageNoticeT {
    bool bAttached = false;
    std::wstring sVolume;
};
// Reads a notice; false for a record that is too short or names no volume.
[[nodiscard]] bool DecodeStorageNotice(std::span<const uint8_t> aMessage, StorageNoticeT& oNotice);

// Registers a queue for the notices; with bAnnounceMounted a mounted card is announced at once.
// The queue must outlive its registration. Returns false for a null queue or one whose messages
// are smaller than kStorageNoticeMaxSize.
[[nodiscard]] bool RegisterStorageNotifications(MessageQueue* pQueue, bool bAnnounceMounted);
void UnregisterStorageNotifications(MessageQueue* pQueue);

// The storage manager: stores (the internal flash disk, and the card while inserted) and their
// partitions.
struct StoreInfoT {
    std::wstring sDeviceName;  // "DSK1:" internal, "DSK2:" the card
    std::wstring sStoreName;   // "Internal Flash Disk", "SD Memory Card"
};
[[nodiscard]] std::vector<StoreInfoT> ListStores();

struct PartitionInfoT {
    std::wstring sPartitionName;  // "Part00"
    std::wstring sVolumeName;     // "Internal Memory", "Storage Card"
};
// The partitions of the store of that device name; false when no such store is present.
[[nodiscard]] bool ListPartitions(std::wstring_view sStoreDevice, std::vector<PartitionInfoT>& vPartitions);

// One opened partition. Only the card's partition can be dismounted and formatted; formatting
// needs it dismounted and empties it.
class StoragePartition {
public:
    [[nodiscard]] bool Open(std::wstring_view sStoreDevice, std::wstring_view sPartitionName);
    void Close() { m_bOpen = false; }
    [[nodiscard]] bool IsOpen() const { return m_bOpen; }
    [[nodiscard]] bool Mount();
    [[nodiscard]] bool Dismount();
    [[nodiscard]] bool Format();

private:
    bool ChangeMount(bool bMount);

    bool m_bOpen = false;
    bool m_bCard = false;
};

}  // namespace platform
