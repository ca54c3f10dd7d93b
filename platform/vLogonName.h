#pragma once

#include <QString>

// The name the operating system knows the current user by.
class vLogonName
{
public:
    static QString current();
};
