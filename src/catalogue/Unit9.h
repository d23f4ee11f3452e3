#pragma once
// Window 9: "Города". Stands as its class until its own work lands.

#include "data/connection.h"
#include "ui/form.h"

class TForm9 : public ui::Form {
    Q_OBJECT
public:
    explicit TForm9(data::Connection &connection, QWidget *parent = nullptr);
};
