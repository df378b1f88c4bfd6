// The main routine of wdorn.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("wdorn"));
    window.setCentralWidget(new QLabel(QStringLiteral("wdorn")));
    window.resize(1024, 700);
    window.show();
    return app.exec();
}
