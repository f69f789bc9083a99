/*
 * Simulates a removable storage card with two host folders: the content sits in the mounted folder
 * while the card is mounted and in a parked folder otherwise. Mounting and dismounting rename one
 * to the other, so files survive a dismount. One CardT under its mutex holds the state, and entry
 * points that depend on it call SyncLocked first to follow a change of device root. Mount changes
 * made through these functions post a notice to the registered queues after the lock is released.
 * Each mount has a number by which file code can tell whether its mount still stands.
 */
#include "platform/StorageCard.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "FileCommon.h"
#include "platform/DevicePath.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

constexpr wchar_t kVolumeName[] = L"Storage Card";

// Inserted and mounted are separate: a dismounted card can still be in the slot, and only then can
// it be formatted.
struct CardT {
    std::mutex mtx;
    std::string sRoot;  // the device root the state below belongs to
    bool bInserted = false;
    bool bMounted = false;
    // 8 GiB, or 8589934592 bytes, until SetStorageCardCapacity changes it.
    uint64_t nCapacity = 8ULL << 30;
    uint64_t nMount = 0;  // counts the mounts, so a file knows whether its mount still stands
    std::vector<MessageQueue*> vQueues;
};

CardT& Card() {
    static auto* s_p = new CardT();  // never destroyed
    return *s_p;
}

// Uses the general device path mapping where it succeeds, and otherwise the same folder name
// directly under the root.
std::string MountedFolder(const std::string& sRoot) {
    std::string sHost;
    if (!MapDevicePath(std::wstring_view(L"\\Storage Card"), sHost)) {
        sHost = sRoot + "/Storage Card";
    }
    return sHost;
}
std::string ParkedFolder(const std::string& sRoot) { return sRoot + "/dev/card"; }

// Picks up the state of the current root on first use of it (lock held).
void SyncLocked(CardT& c) {
    const std::string sRoot = DeviceRoot();
    if (sRoot == c.sRoot) {
        return;
    }
    c.sRoot = sRoot;
    // The new root counts as a new mount, so numbers handed out under the old root no longer
    // match.
    ++c.nMount;
    std::error_code ec;
    // The disk decides: a card folder under the new root means inserted and mounted, while a
    // parked folder alone does not count as inserted. No notice is posted for this.
    c.bMounted = fs::is_directory(MountedFolder(sRoot), ec);
    c.bInserted = c.bMounted;
}

// Builds the message DecodeStorageNotice reads: 16 class bytes, then three little-endian 32-bit
// words (0, attached, name length in bytes), then the name. "Storage Card" with its terminator is
// 13 characters, so the length is 26 and the message 54 bytes.
std::vector<uint8_t> Notice(bool bAttached) {
    std::vector<uint8_t> v(kStorageMountClass, kStorageMountClass + 16);
    auto put32 = [&v](uint32_t n) {
        for (int i = 0; i < 4; ++i) {
            v.push_back(static_cast<uint8_t>(n >> (8 * i)));
        }
    };
    const size_t nChars = std::size(kVolumeName);  // with the terminator
    put32(0);
    put32(bAttached ? 1 : 0);
    put32(static_cast<uint32_t>(nChars * 2));
    for (size_t i = 0; i < nChars; ++i) {
        // Two bytes per character whatever the size of wchar_t; the zero high byte is right only
        // while the name stays ASCII.
        v.push_back(static_cast<uint8_t>(kVolumeName[i]));
        v.push_back(0);
    }
    return v;
}

void Post(const std::vector<MessageQueue*>& vQueues, bool bAttached) {
    const std::vector<uint8_t> v = Notice(bAttached);
    // A queue that does not take the notice misses it; the others still get theirs.
    for (MessageQueue* q : vQueues) {
        (void)q->Write(v, 0);
    }
}

// Moves the card's content between the parked and the mounted folder (lock held).
bool MountLocked(CardT& c) {
    if (!c.bInserted || c.bMounted) {
        return false;
    }
    std::error_code ec;
    const std::string sParked = ParkedFolder(c.sRoot);
    // Gives the rename a source when nothing was parked, so a new card starts out empty.
    fs::create_directories(sParked, ec);
    fs::rename(sParked, c.sRoot + "/Storage Card", ec);
    if (ec) {
        return false;
    }
    c.bMounted = true;
    ++c.nMount;
    return true;
}

bool DismountLocked(CardT& c) {
    if (!c.bMounted) {
        return false;
    }
    std::error_code ec;
    fs::create_directories(c.sRoot + "/dev", ec);
    // An old parked folder must go first, since a rename cannot replace a folder that has content.
    fs::remove_all(ParkedFolder(c.sRoot), ec);
    fs::rename(MountedFolder(c.sRoot), ParkedFolder(c.sRoot), ec);
    if (ec) {
        // bMounted changes only after the rename worked, so after a failure the card still counts
        // as mounted.
        return false;
    }
    c.bMounted = false;
    return true;
}

