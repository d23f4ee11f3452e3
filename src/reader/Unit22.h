#pragma once
// Window 22: "Поиск нужного издания". Stands as its class until its own work lands.

#include "data/connection.h"
#include "ui/form.h"

class TForm22 : public ui::Form {
    Q_OBJECT
public:
    explicit TForm22(data::Connection &connection, QWidget *parent = nullptr);
};
