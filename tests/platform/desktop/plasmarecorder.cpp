// Stands in for plasmashell on the test's own session bus (Plasma cannot run
// on these machines): records every script it is asked to evaluate.
//   zelto_plasma_recorder RECORD-FILE
#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <cstdio>

class PlasmaShell : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.PlasmaShell")

public:
    explicit PlasmaShell(QString record) : record_(std::move(record)) {}

public slots:
    void evaluateScript(const QString& script) {
        QFile file(record_);
        if (file.open(QIODevice::Append)) file.write(script.toUtf8() + '\0');
    }

private:
    QString record_;
};

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 2) return 2;
    PlasmaShell shell(QString::fromLocal8Bit(argv[1]));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/PlasmaShell"), &shell, QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.kde.plasmashell")))
        return 1;
    std::puts("ready");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

#include "plasmarecorder.moc"
