/*
 * Keeps registry keys and typed values in memory and writes them all to one text file under the
 * device root when something changes. Operations on the store take its mutex, load or seed it for
 * the current root, then look names up in lower case. An open RegistryKey holds just the full key
 * name, not a pointer into the store, so it is looked up again on use. Text is stored as UTF-16
 * bytes, low byte first, and converted when read or written.
 */
#include "platform/Registry.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "AsciiLower.h"
#include "platform/DevicePath.h"
#include "platform/Text.h"

namespace platform {

namespace {

struct ValueT {
    std::wstring sName;  // as written
    RegistryType eType = RegistryType::kBinary;
    // Raw bytes as they go to the file; numbers and UTF-16 units have their low byte first.
    std::vector<uint8_t> vData;
};

struct KeyT {
    std::wstring sName;                    // root and path as created
    std::map<std::wstring, ValueT> mapValues;  // by lower-case name
};

struct StoreT {
    std::mutex mtx;
    std::string sLoadedRoot;               // the device root the keys were loaded from
    std::map<std::wstring, KeyT> mapKeys;  // by lower-case full name
};

StoreT& Store() {
    static auto* s_p = new StoreT();  // never destroyed: threads may read it at exit
    return *s_p;
}

// "HKLM\Time Zones\China Standard Time" from the root and a path with either separator.
std::wstring FullName(RegistryRoot eRoot, std::wstring_view sPath) {
    std::wstring s = eRoot == RegistryRoot::kLocalMachine ? L"HKLM" : L"HKCU";
    size_t i = 0;
    while (i < sPath.size()) {
        size_t j = sPath.find_first_of(L"\\/", i);
        if (j == std::wstring_view::npos) {
            j = sPath.size();
        }
        // Empty parts are dropped, so "/Time Zones//X/" and "Time Zones\X" give the same name, and
        // an empty path gives the root itself.
        if (j > i) {
            s += L'\\';
            s.append(sPath.substr(i, j - i));
        }
        i = j + 1;
    }
    return s;
}

// Encodes as UTF-16 with a closing zero unit. U+1F600 less 0x10000 is 0xF600; its upper bits 0x3D
// give D83D and its lower ten bits 0x200 give DE00, stored as 3D D8 00 DE.
std::vector<uint8_t> Utf16Bytes(std::wstring_view s) {
    std::vector<uint8_t> v;
    auto put = [&v](uint32_t u) {
        v.push_back(static_cast<uint8_t>(u));
        v.push_back(static_cast<uint8_t>(u >> 8));
    };
    for (wchar_t wc : s) {
        auto cp = static_cast<uint32_t>(wc);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(0xD800 + (cp >> 10));
            put(0xDC00 + (cp & 0x3FF));
        } else {
            put(cp);
        }
    }
    put(0);
    return v;
}

// Reads up to the first zero unit or the end of the data; an odd last byte is ignored.
std::wstring FromUtf16Bytes(const std::vector<uint8_t>& v) {
    std::wstring s;
    for (size_t i = 0; i + 1 < v.size(); i += 2) {
        uint32_t u = v[i] | (static_cast<uint32_t>(v[i + 1]) << 8);
        if (u == 0) {
            break;
        }
        // A high surrogate takes the next unit with it: D83D and DE00 give 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600. The extra step of i skips the second unit.
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < v.size()) {
            uint32_t lo = v[i + 2] | (static_cast<uint32_t>(v[i + 3]) << 8);
            u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
            i += 2;
        }
        s.push_back(static_cast<wchar_t>(u));
    }
    return s;
}

std::string FilePath(const std::string& sRoot) { return sRoot + "/registry.dat"; }

// Lowest byte first: -480 is 0xFFFFFE20 and is stored as 20 FE FF FF.
void PutLe32(std::vector<uint8_t>& v, uint32_t n) {
    for (int i = 0; i < 4; ++i) {
        v.push_back(static_cast<uint8_t>(n >> (8 * i)));
    }
}

void AddKeyLocked(StoreT& st, const std::wstring& sFull) {
    // The key and every parent.
    for (size_t i = 0; i <= sFull.size(); ++i) {
        // Each separator and the end of the name close a prefix: HKLM\A\B adds HKLM, HKLM\A and
        // HKLM\A\B.
        if (i == sFull.size() || sFull[i] == L'\\') {
            std::wstring sPart = sFull.substr(0, i);
            KeyT& k = st.mapKeys[detail::AsciiLower(sPart)];
            // A key that exists keeps its first spelling.
            if (k.sName.empty()) {
                k.sName = sPart;
            }
        }
    }
}

