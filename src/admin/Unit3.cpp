#include "admin/Unit3.h"

#include "ui/controls.h"

#include <QVBoxLayout>

TForm3::TForm3(data::Connection &, QWidget *parent) : ui::Form("Form3", parent) {
    setCaption("Администрирование");
    setClientSize(480, 160);
    auto *layout = new QVBoxLayout(client());
    layout->addStretch();
    layout->addWidget(ui::makeBanner("Banner", client()));
}
