// A user set as its page's check list edits it: the table and the graph
// page each keep one, in ParamSet and as the text of a hidden label that
// the property storage saves. The entries keep the order in which the user
// checked the items.
#pragma once

#include "engine/ecudata.h"

#include <functional>

class QLabel;
class QListWidget;

namespace engine {

class UserSetList {
public:
    UserSetList(QListWidget *list, QLabel *text, RowSet &set, int maxEntries);

    // True while the list's checks are set from the set, not by the user.
    bool updating() const { return m_updating; }

    // Checks exactly the items that are entries of `shown`.
    void showChecks(const RowSet &shown);
    // The user toggled an item: checked items not in the set are appended,
    // unchecked entries removed. A check past maxEntries calls `full` and
    // ends the scan, the item left for showChecks to uncheck.
    void takeChecks(const std::function<void()> &full = {});
    void checkAll();
    void clear();

private:
    void setAllChecks(bool on);
    void writeText();

    QListWidget *const m_list;
    QLabel *const m_text;
    RowSet &m_set;
    const int m_maxEntries;
    bool m_updating = false;
};

} // namespace engine
