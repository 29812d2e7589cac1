#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Halvexo"));
    QApplication::setOrganizationName(QStringLiteral("Halvexo"));
    QApplication::setApplicationVersion(QStringLiteral(HALVEXO_VERSION));
    QLabel window(QStringLiteral("Halvexo"));
    window.setWindowTitle(QStringLiteral("Halvexo"));
    window.resize(800, 500);
    window.show();
    return app.exec();
}
