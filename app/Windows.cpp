/*
 * Fills the WindowLinks callbacks with lambdas that reach the results window's singleton and the
 * main window, so other code reaches either window through WindowLinks alone.
 */
#include "app/Windows.h"

#include "input/Form1.h"
#include "results/Form2.h"
#include "shell/WindowLinks.h"

namespace Windows {

void link()
{
    WindowLinks::results.store = []() -> ResultsStore & { return Form2::instance().store(); };
    WindowLinks::results.showFirstResult = [] { Form2::instance().showFirstResult(); };
    WindowLinks::results.show = [] { Form2::instance().show(); };
    WindowLinks::results.unload = [] { Form2::unload(); };
    // Does nothing while Form1 has no instance.
    WindowLinks::showMainWindow = [] {
        if (Form1 *main = Form1::instance())
            main->show();
    };
}

} // namespace Windows
