#include "vProcessSetup.h"
#include "vSender.h"

#include <QApplication>
#include <QTextCodec>

int main(int argc, char* argv[])
{
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    const QString path = argc >= 2 ? QString::fromUtf8(argv[1]) : QString();

    vProcessSetup::beforeApplication();
    QApplication application(argc, argv);
    vSender window(path);
    window.applyWindowFlags(Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    return application.exec();
}
