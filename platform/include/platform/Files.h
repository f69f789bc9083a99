#pragma once
// Files of the device, named by device path (see DevicePath.h).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct DirEntryT {
    std::wstring sName;
    bool bDirectory = false;
    uint64_t nSize = 0;
    int64_t nLastWriteUtcMs = 0;  // last-write time, UTC milliseconds since 1970
};

// Lists the entries of a folder in the order the file system returns them (without "." and
// ".."). Returns false when the folder cannot be searched.
[[nodiscard]] bool ListDirectory(std::wstring_view sDeviceFolder, std::vector<DirEntryT>& vEntries);

}  // namespace platform

// File operations by device path. Each sets the calling thread's last file error (LastFileError)
// to kFileErrorNone on success and to the reason on failure. Read-only is the missing owner-write
// bit; these functions honour it themselves (tests run as root, who may write anything).
namespace platform {

constexpr uint32_t kFileErrorNone = 0;
constexpr uint32_t kFileErrorNotFound = 2;        // no such file
constexpr uint32_t kFileErrorPathNotFound = 3;    // a folder on the way is missing, or the path leaves the root
constexpr uint32_t kFileErrorAccessDenied = 5;    // read-only, a folder where a file is expected, or refused
constexpr uint32_t kFileErrorGeneral = 31;        // the host refused for another reason
constexpr uint32_t kFileErrorDirNotEmpty = 145;
constexpr uint32_t kFileErrorAlreadyExists = 183;

constexpr uint32_t kFileAttributeReadOnly = 0x01;
constexpr uint32_t kFileAttributeDirectory = 0x10;
constexpr uint32_t kFileAttributeNormal = 0x80;  // a file with no other attribute

struct FileInfoT {
    uint32_t nAttributes = 0;  // kFileAttribute* bits; kFileAttributeNormal alone for a plain file
    uint64_t nSize = 0;
    int64_t nLastWriteUtcMs = 0;
};

struct DiskSpaceT {
    uint64_t nFreeToCaller = 0;
    uint64_t nTotal = 0;
    uint64_t nTotalFree = 0;
};

[[nodiscard]] uint32_t LastFileError();
// A short text for a file error code, for log lines.
[[nodiscard]] std::string FileErrorText(uint32_t nError);

[[nodiscard]] bool GetFileInfo(std::wstring_view sDevicePath, FileInfoT& oInfo);
// True when a file of that path may be written or created: the file, when it exists, is a file
// that is not read-only, its folder exists and is not read-only (a read-only folder takes no new
// file, such as a database's journal), and the file system holding them is not mounted
// read-only. Otherwise false with the reason as the last error.
[[nodiscard]] bool CanWriteFile(std::wstring_view sDevicePath);
// Told when a program opens a file read-only because CanWriteFile said no (the library's
// settings store): the device path, in the thread of the open. A host shows it on its console.
// An empty function removes it.
using ReadOnlyOpenListener = std::function<void(const std::string& sDevicePath)>;
void SetReadOnlyOpenListener(ReadOnlyOpenListener fnListener);
void ReportReadOnlyOpen(const std::string& sDevicePath);
// Only the read-only bit has an effect; kFileAttributeNormal clears it.
[[nodiscard]] bool SetFileAttributeBits(std::wstring_view sDevicePath, uint32_t nAttributes);
// Deletes a file; a read-only file or a folder is refused (kFileErrorAccessDenied).
[[nodiscard]] bool RemoveFile(std::wstring_view sDevicePath);
// Creates one folder; its parent must exist. kFileErrorAlreadyExists when the name is taken.
[[nodiscard]] bool MakeDirectory(std::wstring_view sDevicePath);
// Removes an empty folder (kFileErrorDirNotEmpty otherwise).
[[nodiscard]] bool RemoveEmptyDirectory(std::wstring_view sDevicePath);
// Copies a file's content; an existing target is refused with bFailIfExists, and a read-only
// target always. The copy is not read-only.
[[nodiscard]] bool CopyFileTo(std::wstring_view sFrom, std::wstring_view sTo, bool bFailIfExists);
// Moves or renames a file or folder; an existing target is refused.
[[nodiscard]] bool MoveFileTo(std::wstring_view sFrom, std::wstring_view sTo);
// Lists the entries of a folder whose names match the last component of sDevicePattern ('*' any
// run, '?' any one character, case-insensitive), e.g. "\Internal Memory\*.txt". Returns false
// (kFileErrorPathNotFound) when the folder cannot be searched; an empty list is not an error.
[[nodiscard]] bool FindFiles(std::wstring_view sDevicePattern, std::vector<DirEntryT>& vEntries);
// The space of the volume holding the path: the storage card's own figures under
// "\Storage Card", the host file system's elsewhere.
[[nodiscard]] bool GetDiskSpace(std::wstring_view sDevicePath, DiskSpaceT& oSpace);

// Test doors: RemoveFile (and the removals of RemoveEmptyDirectory) of that path fail with
// kFileErrorAccessDenied, and GetDiskSpace of a path in that folder (outside the storage card)
// reports nFreeBytes free, until the doors are cleared.
void FailRemovalOf(std::wstring_view sDevicePath);
void SetFreeSpace(std::wstring_view sDeviceFolder, uint64_t nFreeBytes);
// The next nWrites writes (File::Write, File::WriteAt) to the file of that path fail.
void FailWritesTo(std::wstring_view sDevicePath, uint32_t nWrites);
void ClearFileFailures();

}  // namespace platform
