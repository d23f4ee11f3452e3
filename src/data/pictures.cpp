/*
 * Converts pictures between image files, database columns and QImage, with BMP as the only stored
 * format. bitmapBytes() is the common entry for column data: it strips an optional 8-byte header,
 * and decode(), isBitmap() and writeFile() all build on it. In the other direction, readFile()
 * keeps a BMP file's bytes and sends other formats through encodeBitmap(). An empty column means
 * no picture and is not an error.
 */
#include "data/pictures.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QtEndian>

namespace data::pictures {

namespace {

constexpr int kHeaderSize = 8;

// The header is little-endian: 16 bits of 1, 16 bits of 0x0100, then 32 bits with the length of
// what follows. A column of 108 bytes must therefore state 100. The size test comes first so that
// the reads below stay inside the array.
bool hasHeader(const QByteArray &b) {
    if (b.size() <= kHeaderSize)
        return false;
    const auto *p = reinterpret_cast<const uchar *>(b.constData());
    return qFromLittleEndian<quint16>(p) == 1 && qFromLittleEndian<quint16>(p + 2) == 0x0100 &&
           qFromLittleEndian<quint32>(p + 4) == quint32(b.size() - kHeaderSize);
}

QString notBitmap() { return QStringLiteral("Данные изображения не являются точечным рисунком (BMP)."); }

// Format names Qt's readers know, by extension.
const char *formatOf(const QString &ext) {
    if (ext == "bmp")
        return "BMP";
    if (ext == "jpg" || ext == "jpeg" || ext == "jpe" || ext == "jfif")
        return "JPEG";
    if (ext == "png")
        return "PNG";
    if (ext == "gif")
        return "GIF";
    if (ext == "ico")
        return "ICO";
    return nullptr;
}

} // namespace

// A column that starts with "BM" is returned whole; one with a header must have "BM" right after
// it. Anything else throws.
QByteArray bitmapBytes(const QByteArray &column) {
    if (column.isEmpty())
        return {};
    if (column.startsWith("BM"))
        return column;
    if (hasHeader(column) && column.mid(kHeaderSize, 2) == "BM")
        return column.mid(kHeaderSize);
    throw Error(notBitmap());
}

QImage decode(const QByteArray &column) {
    const QByteArray bmp = bitmapBytes(column);
    if (bmp.isEmpty())
        return {};
    QImage img;
    if (!img.loadFromData(bmp, "BMP") || img.isNull())
        throw Error(QStringLiteral("Точечный рисунок (BMP) повреждён и не может быть показан."));
    return img;
}

// An empty column decodes to a null image without throwing, so it gives false here as well.
bool isBitmap(const QByteArray &column) {
    try {
        return !decode(column).isNull();
    } catch (const Error &) {
        return false;
    }
}

QByteArray encodeBitmap(const QImage &image) {
    if (image.isNull())
        throw Error(QStringLiteral("Нет изображения для записи."));
    QImage flat = image;
    if (image.hasAlphaChannel()) {
        // A bitmap has no transparency: what is transparent is shown on white.
        flat = QImage(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        // The painter ends with this block, so the drawing is finished before `flat` is saved.
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!flat.save(&buffer, "BMP"))
        throw Error(QStringLiteral("Изображение не удалось преобразовать в точечный рисунок (BMP)."));
    return bytes;
}

// Must be kept in step with formatOf(), which decides what readFile() accepts; there the names
// have no dot.
QStringList knownExtensions() { return {".bmp", ".jpg", ".jpeg", ".jpe", ".jfif", ".png", ".gif", ".ico"}; }

// The extension alone selects the reader, in any letter case: "A.JPG" is read as JPEG, while a PNG
// renamed to .bmp is refused.
QByteArray readFile(const QString &path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    const char *format = formatOf(ext);
    if (!format) {
        if (ext.isEmpty())
            throw Error(QStringLiteral("У файла «%1» нет расширения: неизвестно, какой это рисунок.").arg(path));
        throw Error(QStringLiteral("Неизвестное расширение файла рисунка «.%1».").arg(QFileInfo(path).suffix()));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Файл «%1» не удалось прочитать: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    const QString unreadable =
        QStringLiteral("Файл «%1» не удалось прочитать как рисунок %2.").arg(path, QString::fromLatin1(format));
    // The image is decoded only to prove that it can be read, then dropped.
    if (qstrcmp(format, "BMP") == 0) {
        QImage img;
        if (!bytes.startsWith("BM") || !img.loadFromData(bytes, "BMP"))
            throw Error(unreadable);
        return bytes; // the file as it is
    }
    QImage img;
    if (!img.loadFromData(bytes, format))
        throw Error(unreadable);
    return encodeBitmap(img);
}

// The column is checked before the file is opened, since Truncate would already have emptied an
// existing file. For an empty column the file is neither created nor changed.
void writeFile(const QString &path, const QByteArray &column) {
    const QByteArray bmp = bitmapBytes(column);
    if (bmp.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Error(QStringLiteral("Файл «%1» не удалось записать: %2").arg(path, file.errorString()));
    // QFile buffers its writes, so a full disk may show only at flush().
    if (file.write(bmp) != bmp.size() || !file.flush())
        throw Error(QStringLiteral("Файл «%1» не удалось записать: %2").arg(path, file.errorString()));
}

} // namespace data::pictures
