// The main window is announced to screen readers as a window; nothing else
// changes role.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include "app/window_accessibility.h"

namespace {

QAccessible::Role role_of(QObject* object) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
  return accessible == nullptr ? QAccessible::NoRole : accessible->role();
}

TEST(WindowAccessibility, APlainTopLevelWidgetIsAWindowAndOnlyThat) {
  app::describe_top_level_widgets_as_windows();
  QWidget window;
  auto* area = new QWidget(&window);
  auto* button = new QPushButton(QStringLiteral("Приход"), &window);
  QMessageBox box(QMessageBox::Information, QStringLiteral("Успех"), QStringLiteral("Готово"));

  EXPECT_EQ(role_of(&window), QAccessible::Window);
  EXPECT_EQ(role_of(area), QAccessible::Client);
  EXPECT_EQ(role_of(button), QAccessible::Button);
  EXPECT_EQ(role_of(&box), QAccessible::AlertMessage);
}

}  // namespace
