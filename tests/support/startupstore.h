#pragma once

// A working-state store on disk (support/storefiles.h) with real pictures
// for the Qt tests, which show and sample them.

#include <QColor>
#include <QImage>
#include <QString>

#include <filesystem>
#include <string>
#include <vector>

#include "support/storefiles.h"
#include "support/temphome.h"

namespace zelto::test {

// The colour of picture i: distinct enough to tell on a screen sample.
inline QColor pictureColor(int i) { return QColor::fromHsv((i * 47) % 360, 255, 200); }

// n small pictures of one colour each, as pics/p<i>.png under the home.
inline std::vector<std::string> makePictures(const TempHome& home, int n) {
    const std::filesystem::path folder = home.path() / "pics";
    std::filesystem::create_directories(folder);
    std::vector<std::string> paths;
    for (int i = 0; i < n; ++i) {
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(pictureColor(i));
        const std::filesystem::path file = folder / ("p" + std::to_string(i) + ".png");
        image.save(QString::fromStdString(file.string()));
        paths.push_back(file.string());
    }
    return paths;
}

}  // namespace zelto::test
