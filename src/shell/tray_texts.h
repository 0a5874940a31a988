// The tray menu's texts, in English and Chinese.
#pragma once

#include <string_view>

namespace quillet::shell {

// One language's menu labels, in the order the constants below list them.
struct TrayTexts {
  std::string_view show;
  std::string_view status;
  std::string_view online;
  std::string_view away;
  std::string_view autostart;
  std::string_view region;
  std::string_view quit;
};

inline constexpr TrayTexts kTrayTextsEn{"Show QUILLET",    "Status",         "Online", "Away",
                                        "Launch at login", "Switch region…", "Quit"};
inline constexpr TrayTexts kTrayTextsZh{"显示 QUILLET", "状态",      "在线", "暂离（忙碌）",
                                        "开机自动启动", "切换区域…", "退出"};

// Chinese when zh holds, English otherwise. Both are inline constexpr constants, so the returned
// reference stays valid.
inline const TrayTexts& tray_texts(bool zh) {
  return zh ? kTrayTextsZh : kTrayTextsEn;
}

}  // namespace quillet::shell
