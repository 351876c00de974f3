/*
 * Starts the program through JUCE's entry-point macro, with AtelierApplication as its application
 * class.
 */
#include "Application/AtelierApplication.h"

START_JUCE_APPLICATION (AtelierApplication)
