#pragma once
// Pictures of the demo library, drawn by the tool itself and stored as BMP file bytes.

#include <QByteArray>
#include <QString>

namespace demo {

// A book cover: coloured boards, a frame, the title and the author.
QByteArray drawCover(const QString &title, const QString &author, int seed);
// A portrait photograph: a head-and-shoulders silhouette with the person's initials.
QByteArray drawPhoto(const QString &initials, int seed);

} // namespace demo
