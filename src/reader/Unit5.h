#pragma once
// Window 5: "Читатель". Stands as its class until its own work lands.

#include "data/connection.h"
#include "ui/form.h"

class TForm5 : public ui::Form {
    Q_OBJECT
public:
    explicit TForm5(data::Connection &connection, QWidget *parent = nullptr);
};
