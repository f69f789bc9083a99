#pragma once
// Device paths such as "\Storage Card\Static Files\a.dat" map into the device root on the host.
// Both separators are accepted, each existing name matches case-insensitively as on the device,
// and no path may leave the root: ".." is refused, and so is a link that leads outside it. A path
// holding a NUL is refused too: the host would cut it there and name another file.

#include <string>
#include <string_view>

namespace platform {

// The device root: set by SetDeviceRoot, else DRUV_ROOT from the environment, else ./run/device.
[[nodiscard]] std::string DeviceRoot();
// Sets the root (made absolute); it need not exist yet.
void SetDeviceRoot(std::string_view sHostDir);

// Maps a device path to a host path inside the root. Returns false for a path with a ".."
// component or a NUL, or one that resolves (through links) outside the root.
[[nodiscard]] bool MapDevicePath(std::string_view sDevicePath, std::string& sHostPath);
[[nodiscard]] bool MapDevicePath(std::wstring_view sDevicePath, std::string& sHostPath);

// True when the device path resolves, links included, to the device folder or to an entry below
// it. The folder counts where it is named (a link that is the folder itself, or one on its way,
// leads elsewhere and is not followed); names that do not exist yet count as written. False when
// either does not map.
[[nodiscard]] bool ResolvesInside(std::string_view sDevicePath, std::string_view sDeviceFolder);
[[nodiscard]] bool ResolvesInside(std::wstring_view sDevicePath, std::wstring_view sDeviceFolder);
// True when both device paths map and resolve, links included, to the same entry.
[[nodiscard]] bool ResolvesToSame(std::wstring_view sDevicePathA, std::wstring_view sDevicePathB);

}  // namespace platform
