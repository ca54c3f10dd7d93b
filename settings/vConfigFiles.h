#pragma once

#include <QString>

// Where the program's outside files live. Beside the executable comes
// first, so a copy carried around with its files keeps working; an
// installed program finds them in the user's folders instead.
class vConfigFiles
{
public:
    // server.txt beside the executable; when there is none, the first one in
    // the configuration folders (the user's "vsender" folder, e.g.
    // ~/.config/vsender, then the system's); when there is none anywhere,
    // the path beside the executable.
    static QString serverFile();

    // The existing last.txt that links are appended to: beside the
    // executable, else in the user's data folder (e.g.
    // ~/.local/share/vsender); empty when neither exists.
    static QString linkLog();

    // The user's own configuration folder of the program (e.g.
    // ~/.config/vsender), where the imported custom uploaders and the chosen
    // destination are kept.
    static QString userFolder();
};
