#pragma once

#include <QApplication>
#include <QTimer>

namespace zelto::test {

// Runs the program's event loop as main() does, until the program ends by
// itself (0) or `ms` have passed (99).
inline int runEventLoop(int ms) {
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &guard, [] { QCoreApplication::exit(99); });
    guard.start(ms);
    return QApplication::exec();
}

}  // namespace zelto::test
