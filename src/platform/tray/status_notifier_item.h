// A tray icon as a freedesktop StatusNotifierItem on the session bus, with its menu over
// dbusmenu. Lives on the GLib main context of the thread that creates it: every callback runs
// there, and every member must be called there.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/tray/tray_options.h"

namespace quillet::platform::tray {

class StatusNotifierItem {
 public:
  // Owns a bus name org.kde.StatusNotifierItem-<pid>-<n>, exports the item and its menu, and
  // registers with org.kde.StatusNotifierWatcher now and whenever a watcher appears later.
  static Result<std::unique_ptr<StatusNotifierItem>> create(TrayOptions options);

  // The tooltip text (the title field of ToolTip); announced with NewToolTip.
  void set_tooltip(std::string tooltip);
  // The text beside the icon (XAyatanaLabel, empty for none); announced with XAyatanaNewLabel.
  void set_title(std::optional<std::string> title);

  const std::string& id() const;
  const std::string& bus_name() const;
  const std::string& object_path() const;
  const std::string& menu_path() const;

  struct Impl;
  explicit StatusNotifierItem(std::unique_ptr<Impl> impl);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillet::platform::tray
