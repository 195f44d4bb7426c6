// Sets the wallpaper the way Zelto does and exits, so that tests can look at
// the desktop after the setting process is gone.
//   zelto_set_wallpaper PICTURE [keep]
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "platform/desktop/detector.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PICTURE [keep]\n", argv[0]);
        return 2;
    }
    const auto style = argc > 2 && std::strcmp(argv[2], "keep") == 0 ? zelto::WallpaperStyle::Keep
                                                                     : zelto::WallpaperStyle::Stretch;
    std::string reason;
    const zelto::Result result =
        zelto::makeWallpaperSetter(zelto::currentEnvironment(), zelto::kRenderInThisProcess)->apply(argv[1], style);
    if (result) return 0;
    reason = result.reason();
    std::fprintf(stderr, "%s\n", reason.c_str());
    return 1;
}
