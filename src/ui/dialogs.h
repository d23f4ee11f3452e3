#pragma once
// Message boxes, the error display and the picture file dialogs: one process-wide,
// replaceable service. Windows never use QMessageBox or QFileDialog directly.
//
//   ui::Dialogs::instance().information("Текст");             // OK
//   if (ui::Dialogs::instance().question("Вы уверены ...?"))  // Yes / No, true for Yes
//   ui::Dialogs::instance().showError(e);                      // what the guard does
//
// Tests install ui::ScriptedDialogs (scripted_dialogs.h).

#include <QObject>
#include <QString>

#include <exception>
#include <optional>

class QWidget;

namespace ui {

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Information box with an OK button; returns when it is closed.
    virtual void information(const QString &text) = 0;
    // Information box with the buttons Yes and No; true when Yes was pressed.
    virtual bool question(const QString &text) = 0;
    // The error display: a message box with the text of a failure.
    virtual void error(const QString &text) = 0;
    // Picture file dialogs: filter "Bitmaps (*.bmp)" (names matching "*.bmp"), a preview of
    // the selected file, no default extension, no question before replacing a file.
    // The chosen file name exactly as given, or nothing when cancelled.
    virtual std::optional<QString> openPicture() = 0;
    virtual std::optional<QString> savePicture() = 0;
    // Database file dialogs: an existing file to open, or the name of a new one (in
    // `folder`, offered as `name`; never one that is there, which its creator refuses).
    // The absolute path chosen, or nothing when cancelled. By default Qt's dialogs.
    virtual std::optional<QString> openDatabase();
    virtual std::optional<QString> saveDatabase(const QString &folder, const QString &name);
    // A spreadsheet to save (an .xlsx), offered as `name` in the user's documents; the
    // absolute path chosen, or nothing when cancelled. Qt's dialog asks before replacing a file.
    virtual std::optional<QString> saveSpreadsheet(const QString &name);

    void showError(const std::exception &e); // error(errorText(e))
    void showError(std::exception_ptr e);

    // The service in use; the widget one unless another was installed.
    static Dialogs &instance();
    // Installs `dialogs` (not owned; nullptr puts the widget service back); returns the
    // previous one.
    static Dialogs *install(Dialogs *dialogs);
};

// The real boxes (QMessageBox, QFileDialog), parented to the active window, in Russian.
class WidgetDialogs : public Dialogs {
public:
    void information(const QString &text) override;
    bool question(const QString &text) override;
    void error(const QString &text) override;
    std::optional<QString> openPicture() override;
    std::optional<QString> savePicture() override;

    static const QString &pictureFilter(); // "Bitmaps (*.bmp)"
};

// A window's OpenPictureDialog1 / SavePictureDialog1: runs the picture dialog through
// the Dialogs service.
//   if (OpenPictureDialog1->Execute()) DBImage4->loadFromFile(OpenPictureDialog1->FileName());
class PictureDialog : public QObject {
    Q_OBJECT
public:
    enum class Kind { Open, Save };
    PictureDialog(Kind kind, const QString &objectName, QObject *parent = nullptr);
    bool Execute(); // true when confirmed
    const QString &FileName() const { return fileName_; }
    Kind kind() const { return kind_; }

private:
    Kind kind_;
    QString fileName_;
};

} // namespace ui