// Creates the key and its parents when they are absent, then adds or replaces the value. Unlike a
// key, a value takes on the spelling of the latest write.
void PutValueLocked(StoreT& st, const std::wstring& sFull, std::wstring_view sName, RegistryType eType,
                    std::vector<uint8_t> vData) {
    AddKeyLocked(st, sFull);
    ValueT& val = st.mapKeys[detail::AsciiLower(sFull)].mapValues[detail::AsciiLower(sName)];
    val.sName = std::wstring(sName);
    val.eType = eType;
    val.vData = std::move(vData);
}

void SeedLocked(StoreT& st) {
    const std::wstring sZone = FullName(RegistryRoot::kLocalMachine, L"Time Zones\\China Standard Time");
    std::vector<uint8_t> vTzi;
    PutLe32(vTzi, static_cast<uint32_t>(-480));  // bias: UTC = local - 8 h
    PutLe32(vTzi, 0);                            // standard bias
    PutLe32(vTzi, static_cast<uint32_t>(-60));   // daylight bias
    // The biases fill the first 12 bytes; the other 32 are zero.
    vTzi.resize(44, 0);                          // no standard or daylight date: no daylight time
    PutValueLocked(st, sZone, L"TZI", RegistryType::kBinary, vTzi);
    PutValueLocked(st, sZone, L"Std", RegistryType::kString, Utf16Bytes(L"China Standard Time"));
    PutValueLocked(st, sZone, L"Dlt", RegistryType::kString, Utf16Bytes(L"China Daylight Time"));
    AddKeyLocked(st, FullName(RegistryRoot::kCurrentUser, L"ControlPanel\\Dial\\Locations"));
}

// Writes a line in brackets for each key, followed by its values as quoted name, type number and
// hex bytes. The text goes to a temporary file that is renamed over the old one, so a failed write
// leaves the previous file in place.
bool SaveLocked(StoreT& st) {
    std::ostringstream ss;
    for (const auto& [sKeyLower, k] : st.mapKeys) {
        ss << '[' << WideToUtf8(k.sName) << "]\n";
        for (const auto& [sNameLower, val] : k.mapValues) {
            ss << '"' << WideToUtf8(val.sName) << "\"=" << static_cast<uint32_t>(val.eType) << ':';
            for (uint8_t b : val.vData) {
                char ac[3];
                std::snprintf(ac, sizeof(ac), "%02X", b);
                ss << ac;
            }
            ss << '\n';
        }
    }
    const std::string sPath = FilePath(st.sLoadedRoot);
    const std::string sTemp = sPath + ".new";
    std::error_code ec;
    // The error is not looked at here: without the directory, opening the file below fails.
    std::filesystem::create_directories(st.sLoadedRoot, ec);
    {
        // The inner block closes the stream before the rename, so its buffered bytes have been
        // passed on by then.
        std::ofstream f(sTemp, std::ios::binary | std::ios::trunc);
        if (!f) {
            return false;
        }
        f << ss.str();
        if (!f) {
            return false;
        }
    }
    return std::rename(sTemp.c_str(), sPath.c_str()) == 0;
}

// Reads the format that SaveLocked writes. Lines that fit neither form, and values ahead of the
// first key, are skipped.
void LoadFileLocked(StoreT& st, std::ifstream& f) {
    std::string sLine;
    std::wstring sKey;
    while (std::getline(f, sLine)) {
        if (sLine.size() >= 2 && sLine.front() == '[' && sLine.back() == ']') {
            sKey = Utf8ToWide(std::string_view(sLine).substr(1, sLine.size() - 2));
            AddKeyLocked(st, sKey);
            continue;
        }
        size_t nEnd = sLine.find("\"=");
        // The colon is searched for after the end of the name, so a name may contain one:
        // "a:b"=3:FF has the name a:b and the single byte FF.
        size_t nColon = sLine.find(':', nEnd == std::string::npos ? 0 : nEnd);
        if (sKey.empty() || sLine.empty() || sLine[0] != '"' || nEnd == std::string::npos || nColon == std::string::npos) {
            continue;
        }
        std::wstring sName = Utf8ToWide(std::string_view(sLine).substr(1, nEnd - 1));
        auto eType = static_cast<RegistryType>(std::strtoul(sLine.c_str() + nEnd + 2, nullptr, 10));
        std::vector<uint8_t> vData;
        // Takes two digits per byte; a single digit left at the end is dropped.
        for (size_t i = nColon + 1; i + 1 < sLine.size(); i += 2) {
            vData.push_back(static_cast<uint8_t>(std::strtoul(sLine.substr(i, 2).c_str(), nullptr, 16)));
        }
        PutValueLocked(st, sKey, sName, eType, std::move(vData));
    }
}

