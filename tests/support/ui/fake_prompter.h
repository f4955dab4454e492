#pragma once
// A scripted UiPrompter for page and widget tests: answers come from queues (none / false when a
// queue is empty) and every question is recorded, so tests never drive a modal loop.
#include <QString>
#include <QWidget>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "widgets/ui_prompter.h"

namespace tavrino::test {

class FakePrompter : public UiPrompter {
public:
    struct PickCall {
        QString title;
        std::string initialPeriod;
    };

    std::deque<std::optional<std::string>> pickAnswers;
    std::deque<bool> confirmAnswers;
    std::deque<std::optional<QString>> choiceAnswers;
    std::vector<PickCall> picks;
    std::vector<ConfirmRequest> confirms;
    std::vector<ChoiceRequest> choices;

    QCoro::Task<std::optional<std::string>> pickYearMonth(QWidget*, QString title, std::string initialPeriod) override {
        picks.push_back({title, initialPeriod});
        std::optional<std::string> answer;
        if (!pickAnswers.empty()) {
            answer = pickAnswers.front();
            pickAnswers.pop_front();
        }
        co_return answer;
    }

    QCoro::Task<bool> confirm(QWidget*, ConfirmRequest request) override {
        confirms.push_back(request);
        bool answer = false;
        if (!confirmAnswers.empty()) {
            answer = confirmAnswers.front();
            confirmAnswers.pop_front();
        }
        co_return answer;
    }

    QCoro::Task<std::optional<QString>> choose(QWidget*, ChoiceRequest request) override {
        choices.push_back(request);
        std::optional<QString> answer;
        if (!choiceAnswers.empty()) {
            answer = choiceAnswers.front();
            choiceAnswers.pop_front();
        }
        co_return answer;
    }
};

}  // namespace tavrino::test
