#pragma once

// The program's texts in the user's language: its own translation, embedded
// in the resources, and Qt's for the standard buttons and dialogs.
class vTranslations
{
public:
    // Installs the translations for the user's locale into the application
    // object, which must exist. Nothing is installed when messages are in
    // the C locale, nor for a language the program has no translation for
    // (Qt's own dialogs would then speak another language than the program).
    static void install();
};
