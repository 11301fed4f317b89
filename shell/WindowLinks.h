#pragma once

#include <functional>

class ResultsStore;

// How the main window and the results window reach each other. Neither knows
// the other's class: the program links them in one place (app/Windows.cpp).
namespace WindowLinks {

// The results window, loaded on first use.
struct ResultsWindow
{
    std::function<ResultsStore &()> store;
    std::function<void()> showFirstResult;
    std::function<void()> show;
    std::function<void()> unload; // ends it with the program
};
extern ResultsWindow results;

// Shows the main window again ("< Back").
extern std::function<void()> showMainWindow;

} // namespace WindowLinks
