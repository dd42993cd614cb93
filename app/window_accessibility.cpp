#include "app/window_accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QString>
#include <QWidget>

namespace app {

namespace {

// Qt asks the factories once for each class of the widget, most derived
// first, so only a widget that is a plain QWidget is answered here.
QAccessibleInterface* top_level_widget_interface(const QString& class_name, QObject* object) {
  if (class_name != QLatin1String("QWidget") || !object->isWidgetType()) return nullptr;
  auto* widget = static_cast<QWidget*>(object);
  if (!widget->isWindow()) return nullptr;
  return new QAccessibleWidget(widget, QAccessible::Window);
}

}  // namespace

void describe_top_level_widgets_as_windows() {
  QAccessible::installFactory(top_level_widget_interface);
}

bool can_announce() {
  return QT_VERSION >= QT_VERSION_CHECK(6, 8, 0);
}

void announce(QWidget* widget, const QString& message) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
  QAccessibleAnnouncementEvent event(widget, message);
  QAccessible::updateAccessibility(&event);
#else
  static_cast<void>(widget);
  static_cast<void>(message);
#endif
}

}  // namespace app
