/*
 * Wraps one host file descriptor behind device paths, turning failures into the calling thread's
 * last file error. Open maps the path, checks it and records which storage card mount it lies on;
 * Write and Flush go through Writable, which compares that mount with the present one. WriteAt
 * combines Seek and Write and then returns to the end of the file.
 */
#include "platform/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <string>

#include "FileCommon.h"

namespace platform {

File::~File() { Close(); }

bool File::Open(std::wstring_view sDevicePath, Mode eMode) {
    Close();
    std::string sHost;
    if (!detail::MapOrFail(sDevicePath, sHost)) {
        return false;
    }
    struct stat st {};
    const bool bExists = ::stat(sHost.c_str(), &st) == 0;
    if (bExists && eMode == Mode::kCreateNew) {
        detail::SetLastFileError(kFileErrorAlreadyExists);
        return false;
    }
    if (!bExists && eMode == Mode::kRead) {
        detail::SetLastFileError(detail::MissingError(sHost));
        return false;
    }
    // The owner's write bit is tested explicitly because a privileged process could open a 0444
    // file for writing anyway.
    if (bExists && (S_ISDIR(st.st_mode) || (eMode != Mode::kRead && (st.st_mode & S_IWUSR) == 0))) {
        detail::SetLastFileError(kFileErrorAccessDenied);
        return false;
    }
    int nFlags = O_RDONLY;
    if (eMode == Mode::kWrite) {
        nFlags = O_WRONLY | O_CREAT | O_TRUNC;
    } else if (eMode == Mode::kAppend) {
        nFlags = O_WRONLY | O_CREAT | O_APPEND;
    } else if (eMode == Mode::kCreateNew) {
        // O_EXCL closes the gap between the stat above and the open: a file created in between
        // gives EEXIST.
        nFlags = O_WRONLY | O_CREAT | O_EXCL;
    } else if (eMode == Mode::kReadWriteKeep) {
        // No O_TRUNC, so existing content stays.
        nFlags = O_RDWR | O_CREAT;
    }
    m_nFd = ::open(sHost.c_str(), nFlags | O_CLOEXEC, 0644);
    if (m_nFd < 0) {
        detail::SetLastFileError(errno == ENOENT   ? detail::MissingError(sHost)
                                 : errno == EEXIST ? kFileErrorAlreadyExists
                                                   : kFileErrorGeneral);
        return false;
    }
    m_sHostPath = sHost;
    // Remembers the mount, so that a card removed or mounted anew later makes writes through this
    // descriptor fail.
    m_bOnCard = detail::StorageCardMountFor(sHost, m_nCardMount);
    detail::SetLastFileError(kFileErrorNone);
    return true;
}

void File::Close() {
    if (m_nFd >= 0) {
        ::close(m_nFd);
        m_nFd = -1;
    }
}

// End of file is a success with nRead 0; a read interrupted by a signal is tried again.
bool File::Read(std::span<uint8_t> aBuffer, size_t& nRead) {
    nRead = 0;
    if (m_nFd < 0) {
        detail::SetLastFileError(kFileErrorAccessDenied);
        return false;
    }
    ssize_t n = 0;
    do {
        n = ::read(m_nFd, aBuffer.data(), aBuffer.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        detail::SetLastFileError(kFileErrorGeneral);
        return false;
    }
    nRead = static_cast<size_t>(n);
    return true;
}

// Each call may use up one of the failures set by FailWritesTo, so Write and Flush call it once
// per operation, and a Flush counts as a write.
bool File::Writable() {
    if (m_nFd < 0) {
        detail::SetLastFileError(kFileErrorAccessDenied);
        return false;
    }
    if ((m_bOnCard && !detail::StorageCardMountIs(m_nCardMount)) || detail::WriteFails(m_sHostPath)) {
        detail::SetLastFileError(kFileErrorGeneral);
        return false;
    }
    return true;
}

bool File::Write(std::span<const uint8_t> aData) {
    if (!Writable()) {
        return false;
    }
    // The system may take only part of the data: if 4 of 10 bytes go out, the next round sends the
    // remaining 6.
    while (!aData.empty()) {
        ssize_t n = ::write(m_nFd, aData.data(), aData.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            detail::SetLastFileError(kFileErrorGeneral);
            return false;
        }
        aData = aData.subspan(static_cast<size_t>(n));
    }
    return true;
}

bool File::Size(uint64_t& nSize) const {
    struct stat st {};
    if (m_nFd < 0 || ::fstat(m_nFd, &st) != 0) {
        return false;
    }
    nSize = static_cast<uint64_t>(st.st_size);
    return true;
}

bool File::Seek(uint64_t nOffset) {
    // The upper bound keeps the cast to off_t from turning a huge offset negative.
    if (m_nFd < 0 || nOffset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
        detail::SetLastFileError(kFileErrorAccessDenied);
        return false;
    }
    if (::lseek(m_nFd, static_cast<off_t>(nOffset), SEEK_SET) < 0) {
        detail::SetLastFileError(kFileErrorGeneral);
        return false;
    }
    return true;
}

bool File::WriteAt(uint64_t nOffset, std::span<const uint8_t> aData) {
    if (!Seek(nOffset)) {
        return false;
    }
    // The result is held back so that the position returns to the end even after a failed write.
    const bool bWritten = Write(aData);
    if (::lseek(m_nFd, 0, SEEK_END) < 0) {
        detail::SetLastFileError(kFileErrorGeneral);
        return false;
    }
    return bWritten;
}

bool File::Flush() {
    if (!Writable()) {
        return false;
    }
    if (::fsync(m_nFd) != 0) {
        detail::SetLastFileError(kFileErrorGeneral);
        return false;
    }
    return true;
}

}  // namespace platform
