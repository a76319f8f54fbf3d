/*
 * Keeps three things in step: the check list, the RowSet (count in [0], then the entries) and the
 * label's text. showChecks copies the set into the checks, takeChecks copies the checks into the
 * set, and checkAll and clear set all three. While the code itself sets checks, updating() reports
 * true.
 */
#include "engine/usersetlist.h"

#include "engine/propstorage.h"

#include <QLabel>
#include <QListWidget>

#include <algorithm>

namespace engine {

UserSetList::UserSetList(QListWidget *list, QLabel *text, RowSet &set, int maxEntries)
    : m_list(list), m_text(text), m_set(set), m_maxEntries(maxEntries)
{
}

void UserSetList::setAllChecks(bool on)
{
    m_updating = true;
    for (int i = 0; i < m_list->count(); ++i)
        m_list->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    m_updating = false;
}

void UserSetList::writeText()
{
    m_text->setText(userSetText(m_set.data()));
}

void UserSetList::showChecks(const RowSet &shown)
{
    setAllChecks(false);
    m_updating = true;
    // The count is clamped to [0, kRows-1]. Entries outside the list's item range are skipped.
    const int count = std::clamp<int>(shown[0], 0, EcuData::kRows - 1);
    for (int k = 1; k <= count; ++k) {
        const int r = shown[size_t(k)];
        if (r >= 0 && r < m_list->count())
            m_list->item(r)->setCheckState(Qt::Checked);
    }
    m_updating = false;
}

void UserSetList::takeChecks(const std::function<void()> &full)
{
    for (int i = 0; i < m_list->count(); ++i) {
        const bool checked = m_list->item(i)->checkState() == Qt::Checked;
        // The count is read again for every item because the loop changes the set as it goes.
        const int count = std::clamp<int>(m_set[0], 0, EcuData::kRows - 1);
        const auto begin = m_set.begin() + 1, end = m_set.begin() + 1 + count;
        const auto at = std::find(begin, end, i);
        if (checked && at == end) {
            if (count >= m_maxEntries) {
                if (full)
                    full();
                break;
            }
            m_set[size_t(count) + 1] = i;
            m_set[0] = count + 1;
        } else if (!checked && at != end) {
            // Removing 5 from {2, 5, 3} shifts 3 left, zeroes the freed slot and gives {1, 3, 0}.
            std::move(at + 1, end, at);
            m_set[size_t(count)] = 0;
            m_set[0] = count - 1;
        }
    }
    writeText();
}

void UserSetList::checkAll()
{
    // Limited to kRows-1 items so every entry fits after the count. The entries follow the list's
    // order.
    const int items = std::min(m_list->count(), EcuData::kRows - 1);
    setAllChecks(true);
    m_set.fill(0);
    m_set[0] = items;
    for (int i = 0; i < items; ++i)
        m_set[size_t(i) + 1] = i;
    writeText();
}

void UserSetList::clear()
{
    m_set.fill(0);
    setAllChecks(false);
    // The label is emptied rather than written as "0,"; an empty text is read back as a set with
    // no rows.
    m_text->clear();
}

} // namespace engine
