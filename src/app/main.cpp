#include "app/core/Constants.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(Constants::kAppIdentifier));
    QApplication::setApplicationDisplayName(QString::fromLatin1(Constants::kDisplayName));
    QMainWindow window;
    window.setWindowTitle(QString::fromLatin1(Constants::kDisplayName));
    window.resize(1200, 800);
    window.show();
    return app.exec();
}
