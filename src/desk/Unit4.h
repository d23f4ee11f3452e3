#pragma once
// Window 4: "Библиотекарь". Stands as its class until its own work lands.

#include "data/connection.h"
#include "ui/form.h"

class TForm4 : public ui::Form {
    Q_OBJECT
public:
    explicit TForm4(data::Connection &connection, QWidget *parent = nullptr);
};
