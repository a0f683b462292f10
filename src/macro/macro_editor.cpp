/*
 * Edits a working copy of the macro list for the macro page. One macro is selected at a time; its
 * events are held as display rows in m_rows and its cycle count in m_cycles, apart from the
 * record. Row and cycle edits change only that state, and storeSelected copies it back into the
 * record. select, addMacro and appliedList call storeSelected before the selection moves or the
 * list is handed out. Successful edits call changed(). memory() sizes the macro area from the
 * records but counts the shown rows in place of the selected record's stored events.
 */
#include "macro/macro_editor.h"

#include <algorithm>
#include <limits>

#include "lang/texts.h"
#include "macro/macro_area.h"
#include "shell/prompter.h"

namespace hx1 {
namespace {

// Only A-Z are folded; every other character is compared as it is.
char16_t AsciiLower(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// Case-insensitive prefix test, used by addMacro to find names already taken.
bool BeginsWithNoCase(std::u16string_view text, std::u16string_view prefix)
{
    if (prefix.size() > text.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (AsciiLower(text[i]) != AsciiLower(prefix[i])) {
            return false;
        }
    }
    return true;
}

/// The leading decimal number of an edit's text (after blanks and a sign); nullopt when
/// there is none. Saturates instead of overflowing.
std::optional<int64_t> LeadingNumber(std::string_view text)
{
    // Example: "  -42ms" gives -42, while "abc" and "" give nullopt.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= text.size() || text[i] < '0' || text[i] > '9') {
        return std::nullopt;
    }
    constexpr int64_t Limit = std::numeric_limits<int32_t>::max();
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // value never exceeds Limit, so value * 10 + digit cannot overflow int64_t.
        value = std::min(Limit, value * 10 + (text[i] - '0'));
    }
    return negative ? -value : value;
}

// A fresh macro has one cycle, no events and new mark 1, so deleteMacro does not ask about its use
// on keys.
MacroRecord NewMacro(std::u16string_view name, uint16_t id)
{
    MacroRecord record;
    record.setName(name);
    record.cycleCount = 1;
    record.setNewMark(1);
    record.id = id;
    record.setEventCount(0);
    return record;
}

} // namespace

MacroMemoryState MacroMemoryStateFor(size_t withoutNames, size_t withNames, size_t capacity)
{
    // Example with capacity 100: sizes 90 and 100 give FitsWithNames, 90 and 120 give
    // FitsWithoutNames, and 101 with any named size gives TooLarge.
    if (withoutNames > capacity) {
        return MacroMemoryState::TooLarge;
    }
    return withNames <= capacity ? MacroMemoryState::FitsWithNames
                                 : MacroMemoryState::FitsWithoutNames;
}

std::string MacroDirectionText(uint16_t direction)
{
    // Release gets one marker with two leading spaces; every other value gets the press marker.
    return direction == direction::Release ? "  \xE2\x86\x91" : "\xE2\x86\x93";
}

MacroEditor::MacroEditor(const Texts& texts, Prompter& prompter)
    : m_texts(texts), m_prompter(prompter)
{
}

void MacroEditor::load(const MacroList& imageMacros)
{
    // The list is cut to MacroMaxCount and every new mark is cleared.
    m_macros = imageMacros;
    if (m_macros.size() > MacroMaxCount) {
        m_macros.resize(MacroMaxCount);
    }
    for (MacroRecord& record : m_macros) {
        record.setNewMark(0);
    }
    // Selection and rows are reset without storing, so unsaved edits from the previous list are
    // dropped.
    m_selected = -1;
    m_nameCounter = 0;
    m_rows.clear();
    m_selectedRow = -1;
    m_cycles = 1;
}

std::string MacroEditor::macroName(size_t index) const
{
    return index < m_macros.size() ? Utf16ToUtf8(m_macros[index].nameView()) : std::string();
}

void MacroEditor::show(int index)
{
    m_rows.clear();
    m_selectedRow = -1;
    if (index < 0 || static_cast<size_t>(index) >= m_macros.size()) {
        m_selected = -1;
        return;
    }
    m_selected = index;
    const MacroRecord& record = m_macros[static_cast<size_t>(index)];
    // A cycle count outside the allowed range is shown clamped, and storeSelected later writes the
    // clamped value back.
    m_cycles = std::clamp<int>(record.cycleCount, MacroMinCycles, MacroMaxCycles);
    const size_t count = record.eventCount();
    m_rows.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        MacroEvent event = record.events[i];
        // The list shows what the keyboard will hold, so a file's 75 ms reads 70 here too.
        event.delay = StoredDelay(event.delay);
        // Any direction value other than Release is shown as Press.
        if (event.direction != direction::Release) {
            event.direction = direction::Press;
        }
        m_rows.push_back(event);
    }
}

