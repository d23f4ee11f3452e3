/*
 * Draws the two kinds of demo picture, a book cover and a portrait, on small in-memory images and
 * returns them as the bytes of a BMP file. Both functions take their main colours from tone, so
 * one seed gives the same colours each time and neighbouring seeds give clearly different ones.
 * Finished images go through bmp, which yields an empty array when encoding fails.
 */
#include "demo_pictures.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace demo {

namespace {

QByteArray bmp(const QImage &image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "BMP"))
        return {};
    return bytes;
}

// Steps the hue by 47 degrees per seed: seed 10 gives 470 % 360 = 110. As 47 and 360 share no
// factor, hues repeat only after 360 seeds. Seeds must not be negative, as the remainder could
// then be a negative hue.
QColor tone(int seed, int saturation, int value) { return QColor::fromHsv((seed * 47) % 360, saturation, value); }

} // namespace

QByteArray drawCover(const QString &title, const QString &author, int seed) {
    QImage image(120, 170, QImage::Format_RGB32);
    image.fill(tone(seed, 150, 120));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Spine shadow and a gilt frame.
    p.fillRect(0, 0, 10, image.height(), tone(seed, 170, 80));
    p.setPen(QPen(QColor(222, 190, 110), 2));
    p.drawRect(16, 8, image.width() - 24, image.height() - 16);
    p.drawLine(22, 120, image.width() - 14, 120);
    // An ornament: a small diamond above the author.
    QPainterPath diamond;
    diamond.moveTo(65, 126);
    diamond.lineTo(71, 132);
    diamond.lineTo(65, 138);
    diamond.lineTo(59, 132);
    diamond.closeSubpath();
    p.fillPath(diamond, QColor(222, 190, 110));

    p.setPen(QColor(250, 244, 230));
    QFont titleFont("DejaVu Serif");
    titleFont.setPixelSize(13);
    titleFont.setBold(true);
    p.setFont(titleFont);
    p.drawText(QRect(22, 18, image.width() - 34, 98), Qt::AlignCenter | Qt::TextWordWrap, title);
    QFont authorFont("DejaVu Sans");
    authorFont.setPixelSize(9);
    p.setFont(authorFont);
    p.drawText(QRect(20, 140, image.width() - 30, 24), Qt::AlignCenter | Qt::TextWordWrap, author);
    p.end();
    return bmp(image);
}

QByteArray drawPhoto(const QString &initials, int seed) {
    QImage image(96, 128, QImage::Format_RGB32);
    // A studio backdrop fading from top to bottom.
    QPainter p(&image);
    QLinearGradient backdrop(0, 0, 0, image.height());
    // The shift by 3 seeds turns the backdrop's hue 141 degrees away from the clothes, so the
    // shoulders stand out.
    backdrop.setColorAt(0, tone(seed + 3, 40, 235));
    backdrop.setColorAt(1, tone(seed + 3, 70, 190));
    p.fillRect(image.rect(), backdrop);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Shoulders, neck and head.
    p.setBrush(tone(seed, 120, 110));
    p.drawEllipse(QRectF(8, 86, 80, 70));
    p.setBrush(QColor(226, 188, 160));
    p.drawRect(QRectF(40, 66, 16, 24));
    p.drawEllipse(QRectF(28, 24, 40, 50));
    // Hair.
    p.setBrush(QColor::fromHsv(25, 120, 40 + (seed * 37) % 120));
    // Angles count in sixteenths of a degree, so this is the upper half of the ellipse, drawn over
    // the head.
    p.drawChord(QRectF(26, 20, 44, 38), 0, 180 * 16);
    // Initials on the clothes, like a badge.
    p.setPen(QColor(250, 250, 250));
    QFont font("DejaVu Sans");
    font.setPixelSize(14);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRect(8, 98, 80, 24), Qt::AlignCenter, initials);
    p.end();
    return bmp(image);
}

} // namespace demo
