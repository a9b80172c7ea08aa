// The reference of the start-up benchmark: the smallest Qt Widgets window, a label in a window of
// the application's first size, linking nothing but Qt Widgets. The benchmark times it from
// outside, as it does the application, by the X server's damage events; it runs until killed.
#include <QApplication>
#include <QLabel>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("Hello, world"));
    window.setAlignment(Qt::AlignCenter);
    window.resize(1280, 800);
    window.show();
    return QApplication::exec();
}
