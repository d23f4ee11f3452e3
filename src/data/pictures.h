#pragma once
// Picture column bytes and picture files. The picture columns hold the bytes of a BMP
// file; bytes written by older programs may carry an 8-byte header in front of them
// (16-bit count 1, 16-bit type 0x0100, 32-bit length of the rest, little-endian).

#include "data/errors.h"

#include <QByteArray>
#include <QImage>
#include <QString>

namespace data::pictures {

// The BMP file bytes of column bytes, with the 8-byte header removed when present; empty
// for empty input. Throws data::Error when the bytes are no bitmap.
QByteArray bitmapBytes(const QByteArray &column);
// True when bitmapBytes would succeed and the bitmap decodes.
bool isBitmap(const QByteArray &column);
// Decodes column bytes; throws data::Error for bytes that are no readable bitmap.
QImage decode(const QByteArray &column);
// BMP file bytes of an image (throws data::Error for a null image).
QByteArray encodeBitmap(const QImage &image);

// Reads a picture file; the kind is chosen by the extension: ".bmp" is taken as it is
// (after checking that it decodes), ".jpg", ".jpeg", ".png", ".gif", ".ico" are converted
// to a bitmap. Returns BMP bytes. Throws data::Error naming the extension for an unknown
// kind, or naming the file when it cannot be read as its kind.
QByteArray readFile(const QString &path);
// Writes BMP bytes (column bytes; a header is removed) to `path` exactly as named,
// nothing for empty bytes,
// replacing a file. Throws data::Error when the bytes are no bitmap or the file cannot
// be written.
void writeFile(const QString &path, const QByteArray &column);

// The extensions readFile accepts, lower case with the dot.
QStringList knownExtensions();

} // namespace data::pictures
