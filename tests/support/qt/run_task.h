#pragma once
// Drives a QCoro task to its end in a test (nested event loop) and hands back its result or
// rethrows its exception. (QCoro::waitFor would never return when the task throws.)
#include <QCoroTask>
#include <QEventLoop>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace tavrino::test {

namespace detail {
template <typename T, typename Slot>
QCoro::Task<void> capture(QCoro::Task<T> task, Slot& slot, std::exception_ptr& error, QEventLoop& loop, bool& done) {
    try {
        if constexpr (std::is_void_v<T>) co_await std::move(task);
        else slot.emplace(co_await std::move(task));
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}
}  // namespace detail

template <typename T>
T runTask(QCoro::Task<T>&& task) {
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    using Slot = std::optional<std::conditional_t<std::is_void_v<T>, bool, T>>;
    Slot slot;
    auto runner = detail::capture<T, Slot>(std::move(task), slot, error, loop, done);
    if (!done) loop.exec();
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*slot);
}

// Runs the task and returns the exception it ended with (nullptr when it succeeded).
template <typename T>
std::exception_ptr failureOf(QCoro::Task<T>&& task) {
    try {
        runTask(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

}  // namespace tavrino::test
