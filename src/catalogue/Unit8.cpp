#include "catalogue/Unit8.h"

#include "ui/controls.h"

#include <QVBoxLayout>

TForm8::TForm8(data::Connection &, QWidget *parent) : ui::Form("Form8", parent) {
    setCaption("Издательства");
    setClientSize(480, 160);
    auto *layout = new QVBoxLayout(client());
    layout->addStretch();
    layout->addWidget(ui::makeBanner("Banner", client()));
}
