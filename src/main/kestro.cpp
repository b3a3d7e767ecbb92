#include <QApplication>

int main(int Argc, char** Argv) {
    QApplication App(Argc, Argv);
    return 0;
}
