// Draws the splash picture of the program (bookshelves in lamplight above a plain dark
// panel, where the window puts its red banner labels) and saves it as a
// JPEG of 965 x 649 pixels: make_splash_picture OUTPUT.jpg

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QRandomGenerator>

#include <cstdio>
#include <iterator>

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: make_splash_picture OUTPUT.jpg\n", stderr);
        return 2;
    }
    const int width = 965, height = 649;
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient wall(0, 0, 0, height);
    wall.setColorAt(0, QColor(38, 28, 22));
    wall.setColorAt(1, QColor(86, 58, 36));
    p.fillRect(image.rect(), wall);

    // Two shelves of books; a fixed seed gives the same picture on every build.
    QRandomGenerator random(1987);
    const QColor spines[] = {{128, 0, 0},  {24, 60, 110}, {32, 90, 52}, {150, 110, 30},
                             {90, 30, 80}, {170, 70, 40}, {40, 40, 40}, {200, 180, 140}};
    const int shelfTop[] = {0, 190};
    for (int top : shelfTop) {
        const int bottom = top + 170;
        int x = 30;
        while (x < width - 60) {
            const int w = 18 + int(random.bounded(26));
            const int h = 110 + int(random.bounded(55));
            const QColor c = spines[random.bounded(int(std::size(spines)))];
            QLinearGradient spine(x, 0, x + w, 0);
            spine.setColorAt(0, c.darker(150));
            spine.setColorAt(0.4, c.lighter(120));
            spine.setColorAt(1, c.darker(170));
            p.fillRect(QRect(x, bottom - h, w, h), spine);
            p.fillRect(QRect(x + 3, bottom - h + 14, w - 6, 4), QColor(212, 175, 55));
            p.fillRect(QRect(x + 3, bottom - 22, w - 6, 4), QColor(212, 175, 55));
            x += w + 2;
            if (random.bounded(9) == 0)
                x += 20; // a gap now and then
        }
        QLinearGradient board(0, bottom, 0, bottom + 18);
        board.setColorAt(0, QColor(120, 78, 40));
        board.setColorAt(1, QColor(60, 36, 18));
        p.fillRect(QRect(0, bottom, width, 18), board);
    }

    // The panel below the shelves, with a thin gilt line at its top.
    QLinearGradient panel(0, 380, 0, height);
    panel.setColorAt(0, QColor(235, 222, 196));
    panel.setColorAt(1, QColor(205, 186, 150));
    p.fillRect(QRect(0, 380, width, height - 380), panel);
    p.fillRect(QRect(0, 380, width, 3), QColor(212, 175, 55));

    // Warm light from the upper left, dark corners.
    QRadialGradient light(QPointF(width * 0.3, height * 0.25), width * 0.9);
    light.setColorAt(0, QColor(255, 220, 150, 60));
    light.setColorAt(0.5, QColor(0, 0, 0, 0));
    light.setColorAt(1, QColor(0, 0, 0, 110));
    p.fillRect(image.rect(), light);
    p.end();

    if (!image.save(QString::fromLocal8Bit(argv[1]), "JPG", 90)) {
        std::fprintf(stderr, "make_splash_picture: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
