#pragma once
// Window 11: "Составители". Stands as its class until its own work lands.

#include "data/connection.h"
#include "ui/form.h"

class TForm11 : public ui::Form {
    Q_OBJECT
public:
    explicit TForm11(data::Connection &connection, QWidget *parent = nullptr);
};
