#include "platform/FileMode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/DevicePath.h"

namespace platform {

bool CreateOwnerOnlyFile(std::string_view sDevicePath) {
    std::string sHost;
    if (!MapDevicePath(sDevicePath, sHost)) {
        return false;
    }
    int fd = ::open(sHost.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        return errno == EEXIST;
    }
    // The mode asked for passes through the umask; set it exactly.
    bool bOk = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    ::close(fd);
    return bOk;
}

}  // namespace platform