void MacroEditor::select(int index)
{
    // Storing before show keeps the old selection's edits, since show replaces the rows.
    storeSelected();
    show(index);
}

void MacroEditor::selectById(uint32_t id)
{
    if (m_macros.empty()) {
        select(-1);
        return;
    }
    // An id that is not found selects the first macro.
    int index = 0;
    for (size_t i = 0; i < m_macros.size(); ++i) {
        if (m_macros[i].id == id) {
            index = static_cast<int>(i);
            break;
        }
    }
    select(index);
}

void MacroEditor::typeName(std::string_view text)
{
    const std::u16string name = Utf8ToUtf16(text);
    // With no macros, typing a name creates a macro with that name and selects it.
    if (m_macros.empty()) {
        m_macros.insert(m_macros.begin(), NewMacro(name, LowestFreeMacroId(m_macros)));
        show(0);
        changed();
        return;
    }
    // Typing while nothing is selected in a non-empty list is ignored.
    if (m_selected < 0) {
        return;
    }
    m_macros[static_cast<size_t>(m_selected)].setName(name);
    changed();
}

bool MacroEditor::addMacro()
{
    if (m_macros.size() >= MacroMaxCount) {
        m_prompter.message(
            FormatText(m_texts.text("MACRO_ERR_MAX"), {static_cast<int64_t>(MacroMaxCount)}));
        return false;
    }
    if (m_macros.empty()) {
        // The counter restarts only for an empty list, so new names keep counting up while macros
        // exist.
        m_nameCounter = 0;
    }
    const std::u16string prefix = Utf8ToUtf16(m_texts.text("MACRO_NEW_PREFIX"));
    std::u16string name;
    for (;;) {
        // Example: with prefix "M" and a stored name "m12", "M1" is taken because "m12" begins
        // with it case-insensitively, so "M2" is tried next.
        name = prefix + Utf8ToUtf16(std::to_string(++m_nameCounter));
        const bool taken = std::any_of(m_macros.begin(), m_macros.end(), [&](const auto& m) {
            return BeginsWithNoCase(m.nameView(), name);
        });
        // A name longer than any stored name cannot begin one, so the search ends.
        if (!taken) {
            break;
        }
    }
    // The id is taken before the new record joins the list, and storeSelected runs before
    // push_back so the old selection's rows are saved before show replaces them.
    const uint16_t id = LowestFreeMacroId(m_macros);
    storeSelected();
    m_macros.push_back(NewMacro(name, id));
    show(static_cast<int>(m_macros.size() - 1));
    changed();
    return true;
}

bool MacroEditor::deleteMacro(const MacroInUse& inUse)
{
    if (m_selected < 0 || static_cast<size_t>(m_selected) >= m_macros.size()) {
        return false;
    }
    const MacroRecord& record = m_macros[static_cast<size_t>(m_selected)];
    // The question is asked only for a record with new mark 0 when a usage test is given and
    // reports its id in use; declining keeps the macro.
    if (record.newMark() == 0 && inUse && inUse(record.id)) {
        if (!m_prompter.askYesNo(m_texts.text("MACRO_DELETE_CONFIRM_OF_KEYS"), true)) {
            return false;
        }
    }
    const int removed = m_selected;
    m_macros.erase(m_macros.begin() + removed);
    // The previous macro is selected next, or the new first one when the first was removed. The
    // deleted macro's rows are discarded, since show does not store.
    show(m_macros.empty() ? -1 : std::max(0, removed - 1));
    changed();
    return true;
}

MacroActionRow MacroEditor::actionRow(size_t row) const
{
    if (row >= m_rows.size()) {
        return {};
    }
    const MacroEvent& event = m_rows[row];
    return {KeyName(m_texts, event.keyCode), MacroDirectionText(event.direction),
            std::to_string(event.delay)};
}

void MacroEditor::selectAction(int row)
{
    // An out-of-range row clears the selection rather than being clamped.
    m_selectedRow = (row >= 0 && static_cast<size_t>(row) < m_rows.size()) ? row : -1;
}

