#pragma once

#include <QSize>
#include <QString>

namespace zelto {

// Zelto's own copies of wallpapers in its staging folder (the cache folder). Each application gets
// a new name, so a desktop that ignores an unchanged value still sees the new
// picture; the names hold only letters, digits, '.', '-' and '_'.

// Copies `source` to a fresh name; empty on failure, with `reason` set.
[[nodiscard]] QString stageCopy(const QString& folder, const QString& source, QString& reason);
// Renders an HTML page to a picture of `size`; empty on failure.
[[nodiscard]] QString renderPage(const QString& folder, const QString& page, QSize size, QString& reason);
// Removes Zelto's staged copies other than `keep` (which may be empty).
void removeOlderCopies(const QString& folder, const QString& keep);
// True when `path` holds only characters that no command language reads specially.
[[nodiscard]] bool isPlainPath(const QString& path);

}  // namespace zelto
