#pragma once
// What an old file's picture value holds, and the bytes of it that our picture columns
// keep: the bytes of a bitmap file (BMP), with or without the 8-byte header that the
// program's readers skip (16-bit count 1, 16-bit type 0x0100, 32-bit length of the rest).

#include <QByteArray>
#include <QString>

namespace pictures_import {

struct Picture {
    enum Kind {
        Empty,        // no value
        Bitmap,       // a bitmap file, kept as it is
        HeaderBitmap, // the 8-byte header and a bitmap file, kept as they are
        OleBitmap,    // an Access OLE object holding a bitmap file: that file is kept
        NotBitmap     // anything else: nothing is kept
    };
    Kind kind = Empty;
    QByteArray bytes; // what the picture column of ours keeps (empty for Empty and NotBitmap)
    QString what;     // NotBitmap: what the value is, in Russian ("объект OLE «Word.Document.8»")
};

Picture examine(const QByteArray &stored);

// True when `data` is a bitmap file (BMP) in its whole length.
bool isBitmapFile(const QByteArray &data);

} // namespace pictures_import
