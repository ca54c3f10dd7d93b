/*
 * Parses the command line before any GUI exists. A non-Run outcome is reported from a console-only
 * application; otherwise the window starts, and the command is handed to an already running
 * instance where there is one.
 */
#include "vClipboard.h"
#include "vCommandLine.h"
#include "vHighDpi.h"
#include "vProcessSetup.h"
#include "vSender.h"
#include "vSingleInstance.h"
#include "vTranslations.h"

#include <QApplication>
#include <QDir>
#include <QTextCodec>
#include <QTextStream>
#include <QTimer>

int main(int argc, char* argv[])
{
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    QCoreApplication::setApplicationVersion(VSENDER_VERSION);
    QStringList arguments;
    // argv still holds Qt's own options here, since QApplication removes them only later;
    // vCommandLine knows them as hidden options.
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    vCommandLine commandLine;
    const vCommandLine::Outcome outcome = commandLine.parse(arguments, QDir::currentPath());
    if (outcome != vCommandLine::Run) {
        // Help, version and usage errors need no display.
        QCoreApplication application(argc, argv);
        vTranslations::install();
        commandLine.parse(arguments, QDir::currentPath()); // its messages in the user's language
        return commandLine.report(outcome);
    }
    const vCommand command = commandLine.command();

    vProcessSetup::beforeApplication();
    vHighDpi::beforeApplication();
    QApplication application(argc, argv);
    vTranslations::install();
    QGuiApplication::setDesktopFileName("vsender");

    vSingleInstance instance;
    // HandedOver means another instance took the command, so this one exits. Alone still prints
    // the reason but runs on with its own window.
    switch (instance.start(command)) {
    case vSingleInstance::HandedOver:
        return 0;
    case vSingleInstance::Failed:
        QTextStream(stderr) << instance.errorText() << '\n';
        return 1;
    case vSingleInstance::Alone:
        QTextStream(stderr) << instance.errorText() << '\n';
        break;
    case vSingleInstance::Running:
        break;
    }

    vClipboard::prepare();
    vSender window(command.file);
    window.applyWindowFlags(Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    QObject::connect(&instance, &vSingleInstance::commandReceived, &window, &vSender::runCommand);
    if (!command.hotKey.isEmpty())
        QTimer::singleShot(0, &window, [&window, command] { window.runCommand(command); });
    return application.exec();
}
