#pragma once
// One open file of the device, named by device path. Opening for writing honours the read-only
// attribute (Files.h). Failures set the last file error (LastFileError).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace platform {

class File {
public:
    enum class Mode {
        kRead,    // an existing file, for reading
        kWrite,   // created or emptied, for writing
        kAppend,  // created or kept, writing at its end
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

private:
    int m_nFd = -1;
};

}  // namespace platform
