#pragma once
// The popup menu of a picture box that edits a picture column (photographs, cover
// pictures): save the picture shown to a bitmap file, or load one from a file into the box.
// Loading only changes what the box shows (and marks it changed); the window's accept step
// stores it.
//
//   PopupMenu1 = ui::makePictureMenu("PopupMenu1", "N1", "N2", DBImage4);
//   ui::connectGuarded(PopupMenu1->item("N1"), &QAction::triggered, this, &TForm19::N1Click);
//   void TForm19::N1Click() { ui::savePicture(*SavePictureDialog1, *DBImage4); }

#include "ui/controls.h"
#include "ui/db_controls.h"
#include "ui/dialogs.h"

namespace ui {

extern const QString kSavePictureItem; // "Сохранить в файл изображение"
extern const QString kLoadPictureItem; // "Считать из файла изображение"

// The menu with its two items (save first), opened with the right button over `image`.
PopupMenu *makePictureMenu(const QString &menuName, const QString &saveItemName, const QString &loadItemName,
                           DBImage *image);

// Runs the save dialog; when confirmed, writes the picture shown to the chosen file (no
// picture: no file). Throws data::Error when the file cannot be written.
void savePicture(PictureDialog &dialog, const DBImage &image);
// Runs the open dialog; when confirmed, reads the file into the box. Throws data::Error
// (unknown extension, unreadable file); the box keeps its picture then.
void loadPicture(PictureDialog &dialog, DBImage &image);

} // namespace ui
