/*
 * Gives a new classifier readable texts until real ones are set.
 */
#include "serverLib/Orvex/libsrc/OrvexClassifier.h"

OrvexClassifier::OrvexClassifier()
{
    name = L"unknown";
    category = L"unknown";
    description = L"unknown";
}
