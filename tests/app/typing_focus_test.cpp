/*
 * Gives the keyboard focus to a set of widgets in turn and checks what typingInTextField() answers
 * for each. The function takes no argument, so the test steers it only by moving the application's
 * focus. That works only once the window is active, which is why the test waits for activation
 * before its first row.
 */
#include "app/typing_focus.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

namespace quirn {
namespace {

TEST(TypingFocus, TrueOnlyInsideEditableTextFields) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit(&window);
    auto* readOnly = new QLineEdit(&window);
    readOnly->setReadOnly(true);
    auto* notes = new QPlainTextEdit(&window);
    auto* combo = new QComboBox(&window);
    combo->setEditable(true);
    auto* canvas = new QWidget(&window);
    canvas->setFocusPolicy(Qt::StrongFocus);
    for (QWidget* w : {static_cast<QWidget*>(edit), static_cast<QWidget*>(readOnly), static_cast<QWidget*>(notes),
                       static_cast<QWidget*>(combo), canvas}) {
        layout->addWidget(w);
    }
    window.show();
    QApplication::setActiveWindow(&window);
    // In an inactive window setFocus() leaves QApplication::focusWidget() unchanged, so the focus
    // checks below would fail for a reason unrelated to the function.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    struct Row {
        const char* name;
        QWidget* focus;
        bool expected;
    };
    const Row rows[] = {
        {"line edit", edit, true},        {"read-only line edit", readOnly, false},
        {"plain text edit", notes, true}, {"editable combo box", combo, true},
        {"canvas", canvas, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.focus->setFocus(Qt::OtherFocusReason);
        // Confirms the focus has landed first; otherwise a row expecting false could pass merely
        // because nothing had the focus.
        ASSERT_EQ(QApplication::focusWidget(), row.focus);
        EXPECT_EQ(typingInTextField(), row.expected);
    }

    // With no focus widget at all the answer must be false too.
    canvas->setFocus();
    canvas->clearFocus();
    ASSERT_EQ(QApplication::focusWidget(), nullptr);
    EXPECT_FALSE(typingInTextField());
}

} // namespace
} // namespace quirn