// Loads the store of the current device root (seeding it on first run); lock held.
void EnsureLoadedLocked(StoreT& st) {
    const std::string sRoot = DeviceRoot();
    if (sRoot == st.sLoadedRoot) {
        return;
    }
    // Set before seeding, because SaveLocked builds its path from it. Keys of the former root are
    // discarded from memory.
    st.sLoadedRoot = sRoot;
    st.mapKeys.clear();
    std::ifstream f(FilePath(sRoot), std::ios::binary);
    // A file that opens, even an empty one, prevents seeding.
    if (f) {
        LoadFileLocked(st, f);
        return;
    }
    SeedLocked(st);
    (void)SaveLocked(st);
}

// The pointer leads into the store, so it may be used only while the lock is held and the value is
// not erased.
const ValueT* FindValueLocked(StoreT& st, const std::wstring& sKey, std::wstring_view sName) {
    auto itKey = st.mapKeys.find(detail::AsciiLower(sKey));
    if (itKey == st.mapKeys.end()) {
        return nullptr;
    }
    auto itVal = itKey->second.mapValues.find(detail::AsciiLower(sName));
    return itVal == itKey->second.mapValues.end() ? nullptr : &itVal->second;
}

}  // namespace

bool RegistryKey::Open(RegistryRoot eRoot, std::wstring_view sPath) {
    StoreT& st = Store();
    std::lock_guard<std::mutex> lk(st.mtx);
    EnsureLoadedLocked(st);
    const std::wstring sFull = FullName(eRoot, sPath);
    m_bOpen = st.mapKeys.count(detail::AsciiLower(sFull)) != 0;
    // A failed open also drops the key this object had open before.
    m_sKey = m_bOpen ? sFull : std::wstring();
    return m_bOpen;
}

bool RegistryKey::Create(RegistryRoot eRoot, std::wstring_view sPath) {
    StoreT& st = Store();
    std::lock_guard<std::mutex> lk(st.mtx);
    EnsureLoadedLocked(st);
    const std::wstring sFull = FullName(eRoot, sPath);
    // An existing key is opened without writing the file.
    if (st.mapKeys.count(detail::AsciiLower(sFull)) == 0) {
        AddKeyLocked(st, sFull);
        if (!SaveLocked(st)) {
            // The object keeps its previous key and open state when the save fails.
            return false;
        }
    }
    m_bOpen = true;
    m_sKey = sFull;
    return true;
}

void RegistryKey::Close() {
    m_bOpen = false;
    m_sKey.clear();
}

// On success and on kRegistryMoreData, nSize is the full size of the value, so a caller can retry
// with a large enough buffer. It is 0 when the value is not found.
int RegistryKey::ReadValue(std::wstring_view sName, std::span<uint8_t> aBuffer, uint32_t& nSize,
                           RegistryType* peType) const {
    nSize = 0;
    if (!m_bOpen) {
        return kRegistryNotFound;
    }
    StoreT& st = Store();
    std::lock_guard<std::mutex> lk(st.mtx);
    EnsureLoadedLocked(st);
    const ValueT* pVal = FindValueLocked(st, m_sKey, sName);
    if (pVal == nullptr) {
        return kRegistryNotFound;
    }
    nSize = static_cast<uint32_t>(pVal->vData.size());
    if (peType != nullptr) {
        *peType = pVal->eType;
    }
    // Size and type are already set at this point; a short buffer receives no data.
    if (aBuffer.size() < pVal->vData.size()) {
        return kRegistryMoreData;
    }
    std::copy(pVal->vData.begin(), pVal->vData.end(), aBuffer.begin());
    return kRegistryOk;
}

int RegistryKey::ReadString(std::wstring_view sName, std::span<wchar_t> aBuffer) const {
    if (!m_bOpen) {
        return kRegistryNotFound;
    }
    StoreT& st = Store();
    std::lock_guard<std::mutex> lk(st.mtx);
    EnsureLoadedLocked(st);
    const ValueT* pVal = FindValueLocked(st, m_sKey, sName);
    if (pVal == nullptr) {
        return kRegistryNotFound;
    }
    if (pVal->eType != RegistryType::kString) {
        return kRegistryWrongType;
    }
    const std::wstring s = FromUtf16Bytes(pVal->vData);
    // The buffer is counted in characters and needs one more for the terminator: "abc" takes 4.
    if (aBuffer.size() < s.size() + 1) {
        return kRegistryMoreData;
    }
    std::copy(s.begin(), s.end(), aBuffer.begin());
    aBuffer[s.size()] = L'\0';
    return kRegistryOk;
}

