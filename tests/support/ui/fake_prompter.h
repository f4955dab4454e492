/*
 * Gives tests a UiPrompter in which each dialog method first records its arguments in a public
 * vector and then takes the front entry of a matching public answer deque. When that deque is
 * empty, it falls back to a fixed no (nullopt or false). Tests fill the deques before driving the
 * page and read the vectors afterwards. Answers are used strictly in the order they were pushed,
 * one per call. No method awaits anything, so each dialog resolves as soon as it is called.
 */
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

    // A nullopt queued here reads the same as an empty queue: a cancelled month pick.
    std::deque<std::optional<std::string>> pickAnswers;
    std::deque<bool> confirmAnswers;
    std::deque<std::optional<QString>> choiceAnswers;
    // One entry per pickYearMonth call, in call order, with the title and initial period exactly
    // as passed.
    std::vector<PickCall> picks;
    std::vector<ConfirmRequest> confirms;
    std::vector<ChoiceRequest> choices;
    // The agent's dialogs: answers queued, questions recorded.
    std::deque<bool> factsAnswers;
    std::deque<std::optional<std::string>> textAnswers;
    std::deque<std::optional<executor::InvoiceForm>> invoiceAnswers;
    // One entry per confirmFacts call, holding the copy and the fact lines the page asked the user
    // to confirm.
    struct FactsCall {
        executor::ConfirmCopy copy;
        std::vector<std::string> facts;
    };
    std::vector<FactsCall> factsCalls;
    std::vector<std::string> questions;
    std::vector<executor::InvoiceForm> invoicePrefills;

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

    QCoro::Task<bool> confirmFacts(QWidget*, executor::ConfirmCopy copy, std::vector<std::string> facts) override {
        factsCalls.push_back({copy, facts});
        // With nothing queued, the facts dialog counts as declined, so an unscripted test never
        // goes past the confirmation.
        co_return next(factsAnswers, false);
    }
    QCoro::Task<std::optional<std::string>> askText(QWidget*, std::string question) override {
        questions.push_back(question);
        co_return next(textAnswers, std::optional<std::string>{});
    }
    // The unnamed string argument is ignored. Only the prefill is recorded, so tests can check
    // what the form was opened with.
    QCoro::Task<std::optional<executor::InvoiceForm>> invoiceForm(QWidget*, std::string,
                                                                  executor::InvoiceForm prefill) override {
        invoicePrefills.push_back(prefill);
        co_return next(invoiceAnswers, std::optional<executor::InvoiceForm>{});
    }

private:
    // Pop-with-fallback shared by the three agent dialogs. It moves the front entry out rather
    // than copying it, then drops it, so each queued answer is used once.
    template <class T>
    static T next(std::deque<T>& queue, T fallback) {
        if (queue.empty()) return fallback;
        T v = std::move(queue.front());
        queue.pop_front();
        return v;
    }
};

}  // namespace tavrino::test