bool MacroEditor::insertEvent(MacroEvent event, bool recorded)
{
    // Rows are held to MacroMaxEvents here, so storeSelected never has to drop any.
    if (m_selected < 0 || m_rows.size() >= MacroMaxEvents) {
        return false;
    }
    if (event.direction != direction::Press && event.direction != direction::Release) {
        event.direction = direction::Press;
    }
    // A measured delay is shown, and later written, as the keyboard stores it.
    event.delay = StoredDelay(event.delay);
    size_t position = m_rows.size();
    if (recorded) {
        // Recorded events go after the selected row, or at the end when none is selected; other
        // events always go at the end.
        if (m_selectedRow >= 0) {
            position = static_cast<size_t>(m_selectedRow) + 1;
        }
        // The delay measured is the wait after the previous event: it belongs to the row
        // before the new one, which passes its own wait on to the new row.
        if (position == 0) {
            event.delay = 0;
        } else {
            // Example: recording an event 150 ms after a row holding 40 ms leaves that row at 150
            // and gives the new row 40.
            std::swap(m_rows[position - 1].delay, event.delay);
        }
    }
    m_rows.insert(m_rows.begin() + static_cast<std::ptrdiff_t>(position), event);
    if (recorded) {
        // The recorded row becomes selected, so the next recorded event follows it.
        m_selectedRow = static_cast<int>(position);
    }
    changed();
    return true;
}

bool MacroEditor::deleteAction()
{
    if (m_selectedRow < 0) {
        return false;
    }
    m_rows.erase(m_rows.begin() + m_selectedRow);
    // Deleting clears the row selection rather than moving it to a neighbour.
    m_selectedRow = -1;
    changed();
    return true;
}

bool MacroEditor::clearActions()
{
    if (m_rows.empty()) {
        return false;
    }
    // Clearing asks first; an empty list returns false without asking.
    if (!m_prompter.askYesNo(m_texts.text("MACRO_ACTION_CLEAR_CONFIRM"), true)) {
        return false;
    }
    m_rows.clear();
    m_selectedRow = -1;
    changed();
    return true;
}

bool MacroEditor::moveSelectedTo(size_t target)
{
    if (m_selectedRow < 0 || target >= m_rows.size()) {
        return false;
    }
    const size_t from = static_cast<size_t>(m_selectedRow);
    // A move to the same place returns false without calling changed().
    if (from == target) {
        return false;
    }
    const MacroEvent event = m_rows[from];
    // target indexes the list after removal, so moving one step down lands in the old place of the
    // next row.
    m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(from));
    m_rows.insert(m_rows.begin() + static_cast<std::ptrdiff_t>(target), event);
    m_selectedRow = static_cast<int>(target);
    changed();
    return true;
}

bool MacroEditor::moveActionToTop()
{
    return moveSelectedTo(0);
}

bool MacroEditor::moveActionUp()
{
    // Row 0 cannot move up, and the guard keeps the size_t subtraction from wrapping.
    return m_selectedRow > 0 && moveSelectedTo(static_cast<size_t>(m_selectedRow) - 1);
}

bool MacroEditor::moveActionDown()
{
    // Moving the last row down fails in moveSelectedTo, since the target then equals the row
    // count.
    return m_selectedRow >= 0 && moveSelectedTo(static_cast<size_t>(m_selectedRow) + 1);
}

bool MacroEditor::moveActionToBottom()
{
    return !m_rows.empty() && moveSelectedTo(m_rows.size() - 1);
}

std::vector<std::string> MacroEditor::keyChoices() const
{
    std::vector<std::string> names;
    names.reserve(KeyListSize);
    for (int i = 0; i < KeyListSize; ++i) {
        names.push_back(KeyListName(m_texts, i));
    }
    return names;
}

int MacroEditor::actionKeyChoice(size_t row) const
{
    if (row >= m_rows.size()) {
        return -1;
    }
    const uint16_t position = KeyListPosition(m_rows[row].keyCode);
    // A code with no place in the key list gives -1.
    return position < KeyListSize ? position : -1;
}

bool MacroEditor::setActionKey(size_t row, int position)
{
    if (row >= m_rows.size() || position < 0 || position >= KeyListSize) {
        return false;
    }
    const KeyCode code = KeyFromListPosition(position);
    // Code 0 from the list is refused, as is choosing the key already set.
    if (code == 0 || code == m_rows[row].keyCode) {
        return false;
    }
    m_rows[row].keyCode = code;
    changed();
    return true;
}

