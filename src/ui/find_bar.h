#pragma once

// The find bar above a search page's file list: a name (substring or
// wildcard), a type group, "Deleted only", a size range and a date range.
// It reads its fields into a core file filter and says when the filter
// changed: at once for the choices and Enter, a moment after typing stops.

#include "results/file_filter.h"

#include <QTimer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

class CFindBar : public QWidget {
    Q_OBJECT
public:
    explicit CFindBar(QWidget* parent = nullptr);

    // The filter of the fields. A size or date field that cannot be read
    // counts as empty (and is shown in red).
    stelvoran::FileFilter Filter() const;
    // Empties every field without announcing it.
    void ClearFields();
    // Announces the filter now (the typing pause is cut short).
    void ApplyNow();

    static constexpr int kTypingPauseMs = 300;

signals:
    void filterChanged();

private:
    void MarkField(QLineEdit* field, bool readable) const;

    QLineEdit* m_name { nullptr };
    QComboBox* m_type { nullptr };
    QCheckBox* m_deleted { nullptr };
    QLineEdit* m_minSize { nullptr };
    QLineEdit* m_maxSize { nullptr };
    QLineEdit* m_since { nullptr };
    QLineEdit* m_until { nullptr };
    QPushButton* m_clear { nullptr };
    QTimer m_pause;
};
