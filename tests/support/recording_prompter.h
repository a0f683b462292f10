// A prompter for tests: records every message and question and answers questions from a
// script (No when the script is empty). Safe to call from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "shell/prompter.h"

namespace hx1::test {

class RecordingPrompter : public Prompter {
public:
    struct Question {
        std::string text;
        bool defaultNo;
    };

    void message(const std::string& text) override;
    bool askYesNo(const std::string& text, bool defaultNo) override;
    /// Recorded as a question (`defaultNo` false); answered from its own script, else with
    /// the default.
    int askChoice(const std::string& text, const std::vector<std::string>& answers,
                  int defaultAnswer) override;

    /// Queues the answers of the next questions, in order.
    void answerNext(bool yes);
    /// Queues the answers (button indices) of the next three-way questions, in order.
    void chooseNext(int answer);
    /// Waits until at least `n` questions were asked.
    bool waitForQuestions(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10));
    /// Called with the text before each message or question is recorded, on the caller's
    /// thread, as a box would be shown (e.g. to look at which locks are held meanwhile).
    void setOnShow(std::function<void(const std::string&)> onShow);

    std::vector<std::string> messages() const;
    std::vector<Question> questions() const;
    /// Waits until at least `n` messages were shown.
    bool waitForMessages(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_messages;
    std::vector<Question> m_questions;
    std::deque<bool> m_answers;
    std::deque<int> m_choices;
    std::function<void(const std::string&)> m_onShow;
};

} // namespace hx1::test
