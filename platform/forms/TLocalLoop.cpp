#include "TLocalLoop.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>

void TWaitFlag::Set(bool value) {
  value_ = value;
  // A change made outside an event handler must still end the wait.
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) dispatcher->wakeUp();
}

void TWaitFlag::WaitFor(bool value) const {
  if (!QCoreApplication::instance()) return;
  QEventLoop loop;
  while (value_ != value) loop.processEvents(QEventLoop::WaitForMoreEvents);
}
