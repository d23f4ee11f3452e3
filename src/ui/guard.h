#pragma once
// The handler guard. Every event handler of every window is connected through it:
// an exception that leaves a handler ends that handler, is shown once by the error
// display (Dialogs::instance().showError) and the program goes on. No exception ever
// crosses Qt's event loop.
//
//   ui::connectGuarded(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
//   ui::connectGuarded(DBNavigator2, &ui::DBNavigator::clicked, this, &TForm8::DBNavigator2Click);
//   ui::connectGuarded(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
//
// The handler takes either all the arguments of the signal or none.

#include <QObject>

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace ui {

// Runs `handler`; an exception leaving it is shown by the error display.
// Returns true when the handler ran to its end.
bool guarded(const std::function<void()> &handler) noexcept;

// The text the error display shows for an exception (data::Error's message, what() of
// any other std::exception, a fixed text for anything else).
QString errorText(const std::exception &e);
QString errorText(std::exception_ptr e);

namespace detail {
template <typename Receiver, typename Handler, typename... Args>
void invokeHandler(Receiver *receiver, Handler &handler, Args &&...args) {
    if constexpr (std::is_member_function_pointer_v<Handler>) {
        if constexpr (std::is_invocable_v<Handler, Receiver *, Args...>)
            std::invoke(handler, receiver, std::forward<Args>(args)...);
        else
            std::invoke(handler, receiver);
    } else {
        (void)receiver;
        if constexpr (std::is_invocable_v<Handler, Args...>)
            std::invoke(handler, std::forward<Args>(args)...);
        else
            std::invoke(handler);
    }
}
} // namespace detail

// Connects `signal` of `sender` to `handler` (a member function of `receiver` or any
// callable) through the guard. The connection ends with the receiver.
template <typename Sender, typename Signal, typename Receiver, typename Handler>
QMetaObject::Connection connectGuarded(Sender *sender, Signal signal, Receiver *receiver, Handler handler) {
    return QObject::connect(sender, signal, receiver, [receiver, handler](auto &&...args) mutable {
        guarded([&] { detail::invokeHandler(receiver, handler, std::forward<decltype(args)>(args)...); });
    });
}

} // namespace ui
