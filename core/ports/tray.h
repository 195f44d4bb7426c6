#pragma once

namespace zelto {

// The notification-area icon with the tip "Zelto - Wallpaper Changer".
// A desktop without a notification area simply shows no icon.
class Tray {
public:
    virtual ~Tray() = default;
    virtual void AddTrayIcon() = 0;
    virtual void RemoveTrayIcon() = 0;
};

}  // namespace zelto
