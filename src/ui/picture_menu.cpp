/*
 * Puts a save item and a load item on a picture box's popup menu, and moves pictures between box
 * and file once the dialog is confirmed.
 */
#include "ui/picture_menu.h"

namespace ui {

const QString kSavePictureItem = QStringLiteral("&Сохранить в файл изображение");
const QString kLoadPictureItem = QStringLiteral("С&читать из файла изображение");

PopupMenu *makePictureMenu(const QString &menuName, const QString &saveItemName, const QString &loadItemName,
                           DBImage *image) {
    auto *menu = new PopupMenu(menuName, image);
    // Nothing is connected here: the window finds the items by these names and connects its own
    // handlers.
    menu->addItem(saveItemName, kSavePictureItem);
    menu->addItem(loadItemName, kLoadPictureItem);
    menu->attachTo(image);
    return menu;
}

void savePicture(PictureDialog &dialog, const DBImage &image) {
    if (dialog.Execute())
        image.saveToFile(dialog.FileName());
}

void loadPicture(PictureDialog &dialog, DBImage &image) {
    if (dialog.Execute())
        image.loadFromFile(dialog.FileName());
}

} // namespace ui
