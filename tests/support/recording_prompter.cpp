/*
 * Each prompt copies the show hook under the lock and runs it unlocked. It then records the text,
 * pops the next scripted answer under the lock and wakes waiters. Answers queued by answerNext and
 * chooseNext are used first in, first out; with none queued, askYesNo returns false and askChoice
 * its default. Both wait methods block on one condition variable until a count is reached or the
 * limit passes.
 */
#include "support/recording_prompter.h"

namespace hx1::test {

void RecordingPrompter::setOnShow(std::function<void(const std::string&)> onShow)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_onShow = std::move(onShow);
}

void RecordingPrompter::message(const std::string& text)
{
    // The hook runs without the lock, so it may call messages(), questions() or the queueing
    // methods without deadlocking on the non-recursive m_lock, and it runs before the text is
    // recorded.
    std::function<void(const std::string&)> onShow;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        onShow = m_onShow;
    }
    if (onShow)
        onShow(text);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_messages.push_back(text);
    }
    // Notified after the lock is released; every waiter rechecks its own count, so one
    // notification serves both message and question waiters.
    m_changed.notify_all();
}

bool RecordingPrompter::askYesNo(const std::string& text, bool defaultNo)
{
    std::function<void(const std::string&)> onShow;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        onShow = m_onShow;
    }
    if (onShow)
        onShow(text);
    bool yes = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_questions.push_back({text, defaultNo});
        if (!m_answers.empty()) {
            yes = m_answers.front();
            m_answers.pop_front();
        }
    }
    m_changed.notify_all();
    return yes;
}

int RecordingPrompter::askChoice(const std::string& text, const std::vector<std::string>&,
                                 int defaultAnswer)
{
    std::function<void(const std::string&)> onShow;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        onShow = m_onShow;
    }
    if (onShow)
        onShow(text);
    int answer = defaultAnswer;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_questions.push_back({text, false});
        if (!m_choices.empty()) {
            answer = m_choices.front();
            m_choices.pop_front();
        }
    }
    m_changed.notify_all();
    return answer;
}

void RecordingPrompter::chooseNext(int answer)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_choices.push_back(answer);
}

bool RecordingPrompter::waitForQuestions(size_t n, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, limit, [this, n] { return m_questions.size() >= n; });
}

void RecordingPrompter::answerNext(bool yes)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_answers.push_back(yes);
}

std::vector<std::string> RecordingPrompter::messages() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_messages;
}

std::vector<RecordingPrompter::Question> RecordingPrompter::questions() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_questions;
}

bool RecordingPrompter::waitForMessages(size_t n, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, limit, [this, n] { return m_messages.size() >= n; });
}

} // namespace hx1::test
