// What the program tells screen readers: every accessibility event, recorded
// while an object of this class lives, with the name of what it is about.
#pragma once

#include <QAccessible>
#include <QList>
#include <QString>
#include <QtGlobal>

struct AccessibilityEvent {
  QAccessible::Event type;
  QObject* object;
  QString name;     // of the object, or of its child the event is about
  QString message;  // of an announcement
};

class AccessibilityEvents {
 public:
  // Makes accessibility active (as a running screen reader does) and records.
  AccessibilityEvents() : was_active_(QAccessible::isActive()) {
    recorded().clear();
    QAccessible::setActive(true);
    previous_ = QAccessible::installUpdateHandler(&record);
  }
  ~AccessibilityEvents() {
    QAccessible::installUpdateHandler(previous_);
    QAccessible::setActive(was_active_);
  }
  AccessibilityEvents(const AccessibilityEvents&) = delete;
  AccessibilityEvents& operator=(const AccessibilityEvents&) = delete;

  const QList<AccessibilityEvent>& events() const { return recorded(); }
  void clear() { recorded().clear(); }

 private:
  static QList<AccessibilityEvent>& recorded() {
    static QList<AccessibilityEvent> events;
    return events;
  }
  static void record(QAccessibleEvent* event) {
    QAccessibleInterface* about = event->accessibleInterface();
    QString message;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    if (const auto* announcement = dynamic_cast<QAccessibleAnnouncementEvent*>(event)) {
      message = announcement->message();
    }
#endif
    recorded().append({event->type(), event->object(),
                       about != nullptr ? about->text(QAccessible::Name) : QString(), message});
  }

  bool was_active_;
  QAccessible::UpdateHandler previous_ = nullptr;
};
