#pragma once

/** Registers the language data files of the "clf-data" folder under their
    resource names. Reads no file; a missing folder or file shows only when an
    environment first loads the resource. Called once at start-up, on the
    message thread. */
void registerLanguageResources();

/** The folder text kept by registerLanguageResources; clearing it makes the
    next registration look again (tests run the look-up more than once). */
void clearCachedClfDataFolder();
