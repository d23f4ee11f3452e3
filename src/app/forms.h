#pragma once
// The one place that owns the 22 windows of the program, created in their fixed order
// at start-up. Windows reach another window only through here: the exit request of the
// login window, the librarian window's activation, the search dialog's reopening of the
// reader window's catalogue, the lists' picks into the publication editor.
//
// Within an area, include the other window's header and use its typed pointer; across
// areas, use form(N), which gives the ui::Form of window N.

#include "ui/form.h"

#include <array>

class TForm1;
class TForm2;
class TForm3;
class TForm4;
class TForm5;
class TForm6;
class TForm7;
class TForm8;
class TForm9;
class TForm10;
class TForm11;
class TForm12;
class TForm13;
class TForm14;
class TForm15;
class TForm16;
class TForm17;
class TForm18;
class TForm19;
class TForm20;
class TForm21;
class TForm22;

namespace app {

struct Forms {
    TForm1 *Form1 = nullptr;
    TForm2 *Form2 = nullptr;
    TForm3 *Form3 = nullptr;
    TForm4 *Form4 = nullptr;
    TForm5 *Form5 = nullptr;
    TForm6 *Form6 = nullptr;
    TForm7 *Form7 = nullptr;
    TForm8 *Form8 = nullptr;
    TForm9 *Form9 = nullptr;
    TForm10 *Form10 = nullptr;
    TForm11 *Form11 = nullptr;
    TForm12 *Form12 = nullptr;
    TForm13 *Form13 = nullptr;
    TForm14 *Form14 = nullptr;
    TForm15 *Form15 = nullptr;
    TForm16 *Form16 = nullptr;
    TForm17 *Form17 = nullptr;
    TForm18 *Form18 = nullptr;
    TForm19 *Form19 = nullptr;
    TForm20 *Form20 = nullptr;
    TForm21 *Form21 = nullptr;
    TForm22 *Form22 = nullptr;

    // Window N (1..22) as a ui::Form; nullptr when it has not been created.
    ui::Form *form(int n) const { return n >= 1 && n <= 22 ? all_[size_t(n)] : nullptr; }
    // Records window N; the creation code (and tests) call it beside setting the typed pointer.
    void setForm(int n, ui::Form *f) {
        if (n >= 1 && n <= 22)
            all_[size_t(n)] = f;
    }
    // Forgets every window (tests, between cases).
    void clear() { *this = Forms(); }

private:
    std::array<ui::Form *, 23> all_{};
};

Forms &forms();

} // namespace app
