#pragma once
// Window 21: "Размещение переплетов". Stands as its class until its own work lands.

#include "data/connection.h"
#include "ui/form.h"

class TForm21 : public ui::Form {
    Q_OBJECT
public:
    explicit TForm21(data::Connection &connection, QWidget *parent = nullptr);
};