// True when the card is mounted and sHostPath lies on it (lock held).
bool OnMountedCardLocked(CardT& c, const std::string& sHostPath) {
    SyncLocked(c);
    if (!c.bMounted) {
        return false;
    }
    const std::string sCard = MountedFolder(c.sRoot);
    // The added slash keeps a neighbour such as "Storage Card2" from matching as a prefix.
    return sHostPath == sCard || sHostPath.rfind(sCard + "/", 0) == 0;
}

// Adds up the sizes of regular files by walking the whole tree on each call. An error in the walk
// ends it with the sum so far.
uint64_t UsedBytes(const std::string& sFolder) {
    uint64_t n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(sFolder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file(ec)) {
            n += it->file_size(ec);
        }
    }
    return n;
}

}  // namespace

void InsertStorageCard() {
    CardT& c = Card();
    std::vector<MessageQueue*> vQueues;
    {
        std::lock_guard<std::mutex> lk(c.mtx);
        SyncLocked(c);
        // A card that was dismounted but not removed counts as inserted, so this does not mount it
        // again; StoragePartition::Mount does.
        if (c.bInserted) {
            return;
        }
        c.bInserted = true;
        if (!MountLocked(c)) {
            return;
        }
        // Copied so that Post can run without the card lock.
        vQueues = c.vQueues;
    }
    Post(vQueues, true);
}

void RemoveStorageCard() {
    CardT& c = Card();
    std::vector<MessageQueue*> vQueues;
    bool bWasMounted = false;
    {
        std::lock_guard<std::mutex> lk(c.mtx);
        SyncLocked(c);
        bWasMounted = DismountLocked(c);
        c.bInserted = false;
        vQueues = c.vQueues;
    }
    // Removing a card that was already dismounted sends no second notice.
    if (bWasMounted) {
        Post(vQueues, false);
    }
}

bool IsStorageCardInserted() {
    CardT& c = Card();
    std::lock_guard<std::mutex> lk(c.mtx);
    SyncLocked(c);
    return c.bInserted;
}

bool IsStorageCardMounted() {
    CardT& c = Card();
    std::lock_guard<std::mutex> lk(c.mtx);
    SyncLocked(c);
    return c.bMounted;
}

void SetStorageCardCapacity(uint64_t nBytes) {
    CardT& c = Card();
    std::lock_guard<std::mutex> lk(c.mtx);
    c.nCapacity = nBytes;
}

// Leaves oNotice untouched on failure and does not compare the class bytes.
bool DecodeStorageNotice(std::span<const uint8_t> a, StorageNoticeT& oNotice) {
    if (a.size() < 28) {
        return false;
    }
    auto get32 = [&a](size_t i) {
        // The top byte is widened to unsigned before the shift, since a value of 128 or more would
        // not fit a signed int.
        return a[i] | (a[i + 1] << 8) | (a[i + 2] << 16) | (static_cast<uint32_t>(a[i + 3]) << 24);
    };
    const uint32_t nNameBytes = get32(24);
    // The size is known to be at least 28 here, so the subtraction cannot wrap. A 54-byte notice
    // leaves room for just 26 name bytes.
    if (nNameBytes < 2 || nNameBytes > a.size() - 28) {
        return false;
    }
    StorageNoticeT o;
    o.bAttached = get32(20) != 0;
    for (size_t i = 28; i + 1 < 28 + nNameBytes; i += 2) {
        const auto u = static_cast<wchar_t>(a[i] | (a[i + 1] << 8));
        if (u == 0) {
            break;
        }
        o.sVolume.push_back(u);
    }
    oNotice = o;
    return true;
}

bool RegisterStorageNotifications(MessageQueue* pQueue, bool bAnnounceMounted) {
    // Refuses queues whose messages could be too small for a notice.
    if (pQueue == nullptr || pQueue->MaxMessageSize() < kStorageNoticeMaxSize) {
        return false;
    }
    CardT& c = Card();
    bool bAnnounce = false;
    {
        std::lock_guard<std::mutex> lk(c.mtx);
        SyncLocked(c);
        // Registering twice keeps one entry, so a queue gets each notice once.
        if (std::find(c.vQueues.begin(), c.vQueues.end(), pQueue) == c.vQueues.end()) {
            c.vQueues.push_back(pQueue);
        }
        bAnnounce = bAnnounceMounted && c.bMounted;
    }
    if (bAnnounce) {
        // Goes to the new queue only; the others had their notice at the time of the mount.
        Post({pQueue}, true);
    }
    return true;
}