// Reads through ReadValue with a 4-byte buffer; nValue changes only on success.
int RegistryKey::ReadDword(std::wstring_view sName, uint32_t& nValue) const {
    uint8_t ab[4] = {};
    uint32_t nSize = 0;
    RegistryType eType = RegistryType::kBinary;
    int n = ReadValue(sName, ab, nSize, &eType);
    if (n == kRegistryOk && (eType != RegistryType::kDword || nSize != 4)) {
        return kRegistryWrongType;
    }
    // More than 4 bytes cannot be a dword, so a buffer that is too short means the wrong type
    // here.
    if (n == kRegistryMoreData) {
        return kRegistryWrongType;
    }
    if (n == kRegistryOk) {
        // The top byte is widened to unsigned first, since shifting 0x80 or more by 24 would not
        // fit a signed int.
        nValue = ab[0] | (ab[1] << 8) | (ab[2] << 16) | (static_cast<uint32_t>(ab[3]) << 24);
    }
    return n;
}

// False means that the key is not open or that the file could not be saved. The write goes by
// name, so it creates the key again if it was deleted while open here.
bool RegistryKey::WriteBinary(std::wstring_view sName, std::span<const uint8_t> aData) {
    if (!m_bOpen) {
        return false;
    }
    StoreT& st = Store();
    std::lock_guard<std::mutex> lk(st.mtx);
    EnsureLoadedLocked(st);
    PutValueLocked(st, m_sKey, sName, RegistryType::kBinary, std::vector<uint8_t>(aData.begin(), aData.end()));
    return SaveLocked(st);
}

bool RegistryKey::WriteString(std::wstring_view sName, std::wstring_view sText) {
    if (!m_bOpen) {
        return false;
    }
    StoreT& st = Store();
    std::lock_guard<std::mutex> lk(st.mtx);
    EnsureLoadedLocked(st);
    PutValueLocked(st, m_sKey, sName, RegistryType::kString, Utf16Bytes(sText));
    return SaveLocked(st);
}

bool RegistryKey::WriteDword(std::wstring_view sName, uint32_t nValue) {
    if (!m_bOpen) {
        return false;
    }
    std::vector<uint8_t> v;
    PutLe32(v, nValue);
    StoreT& st = Store();
    std::lock_guard<std::mutex> lk(st.mtx);
    EnsureLoadedLocked(st);
    PutValueLocked(st, m_sKey, sName, RegistryType::kDword, std::move(v));
    return SaveLocked(st);
}

// Joins the texts, each with its zero unit, and ends the list with one more. "a" and "b" take 4 +
// 4 + 2 = 10 bytes; with nMinBytes 16, six zero bytes follow. An empty list is just the closing
// unit.
bool RegistryKey::WriteMultiString(std::wstring_view sName, std::span<const std::wstring_view> aTexts,
                                   size_t nMinBytes) {
    if (!m_bOpen) {
        return false;
    }
    std::vector<uint8_t> v;
    for (std::wstring_view sText : aTexts) {
        const std::vector<uint8_t> vText = Utf16Bytes(sText);
        v.insert(v.end(), vText.begin(), vText.end());
    }
    v.push_back(0);
    v.push_back(0);
    if (v.size() < nMinBytes) {
        v.resize(nMinBytes, 0);
    }
    StoreT& st = Store();
    std::lock_guard<std::mutex> lk(st.mtx);
    EnsureLoadedLocked(st);
    PutValueLocked(st, m_sKey, sName, RegistryType::kMultiString, std::move(v));
    return SaveLocked(st);
}

bool RegistryKey::DeleteValue(std::wstring_view sName) {
    if (!m_bOpen) {
        return false;
    }
    StoreT& st = Store();
    std::lock_guard<std::mutex> lk(st.mtx);
    EnsureLoadedLocked(st);
    auto itKey = st.mapKeys.find(detail::AsciiLower(m_sKey));
    // When there is nothing to erase the file is not rewritten.
    if (itKey == st.mapKeys.end() || itKey->second.mapValues.erase(detail::AsciiLower(sName)) == 0) {
        return false;
    }
    return SaveLocked(st);
}

// Removes the key with everything below it; false when the key itself does not exist or the save
// fails.
bool DeleteRegistryKey(RegistryRoot eRoot, std::wstring_view sPath) {
    StoreT& st = Store();
    std::lock_guard<std::mutex> lk(st.mtx);
    EnsureLoadedLocked(st);
    const std::wstring sLower = detail::AsciiLower(FullName(eRoot, sPath));
    if (st.mapKeys.erase(sLower) == 0) {
        return false;
    }
    // The separator in the prefix spares siblings: deleting HKLM\Time leaves HKLM\Time Zones
    // alone.
    const std::wstring sPrefix = sLower + L"\\";
    // The map is sorted, so the keys below stand together from lower_bound on and the loop can
    // stop at the first other name. erase returns the next position, as the erased iterator is no
    // longer valid.
    for (auto it = st.mapKeys.lower_bound(sPrefix); it != st.mapKeys.end() && it->first.starts_with(sPrefix);) {
        it = st.mapKeys.erase(it);
    }
    return SaveLocked(st);
}

}  // namespace platform
