#pragma once
// The registry: a small hierarchical store of keys and typed values, persisted in the device root
// ("registry.dat") and written through on every change. On first use in a root without the file
// it is created with the keys the library reads: "Time Zones\China Standard Time" under the local
// machine, with its time-zone record "TZI" (UTC+8, no daylight time) and the names "Std" and
// "Dlt"; and "ControlPanel\Dial\Locations" under the current user, without values, where the
// dialing locations go. Key paths use backslashes and match case-insensitively.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class RegistryRoot { kLocalMachine, kCurrentUser };
enum class RegistryType : uint32_t { kString = 1, kBinary = 3, kDword = 4, kMultiString = 7 };

// Results of the value reads.
constexpr int kRegistryOk = 0;
constexpr int kRegistryNotFound = 2;     // no such value, or the key is not open
constexpr int kRegistryWrongType = 13;   // the value has another type
constexpr int kRegistryMoreData = 234;   // the buffer is too small; the size says what is needed

class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey() = default;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // Opens an existing key; false when it does not exist.
    [[nodiscard]] bool Open(RegistryRoot eRoot, std::wstring_view sPath);
    // Opens the key, creating it and any missing parent.
    [[nodiscard]] bool Create(RegistryRoot eRoot, std::wstring_view sPath);
    void Close();
    [[nodiscard]] bool IsOpen() const { return m_bOpen; }

    // Copies the value's bytes (strings as UTF-16LE with the terminator) into aBuffer and sets
    // nSize to the value's size in bytes. Returns kRegistryOk, kRegistryNotFound, or
    // kRegistryMoreData (nothing copied) when aBuffer is smaller than the value.
    [[nodiscard]] int ReadValue(std::wstring_view sName, std::span<uint8_t> aBuffer, uint32_t& nSize,
                                RegistryType* peType = nullptr) const;
    // Copies a string value with its terminator into aBuffer. Returns kRegistryOk,
    // kRegistryNotFound, kRegistryWrongType, or kRegistryMoreData when text and terminator do not
    // fit (nothing copied).
    [[nodiscard]] int ReadString(std::wstring_view sName, std::span<wchar_t> aBuffer) const;
    [[nodiscard]] int ReadDword(std::wstring_view sName, uint32_t& nValue) const;

    // The writes return false when the key is not open or the store cannot be saved.
    [[nodiscard]] bool WriteBinary(std::wstring_view sName, std::span<const uint8_t> aData);
    [[nodiscard]] bool WriteString(std::wstring_view sName, std::wstring_view sText);
    [[nodiscard]] bool WriteDword(std::wstring_view sName, uint32_t nValue);
    // A multi-string: each text as UTF-16LE with its terminator, then one more terminator; zero
    // bytes fill the value up to nMinBytes when it is shorter.
    [[nodiscard]] bool WriteMultiString(std::wstring_view sName, std::span<const std::wstring_view> aTexts,
                                        size_t nMinBytes = 0);
    [[nodiscard]] bool DeleteValue(std::wstring_view sName);

private:
    bool m_bOpen = false;
    std::wstring m_sKey;  // the root and path, normalised, naming the key in the store
};

// Deletes a key with its values and sub-keys; false when it does not exist.
[[nodiscard]] bool DeleteRegistryKey(RegistryRoot eRoot, std::wstring_view sPath);

}  // namespace platform