void UnregisterStorageNotifications(MessageQueue* pQueue) {
    CardT& c = Card();
    std::lock_guard<std::mutex> lk(c.mtx);
    c.vQueues.erase(std::remove(c.vQueues.begin(), c.vQueues.end(), pQueue), c.vQueues.end());
}

std::vector<StoreInfoT> ListStores() {
    std::vector<StoreInfoT> v{{L"DSK1:", L"Internal Flash Disk"}};
    // Depends on insertion and not on the mount, so a dismounted card stays listed and can be
    // found for mounting.
    if (IsStorageCardInserted()) {
        v.push_back({L"DSK2:", L"SD Memory Card"});
    }
    return v;
}

bool ListPartitions(std::wstring_view sStoreDevice, std::vector<PartitionInfoT>& vPartitions) {
    vPartitions.clear();
    if (sStoreDevice == L"DSK1:") {
        vPartitions.push_back({L"Part00", L"Internal Memory"});
        return true;
    }
    if (sStoreDevice == L"DSK2:" && IsStorageCardInserted()) {
        vPartitions.push_back({L"Part00", kVolumeName});
        return true;
    }
    return false;
}

// Records only that the partition existed at this moment and whether it is on the card. The
// internal store can be opened too, but Mount, Dismount and Format then return false.
bool StoragePartition::Open(std::wstring_view sStoreDevice, std::wstring_view sPartitionName) {
    std::vector<PartitionInfoT> v;
    m_bOpen = ListPartitions(sStoreDevice, v) &&
              std::any_of(v.begin(), v.end(), [&](const PartitionInfoT& p) { return p.sPartitionName == sPartitionName; });
    m_bCard = m_bOpen && sStoreDevice == L"DSK2:";
    return m_bOpen;
}

bool StoragePartition::Mount() { return ChangeMount(true); }

bool StoragePartition::Dismount() { return ChangeMount(false); }

bool StoragePartition::ChangeMount(bool bMount) {
    if (!m_bOpen || !m_bCard) {
        return false;
    }
    CardT& c = Card();
    std::vector<MessageQueue*> vQueues;
    {
        std::lock_guard<std::mutex> lk(c.mtx);
        SyncLocked(c);
        // The state is checked again under the lock, as the card may have been removed since Open.
        // Mounting a mounted card or dismounting a dismounted one fails and sends no notice.
        if (!(bMount ? MountLocked(c) : DismountLocked(c))) {
            return false;
        }
        vQueues = c.vQueues;
    }
    // Notify outside the card lock: a reader may be blocked on the queue.
    Post(vQueues, bMount);
    return true;
}

// Works only on a card that is inserted and dismounted, when its content is in the parked folder.
// The folder is emptied, so the next mount shows an empty card.
bool StoragePartition::Format() {
    if (!m_bOpen || !m_bCard) {
        return false;
    }
    CardT& c = Card();
    std::lock_guard<std::mutex> lk(c.mtx);
    SyncLocked(c);
    if (!c.bInserted || c.bMounted) {
        return false;
    }
    std::error_code ec;
    fs::remove_all(ParkedFolder(c.sRoot), ec);
    fs::create_directories(ParkedFolder(c.sRoot), ec);
    return !ec;
}

namespace detail {

bool StorageCardSpaceFor(const std::string& sHostPath, DiskSpaceT& oSpace) {
    CardT& c = Card();
    std::lock_guard<std::mutex> lk(c.mtx);
    if (!OnMountedCardLocked(c, sHostPath)) {
        return false;
    }
    const std::string sCard = MountedFolder(c.sRoot);
    const uint64_t nUsed = UsedBytes(sCard);
    oSpace.nTotal = c.nCapacity;
    // Stops at 0 instead of wrapping: capacity 1000 with 300 used leaves 700, and with 1200 used
    // leaves 0.
    oSpace.nTotalFree = nUsed >= c.nCapacity ? 0 : c.nCapacity - nUsed;
    oSpace.nFreeToCaller = oSpace.nTotalFree;
    return true;
}

// Hands out the current mount number for StorageCardMountIs to check later.
bool StorageCardMountFor(const std::string& sHostPath, uint64_t& nMount) {
    CardT& c = Card();
    std::lock_guard<std::mutex> lk(c.mtx);
    if (!OnMountedCardLocked(c, sHostPath)) {
        return false;
    }
    nMount = c.nMount;
    return true;
}

bool StorageCardMountIs(uint64_t nMount) {
    CardT& c = Card();
    std::lock_guard<std::mutex> lk(c.mtx);
    SyncLocked(c);
    // Both tests are needed. Dismounting keeps the number, so bMounted rules that case out; after
    // a new mount number 5 has become 6, so a file from mount 5 stays stale.
    return c.bMounted && c.nMount == nMount;
}

}  // namespace detail

}  // namespace platform
