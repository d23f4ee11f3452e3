#include "import_pictures.h"

namespace pictures_import {

namespace {

quint32 u16(const QByteArray &b, qsizetype at) {
    return at + 2 <= b.size() ? quint32(uchar(b[at]) | uchar(b[at + 1]) << 8) : 0;
}
quint32 u32(const QByteArray &b, qsizetype at) { return at + 4 <= b.size() ? u16(b, at) | u16(b, at + 2) << 16 : 0; }

// A zero-terminated text starting at `at`; `at` moves past its terminator.
bool zeroText(const QByteArray &b, qsizetype &at, QByteArray *out = nullptr) {
    const qsizetype end = b.indexOf('\0', at);
    if (end < 0)
        return false;
    if (out)
        *out = b.mid(at, end - at);
    at = end + 1;
    return true;
}

// A bitmap file at the start of `data`, cut to the length its own header states when that
// is shorter (the rest is what Access keeps after an object's data).
QByteArray leadingBitmap(const QByteArray &data) {
    if (!isBitmapFile(data))
        return {};
    const quint32 stated = u32(data, 2);
    return stated >= 26 && stated < quint32(data.size()) ? data.left(stated) : data;
}

// The data of the file an Object Packager object ("Package") carries.
QByteArray packagedFile(const QByteArray &native) {
    qsizetype at = 2; // signature
    if (u16(native, 0) != 2 || !zeroText(native, at) || !zeroText(native, at))
        return {};
    if (u32(native, at) != 0x00030000) // an embedded file, not a link
        return {};
    at += 4;
    at += 4 + qsizetype(u32(native, at)); // the temporary path it was packaged from
    const quint32 size = u32(native, at);
    at += 4;
    if (at + qsizetype(size) > native.size())
        return {};
    return native.mid(at, size);
}

// An Access OLE object: Access's own header (signature 0x1C15, the object's name and
// class), then an OLE 1 object (version 0x0501, format, class, topic, item, then the
// native data of the application that made it). Windows Paint ("PBrush") keeps a bitmap
// file as its native data; the Object Packager keeps the file it carries.
Picture oleObject(const QByteArray &stored) {
    Picture p;
    p.kind = Picture::NotBitmap;
    const quint32 headerSize = u16(stored, 2);
    const quint32 classLength = u16(stored, 10), classOffset = u16(stored, 14);
    QByteArray className = stored.mid(classOffset, classLength);
    if (className.endsWith('\0'))
        className.chop(1);
    p.what = "объект OLE «" + QString::fromLatin1(className) + "», не рисунок BMP";
    qsizetype at = headerSize;
    if (u32(stored, at) != 0x0501)
        return p;
    const quint32 format = u32(stored, at + 4);
    at += 8;
    const quint32 oleClassLength = u32(stored, at);
    const QByteArray oleClass = stored.mid(at + 4, qMax<qsizetype>(0, qsizetype(oleClassLength) - 1));
    at += 4 + oleClassLength;
    if (format != 2) // linked or static: no data of the object's own
        return p;
    at += 4 + u32(stored, at); // topic
    at += 4 + u32(stored, at); // item
    const quint32 nativeSize = u32(stored, at);
    at += 4;
    if (at + qsizetype(nativeSize) > stored.size())
        return p;
    const QByteArray native = stored.mid(at, nativeSize);
    QByteArray bitmap = leadingBitmap(native);
    if (bitmap.isEmpty() && oleClass == "Package")
        bitmap = leadingBitmap(packagedFile(native));
    if (!bitmap.isEmpty()) {
        p.kind = Picture::OleBitmap;
        p.bytes = bitmap;
        p.what.clear();
    }
    return p;
}

} // namespace

bool isBitmapFile(const QByteArray &b) {
    if (b.size() < 26 || b[0] != 'B' || b[1] != 'M')
        return false;
    const quint32 info = u32(b, 14);
    const quint32 offset = u32(b, 10);
    quint32 planes, bits;
    if (info == 12) { // OS/2 and Windows 2 header
        planes = u16(b, 22);
        bits = u16(b, 24);
    } else if (info == 40 || info == 52 || info == 56 || info == 64 || info == 108 || info == 124) {
        if (b.size() < 14 + qsizetype(info))
            return false;
        planes = u16(b, 26);
        bits = u16(b, 28);
    } else {
        return false;
    }
    const bool knownDepth = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    return planes == 1 && knownDepth && offset >= 14 + info && offset <= quint32(b.size());
}

Picture examine(const QByteArray &stored) {
    Picture p;
    if (stored.isEmpty())
        return p;
    if (isBitmapFile(stored)) {
        p.kind = Picture::Bitmap;
        p.bytes = stored;
        return p;
    }
    if (stored.size() > 8 && u16(stored, 0) == 1 && u16(stored, 2) == 0x0100 &&
        u32(stored, 4) == quint32(stored.size() - 8) && isBitmapFile(stored.mid(8))) {
        p.kind = Picture::HeaderBitmap;
        p.bytes = stored;
        return p;
    }
    if (stored.size() >= 20 && u16(stored, 0) == 0x1C15)
        return oleObject(stored);
    p.kind = Picture::NotBitmap;
    if (stored.startsWith("\xFF\xD8\xFF"))
        p.what = "рисунок JPEG, не BMP";
    else if (stored.startsWith("\x89PNG"))
        p.what = "рисунок PNG, не BMP";
    else if (stored.startsWith("GIF8"))
        p.what = "рисунок GIF, не BMP";
    else if (stored.startsWith("BM"))
        p.what = "повреждённый рисунок BMP";
    else if (stored.startsWith("\xD0\xCF\x11\xE0"))
        p.what = "составной документ OLE, не рисунок BMP";
    else
        p.what = "неизвестные данные (" + QString::number(stored.size()) + " байт), не рисунок BMP";
    return p;
}

} // namespace pictures_import
