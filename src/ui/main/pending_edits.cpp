// What happens to edits not yet applied when the user ends the program.
#include <cstdio>

#include "ui/main/orvane_dlg.h"

namespace hx1::ui {

namespace {
// The buttons of the exit question, in their order on screen.
enum ExitAnswer { ApplyAndExit = 0, ExitWithoutApplying = 1, CancelExit = 2 };
} // namespace

void COrvaneDlg::askExit()
{
    if (m_exited)
        return;
    if (!m_session || !profiles()->modified()) {
        onExit();
        return;
    }
    const int answer = m_prompter->askChoice(
        m_texts->text("EXIT_UNAPPLIED_PROMPT"),
        {m_texts->text("EXIT_APPLY"), m_texts->text("EXIT_DISCARD"), m_texts->text("EXIT_CANCEL")},
        CancelExit);
    // An exit that came while the box was open (a signal, /Kill) closed it and kept the edits.
    if (m_exited)
        return;
    switch (answer) {
    case ApplyAndExit:
        // The program ends once the keyboard holds the edits; a failed Apply was told and
        // leaves the window with the edits and the flag.
        startDeviceWork([this] {
            if (profiles()->Apply())
                postToWindow([this] { onExit(); });
        });
        break;
    case ExitWithoutApplying:
        m_discardOnExit = true;
        onExit();
        break;
    default:
        break;
    }
}

void COrvaneDlg::keepUnappliedEdits()
{
    if (m_discardOnExit || !m_session)
        return;
    // No box: the exit asks nothing and keeps its budget.
    if (!m_session->profiles().SaveRecovery())
        std::fprintf(stderr, "halvora-hx1: the unapplied edits could not be kept in %s\n",
                     m_context.user.recoveryFile().string().c_str());
}

} // namespace hx1::ui
