/*
 * Gives the playback source's virtual destructor its one out-of-line definition.
 */
#include "Application/Base/PlaybackSource.h"

PlaybackSource::~PlaybackSource() = default;
