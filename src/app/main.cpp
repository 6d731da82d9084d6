#include "app/Forms.h"
#include "app/Unit1.h"
#include "app/Unit5.h"
#include "folders/Unit4.h"
#include "platform/Application.h"
#include "settings/Unit2.h"
#include "settings/Unit3.h"
#include "video/Unit6.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    app.setApplicationName(Application::Title());
    app.setApplicationDisplayName(Application::Title());

    // The six windows, created in this order; only the main window is shown.
    Form1 = new TForm1;
    Form2 = new TForm2;
    Form3 = new TForm3;
    Form4 = new TForm4;
    Form5 = new TForm5;
    Fvideo = new TFvideo;
    Form1->show();
    return app.exec();
}
