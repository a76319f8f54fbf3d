#include "app/mainform.h"
#include "app/startup.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setApplicationName("Morvane");
    CreateAllWindows();
    MainForm->show();
    const int rc = app.exec();
    DestroyAllWindows();
    return rc;
}