bool MacroEditor::setActionDirection(size_t row, uint16_t direction)
{
    // Only values up to direction::Release are accepted, and setting the same value returns false.
    if (row >= m_rows.size() || direction > direction::Release ||
        m_rows[row].direction == direction) {
        return false;
    }
    m_rows[row].direction = direction;
    changed();
    return true;
}

std::optional<uint32_t> MacroEditor::setActionDelay(size_t row, std::string_view text)
{
    if (row >= m_rows.size()) {
        return std::nullopt;
    }
    // Text with no number and negative numbers both give 0.
    int64_t n = std::max<int64_t>(0, LeadingNumber(text).value_or(0));
    if (n > MacroMaxDelayMs) {
        m_prompter.message(FormatText(m_texts.text("MACRO_ACTION_ERR_DELAY_MAX"),
                                      {static_cast<int64_t>(MacroMaxDelayMs)}));
        n = MacroMaxDelayMs;
    }
    // Rounds down to whole tens: "75" stores 70, and the returned value lets the cell show 70.
    const uint32_t delay = static_cast<uint32_t>(n - n % 10);
    if (m_rows[row].delay != delay) {
        m_rows[row].delay = delay;
        changed();
    }
    return delay;
}

void MacroEditor::refuseCellEdit()
{
    m_prompter.message(m_texts.text("MACRO_ACTION_ERR_MODIFY"));
}

std::optional<std::string> MacroEditor::setCycleText(std::string_view text)
{
    const std::optional<int64_t> number = LeadingNumber(text);
    int value = 0;
    // A missing number or one below the minimum gives MacroMinCycles.
    if (!number || *number < MacroMinCycles) {
        value = MacroMinCycles;
    } else if (*number > MacroMaxCycles) {
        value = MacroMaxCycles;
    } else {
        value = static_cast<int>(*number);
    }
    if (value != m_cycles) {
        m_cycles = value;
        changed();
    }
    // The edit shows exactly the stored number: "12abc" is written back as "12".
    if (number && *number == value && text == std::to_string(value)) {
        return std::nullopt;
    }
    // The returned text replaces the edit's content; nullopt means it already matches.
    return std::to_string(value);
}

void MacroEditor::storeSelected()
{
    if (m_selected < 0 || static_cast<size_t>(m_selected) >= m_macros.size()) {
        return;
    }
    MacroRecord& record = m_macros[static_cast<size_t>(m_selected)];
    // Only the low byte is kept, as the record's field is one byte.
    record.cycleCount = static_cast<uint8_t>(m_cycles & 0xFF);
    const size_t count = std::min(m_rows.size(), MacroMaxEvents);
    std::copy_n(m_rows.begin(), count, record.events.begin());
    // Slots past count are reset so no stale events stay in the record.
    std::fill(record.events.begin() + static_cast<std::ptrdiff_t>(count), record.events.end(),
              MacroEvent{});
    record.setEventCount(count);
}

MacroList MacroEditor::appliedList()
{
    // Pending rows are stored first so the list includes them; new marks are cleared only in the
    // copy, and markApplied clears them in m_macros.
    storeSelected();
    MacroList list = m_macros;
    for (MacroRecord& record : list) {
        record.setNewMark(0);
    }
    return list;
}

void MacroEditor::markApplied()
{
    for (MacroRecord& record : m_macros) {
        record.setNewMark(0);
    }
}

MacroMemory MacroEditor::memory(size_t capacity) const
{
    MacroAreaSize sizes = MacroAreaSizes(m_macros);
    if (m_selected >= 0 && static_cast<size_t>(m_selected) < m_macros.size()) {
        // The shown rows are newer than the selected record until they are stored.
        const size_t stored = m_macros[static_cast<size_t>(m_selected)].eventCount();
        const size_t shown = m_rows.size();
        // Example: 3 stored events and 5 shown rows add 8 bytes to both sizes. The subtraction
        // cannot wrap, since each sum already includes the stored events.
        sizes.withoutNames =
            sizes.withoutNames - MacroAreaEventSize * stored + MacroAreaEventSize * shown;
        sizes.withNames =
            sizes.withNames - MacroAreaEventSize * stored + MacroAreaEventSize * shown;
    }
    MacroMemory out;
    out.withoutNames = sizes.withoutNames;
    out.withNames = sizes.withNames;
    out.capacity = capacity;
    out.state = MacroMemoryStateFor(sizes.withoutNames, sizes.withNames, capacity);
    return out;
}

} // namespace hx1
