// The page's tray icons on Win32: Shell_NotifyIconW (version 4) with a hidden top-level window of
// each icon's own, which hears the icon's messages and the shell's "TaskbarCreated" broadcast (a
// message-only window would not), after which the icon is added again.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/image_decode.h"

namespace orivane::platform::ui::webview2 {

// The class of each icon's hidden window, and what the notification area knows the icon by: the
// message it sends that window about the icon, and the icon's number in that window.
inline constexpr wchar_t kTrayIconWindowClass[] = L"com.orivane.app.tray";
inline constexpr UINT kTrayIconMessage = WM_APP + 1;
inline constexpr UINT kTrayIconId = 1;

// The most UTF-16 units NOTIFYICONDATAW's szTip holds before its ending zero.
inline constexpr std::size_t kMaxTrayTooltipUnits = 127;

// `tooltip` as szTip holds it: its start when longer than kMaxTrayTooltipUnits, cut between two
// characters, never inside a surrogate pair. Thread: any.
std::wstring notify_icon_tooltip(std::string_view tooltip);

// `image` as the icon shown in the notification area. Images larger than the system's small icons
// (SM_CXSMICON) are made that size here, each pixel the average of those it stands for, rather
// than left to the shell to shrink; they keep their proportions, centred on a transparent square,
// as do smaller images that are not square. Null when the image is malformed or the system
// refuses. The caller destroys it. Thread: main.
HICON icon_from_rgba(const RgbaImage& image);

// How many tray icons are in the notification area now. Thread: main.
int live_win32_tray_icons();

}  // namespace orivane::platform::ui::webview2
