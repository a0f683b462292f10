// The macro memory meter of the macro page: the bytes the working macro list needs on the
// keyboard (with and without the names) against the keyboard's macro capacity, as a bar and
// three lines of text. The numbers and the state come from MacroEditor::memory().
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include "macro/macro_editor.h"

namespace hx1 {
class Texts;
}

namespace hx1::ui {

/// The meter's three lines: a heading, the bytes used against the capacity, and whether the
/// list fits with names, fits only without them, or is too large. Language keys
/// "MACRO_MEMORY", "MACRO_MEMORY_USED", "MACRO_MEMORY_FITS", "MACRO_MEMORY_NO_NAMES",
/// "MACRO_MEMORY_TOO_LARGE" and "MACRO_MEMORY_UNKNOWN" are used when the language file has
/// them; otherwise English texts stand in.
QStringList MacroMemoryLines(const MacroMemory& memory, const Texts& texts);

class MacroMemoryMeter : public QWidget {
    Q_OBJECT
public:
    explicit MacroMemoryMeter(QWidget* parent = nullptr);

    void setMemory(const MacroMemory& memory, const Texts& texts);
    const MacroMemory& memory() const { return m_memory; }
    QString text() const { return m_lines.join(QLatin1Char('\n')); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MacroMemory m_memory;
    QStringList m_lines;
};

} // namespace hx1::ui
