#pragma once
// The one error type of every service call; its text is cleaned for the user, so it is one of the
// program's user-facing errors.
#include <optional>
#include <stdexcept>
#include <string>

#include "util/errors.h"

namespace tavrino {

class ApiException : public UserError {
public:
    // The text is always cleaned for display, wherever the exception is made.
    explicit ApiException(const std::string& message, std::optional<int> code = std::nullopt);

    const std::string& message() const { return message_; }
    // -1: no usable reply arrived; otherwise the HTTP status or the envelope's own code;
    // none for content checks made by a facade.
    std::optional<int> code() const { return code_; }

private:
    std::string message_;
    std::optional<int> code_;
};

// The client stopped waiting for a service task that is still running at the service. Not a
// network failure: the caller tells the user to look again later, with the task id.
class TaskWaitTimeout : public ApiException {
public:
    explicit TaskWaitTimeout(std::string taskId);
    const std::string& taskId() const { return taskId_; }

private:
    std::string taskId_;
};

}  // namespace tavrino
