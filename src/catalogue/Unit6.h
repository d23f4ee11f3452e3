#pragma once
// Window 6: "Виды изданий". Stands as its class until its own work lands.

#include "data/connection.h"
#include "ui/form.h"

class TForm6 : public ui::Form {
    Q_OBJECT
public:
    explicit TForm6(data::Connection &connection, QWidget *parent = nullptr);
};
