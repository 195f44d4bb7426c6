#pragma once

#include <QIODevice>
#include <QImage>
#include <QSize>
#include <QString>

#include "ports/expected.h"

namespace zelto {

// Zelto's own copies of wallpapers in its staging folder (the cache folder). Each application gets
// a new name, so a desktop that ignores an unchanged value still sees the new
// picture; the names hold only letters, digits, '.', '-' and '_'.

// Copies the whole of `in` (an open file) to a fresh name ending in
// `suffix`, and answers that name. Folders it makes and the copy are the
// user's alone, as are rendered pages.
[[nodiscard]] Expected<QString, QString> stageCopy(const QString& folder, QIODevice& in, const QString& suffix);

// The renderer that lays pages out in this process: only for tests and the
// fuzzer, which must see a fault where it happens.
inline const QString kRenderInThisProcess;

// Renders an HTML page to a picture of `size`, and answers its name. A page
// is outside input: with a `renderer` (this program's executable, which takes
// kRenderPageOption) it is rendered in a child process under limits of time,
// memory and address space, so that a page that hangs or crashes the layout
// never takes the program with it; with kRenderInThisProcess, in this process.
[[nodiscard]] Expected<QString, QString> renderPage(const QString& folder, const QString& page, QSize size,
                                                    const QString& renderer);

// The page as renderPage lays it out at `screen`, scaled to `box` for a
// preview; the rendering is staged in `folder` and removed.
[[nodiscard]] Expected<QImage, QString> renderPagePicture(const QString& folder, const QString& page, QSize screen,
                                                          QSize box, const QString& renderer);

// The private option of the child: `zelto --render-page PAGE OUT WIDTH HEIGHT`.
inline constexpr const char* kRenderPageOption = "--render-page";
// The child's whole life: renders PAGE into the PNG file OUT (which exists),
// under its limits; the process's exit status.
[[nodiscard]] int renderPageChild(int argc, char* argv[]);
// Removes Zelto's staged copies other than `keep` (which may be empty).
void removeOlderCopies(const QString& folder, const QString& keep);

}  // namespace zelto
