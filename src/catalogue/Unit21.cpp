#include "catalogue/Unit21.h"

#include "ui/controls.h"

#include <QVBoxLayout>

TForm21::TForm21(data::Connection &, QWidget *parent) : ui::Form("Form21", parent) {
    setCaption("Размещение переплетов");
    setClientSize(480, 160);
    auto *layout = new QVBoxLayout(client());
    layout->addStretch();
    layout->addWidget(ui::makeBanner("Banner", client()));
}
