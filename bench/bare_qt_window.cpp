// The floor of start-up for any Qt Widgets program on this machine: a main
// window with a one-item menu bar and a list, shown at once.
#include <QApplication>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.menuBar()->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("E&xit"), &app, &QApplication::quit);
    window.setCentralWidget(new QListWidget);
    window.resize(545, 420);
    window.show();
    return QApplication::exec();
}
