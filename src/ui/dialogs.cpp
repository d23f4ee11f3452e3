/*
 * Shows message boxes and file dialogs behind one replaceable service. Callers reach it through
 * Dialogs::instance(), which gives the installed object or else the static widget one. Boxes go
 * through runBox and picture dialogs through runPictureDialog, while the database and spreadsheet
 * dialogs are default implementations in the base class that a replacement may override. Each of
 * these dialogs takes its parent from ownerWindow, and the file dialogs return an empty optional
 * on cancel. PictureDialog wraps the picture calls and remembers the last name chosen.
 */
#include "ui/dialogs.h"

#include "ui/form.h"
#include "ui/guard.h"

#include <QApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

namespace ui {

namespace {
WidgetDialogs widgetDialogs;
// Null means that widgetDialogs is in use. The pointer is not owned, so an installed object must
// outlive its installation.
Dialogs *installed = nullptr;

// Message boxes and dialogs belong to the window the user works in, so that the window
// manager gives the focus back to it when they close.
QWidget *ownerWindow() {
    // A hidden window is passed over. The modal widget is then tried before the active window, so
    // that a box opened from a modal dialog belongs to that dialog. The result may be null, which
    // gives a box without a parent.
    QWidget *w = Form::programActiveWindow();
    if (w && w->isVisible())
        return w;
    w = QApplication::activeModalWidget();
    if (!w)
        w = QApplication::activeWindow();
    return w;
}

// Blocks in a nested event loop until the box closes, then returns the value of the standard
// button pressed, which question compares with Yes.
int runBox(QMessageBox::Icon icon, const QString &title, const QString &text, QMessageBox::StandardButtons buttons,
           QMessageBox::StandardButton defaultButton) {
    QMessageBox box(icon, title, text, buttons, ownerWindow());
    box.setTextFormat(Qt::PlainText); // texts are shown literally, "\n" included
    box.setDefaultButton(defaultButton);
    box.setObjectName("MessageBox");
    return box.exec();
}

// Shared by opening and saving; save picks the title, the object name, the accept mode and whether
// the file must exist already.
std::optional<QString> runPictureDialog(bool save) {
    QFileDialog dlg(ownerWindow(),
                    save ? QStringLiteral("Сохранить изображение") : QStringLiteral("Открыть изображение"));
    dlg.setObjectName(save ? "SavePictureDialog" : "OpenPictureDialog");
    dlg.setOption(QFileDialog::DontUseNativeDialog, true); // our own preview needs Qt's dialog
    dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dlg.setNameFilter(WidgetDialogs::pictureFilter());
    // No default suffix: the name is used exactly as the user gave it.

    auto *preview = new QLabel(&dlg);
    preview->setObjectName("Preview");
    preview->setFixedSize(180, 180);
    preview->setAlignment(Qt::AlignCenter);
    preview->setFrameShape(QFrame::StyledPanel);
    // Qt's own dialog lays itself out in a grid. columnCount() is one past the last column: with
    // columns 0 to 2 the preview goes into a new column 3, beside the file list. Under another
    // layout the cast gives null and the preview is not placed.
    if (auto *grid = qobject_cast<QGridLayout *>(dlg.layout()))
        grid->addWidget(preview, 1, grid->columnCount(), 1, 1);
    QObject::connect(&dlg, &QFileDialog::currentChanged, preview, [preview](const QString &path) {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        // The size is asked for before decoding, so the reader can scale while it reads: 3600 x
        // 1800 in the 180 x 180 label becomes 180 x 90. When the format cannot tell its size, the
        // picture is read unscaled.
        const QSize size = reader.size();
        if (size.isValid())
            reader.setScaledSize(size.scaled(preview->size(), Qt::KeepAspectRatio));
        const QImage img = reader.read();
        // A folder or an unreadable file gives a null image; clearing keeps the previous picture
        // from staying beside the new name.
        if (img.isNull())
            preview->clear();
        else
            preview->setPixmap(QPixmap::fromImage(img));
    });

    // The second test guards constFirst, which must not be called on an empty list.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return std::nullopt;
    return dlg.selectedFiles().constFirst();
}
} // namespace

std::optional<QString> Dialogs::openDatabase() {
    QFileDialog dlg(ownerWindow(), QStringLiteral("Открыть базу данных библиотеки"));
    dlg.setObjectName("OpenDatabaseDialog");
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setNameFilters(
        {QStringLiteral("База данных библиотеки (*.mdb *.sqlite *.db)"), QStringLiteral("Все файлы (*)")});
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return std::nullopt;
    return dlg.selectedFiles().constFirst();
}

std::optional<QString> Dialogs::saveDatabase(const QString &folder, const QString &name) {
    QFileDialog dlg(ownerWindow(), QStringLiteral("Новая база данных библиотеки"), folder);
    dlg.setObjectName("SaveDatabaseDialog");
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setOption(QFileDialog::DontConfirmOverwrite, true); // an existing file is refused, never replaced
    dlg.setNameFilter(QStringLiteral("База данных библиотеки (*.mdb)"));
    // Added only to a name without a suffix: "books" is returned as "books.mdb".
    dlg.setDefaultSuffix("mdb");
    dlg.selectFile(name);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return std::nullopt;
    return dlg.selectedFiles().constFirst();
}

std::optional<QString> Dialogs::saveSpreadsheet(const QString &name) {
    QFileDialog dlg(ownerWindow(), QStringLiteral("Сохранить таблицу"),
                    QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    dlg.setObjectName("SaveSpreadsheetDialog");
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setNameFilter(QStringLiteral("Таблица Excel (*.xlsx)"));
    dlg.setDefaultSuffix("xlsx");
    dlg.selectFile(name);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return std::nullopt;
    return dlg.selectedFiles().constFirst();
}

// Both overloads reduce the exception to text and end in the virtual error(), so an installed
// replacement receives failures too.
void Dialogs::showError(const std::exception &e) { error(errorText(e)); }
void Dialogs::showError(std::exception_ptr e) { error(errorText(e)); }

Dialogs &Dialogs::instance() { return installed ? *installed : widgetDialogs; }

// The returned pointer lets a caller put the former service back. After install(&a),
// install(nullptr) returns &a and instance() gives widgetDialogs again; a first install returns
// null.
Dialogs *Dialogs::install(Dialogs *dialogs) {
    Dialogs *previous = installed;
    installed = dialogs;
    return previous;
}

const QString &WidgetDialogs::pictureFilter() {
    static const QString filter = QStringLiteral("Bitmaps (*.bmp)");
    return filter;
}

void WidgetDialogs::information(const QString &text) {
    runBox(QMessageBox::Information, QApplication::applicationDisplayName(), text, QMessageBox::Ok, QMessageBox::Ok);
}

bool WidgetDialogs::question(const QString &text) {
    // Enter answers Yes, the default button. Escape or closing the box counts as No, the only
    // button with a rejecting role, and so gives false.
    return runBox(QMessageBox::Information, QApplication::applicationDisplayName(), text,
                  QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
}

void WidgetDialogs::error(const QString &text) {
    runBox(QMessageBox::Critical, QStringLiteral("Ошибка"), text, QMessageBox::Ok, QMessageBox::Ok);
}

std::optional<QString> WidgetDialogs::openPicture() { return runPictureDialog(false); }
std::optional<QString> WidgetDialogs::savePicture() { return runPictureDialog(true); }

PictureDialog::PictureDialog(Kind kind, const QString &objectName, QObject *parent) : QObject(parent), kind_(kind) {
    setObjectName(objectName);
}

// The service is looked up on each call, so one installed after this object was made is used. On
// cancel fileName_ is left alone: FileName() still gives the earlier choice, so callers must check
// the result first.
bool PictureDialog::Execute() {
    const std::optional<QString> chosen =
        kind_ == Kind::Open ? Dialogs::instance().openPicture() : Dialogs::instance().savePicture();
    if (!chosen)
        return false;
    fileName_ = *chosen;
    return true;
}

} // namespace ui
