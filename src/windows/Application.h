#pragma once

#include <QString>
#include <exception>
#include <utility>

class QWidget;

// The application's one error handler and its simple message boxes.
//
// Every window handler is entered through Application::Guard (or the Handler
// adaptor below): an exception that leaves the handler is shown in a box titled
// with the application title and the program goes on. In headless mode the same
// texts go to standard error instead of a box.
namespace Application {

enum class Presentation { Windows, Headless };
void setPresentation(Presentation presentation);
Presentation presentation();

// Shows the text of the exception in flight (call from inside a catch block).
void HandleException(std::exception_ptr error);
// Shows an error's text as HandleException does.
void ShowError(const QString& text);

// A foreseen refusal or an information: title, text, an OK button.
void ShowMessage(const QString& text, QWidget* parent = nullptr);
// The same under a caption of its own instead of the application title.
void ShowMessage(const QString& text, const QString& caption, QWidget* parent);

template <class Function> void Guard(Function&& body)
{
    try {
        std::forward<Function>(body)();
    } catch (...) {
        HandleException(std::current_exception());
    }
}

// Adapts a member handler to a Qt slot that runs it under Guard:
//   connect(lancer, &QPushButton::clicked, this, Application::Handler(this, &TForm1::lancerClick));
template <class Window, class Method> auto Handler(Window* window, Method method)
{
    return [window, method](auto&&...) { Guard([&] { (window->*method)(); }); };
}
} // namespace Application
