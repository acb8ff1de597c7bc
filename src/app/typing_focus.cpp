/*
 * Decides whether a key press belongs to a text field by walking from the focused widget up
 * through its parents.
 */
#include "app/typing_focus.h"

#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>

namespace quirn {
namespace {

// The first matching type decides, so a read-only line edit gives false at once.
bool isEditableText(const QWidget* widget) {
    if (auto* line = qobject_cast<const QLineEdit*>(widget)) return !line->isReadOnly();
    if (auto* text = qobject_cast<const QTextEdit*>(widget)) return !text->isReadOnly();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return !plain->isReadOnly();
    if (auto* spin = qobject_cast<const QAbstractSpinBox*>(widget)) return !spin->isReadOnly();
    if (auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->isEditable();
    return false;
}

} // namespace

bool typingInTextField() {
    // A read-only field does not end the walk; an editable ancestor still counts. With no focus
    // the loop body never runs.
    for (const QWidget* widget = QApplication::focusWidget(); widget; widget = widget->parentWidget()) {
        if (isEditableText(widget)) return true;
    }
    return false;
}

} // namespace quirn
