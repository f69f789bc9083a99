#pragma once
// One open file of the device, named by device path. Opening for writing honours the read-only
// attribute (Files.h). Failures set the last file error (LastFileError). A file opened on the
// storage card takes no more writes once the card has been dismounted or removed.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform {

class File {
public:
    enum class Mode {
        kRead,    // an existing file, for reading
        kWrite,   // created or emptied, for writing
        kAppend,  // created or kept, writing at its end
        kCreateNew,  // created for writing; fails when the file exists
        kReadWriteKeep,  // created or kept (not emptied), reading and writing from its start
    };

    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    [[nodiscard]] bool Open(std::wstring_view sDevicePath, Mode eMode);
    void Close();
    [[nodiscard]] bool IsOpen() const { return m_nFd >= 0; }
    // Reads up to aBuffer.size() bytes; nRead 0 at the end of the file.
    [[nodiscard]] bool Read(std::span<uint8_t> aBuffer, size_t& nRead);
    // Writes every byte or returns false.
    [[nodiscard]] bool Write(std::span<const uint8_t> aData);
    [[nodiscard]] bool Size(uint64_t& nSize) const;
    // Moves the read or write position to nOffset bytes from the start of the file.
    [[nodiscard]] bool Seek(uint64_t nOffset);
    // Writes aData at nOffset bytes from the start and leaves the position at the end of the file.
    [[nodiscard]] bool WriteAt(uint64_t nOffset, std::span<const uint8_t> aData);
    // Hands what was written to the storage.
    [[nodiscard]] bool Flush();

private:
    [[nodiscard]] bool Writable();

    int m_nFd = -1;
    std::string m_sHostPath;
    bool m_bOnCard = false;
    uint64_t m_nCardMount = 0;  // the card's mount the file was opened on
};

}  // namespace platform
